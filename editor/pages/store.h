// The station pages on disk: the store file zefr.dat in the current directory.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "pages/pages.h"

namespace zefr {

inline constexpr char kStoreFileName[] = "zefr.dat";
inline constexpr std::size_t kStoreImageSize = 1216;  // header record + 9 x (packed + radiotext)
inline constexpr std::size_t kStoreHeaderSize = 7;    // type byte, segment, offset, length
inline constexpr std::size_t kStoreFileSize = kStoreHeaderSize + kStoreImageSize;  // 1223

// Page 1's radiotext in fresh default pages.
inline constexpr std::string_view kCreditLine =
    "ZEFR 1.0 EU - nine RDS station pages, one key to air";

using StoreImage = std::array<unsigned char, kStoreImageSize>;

// Current page 1, every field of all nine pages at its default.
void SetDefaultPages(PageSet& pages);

// What a save did. Deliberately no conversion to bool: every caller decides
// what the operator sees of a failure.
struct [[nodiscard]] SaveResult {
  bool saved = false;
  std::string reason;  // a failure: the file and the cause, e.g. "zefr.dat: Permission denied"
};

enum class LoadOutcome {
  kLoaded,
  kMissing,       // no zefr.dat: a fresh start, the recovery saves default pages
  kDamaged,       // a regular file that cannot be read or has no whole image: kept, recovered
  kNotPermitted,  // there, but the editor may not read it: left alone, the editor ends
  kNotAFile,      // a named pipe, a device, a directory: left alone, the editor ends
};
struct LoadResult {
  LoadOutcome outcome = LoadOutcome::kMissing;
  std::string reason;
};

// Opens the store file for reading, never blocking and never through a link:
// a descriptor, or -1 with errno set. A parameter of the start-up so that
// tests can give it any error.
using OpenForReading = int (*)(const char* path);
int OpenStoreFile(const char* path);

// Reads zefr.dat, through a symbolic link that StoreFilePath follows. On any
// outcome other than kLoaded, `pages` is untouched. Damaged is a regular file
// that cannot be opened or read, or does not carry a whole 1216-byte image (a
// length word other than 1216, or fewer bytes than it announces).
LoadResult LoadStoredPages(PageSet& pages, OpenForReading open = OpenStoreFile);
// LoadStoredPages that only says whether the pages were loaded.
bool LoadPages(PageSet& pages);

// Writes zefr.dat whole (common/whole_file.h): a new file under a name of
// this process alone (zefr.dat.<pid>.tmp, created exclusively) is written,
// flushed to the disk and renamed over the old one, so the old contents stay
// until the new ones are complete. A symbolic link zefr.dat that StoreFilePath
// follows stays a link: the file it leads to is replaced, in that file's
// folder. A zefr.dat that may not be written is left as it is.
SaveResult SavePages(const PageSet& pages);

// The start-up recovery after a damaged or missing store: default pages,
// saved. A damaged file that is there is first kept under the first free
// backup name: zefr.dat.bak, else zefr.dat.bak.1, .2, ...; only a regular
// file is ever renamed, and a write-protected one is left as it is. Returns a
// text naming the failure when the damaged file cannot be kept or the
// defaults cannot be saved.
std::optional<std::string> RecoverPages(PageSet& pages);

// The start-up: the stored pages, or the recovery when the store is missing
// or damaged. A text for the operator when the editor cannot go on: a store
// it may not read or that is not a file (left as it is) or a failed recovery. `load`, when given,
// gets what reading the store found, so that a caller can tell a recovery.
std::optional<std::string> LoadOrRecoverPages(PageSet& pages, OpenForReading open = OpenStoreFile,
                                              LoadResult* load = nullptr);

// The file that the name zefr.dat leads to: zefr.dat itself, or the end of
// its chain of symbolic links (which need not exist). Its backups, temporary
// files and lock file lie beside it, named after it. A link is followed only
// when it and the file it leads to belong to the user running the editor or
// to root: in a folder that others may write, a link of theirs could make
// the editor replace any file of its user. Nullopt when the chain cannot or
// may not be followed; `refusal`, when given, then says why, naming the link.
std::optional<std::string> StoreFilePath(std::string* refusal = nullptr);

// The file named `name` beside the store file (through its links); just
// `name` when the links cannot be followed.
std::filesystem::path BesideStoreFile(const char* name);

// Removes what saves killed halfway left behind, under every name this and
// earlier editors gave them (common/whole_file.h): of the store file and of
// the files in `also` (zefr.rtab beside it, vornik.dat). Only while holding
// the store lock, so that no other editor's save is in progress.
void RemoveStaleTemporaries(std::initializer_list<std::filesystem::path> also = {});

// The image and the whole file as the store holds them; exposed for tests.
StoreImage PackStoreImage(const PageSet& pages);
void UnpackStoreImage(const StoreImage& image, PageSet& pages);
std::string StoreFileBytes(const PageSet& pages);
// The image check of loading, on the bytes of a store file.
bool PagesFromStoreFile(std::string_view bytes, PageSet& pages);

}  // namespace zefr
