// The station pages on disk: the store file zefr.dat in the current directory.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pages.h"

namespace zefr {

inline constexpr char kStoreFileName[] = "zefr.dat";
inline constexpr char kStoreBackupName[] = "zefr.dat.bak";
inline constexpr std::size_t kStoreImageSize = 1216;  // header record + 9 x (packed + radiotext)
inline constexpr std::size_t kStoreHeaderSize = 7;    // type byte, segment, offset, length
inline constexpr std::size_t kStoreFileSize = kStoreHeaderSize + kStoreImageSize;  // 1223

// Page 1's radiotext in fresh default pages.
inline constexpr std::string_view kCreditLine =
    "ZEFR 1.0 EU - nine RDS station pages, one key to air";

using StoreImage = std::array<unsigned char, kStoreImageSize>;

// Current page 1, every field of all nine pages at its default.
void SetDefaultPages(PageSet& pages);

// Reads zefr.dat. False, with `pages` untouched, when the file cannot be
// opened or read, or does not carry a whole 1216-byte image (a length word
// other than 1216, or fewer bytes than it announces).
bool LoadPages(PageSet& pages);

// Writes zefr.dat whole: the new file is written beside the old one and then
// renamed over it, so the old contents stay until the new ones are complete.
// A zefr.dat that may not be written is left as it is. False on any failure.
bool SavePages(const PageSet& pages);

// The start-up recovery after a failed LoadPages: default pages, saved. An
// existing zefr.dat that could not be read is first renamed to zefr.dat.bak.
// Returns a text naming the failure when the defaults cannot be saved.
std::optional<std::string> RecoverPages(PageSet& pages);

// The image and the whole file as the store holds them; exposed for tests.
StoreImage PackStoreImage(const PageSet& pages);
void UnpackStoreImage(const StoreImage& image, PageSet& pages);
std::string StoreFileBytes(const PageSet& pages);
// LoadPages on the bytes of a store file.
bool PagesFromStoreFile(std::string_view bytes, PageSet& pages);

}  // namespace zefr
