// Writing the two bit images into the encoder's serial EEPROM: I2C page writes
// driven bit by bit on two lines of the printer data register (port/wiring.h).
#pragma once

#include <cstdint>
#include <span>

#include "data/images.h"
#include "port/link.h"

namespace vornik {

inline constexpr int kPageBytes = 16;
inline constexpr int kPsPages = 4;   // block 0, bytes 0 to 63
inline constexpr int kRtPages = 13;  // block 1, bytes 0 to 207
// Port writes of one page: start table 28, word address 24 and its
// acknowledge 3, sixteen bytes of 27, stop 3.
inline constexpr int kPageWrites = 490;

// Writes the PS image into block 0 and the RT image into block 1, then 0 to
// the port, which leaves the bus idle.
void load_images(Link& link, std::uint16_t port, std::int32_t bound, const PsImage& ps,
                 const RtImage& rt);

// One page write of cells page x 128 to page x 128 + 127 of `image` to word
// address page x 16 of block `block`, then the memory's write cycle. Every port
// write is followed by one step delay with `bound`.
void write_page(Link& link, std::uint16_t port, std::int32_t bound, int block, int page,
                std::span<const Cell> image);

}  // namespace vornik
