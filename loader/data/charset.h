// PS and radiotext in the RDS character set: the editor stores code page 437 bytes, which a
// receiver reads through the RDS table (an 0x81 "ü" shows as "à").
#pragma once

#include <span>

#include "data/config.h"

namespace vornik {

// The RDS code of the glyph that code page 437 shows for `byte`: the same glyph where the RDS
// table has it, else its letter without the accent, else a space.
unsigned char rds_from_cp437(unsigned char byte);

// Converts every byte of `text` by rds_from_cp437.
void text_to_rds(std::span<unsigned char> text);

// Converts the PS name and the radiotext of `config`.
void texts_to_rds(LoaderConfig& config);

}  // namespace vornik
