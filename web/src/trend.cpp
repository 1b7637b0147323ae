/*
 * Keeps the trend history under one mutex. Select and Pause set what is sampled and whether Add
 * records anything. Add appends each cycle's samples to the open series of the same name, and
 * ToJson and Csv read the whole store back. A series ends (open false) when its name is
 * deselected, or when a sample arrives with a different unit or label; the next sample of that
 * name then starts a series with a fresh id. Both the number of series and the points per series
 * are bounded, and the oldest are dropped first.
 */
#include "web/src/trend.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace web {

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break; a leading character a
// spreadsheet would take for a formula is neutralised.
std::string Field(const std::string& s) {
  std::string f = s;
  // A value beginning with '=', '+', '-' or '@' gets a leading apostrophe, so "-3" becomes "'-3".
  // This happens before quoting, so the apostrophe ends up inside the quotes.
  if (!f.empty() && (f[0] == '=' || f[0] == '+' || f[0] == '-' || f[0] == '@')) f = "'" + f;
  if (f.find_first_of(",\"\r\n") == std::string::npos) return f;
  std::string q = "\"";
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : f) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string IsoTime(int64_t ms) {
  // The seconds go to gmtime_r in UTC and the remainder ms % 1000 becomes the three-digit
  // fraction, so 1500 gives 1970-01-01T00:00:01.500Z.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

std::string Formatted(const std::string& format, double value) {
  char buf[64];
  // An empty format falls back to %g. Otherwise the series' own printf conversion is the format,
  // and output longer than the buffer is cut at 63 characters.
  std::snprintf(buf, sizeof buf, format.empty() ? "%g" : format.c_str(), value);
  std::string s = buf;
  // Padding from a width such as %8.2f is stripped from the left; an all-blank result gives an
  // empty field.
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

}  // namespace

void Trend::Select(std::vector<std::string> names) {
  std::lock_guard<std::mutex> g(mutex_);
  selected_ = std::move(names);
  // Series of values no longer sampled end here; picked again, they start anew.
  for (Series& s : series_)
    if (std::find(selected_.begin(), selected_.end(), s.name) == selected_.end()) s.open = false;
}

std::vector<std::string> Trend::Selected() const {
  std::lock_guard<std::mutex> g(mutex_);
  return selected_;
}

void Trend::Pause(bool paused) {
  std::lock_guard<std::mutex> g(mutex_);
  paused_ = paused;
}

bool Trend::Paused() const {
  std::lock_guard<std::mutex> g(mutex_);
  return paused_;
}

void Trend::Add(int64_t at, const std::vector<Sample>& samples) {
  std::lock_guard<std::mutex> g(mutex_);
  if (paused_) return;
  for (const Sample& sample : samples) {
    // Add only makes a new series after closing the old one, so at most one series per name is
    // open here.
    Series* open = nullptr;
    for (Series& s : series_)
      if (s.open && s.name == sample.name) open = &s;
    if (open && (open->unit != sample.unit || open->label != sample.label)) {
      open->open = false;  // another meaning: a new series
      open = nullptr;
    }
    if (!open) {
      // At kMaxSeries the oldest series, open or closed and of any name, is dropped, so the store
      // never holds more than 16.
      if (series_.size() == kMaxSeries) series_.pop_front();
      // Ids come from nextId_ and are not reused, so a page can tell a restarted series from the
      // one it replaced.
      series_.push_back({nextId_++, sample.name, sample.label, sample.unit, sample.format, true, {}});
      open = &series_.back();
    }
    // Each series keeps its last kPointsPerSeries points: the 2001st point drops the first.
    if (open->points.size() == kPointsPerSeries) open->points.pop_front();
    open->points.emplace_back(at, sample.value);
  }
}

Json Trend::ToJson(int64_t since) const {
  std::lock_guard<std::mutex> g(mutex_);
  Json series = Json::array();
  for (const Series& s : series_) {
    Json points = Json::array();
    // Only points strictly after since are sent. The default -1 sends every point from 1970 on,
    // and a page passing its last seen time gets only newer ones. A series with no newer points is
    // still listed, with an empty list and its open flag.
    for (const auto& [at, value] : s.points)
      if (at > since) points.push_back(Json::array({at, value}));
    series.push_back({{"id", s.id},
                      {"name", s.name},
                      {"label", s.label},
                      {"unit", s.unit},
                      {"format", s.format},
                      {"points", std::move(points)},
                      {"open", s.open}});
  }
  return Json{{"selected", selected_}, {"paused", paused_}, {"series", std::move(series)}};
}

std::string Trend::Csv() const {
  std::lock_guard<std::mutex> g(mutex_);
  // Rows use CRLF line ends, one row per point, in store order. The series column is the numeric
  // id, so rows of a closed series and of its successor with the same name stay apart.
  std::string out = "time,series,name,label,unit,value\r\n";
  for (const Series& s : series_)
    for (const auto& [at, value] : s.points)
      out += IsoTime(at) + "," + std::to_string(s.id) + "," + Field(s.name) + "," +
             Field(s.label) + "," + Field(s.unit) + "," + Formatted(s.format, value) + "\r\n";
  return out;
}

}  // namespace web
