// Files the host half reads from and writes for the user: reads that stop at a bound and take
// only regular files, and writes that replace a file whole or not at all.
//
//   std::string text = files::ReadBounded(path, "configuration file", 16 << 20);
//   files::WriteAtomically(path, text);            // 0600 unless a mode is given
//
// Both throw errors::Error naming the file: kBadInput when the user's path is the problem (no
// such file, not a regular file, too large), kFailed when the system refuses a write.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace files {

// The whole content of the regular file at `path` (a symlink to one is fine). Devices, FIFOs,
// sockets and directories are refused before anything is read, and a file that grows past
// `maxBytes` while it is read is refused too. `what` names the file in errors ("values file").
std::string ReadBounded(const std::string& path, std::string_view what, size_t maxBytes);

// Writes `content` to a new temporary beside `path` (created exclusively with `mode`), flushes
// it to the disk and renames it over `path`. A symlink at `path` is replaced, never followed;
// when anything fails the temporary is removed and `path` is as it was.
void WriteAtomically(const std::string& path, std::string_view content, unsigned mode = 0600);

// A record written as it happens (a trace, a capture): a new file beside `path`, created
// exclusively with `mode`, renamed over `path` at once so that it can be followed while it
// grows (a symlink at `path` is replaced, never followed). Throws kFailed naming the file.
std::FILE* OpenRecord(const std::string& path, unsigned mode = 0600);

}  // namespace files
