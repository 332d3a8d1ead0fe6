/*
 * Words a failure; without one, why() still returns strerror's text for 0.
 */
#include "common/file_error.h"

#include <cstring>

namespace station {

std::string FileError::why() const { return !detail.empty() ? detail : std::strerror(reason); }

}  // namespace station
