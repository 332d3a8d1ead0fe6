#include "control/unix_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace zefr {
namespace {

constexpr char kSocketName[] = "socket";

// Whether a program listens on the Unix socket at `address`: a socket file
// that refuses the connection is one whose editor was killed.
bool SomeoneListens(const sockaddr_un& address) {
  const station::FileDescriptor fd(
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  const int connected =
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A listener whose queue is full answers EAGAIN and is there all the same.
  return connected == 0 || errno == EAGAIN;
}

// A folder of this process's own beside the socket's name, mode 0700, removed
// with the object.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::filesystem::path& beside) {
    const std::filesystem::path parent = beside.has_parent_path() ? beside.parent_path() : ".";
    std::string pattern = (parent / ".zefr-socket-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = errno;
      return;
    }
    path_ = pattern;
    fd_.Reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.valid()) error_ = errno;
  }
  ~PrivateFolder() {
    if (fd_.valid()) ::unlinkat(fd_.get(), kSocketName, 0);
    // rmdir follows no link and takes only an empty folder.
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  int error() const { return error_; }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  station::FileDescriptor fd_;
  int error_ = 0;
};

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

std::optional<SocketGroup> FindGroup(std::string_view name_or_number) {
  if (name_or_number.empty()) return std::nullopt;
  const std::string text(name_or_number);
  std::vector<char> buffer(16 * 1024);
  group entry{};
  group* found = nullptr;
  for (;;) {
    const int error = ::getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != ERANGE || buffer.size() > 1024 * 1024) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found) return SocketGroup{found->gr_gid, text};
  gid_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (::getgrgid_r(number, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return SocketGroup{number, found->gr_name};
}

std::optional<std::string> ListenOnUnixSocket(const std::filesystem::path& path,
                                              const std::optional<SocketGroup>& group, int backlog,
                                              UnixListener& made) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.native().size() >= sizeof(address.sun_path)) {
    return ErrorText(ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());

  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return ErrorText(EEXIST);
    if (SomeoneListens(address)) return ErrorText(EADDRINUSE);
    if (::unlink(path.c_str()) != 0) return ErrorText(errno);
  } else if (errno != ENOENT) {
    return ErrorText(errno);
  }

  PrivateFolder folder(path);
  if (folder.error() != 0) return ErrorText(folder.error());
  // Bound through the folder's descriptor, never through its name; the
  // name is short whatever the folder's path.
  sockaddr_un inside{};
  inside.sun_family = AF_UNIX;
  std::snprintf(inside.sun_path, sizeof inside.sun_path, "/proc/self/fd/%d/%s", folder.fd(),
                kSocketName);
  station::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return ErrorText(errno);
  // The mode comes from the umask at the bind: right from the start.
  const mode_t umask = ::umask(group ? 0117 : 0177);
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&inside), sizeof inside);
  const int bind_error = errno;
  ::umask(umask);
  if (bound != 0) return ErrorText(bind_error);
  if (::fstatat(folder.fd(), kSocketName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return ErrorText(errno);
  }
  // A socket made with the group already (the process's own) needs no change.
  if (group && info.st_gid != group->id &&
      ::fchownat(folder.fd(), kSocketName, static_cast<uid_t>(-1), group->id,
                 AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    return "cannot give it to the group " + group->name + ": " + ErrorText(error) +
           (error == EPERM
                ? " (this user is not in that group, or a system call filter forbids fchownat)"
                : "");
  }
  if (::listen(fd.get(), backlog) != 0) return ErrorText(errno);
  // To its name only if nothing has come there meanwhile.
  if (::renameat2(folder.fd(), kSocketName, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without RENAME_NOREPLACE: a link, which never replaces either.
    if (errno != EINVAL || ::linkat(folder.fd(), kSocketName, AT_FDCWD, path.c_str(), 0) != 0) {
      return ErrorText(errno);
    }
  }
  made.fd = std::move(fd);
  made.device = info.st_dev;
  made.inode = info.st_ino;
  return std::nullopt;
}

}  // namespace zefr
