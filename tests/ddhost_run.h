// Running a program from a test, ddhost above all: exit status, standard output and standard
// error, with standard input empty and a 60 s bound.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ddhosttest {

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program` (searched in PATH) with `args`, `env` added to its environment.
inline Ran Spawn(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) {
  std::string out = "/tmp/ddhost_test_out_XXXXXX", err = "/tmp/ddhost_test_err_XXXXXX";
  ::close(::mkstemp(out.data()));
  ::close(::mkstemp(err.data()));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_TRUNC), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_TRUNC), 2);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::alarm(60);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ran r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

inline Ran RunDdhost(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
  return Spawn(GDX_DDHOST, args, env);
}

// ddhost with `line` after its name, read by the shell (quotes, redirections).
inline Ran RunDdhostLine(const std::string& line) {
  return Spawn("/bin/sh", {"-c", std::string(GDX_DDHOST) + " " + line});
}

}  // namespace ddhosttest
