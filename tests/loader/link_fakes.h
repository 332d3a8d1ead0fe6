// Stand-ins for the port and the keyboard: a link that records every write and
// plays a scripted status line, and keys that arrive at given status reads;
// console output in memory and a scratch directory.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "port/link.h"
#include "scratch.h"

namespace vornik {

class RecordingLink : public Link {
 public:
  RecordingLink() = default;
  // Status reads answer `statuses` in turn, then the last of them again.
  explicit RecordingLink(std::vector<std::uint8_t> statuses) : statuses_(std::move(statuses)) {}

  void write_data(std::uint16_t port, std::uint8_t value) override {
    ports.push_back(port);
    writes.push_back(value);
  }
  std::uint8_t read_status(std::uint16_t printer) override {
    printers.push_back(printer);
    const std::size_t i = reads++;
    if (statuses_.empty()) return 0;
    return statuses_[i < statuses_.size() ? i : statuses_.size() - 1];
  }

  std::vector<std::uint16_t> ports;
  std::vector<std::uint8_t> writes;
  std::vector<std::uint16_t> printers;
  std::size_t reads = 0;

 private:
  std::vector<std::uint8_t> statuses_;
};

// Keys that are typed once the link has answered a given number of status reads.
class ScriptedKeyboard : public Keyboard {
 public:
  struct Arrival {
    std::size_t after_reads;
    std::uint16_t key;
  };
  ScriptedKeyboard(const RecordingLink& link, std::vector<Arrival> arrivals)
      : link_(link), arrivals_(arrivals.begin(), arrivals.end()) {}

  std::optional<std::uint16_t> peek() override {
    arrive();
    ++peeks;
    if (buffer_.empty()) return std::nullopt;
    return buffer_.front();
  }
  std::uint16_t take() override {
    arrive();
    if (buffer_.empty()) return 0;
    const std::uint16_t key = buffer_.front();
    buffer_.pop_front();
    taken.push_back(key);
    return key;
  }
  const std::deque<std::uint16_t>& waiting() {
    arrive();
    return buffer_;
  }

  std::vector<std::uint16_t> taken;
  int peeks = 0;

 private:
  void arrive() {
    while (!arrivals_.empty() && arrivals_.front().after_reads <= link_.reads) {
      buffer_.push_back(arrivals_.front().key);
      arrivals_.pop_front();
    }
  }
  const RecordingLink& link_;
  std::deque<Arrival> arrivals_;
  std::deque<std::uint16_t> buffer_;
};

// Console output kept in memory.
struct Captured {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  Captured() = default;
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  ~Captured() {
    std::fclose(file);
    std::free(text);
  }
  std::string str() {
    std::fflush(file);
    return std::string(text, size);
  }
};

using ScratchDir = station_test::ScratchDir;

}  // namespace vornik
