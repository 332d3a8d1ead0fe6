#include "pages/store.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/file_descriptor.h"
#include "common/station_file.h"
#include "common/whole_file.h"

namespace zefr {
namespace {

constexpr std::string_view kStoreTitle = "        *** ZEFR 1.0 EU ***";
constexpr char kBackupSuffix[] = ".bak";
constexpr int kMostLinks = 40;  // as the kernel follows at most
constexpr int kMostBackups = 100000;
constexpr unsigned char kTypeByte = 0xFD;
constexpr unsigned kSegmentWord = 0x1000;  // no reader looks at it
constexpr unsigned kOffsetWord = 0x0540;
constexpr std::size_t kRecordSize = 64;
static_assert(kCreditLine.size() <= 64);
static_assert(kStoreImageSize == kRecordSize * (1 + 2 * kPageCount));

// The packed record of a page (64 bytes), field by field at its offset; the
// 21 bytes from 43 on are spaces.
template <typename Page, typename Visit>
void ForEachPackedField(Page& page, Visit visit) {
  visit(0, page.PI.bytes);
  visit(4, page.DI.bytes);
  visit(10, page.MS.bytes);
  visit(16, page.PTY.bytes);
  visit(17, page.TP.bytes);
  visit(18, page.TA.bytes);
  visit(19, page.PS0.bytes);
  visit(27, page.PS1.bytes);
  visit(35, page.AF);  // one code byte per slot, slot 1 first
  visit(42, page.CT.bytes);
}

std::size_t PackedRecordAt(int page) { return kRecordSize * (1 + 2 * (page - 1)); }
std::size_t RadiotextRecordAt(int page) { return PackedRecordAt(page) + kRecordSize; }

template <std::size_t N>
void Put(StoreImage& image, std::size_t at, const std::array<unsigned char, N>& bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + at);
}

template <std::size_t N>
void Take(const StoreImage& image, std::size_t at, std::array<unsigned char, N>& bytes) {
  std::copy_n(image.begin() + at, N, bytes.begin());
}

std::string Failure(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string Failure(const std::string& what, int error) {
  errno = error;
  return Failure(what);
}

// A link or a file that the editor trusts: its own user's, or root's.
bool Trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string OwnerName(uid_t uid) {
  const passwd* owner = ::getpwuid(uid);
  return owner != nullptr ? owner->pw_name : "user " + std::to_string(uid);
}

// A rename that never replaces what is at `to`: EEXIST then.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without it: the store lock keeps other editors out meanwhile.
  struct stat there {};
  if (::lstat(to.c_str(), &there) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// Nullopt on success, else what failed.
std::optional<std::string> WriteStoreFile(const PageSet& pages) {
  std::string refusal;
  const std::optional<std::string> path = StoreFilePath(&refusal);
  if (!path) return refusal;
  const station::FileError error = station::ReplaceWholeFile(*path, StoreFileBytes(pages));
  if (!error) return std::nullopt;
  return (error.path.empty() ? *path : error.path) + ": " + error.why();
}

// Moves the damaged store file aside under the first free backup name.
std::optional<std::string> KeepDamagedFile(const std::string& file) {
  std::string backup = file + kBackupSuffix;
  for (int number = 1; number <= kMostBackups; ++number) {
    if (RenameNoReplace(file, backup) == 0) return std::nullopt;
    if (errno != EEXIST) break;
    backup = file + kBackupSuffix + "." + std::to_string(number);
  }
  return Failure("cannot keep damaged " + file + " as " + backup);
}

}  // namespace

void SetDefaultPages(PageSet& pages) {
  pages.current = 1;
  for (int p = 1; p <= kPageCount; ++p) {
    StationPage& page = pages.Page(p);
    page = StationPage{};
    page.PI.Assign("FFFF");
    page.DI.Assign("Mono  ");
    page.MS.Assign("Music ");
    page.PTY.Assign("A");
    page.TP.Assign("1");
    page.TA.Assign("0");
    page.AF.fill(0);
    page.CT.Assign("0");
  }
  StationPage& first = pages.Page(1);
  first.PS0.Assign("FM RADIO");
  first.PS1.Assign("Traffic");
  first.RT.Assign(kCreditLine);
}

StoreImage PackStoreImage(const PageSet& pages) {
  StoreImage image;
  image.fill(' ');
  image[0] = static_cast<unsigned char>('0' + pages.current);
  std::copy(kStoreTitle.begin(), kStoreTitle.end(), image.begin() + 1);
  for (int p = 1; p <= kPageCount; ++p) {
    const StationPage& page = pages.Page(p);
    const std::size_t at = PackedRecordAt(p);
    ForEachPackedField(
        page, [&](std::size_t offset, const auto& bytes) { Put(image, at + offset, bytes); });
    Put(image, RadiotextRecordAt(p), page.RT.bytes);
  }
  return image;
}

void UnpackStoreImage(const StoreImage& image, PageSet& pages) {
  const int digit = image[0] - '0';
  pages.current = digit >= 1 && digit <= kPageCount ? digit : 1;
  for (int p = 1; p <= kPageCount; ++p) {
    StationPage& page = pages.Page(p);
    const std::size_t at = PackedRecordAt(p);
    ForEachPackedField(page,
                       [&](std::size_t offset, auto& bytes) { Take(image, at + offset, bytes); });
    Take(image, RadiotextRecordAt(p), page.RT.bytes);
  }
}

std::string StoreFileBytes(const PageSet& pages) {
  auto word = [](std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));  // least significant byte first
    out.push_back(static_cast<char>(value >> 8));
  };
  std::string bytes;
  bytes.reserve(kStoreFileSize);
  bytes.push_back(static_cast<char>(kTypeByte));
  word(bytes, kSegmentWord);
  word(bytes, kOffsetWord);
  word(bytes, kStoreImageSize);
  const StoreImage image = PackStoreImage(pages);
  bytes.append(image.begin(), image.end());
  return bytes;
}

