// Bounded reads of regular files and whole-or-nothing writes through a temporary and rename.
#include "files/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <utility>

#include "errors/error.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace files {
namespace {

#ifndef O_CLOEXEC
// On a platform without the flag it is 0, so OR-ing it into the open flags changes nothing;
// O_BINARY below works the same way.
constexpr int O_CLOEXEC = 0;
#endif
#ifndef O_BINARY
constexpr int O_BINARY = 0;
#endif

// Quoted("values file", "a.json") gives "values file 'a.json'".
std::string Quoted(std::string_view what, const std::string& path) {
  return std::string(what) + " '" + path + "'";
}

// Owns one descriptor and closes it on destruction unless it has been released. release hands the
// descriptor back and leaves -1, so the destructor skips the close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The folder `path` lies in, with a separator, so that the temporary is renamed within one
// file system.
std::string FolderOf(const std::string& path) {
  // Both separators count: "dir/x.json" gives "dir/", and "x.json" gives "".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file of our own beside `path`, created exclusively (never an existing file or link);
// its name in `temp`. Throws kFailed naming `path`.
int CreateBeside(const std::string& path, unsigned mode, std::string* temp) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseOf(path);
  // A path ending in a separator has an empty base and is refused as bad input.
  if (base.empty()) errors::Throw(errors::Kind::kBadInput, "'" + path + "' names no file");
  std::random_device seed;
  int raw = -1;
  // Tries up to 16 random names such as "dir/.x.json.<number>.tmp". O_EXCL makes a taken name fail
  // with EEXIST, which moves on to the next try; any other error stops the loop at once.
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    *temp = folder + "." + base + "." + std::to_string(seed()) + ".tmp";
    raw = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_BINARY
#ifdef O_NOFOLLOW
                                    | O_NOFOLLOW
#endif
                 ,
                 static_cast<int>(mode));
    if (raw < 0 && errno != EEXIST) break;
  }
  // The message carries errno from the last failed open.
  if (raw < 0)
    errors::Throw(errors::Kind::kFailed, "cannot write '" + path + "': " + std::strerror(errno));
  return raw;
}

bool ReplaceWith(const std::string& temp, const std::string& path) {
#ifdef _WIN32
  return MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(temp.c_str(), path.c_str()) == 0;
#endif
}

}  // namespace

std::string ReadBounded(const std::string& path, std::string_view what, size_t maxBytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_BINARY
#ifdef O_NONBLOCK
                                 | O_NONBLOCK  // a FIFO must not block the open
#endif
                 ));
  if (fd.get() < 0)
    errors::Throw(errors::Kind::kBadInput,
                  "cannot read " + Quoted(what, path) + ": " + std::strerror(errno));
  struct stat st {};
  // fstat runs on the descriptor already open, so the regular file checked is the one read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    errors::Throw(errors::Kind::kBadInput, Quoted(what, path) + " is not a regular file");
  const auto tooLarge = [&] {
    errors::Throw(errors::Kind::kBadInput, Quoted(what, path) + " is larger than " +
                                               std::to_string(maxBytes) + " bytes");
  };
  // The size is checked before reading and again per chunk. With maxBytes 100, a file of 80 bytes
  // that grows to 120 is refused once the text would pass 100.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) tooLarge();
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const auto n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than failing.
      if (errno == EINTR) continue;
      errors::Throw(errors::Kind::kBadInput,
                    "cannot read " + Quoted(what, path) + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > maxBytes) tooLarge();
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

void WriteAtomically(const std::string& path, std::string_view content, unsigned mode) {
  std::string temp;
  Fd fd(CreateBeside(path, mode, &temp));
  // Releases the descriptor so Fd will not close it twice, removes the temporary and throws,
  // leaving `path` untouched.
  const auto fail = [&](int error) {
    ::close(fd.release());
    ::unlink(temp.c_str());
    errors::Throw(errors::Kind::kFailed, "cannot write '" + path + "': " + std::strerror(error) +
                                             " (nothing was changed)");
  };
#ifndef _WIN32
  // open's mode is cut by the umask; fchmod sets exactly `mode`.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) fail(errno);  // the umask aside
#endif
  size_t done = 0;
  while (done < content.size()) {
    // Writes at most 1 MiB per call. A partial write only advances `done`, and the loop continues
    // from there.
    const auto n = ::write(fd.get(), content.data() + done,
                           static_cast<unsigned>(std::min<size_t>(content.size() - done, 1 << 20)));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(n);
  }
#ifdef _WIN32
  if (::_commit(fd.get()) != 0) fail(errno);
#else
  // Flushed to disk before the rename, so the name never points at content that is not yet
  // written.
  if (::fsync(fd.get()) != 0) fail(errno);
#endif
  // A failing close is reported too, since written data can fail only here. release keeps Fd from
  // closing again.
  if (::close(fd.release()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errors::Throw(errors::Kind::kFailed,
                  "cannot write '" + path + "': " + std::strerror(error) + " (nothing was changed)");
  }
  if (!ReplaceWith(temp, path)) {
    const int error = errno;
    ::unlink(temp.c_str());
    errors::Throw(errors::Kind::kFailed,
                  "cannot write '" + path + "': " + std::strerror(error) + " (nothing was changed)");
  }
}

// The temporary is renamed over `path` at once and returned open; the caller writes to it and must
// fclose it.
std::FILE* OpenRecord(const std::string& path, unsigned mode) {
  std::string temp;
  const int fd = CreateBeside(path, mode, &temp);
  std::FILE* file = ::fdopen(fd, "wb");
  // If fdopen failed, the bare descriptor is closed instead. If the rename failed, fclose closes
  // the descriptor along with the stream.
  if (!file || !ReplaceWith(temp, path)) {
    const int error = errno;
    if (file)
      std::fclose(file);
    else
      ::close(fd);
    ::unlink(temp.c_str());
    errors::Throw(errors::Kind::kFailed, "cannot write '" + path + "': " + std::strerror(error));
  }
  return file;
}

}  // namespace files
