// A control client's bytes cut into lines, and what the channel does before a
// line reaches the commands: the AUTH that a station with a token asks for
// first, the end of a connection whose first line is an HTTP request, the
// end of one whose line runs too long.
//
//   ClientFraming framing(token);           // one per connection
//   std::vector<FramedStep> steps;
//   framing.Take(bytes_received, steps);    // any piece of a line, or many lines
//   for each step: kCommand -> run it and send its reply,
//                  kReply -> send it, kClose -> log why, close once sent.
//
// Splitting the same bytes into other pieces gives the same steps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zefr {

inline constexpr std::size_t kMaxControlLine = 1024;  // bytes, without the line end

// One thing a client's bytes make, in the order they came.
struct FramedStep {
  enum class Kind {
    kCommand,  // a complete line for the commands, without its line end or a CR before it
    kReply,    // a reply of the channel's own, without its line end
    kClose,    // the connection ends once the replies before it are sent; the text says
               // why, for the log (it never holds what the client sent)
  };
  Kind kind;
  std::string text;

  bool operator==(const FramedStep&) const = default;
};

class ClientFraming {
 public:
  // `token` is what the first line must give with AUTH, empty when the
  // station asks for none; the framing keeps a view of it, so it must outlive
  // the framing.
  explicit ClientFraming(std::string_view token = {})
      : token_(token), authenticated_(token.empty()) {}

  // Takes the bytes that came and appends the steps they make. Once a step
  // has closed the connection nothing more is taken.
  void Take(std::string_view bytes, std::vector<FramedStep>& steps);
  // The client has ended its side: a last line without its line end counts.
  void End(std::vector<FramedStep>& steps);

  bool closed() const { return closed_; }
  // True from the start when there is no token, else after a good AUTH.
  bool authenticated() const { return authenticated_; }
  // The complete lines so far: a client is idle while this stays the same,
  // whatever piece of a line it sends.
  std::size_t lines() const { return lines_; }

 private:
  void Line(std::string_view line, std::vector<FramedStep>& steps);
  void Close(std::string why, std::vector<FramedStep>& steps);

  std::string_view token_;
  std::string pending_;  // a line whose end has not come yet
  std::size_t lines_ = 0;
  bool authenticated_;
  bool closed_ = false;
};

// Whether `line` reads as the start of an HTTP request: a request line (a
// method such as GET or POST and a target, or any method with an HTTP
// version at the end) or a header line (a field name and a colon). No
// command of the control protocol looks like either.
bool LooksLikeHttpRequest(std::string_view line);

}  // namespace zefr