bool PagesFromStoreFile(std::string_view bytes, PageSet& pages) {
  if (bytes.size() < kStoreHeaderSize) return false;
  const unsigned length =
      static_cast<unsigned char>(bytes[5]) | static_cast<unsigned char>(bytes[6]) << 8;
  if (length != kStoreImageSize || bytes.size() < kStoreFileSize) return false;
  StoreImage image;
  std::copy_n(bytes.begin() + kStoreHeaderSize, kStoreImageSize, image.begin());
  UnpackStoreImage(image, pages);
  return true;
}

int OpenStoreFile(const char* path) {
  // O_NONBLOCK so that a FIFO in place of the file cannot hang the start.
  return ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

LoadResult LoadStoredPages(PageSet& pages, OpenForReading open) {
  std::string refusal;
  const std::optional<std::string> path = StoreFilePath(&refusal);
  if (!path) return LoadResult{LoadOutcome::kNotAFile, refusal};
  const station::FileDescriptor fd(open(path->c_str()));
  struct stat info {};
  if (!fd.valid()) {
    const int error = errno;
    if (error == ENOENT) return LoadResult{LoadOutcome::kMissing, Failure(*path, error)};
    if (error == EACCES || error == EPERM) {
      return LoadResult{LoadOutcome::kNotPermitted, Failure(*path, error)};
    }
    if (error == EISDIR || ::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return LoadResult{LoadOutcome::kNotAFile,
                        error == EISDIR ? Failure(*path, error)
                                        : *path + ": " + station::NotRegularReason(info.st_mode)};
    }
    return LoadResult{LoadOutcome::kDamaged, Failure(*path, error)};
  }
  if (::fstat(fd.get(), &info) != 0) return LoadResult{LoadOutcome::kDamaged, Failure(*path)};
  if (!S_ISREG(info.st_mode)) {
    return LoadResult{LoadOutcome::kNotAFile,
                      *path + ": " + station::NotRegularReason(info.st_mode)};
  }
  const station::WholeFile file = station::ReadWhole(fd.get(), kStoreFileSize);
  if (file.error) return LoadResult{LoadOutcome::kDamaged, *path + ": " + file.error.why()};
  if (!PagesFromStoreFile(file.bytes, pages)) {
    return LoadResult{LoadOutcome::kDamaged, *path + ": not a whole store file"};
  }
  return LoadResult{LoadOutcome::kLoaded, ""};
}

bool LoadPages(PageSet& pages) { return LoadStoredPages(pages).outcome == LoadOutcome::kLoaded; }

SaveResult SavePages(const PageSet& pages) {
  std::optional<std::string> failure = WriteStoreFile(pages);
  return failure ? SaveResult{false, std::move(*failure)} : SaveResult{true, ""};
}

std::optional<std::string> RecoverPages(PageSet& pages) {
  std::string refusal;
  const std::optional<std::string> file = StoreFilePath(&refusal);
  if (!file) return refusal;
  struct stat info {};
  if (::lstat(file->c_str(), &info) == 0) {
    // Only a regular file is renamed aside, and only one that may be replaced: a write-protected
    // store is not moved out of the way of the defaults.
    if (!S_ISREG(info.st_mode)) {
      return *file + ": " + station::NotRegularReason(info.st_mode) + "; it is left as it is";
    }
    if (const station::FileError protected_file = station::CheckReplaceable(*file)) {
      return "cannot replace damaged " + *file + ": " + protected_file.why() +
             "; it is left as it is";
    }
    if (std::optional<std::string> failure = KeepDamagedFile(*file)) return failure;
  }
  SetDefaultPages(pages);
  if (std::optional<std::string> failure = WriteStoreFile(pages)) {
    return "cannot save default pages: " + *failure;
  }
  return std::nullopt;
}

std::optional<std::string> LoadOrRecoverPages(PageSet& pages, OpenForReading open,
                                              LoadResult* found) {
  const LoadResult load = LoadStoredPages(pages, open);
  if (found != nullptr) *found = load;
  switch (load.outcome) {
    case LoadOutcome::kLoaded:
      return std::nullopt;
    case LoadOutcome::kNotPermitted:
      return "cannot read the station pages: " + load.reason +
             "; the file is left as it is (give the editor read permission)";
    case LoadOutcome::kNotAFile:
      return "cannot read the station pages: " + load.reason + "; it is left as it is";
    case LoadOutcome::kMissing:
    case LoadOutcome::kDamaged:
      break;
  }
  return RecoverPages(pages);
}

std::optional<std::string> StoreFilePath(std::string* refusal) {
  const auto refuse = [refusal](std::string why) {
    if (refusal != nullptr) *refusal = std::move(why);
    return std::nullopt;
  };
  std::string path = kStoreFileName;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path;
    if (!S_ISLNK(info.st_mode)) {
      if (hop == 0 || Trusted(info.st_uid)) return path;
      return refuse(std::string(kStoreFileName) + " leads to " + path + ", a file of " +
                    OwnerName(info.st_uid) +
                    "; a link is followed only to a file of this user or root");
    }
    if (!Trusted(info.st_uid)) {
      const std::string link = hop == 0 ? std::string(kStoreFileName) + " is"
                                        : kStoreFileName + (" leads to " + path) + ",";
      return refuse(link + " a symbolic link of " + OwnerName(info.st_uid) +
                    "; only links of this user or root are followed");
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return refuse("cannot follow " + Failure(path));
    if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
      return refuse("cannot follow " + Failure(path, ENAMETOOLONG));
    }
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target
                                 : (std::filesystem::path(path).parent_path() / target).string();
  }
  return refuse("cannot follow " + Failure(kStoreFileName, ELOOP));
}

std::filesystem::path BesideStoreFile(const char* name) {
  std::optional<std::string> store = StoreFilePath();
  if (!store) return name;
  return std::filesystem::path(*store).parent_path() / name;
}

void RemoveStaleTemporaries(std::initializer_list<std::filesystem::path> also) {
  if (const std::optional<std::string> file = StoreFilePath()) {
    station::SweepStaleTemporaries(*file);
  }
  for (const std::filesystem::path& other : also) station::SweepStaleTemporaries(other.string());
}

}  // namespace zefr
