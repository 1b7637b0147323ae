// The registration store: one line per value, "key<TAB>name<TAB>value", with backslash escapes
// for tab, line feed and backslash in every field.
//
// Other programs keep their entries in the same file, so a change never loses them: a store that
// cannot be read, is malformed or is read-only is refused and left as it is; a change is written
// to a new file beside the store and renamed over it (readers see the old or the new store,
// never a part); and changes are serialised by an exclusive lock on "<store>.lock", held from
// reading the store to renaming the new one into place.
#include <fcntl.h>
#include <gdx/platform.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace gdx {

namespace {

using Store = std::map<std::pair<std::wstring, std::wstring>, std::wstring>;

// How long a change waits for another program's change to finish.
constexpr auto kLockWait = std::chrono::seconds(10);

constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);

std::string Escape(std::wstring_view w) {
  std::string s;
  for (char c : ToUtf8(w)) {
    if (c == '\\')
      s += "\\\\";
    else if (c == '\t')
      s += "\\t";
    else if (c == '\n')
      s += "\\n";
    else
      s += c;
  }
  return s;
}

std::wstring Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      r += s[i];
    }
  }
  return FromUtf8(r);
}

// Records the failure as the call's error information: what went wrong, the file and the reason.
HRESULT StoreError(HRESULT hr, const std::string& what, const std::string& file,
                   const std::string& reason) {
  SetErrorInfo(hr, L"registry",
               FromUtf8(what + " '" + file + "'" + (reason.empty() ? "" : ": " + reason)));
  return hr;
}

HRESULT SystemError(const std::string& what, const std::string& file, int error) {
  return StoreError(error == EACCES || error == EPERM || error == EROFS ? kAccessDenied : E_FAIL,
                    what, file, std::strerror(error));
}

// The file the store lives in: a symbolic link is followed, so the link stays.
std::string StoreFile() {
  std::string path = RegistryPath();
  char resolved[PATH_MAX];
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved))
    path = resolved;
  return path;
}

// Reads the whole store; a missing file is an empty store.
HRESULT Load(const std::string& path, Store* store) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return S_OK;
    return SystemError("cannot read the registration store", path, errno);
  }
  std::string text;
  struct stat st {};
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  close(fd);
  if (error != 0) return SystemError("cannot read the registration store", path, error);

  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos)
      return StoreError(E_FAIL, "malformed registration store", path,
                        "line " + std::to_string(lineNumber) + " is not key, name and value");
    (*store)[{Unescape(line.substr(0, a)), Unescape(line.substr(a + 1, b - a - 1))}] =
        Unescape(line.substr(b + 1));
  }
  return S_OK;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the store to a new file beside it and renames that over it. The new file takes the
// old one's permissions (`mode`), or those a new file gets when there was none (mode 0).
HRESULT Save(const std::string& path, const Store& store, mode_t mode) {
  std::string text;
  for (const auto& [k, v] : store)
    text += Escape(k.first) + '\t' + Escape(k.second) + '\t' + Escape(v) + '\n';

  // Only the lock holder writes here; the process id keeps a stale file of a crashed run apart.
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError("cannot write the registration store", path, errno);
  int error = 0;
  if ((mode != 0 && fchmod(fd, mode) != 0) || !WriteAll(fd, text) || fsync(fd) != 0)
    error = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(tmp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(tmp.c_str());
    return SystemError("cannot write the registration store", path, error);
  }
  // The rename itself is made durable with the folder.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return S_OK;
}

// The exclusive lock of the store's changes; released when it goes.
class ChangeLock {
 public:
  HRESULT Acquire(const std::string& path) {
    const std::string lockFile = path + ".lock";
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return SystemError("cannot lock the registration store", lockFile, errno);
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR)
        return SystemError("cannot lock the registration store", lockFile, errno);
      if (std::chrono::steady_clock::now() >= deadline)
        return StoreError(E_FAIL, "the registration store is locked", path,
                          "another program is still changing it");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return S_OK;
  }
  ~ChangeLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }

 private:
  int fd_ = -1;
};

// Loads the store under the change lock, lets `change` modify it and saves it when `change`
// answers true. A store that cannot be read, is malformed or read-only is left untouched.
template <class Change>
HRESULT Modify(Change change) {
  const std::string path = StoreFile();
  mode_t mode = 0;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return StoreError(E_FAIL, "cannot read the registration store", path, "it is a folder");
    // A store whose permissions forbid it is refused even to a caller who could override them
    // (the superuser).
    if ((st.st_mode & 0444) == 0 || access(path.c_str(), R_OK) != 0)
      return StoreError(kAccessDenied, "cannot read the registration store", path,
                        "it is not readable");
    if ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)
      return StoreError(kAccessDenied, "the registration store is read-only", path, "");
    mode = st.st_mode & 07777;
  }
  ChangeLock lock;
  if (HRESULT hr = lock.Acquire(path); Failed(hr)) return hr;
  Store store;
  if (HRESULT hr = Load(path, &store); Failed(hr)) return hr;
  if (!change(store)) return S_OK;
  return Save(path, store, mode);
}

bool Within(const std::wstring& key, std::wstring_view root) {
  return key.size() >= root.size() && key.compare(0, root.size(), root) == 0 &&
         (key.size() == root.size() || key[root.size()] == L'\\');
}

}  // namespace

std::string RegistryPath() {
  if (const char* p = std::getenv("GDX_REGISTRY"); p && *p) return p;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.gdx-registry";
}

HRESULT RegSetValue(std::wstring_view key, std::wstring_view name, std::wstring_view value) {
  return Modify([&](Store& store) {
    const auto [it, added] = store.try_emplace({std::wstring(key), std::wstring(name)}, value);
    if (!added && it->second == value) return false;
    it->second = std::wstring(value);
    return true;
  });
}

HRESULT RegGetValue(std::wstring_view key, std::wstring_view name, std::wstring* out) {
  Store store;
  if (HRESULT hr = Load(StoreFile(), &store); Failed(hr)) return hr;
  auto it = store.find({std::wstring(key), std::wstring(name)});
  if (it == store.end()) return S_FALSE;
  if (out) *out = it->second;
  return S_OK;
}

HRESULT RegDeleteTree(std::wstring_view key) {
  return Modify([&](Store& store) {
    bool changed = false;
    for (auto it = store.begin(); it != store.end();) {
      if (Within(it->first.first, key)) {
        it = store.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    return changed;
  });
}

}  // namespace gdx
