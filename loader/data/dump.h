// The dump file and the bit file: both images as lines of "0" and "1" digits, and back.
#pragma once

#include <functional>
#include <string>

#include "data/images.h"
#include "data/text_file.h"

namespace vornik {

inline constexpr const char* kDumpFile = "vornik.out";

// The dump of both images: per group eight lines (16 information digits, 10 check digits, four
// times) and an empty line, three empty lines between the PS and the RT groups, CR LF line ends.
// The PS image's cells behind its fourth group are not written.
std::string dump_text(const PsImage& ps, const RtImage& rt);

// Replaces "vornik.out" in the current directory with the dump of both images, as a whole
// (common/whole_file.h): a failure leaves the old dump; a name that is not a regular file, or a
// dump that this user may not write, is refused.
FileError uloz(const PsImage& ps, const RtImage& rt);

// Clears both images, then fills them from the "0" and "1" characters of `in`, every other
// character skipped: the first 416 go to the PS groups, the next 1664 to the RT groups.
void read_bitfile(TextReader& in, PsImage& ps, RtImage& rt);

// The same from the regular file at `path` (common/station_file.h: never through a link, never
// a pipe or a device); both images are cleared even when it cannot be opened.
// `every_block` as for TextReader.
FileError read_bitfile(const std::string& path, PsImage& ps, RtImage& rt,
                       std::function<void()> every_block = {});

}  // namespace vornik
