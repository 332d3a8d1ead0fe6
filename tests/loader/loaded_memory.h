// What a load of the images leaves in the encoder's memory, and the data writes it makes, for
// the tests of the real links against the fake devices.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "data/dump.h"
#include "data/images.h"
#include "link_fakes.h"
#include "wire/bus.h"
#include "wire/timing.h"

namespace vornik {

// Byte a of an image: cells 8a to 8a + 7, the first in the most significant bit.
template <std::size_t N>
char image_byte(const std::array<Cell, N>& image, std::size_t a) {
  int value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value * 2 + image[8 * a + i];
  return static_cast<char>(value);
}

struct Images {
  PsImage ps{};
  RtImage rt{};
};

inline Images images_of(const std::filesystem::path& dump) {
  Images images;
  EXPECT_FALSE(read_bitfile(dump.string(), images.ps, images.rt)) << dump;
  return images;
}

// The memory that a load of `images` leaves in an erased one.
inline std::string memory_after_load(const Images& images) {
  std::string memory(512, '\xFF');
  for (std::size_t a = 0; a < 64; ++a) memory[a] = image_byte(images.ps, a);
  for (std::size_t a = 0; a < 208; ++a) memory[256 + a] = image_byte(images.rt, a);
  return memory;
}

// The data writes of one load of `images` as the bus module makes them.
inline std::vector<int> load_writes(const Images& images) {
  RecordingLink link;
  load_images(link, 888, kCounterStart - 1, images.ps, images.rt);
  return {link.writes.begin(), link.writes.end()};
}

}  // namespace vornik
