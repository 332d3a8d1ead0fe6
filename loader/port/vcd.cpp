/*
 * Writes level changes as text while the link runs, keeping the last level of each wire so that a
 * repeated level adds nothing. Write failures do not interrupt the caller: note() keeps the first
 * one and finish() throws it after closing the file.
 */
#include "port/vcd.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/station_file.h"
#include "port/link.h"

namespace vornik {

namespace {

// The trace file, created afresh or truncated, never through a link nor over another user's file.
std::FILE* CreateTrace(const std::string& path) {
  station::FileError error;
  station::FileDescriptor fd = station::CreateOwnFile(path, 0666, error);
  std::FILE* file = fd.valid() ? ::fdopen(fd.get(), "w") : nullptr;
  if (file == nullptr) {
    // Creation itself worked if error is still empty; the reason is then the errno of fdopen.
    if (!error) error = {"create", errno, ""};
    throw LinkError(path + ": cannot create the trace file: " + error.why());
  }
  // The stream owns the descriptor from here on, and fclose closes it.
  fd.Release();
  return file;
}

}  // namespace

VcdTrace::VcdTrace(const std::string& path, Clock::time_point start)
    : path_(path), file_(CreateTrace(path)), start_(start) {
  // These starting levels must match the initial scl_, sda_ and ready_, since only differences
  // from them are written later.
  note(
      std::fputs("$version vornik encoder link $end\n"
                 "$timescale 1 ns $end\n"
                 "$scope module encoder $end\n"
                 "$var wire 1 ! scl $end\n"
                 "$var wire 1 \" sda $end\n"
                 "$var wire 1 # ready $end\n"
                 "$upscope $end\n"
                 "$enddefinitions $end\n"
                 "#0\n"
                 "$dumpvars\n1!\n1\"\n0#\n$end\n",
                 file_.get()));
}

void VcdTrace::note(int written) {
  if (written < 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void VcdTrace::finish(Clock::time_point when) {
  if (!file_) return;
  const std::int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when - start_).count();
  // At least 1 ns past the last change: with that at 5000 and `when` no later, the end is #5001.
  note(std::fprintf(file_.get(), "#%lld\n", static_cast<long long>(std::max(ns, last_ns_ + 1))));
  // Cleared so that note() does not take an older errno for the reason of this failure.
  errno = 0;
  if (std::fflush(file_.get()) != 0) note(-1);
  errno = 0;
  // Released first, so that the Closer cannot close the stream again; later calls find file_ empty
  // and write nothing.
  if (std::fclose(file_.release()) != 0) note(-1);
  if (error_ != 0) {
    throw LinkError(path_ + ": cannot write the trace file: " + std::strerror(error_));
  }
}

void VcdTrace::bus(Clock::time_point when, bool scl, bool sda) {
  change(when, '!', scl, scl_);
  change(when, '"', sda, sda_);
}

void VcdTrace::ready(Clock::time_point when, bool level) { change(when, '#', level, ready_); }

void VcdTrace::change(Clock::time_point when, char id, bool level, bool& current) {
  if (level == current) return;
  current = level;
  const std::int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when - start_).count();
  if (!file_) return;
  // Changes at one time share a timestamp, and one at 0 ns falls under the header's #0. An earlier
  // time gets no timestamp, so the file's times never run backwards.
  if (ns > last_ns_) {
    last_ns_ = ns;
    note(std::fprintf(file_.get(), "#%lld\n", static_cast<long long>(ns)));
  }
  note(std::fprintf(file_.get(), "%c%c\n", level ? '1' : '0', id));
}

}  // namespace vornik
