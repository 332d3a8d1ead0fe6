// A strict JSON reader for the tests: enough to prove that each output line
// is one JSON value (RFC 8259) and to look at its fields.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rdsdecode::test {

// Parses one line of JSON into a tree of Json values by recursive descent. JsonReader::Parse is
// the only way in: it runs Value, which calls itself for members and elements, and then requires
// the whole text to be used up. The helpers share one cursor that only moves forward, and failure
// travels up as nullopt without a reason. A Json holds its own copies, and only the field that
// matches its `kind` is filled in.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  // Null means that there is no such key. Other kinds have an empty map, so they give null too.
  // The pointer refers into this object's map and must not outlive it.
  const Json* Find(const std::string& key) const {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
  }
};

class JsonReader {
 public:
  // The value of `text`, or nullopt when it is not exactly one JSON value.
  static std::optional<Json> Parse(std::string_view text) {
    JsonReader reader(text);
    std::optional<Json> value = reader.Value();
    reader.Space();
    // Text left after the value, as in "{} {}", makes the line invalid.
    if (!value || reader.pos_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void Space() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  // Skips white space before looking, and steps over the character only if it matches.
  bool Take(char c) {
    Space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Needs pos_ within the text, since substr throws beyond the end; Value checks that before
  // calling.
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      // JSON allows control characters in strings only as escapes.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      if (e == 'u') {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        // The digits are checked one by one because strtol would also accept a sign, leading
        // spaces or "0x".
        for (char h : text_.substr(pos_, 4)) {
          if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
        }
        const long code = std::strtol(std::string(text_.substr(pos_, 4)).c_str(), nullptr, 16);
        pos_ += 4;
        // Below 0x80 the code is a single byte in UTF-8, so it can be appended as one char.
        if (code >= 0x80) return std::nullopt;  // enough for these tests
        out += static_cast<char>(code);
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        out += e;
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::optional<Json> Value() {
    Space();
    if (pos_ >= text_.size()) return std::nullopt;
    Json value;
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      value.kind = Json::Kind::kObject;
      // The empty object is taken here, since the loop below demands a member. For the same reason
      // a comma before the closing brace fails.
      if (Take('}')) return value;
      do {
        std::optional<std::string> key = String();
        if (!key || !Take(':')) return std::nullopt;
        std::optional<Json> member = Value();
        // A repeated key is refused, so no earlier value is silently replaced.
        if (!member || value.object.count(*key)) return std::nullopt;
        value.object[*key] = *member;
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    } else if (c == '[') {
      ++pos_;
      value.kind = Json::Kind::kArray;
      if (Take(']')) return value;
      do {
        std::optional<Json> element = Value();
        if (!element) return std::nullopt;
        value.array.push_back(*element);
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
    } else if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      value.kind = Json::Kind::kString;
      value.string = *s;
    } else if (Word("true") || Word("false")) {
      value.kind = Json::Kind::kBool;
      // `c` was read before Word moved the cursor, so it still tells true from false.
      value.boolean = c == 't';
    } else if (Word("null")) {
      value.kind = Json::Kind::kNull;
    } else {
      const std::size_t start = pos_;
      if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
      if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
        return std::nullopt;
      }
      // A leading zero is refused: "0" is a number, "01" is not.
      if (text_[pos_] == '0' && pos_ + 1 < text_.size() &&
          std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
        return std::nullopt;
      }
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      value.kind = Json::Kind::kNumber;
      // strtod needs a terminated string, which a string_view does not promise, hence the copy.
      value.number = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
    }
    return value;
  }

  // Only a view: the caller's text must stay alive while Parse runs.
  std::string_view text_;
  // Index of the next unread character, at most text_.size().
  std::size_t pos_ = 0;
};

}  // namespace rdsdecode::test
