/*
 * Swaps the held descriptor, closing the old one unless both numbers are equal.
 */
#include "file_descriptor.h"

#include <unistd.h>

namespace station {

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace station
