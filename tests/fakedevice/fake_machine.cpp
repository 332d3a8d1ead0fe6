/*
 * Gives a preloaded fake device its settings, log, encoder memory and timing, and stands in front
 * of the program's open family and stat(). An open passes through the fake's own denied(),
 * redirect() and opened() around the real call. Machine builds the memory model at first use,
 * feeds it line levels while a load runs, and writes it back in finish_load().
 */
#include "fake_machine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/sim_link.h"

namespace fake {

// The whole text has to be consumed: "20" gives 20 and "-5" gives -5, but "20ms" gives none.
std::optional<long> setting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

// With prefix "/dev/gpiochip", "/dev/gpiochip12" gives 12, while the bare prefix and
// "/dev/gpiochip1a" give -1.
int device_number(const char* path, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  if (path == nullptr || std::strncmp(path, prefix, length) != 0) return -1;
  const char* digits = path + length;
  if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return -1;
  return std::atoi(digits);
}

namespace {

// The real fopen(), not the one a fake may put in front of it.
FILE* open_file(const std::string& path, const char* mode) {
  return next<FILE* (*)(const char*, const char*)>("fopen")(path.c_str(), mode);
}

}  // namespace

Machine::Machine(const char* dir_variable, const char* cycle_variable)
    : cycle_(vornik::kEncoderCycle) {
  if (const char* d = std::getenv(dir_variable)) dir_ = d;
  // Zero or a negative value keeps the default, so ready_now() never divides by a zero cycle.
  if (const auto ms = setting(cycle_variable); ms && *ms > 0) {
    cycle_ = std::chrono::milliseconds(*ms);
  }
}

void Machine::log(const char* format, ...) const {
  // Opened and closed for each line, so earlier lines are already in the file if the process is
  // killed.
  FILE* out = open_file(dir_ + "/log", "a");
  if (out == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputc('\n', out);
  std::fclose(out);
}

vornik::SerialEeprom& Machine::memory() {
  if (!eeprom_) {
    vornik::SerialEeprom::Memory bytes;
    bytes.fill(0xFF);
    if (FILE* in = open_file(dir_ + "/memory.eep", "rb")) {
      // A short file may have overwritten part of the array, so it is filled again and counts as
      // blank.
      if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) bytes.fill(0xFF);
      std::fclose(in);
    }
    eeprom_.emplace(bytes);
  }
  return *eeprom_;
}

void Machine::drive_memory(bool clock, bool data) { memory().drive(Clock::now(), clock, data); }

void Machine::finish_load() {
  // The memory model names each kind of fault; the log only counts them.
  if (eeprom_ && eeprom_->faults().total() > 0) log("faults %d", eeprom_->faults().total());
  // A load that wrote nothing leaves memory.eep as it was.
  if (!eeprom_ || !eeprom_->written()) return;
  const std::string path = dir_ + "/memory.eep", temp = path + ".new";
  FILE* out = open_file(temp, "wb");
  if (out == nullptr) return;
  std::fwrite(eeprom_->memory().data(), 1, eeprom_->memory().size(), out);
  std::fclose(out);
  // The rename replaces the old file in one step, so a reader never finds it half written.
  std::rename(temp.c_str(), path.c_str());
}

// Counted from construction: with a 20 ms cycle, the line is active for the first 1 ms of every
// 20.
bool Machine::ready_now() const { return (Clock::now() - start_) % cycle_ < cycle_ / 20; }

bool Machine::io_error_now(const char* variable, long done) {
  const auto after = setting(variable);
  if (!after || done != *after || io_error_done_) return false;
  // A failed operation may not raise the caller's count, so without this flag a retry would fail
  // again.
  io_error_done_ = true;
  return true;
}

void Machine::terminate_at(const char* variable, long done) {
  if (setting(variable) == done) kill(getpid(), SIGTERM);
}

namespace {

mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// An open of `path`: refused where the test denies the device, else `real_open` of the path
// redirected into the fake machine, the device noted when it is one.
template <typename RealOpen>
int open_redirected(const char* path, const RealOpen& real_open) {
  if (denied(path)) return -1;
  const std::string real = redirect(path);
  // Gets the program's own path, as the redirected one no longer begins with the device prefix.
  return opened(real_open(real.c_str()), path);
}

}  // namespace
}  // namespace fake

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = fake::mode_of(flags, args);
  va_end(args);
  return fake::open_redirected(path, [&](const char* real) {
    return fake::next<int (*)(const char*, int, ...)>("open")(real, flags, mode);
  });
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = fake::mode_of(flags, args);
  va_end(args);
  return fake::open_redirected(path, [&](const char* real) {
    return fake::next<int (*)(const char*, int, ...)>("open64")(real, flags, mode);
  });
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = fake::mode_of(flags, args);
  va_end(args);
  return fake::open_redirected(path, [&](const char* real) {
    return fake::next<int (*)(int, const char*, int, ...)>("openat")(dirfd, real, flags, mode);
  });
}

// Does not ask denied(): a device whose open is refused can still be found by stat().
int stat(const char* path, struct stat* buf) noexcept {
  const std::string real = fake::redirect(path);
  return fake::next<int (*)(const char*, struct stat*)>("stat")(real.c_str(), buf);
}

}  // extern "C"
