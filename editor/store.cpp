/*
 * Keeps the set of pages in one file of fixed size: a short header, then an image of 64-byte
 * records, one for the title and two for each page. Saving packs the pages into an image, writes
 * it under a temporary name and renames that over the store file; loading checks the file's kind
 * and length before it unpacks anything. Recovery moves the old file aside and saves default pages
 * through the same writer.
 */
#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zefr {
namespace {

constexpr std::string_view kStoreTitle = "        *** ZEFR 1.0 EU ***";
constexpr char kStoreTempName[] = "zefr.dat.new";
constexpr unsigned char kTypeByte = 0xFD;
constexpr unsigned kSegmentWord = 0x1000;  // no reader looks at it
constexpr unsigned kOffsetWord = 0x0540;
constexpr std::size_t kRecordSize = 64;
static_assert(kCreditLine.size() <= 64);
// One title record, then a packed record and a radiotext record per page; a change to the page
// count changes the file's size too.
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

// Pages count from 1: page 1 has its packed record at 64 and its radiotext at 128, page 2 at 192
// and 256.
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

// Reads errno, so it must be called before another system call can overwrite the cause.
std::string Failure(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes; the loop goes on from `done`.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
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
  // A shorter file leaves `bytes` at the length really read, so the caller's size check can reject
  // it.
  bytes.resize(done);
  return true;
}

// Nullopt on success, else what failed.
std::optional<std::string> WriteStoreFile(const PageSet& pages) {
  mode_t mode = 0666;
  struct stat old {};
  if (::stat(kStoreFileName, &old) == 0) {
    // A file without any write permission is write-protected even for root,
    // like a read-only file on the PC.
    if (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0) {
      // stat succeeded and left no error to report, so one is set for Failure to put into words.
      errno = EACCES;
      return Failure(kStoreFileName);
    }
    // rename asks for write permission on the directory, not on the file it replaces. Without this
    // trial opening, a file that this user may not write would be replaced all the same.
    int probe = ::open(kStoreFileName, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return Failure(kStoreFileName);
    ::close(probe);
    // The new file is created with the old one's permission bits, less what the umask takes away.
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Failure(kStoreFileName);
  }

  // The new file's name is the editor's own: whatever else lies there (a link,
  // a FIFO left by someone) goes, so the save neither writes through a link
  // nor waits for a reader; a directory stays and fails the save.
  struct stat left_over {};
  if (::lstat(kStoreTempName, &left_over) == 0 && !S_ISDIR(left_over.st_mode)) {
    ::unlink(kStoreTempName);
  }
  int fd = ::open(kStoreTempName,
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return Failure(kStoreTempName);
  std::optional<std::string> failure;
  // The data must be written and synced before the rename below; any failure up to there leaves
  // the old store file untouched.
  if (!WriteAll(fd, StoreFileBytes(pages)) || ::fsync(fd) != 0) failure = Failure(kStoreTempName);
  // The descriptor is closed even after a failed write, but the first failure is the one reported.
  if (::close(fd) != 0 && !failure) failure = Failure(kStoreTempName);
  if (!failure && ::rename(kStoreTempName, kStoreFileName) != 0) failure = Failure(kStoreFileName);
  if (failure) ::unlink(kStoreTempName);
  return failure;
}

}  // namespace

void SetDefaultPages(PageSet& pages) {
  pages.current = 1;
  for (int p = 1; p <= kPageCount; ++p) {
    StationPage& page = pages.Page(p);
    // Resets the whole page first, so that fields not assigned below keep nothing of their earlier
    // content.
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
  // Spaces go in first, so whatever no field covers, such as the rest of the title record, is
  // blank in the file.
  image.fill(' ');
  // The current page is stored as a single digit, page 1 as '1', with the title right behind it.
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
  // A byte that is no valid page digit selects page 1: a space gives 32 - 48 = -16, which is out
  // of range. The title is not compared, and the fields are taken over as they stand.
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
  // Holds 16 bits: 0x0540 becomes the bytes 40 05, and higher bits would be lost.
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
  // Bytes 5 and 6 are read next, so a shorter input has to be turned away first.
  if (bytes.size() < kStoreHeaderSize) return false;
  const unsigned length =
      static_cast<unsigned char>(bytes[5]) | static_cast<unsigned char>(bytes[6]) << 8;
  // Both the stated length and the real size must fit. Bytes beyond the store's size are ignored,
  // and `pages` is still unchanged when this returns false.
  if (length != kStoreImageSize || bytes.size() < kStoreFileSize) return false;
  StoreImage image;
  std::copy_n(bytes.begin() + kStoreHeaderSize, kStoreImageSize, image.begin());
  UnpackStoreImage(image, pages);
  return true;
}

bool LoadPages(PageSet& pages) {
  // O_NONBLOCK so that a FIFO in place of the file cannot hang the start.
  int fd = ::open(kStoreFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::string bytes;
  // The type is checked on the open descriptor, so the file examined is the one that is read.
  const bool read =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadUpTo(fd, bytes, kStoreFileSize);
  ::close(fd);
  return read && PagesFromStoreFile(bytes, pages);
}

bool SavePages(const PageSet& pages) { return !WriteStoreFile(pages).has_value(); }

std::optional<std::string> RecoverPages(PageSet& pages) {
  struct stat info {};
  // The old file is moved before anything is written; if that fails, the pages stay as they are.
  // When there is no file, this step is skipped. An earlier backup is replaced by the rename.
  if (::lstat(kStoreFileName, &info) == 0 && ::rename(kStoreFileName, kStoreBackupName) != 0) {
    return Failure(std::string("cannot keep unreadable ") + kStoreFileName + " as " +
                   kStoreBackupName);
  }
  SetDefaultPages(pages);
  // Should this save fail, the default pages are still in memory.
  if (std::optional<std::string> failure = WriteStoreFile(pages)) {
    return "cannot save default pages: " + *failure;
  }
  return std::nullopt;
}

}  // namespace zefr
