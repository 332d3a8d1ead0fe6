#include "pages/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pages/replace_file.h"

namespace zefr {
namespace {

constexpr std::string_view kStoreTitle = "        *** ZEFR 1.0 EU ***";
// Earlier editors wrote every save through this one name beside the store.
constexpr char kSharedTemporarySuffix[] = ".new";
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

// Reads up to `limit` bytes; false on a read error.
bool ReadUpTo(int fd, std::string& bytes, std::size_t limit) {
  bytes.resize(limit);
  std::size_t done = 0;
  while (done < limit) {
    ssize_t n = ::read(fd, bytes.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return true;
}

std::string Failure(const std::string& what, int error) {
  errno = error;
  return Failure(what);
}

std::string OwnTemporaryName(const std::string& file) {
  return file + kSharedTemporarySuffix + "." + std::to_string(::getpid());
}

// A name of a temporary file beside `file`'s name (both without folder):
// name.new or name.new.<digits>.
bool IsTemporaryName(std::string_view entry, std::string_view file_name) {
  const std::string shared = std::string(file_name) + kSharedTemporarySuffix;
  if (!entry.starts_with(shared)) return false;
  std::string_view rest = entry.substr(shared.size());
  if (rest.empty()) return true;
  if (rest.size() < 2 || rest[0] != '.') return false;
  rest.remove_prefix(1);
  return rest.find_first_not_of("0123456789") == std::string_view::npos;
}

// The name that earlier editors shared: whatever lies there (a file, a link,
// a FIFO) is an unfinished save and goes. A directory is not the editor's to
// remove with what it holds, and fails the save, naming it.
std::optional<std::string> ClearSharedTemporary(const std::string& file) {
  const std::string shared = file + kSharedTemporarySuffix;
  struct stat left_over {};
  if (::lstat(shared.c_str(), &left_over) != 0) return std::nullopt;
  if (S_ISDIR(left_over.st_mode)) return Failure(shared, EISDIR);
  ::unlink(shared.c_str());
  return std::nullopt;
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
  const std::optional<std::string> path = StoreFilePath();
  if (!path) return Failure(kStoreFileName);
  const std::string& file = *path;
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat old {};
  if (::lstat(file.c_str(), &old) == 0) {
    // A file without any write permission is write-protected even for root,
    // like a read-only file on the PC.
    if (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0) return Failure(file, EACCES);
    int probe = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0) return Failure(file);
    ::close(probe);
    mode = old.st_mode & 07777;
    keep_mode = true;
  } else if (errno != ENOENT) {
    return Failure(file);
  }
  if (std::optional<std::string> in_the_way = ClearSharedTemporary(file)) return in_the_way;

  // The creation mask must not narrow the mode that the old file had.
  const std::string temporary = OwnTemporaryName(file);
  const FileStepError error = ReplaceFile(file, temporary, StoreFileBytes(pages), mode, keep_mode);
  if (!error) return std::nullopt;
  return Failure(error.step == "rename" ? file : temporary, error.reason);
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
  return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

LoadResult LoadStoredPages(PageSet& pages, OpenForReading open) {
  const std::optional<std::string> path = StoreFilePath();
  if (!path) return LoadResult{LoadOutcome::kDamaged, Failure(kStoreFileName)};
  const int fd = open(path->c_str());
  if (fd < 0) {
    const bool not_permitted = errno == EACCES || errno == EPERM;
    return LoadResult{not_permitted ? LoadOutcome::kNotPermitted : LoadOutcome::kDamaged,
                      Failure(*path)};
  }
  struct stat info {};
  std::string bytes;
  const bool read =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadUpTo(fd, bytes, kStoreFileSize);
  ::close(fd);
  if (!read || !PagesFromStoreFile(bytes, pages)) {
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
  const std::optional<std::string> file = StoreFilePath();
  if (!file) return "cannot follow " + Failure(kStoreFileName);
  struct stat info {};
  if (::lstat(file->c_str(), &info) == 0) {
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
    case LoadOutcome::kDamaged:
      break;
  }
  return RecoverPages(pages);
}

std::optional<std::string> StoreFilePath() {
  std::string path = kStoreFileName;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target
                                 : (std::filesystem::path(path).parent_path() / target).string();
  }
  errno = ELOOP;
  return std::nullopt;
}

std::filesystem::path BesideStoreFile(const char* name) {
  std::optional<std::string> store = StoreFilePath();
  if (!store) return name;
  return std::filesystem::path(*store).parent_path() / name;
}

void RemoveStaleTemporaries() {
  const std::optional<std::string> file = StoreFilePath();
  if (!file) return;
  const std::string folder = FolderOf(*file);
  const std::string name = std::filesystem::path(*file).filename().string();
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(entries)) {
    if (IsTemporaryName(entry->d_name, name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& entry : stale) {
    const std::string path = (std::filesystem::path(folder) / entry).string();
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) ::unlink(path.c_str());
  }
}

}  // namespace zefr
