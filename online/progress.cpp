// A progress bar on standard error.
#include "online/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace online {

namespace {

double Seconds() {
  using namespace std::chrono;
  // Uses the steady clock so clock adjustments cannot skew elapsed time. Only differences are
  // used.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress::Progress(std::string what, bool quiet)
    : what_(std::move(what)), shown_(!quiet && isatty(STDERR_FILENO)), start_(Seconds()) {}

Progress::~Progress() {
  // Ends the bar's line so later output starts on a fresh line.
  if (drawn_) std::fprintf(stderr, "\n");
}

void Progress::Update(size_t done, size_t all) {
  if (!shown_ || all == 0) return;
  constexpr int kWidth = 30;
  const double elapsed = Seconds() - start_;
  // Integer arithmetic: 42 of 190 fills 30*42/190 = 6 cells.
  const int filled = static_cast<int>(kWidth * done / all);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '.');
  char left[48] = "";
  if (done > 0 && done < all)
    std::snprintf(left, sizeof left, ", about %.0f s left",
                  elapsed / static_cast<double>(done) * static_cast<double>(all - done));
  // "\r" redraws over the previous bar, and "\033[K" clears leftovers from a longer earlier line.
  std::fprintf(stderr, "\r%s [%s] %zu/%zu  %.1f s%s\033[K", what_.c_str(), bar.c_str(), done, all,
               elapsed, left);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace online
