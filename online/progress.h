// A progress bar on standard error, for the long reads of a device that a person waits on.
#pragma once

#include <cstddef>
#include <string>

namespace online {

// A progress bar on standard error: "[#####.....] 42/190  3.1 s, about 10 s left". Quiet when
// standard error is not a terminal or `quiet` is set.
class Progress {
 public:
  Progress(std::string what, bool quiet);
  ~Progress();
  void Update(size_t done, size_t all);

 private:
  std::string what_;
  bool shown_;
  double start_;
  bool drawn_ = false;
};

}  // namespace online
