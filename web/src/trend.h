// The trend's history, kept by the server so that a page reload finds it: for each value
// sampled, series of (time, number) in bounded rings. A series is one variable with one meaning:
// when its unit or what it carries (its label) changes, the series closes and a new one starts,
// so two meanings are never joined into one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "web/src/view.h"

namespace web {

class Trend {
 public:
  static constexpr size_t kPointsPerSeries = 2000;
  static constexpr size_t kMaxSeries = 16;
  static constexpr size_t kMaxSelected = 8;

  // One sample of a variable: what it means now and its value.
  struct Sample {
    std::string name, label, unit, format;  // format: the printf conversion it is shown with
    double value = 0;
  };

  // What is sampled; names are checked by the caller.
  void Select(std::vector<std::string> names);
  std::vector<std::string> Selected() const;
  void Pause(bool paused);
  bool Paused() const;

  // Adds the samples of one cycle at `at` (ms since 1970); nothing while paused.
  void Add(int64_t at, const std::vector<Sample>& samples);

  // {"selected", "paused", "series": [{"id", "name", "label", "unit", "format", "points":
  // [[ms, value]...], "open"}]}: the points after `since` (ms).
  Json ToJson(int64_t since = -1) const;
  // time,series,name,label,unit,value: one line per point.
  std::string Csv() const;

 private:
  struct Series {
    int id = 0;
    std::string name, label, unit, format;
    bool open = true;
    std::deque<std::pair<int64_t, double>> points;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> selected_;
  bool paused_ = false;
  int nextId_ = 1;
  std::deque<Series> series_;
};

}  // namespace web
