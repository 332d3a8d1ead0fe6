// The signals that end a program (SIGINT, SIGTERM, SIGHUP) taken on a descriptor while the
// object lives, so that the program's loop sees them beside its other descriptors and can
// finish its work first.
#pragma once

#include <signal.h>

#include "common/file_descriptor.h"

namespace station {

class EndingSignals {
 public:
  // kKeepIgnored: a signal the program was started with ignored (as under nohup) stays
  // ignored and is not taken.
  enum class Ignored { kKeepIgnored, kTake };

  explicit EndingSignals(Ignored ignored = Ignored::kKeepIgnored);
  // The signal mask as it was.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // -1 when the descriptor could not be made.
  int fd() const { return fd_.get(); }
  // The signal that came, or 0.
  int Taken() const;
  // Ends the process by `signal`, as if it had not been caught.
  [[noreturn]] void EndBy(int signal);

 private:
  sigset_t set_{};
  sigset_t old_mask_{};
  FileDescriptor fd_;
};

}  // namespace station
