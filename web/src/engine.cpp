/*
 * Runs the device side of the web view on a thread of its own. Loop calls Connect until a Station
 * exists. While the link is not online, CheckIdentity polls at the kPollEvery beat; once online,
 * the first view is read in the reading phase, and then Cycle repeats, sleeping for the period
 * CyclePeriod derives from the cycle's busy time. Two locks are shared: parts_.hostMutex guards
 * every use of the host and device, and mutex_ guards the state Status reads, so a status answer
 * never waits on the device. Other threads reach the loop through Watch, Wake, Busy and
 * LinkFailed.
 */
#include "web/src/engine.h"

#include <algorithm>

#include "errors/error.h"
#include "online/configuration.h"
#include "online/left_behind.h"
#include "text/text.h"

namespace web {

namespace {

using text::Utf8;

// How long after its last Watch call a page's list still counts in Cycle.
constexpr auto kWatchFor = std::chrono::seconds(30);
// The wait between identity polls while the link is not online.
constexpr auto kPollEvery = std::chrono::seconds(3);
// The wait after a failed connection before Connect is tried again.
constexpr auto kRetryConnect = std::chrono::seconds(5);

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool SameDevice(const station::Identity& a, const station::Identity& b) {
  return a.manufacturer == b.manufacturer && a.deviceType == b.deviceType &&
         a.deviceId == b.deviceId;
}

Json IdentityJson(const station::Identity& id) {
  online::Identity kind;
  kind.manufacturerId = id.manufacturer;
  kind.deviceType = id.deviceType;
  kind.deviceId = id.deviceId;
  return Json{{"text", station::DescribeIdentity(id)},
              {"uniqueId", online::UniqueId(kind)},
              {"manufacturer", id.manufacturer},
              {"deviceType", id.deviceType},
              {"deviceRevision", id.deviceRevision},
              {"deviceId", id.deviceId},
              {"pollingAddress", id.pollingAddress}};
}

}  // namespace

Engine::Engine(Parts parts) : parts_(std::move(parts)) {}

// stop_ is set under mutex_ and the wait is notified, so a Sleep in progress ends at once. The
// thread is joined before the station is destroyed, and the station is destroyed under hostMutex
// so that no holder of the host is using the device as it goes away.
Engine::~Engine() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(parts_.hostMutex);
  station_.reset();
}

void Engine::Start() {
  thread_ = std::thread([this] { Loop(); });
}

online::DeviceSession* Engine::device() {
  return station_ ? &station_->device() : nullptr;
}

void Engine::Wake() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

// Returns early on stop_ or woken_. woken_ is cleared afterwards, so one Wake shortens only one
// sleep.
void Engine::Sleep(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> g(mutex_);
  wake_.wait_for(g, d, [this] { return stop_ || woken_; });
  woken_ = false;
}

// since_ moves only when the state changes. A terminal line is built only when the state or the
// error text differs, so the same failure repeated prints nothing, and kConnecting prints no line.
// say runs after mutex_ is released.
void Engine::SetLink(LinkState state, const std::string& error) {
  std::string line;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (linkState_ != state) since_ = NowMs();
    if (linkState_ != state || error_ != error) {
      switch (state) {
        case LinkState::kOnline:
          line = "the device answers";
          break;
        case LinkState::kOffline:
          line = "the device does not answer" + (error.empty() ? "" : ": " + error);
          break;
        case LinkState::kOtherDevice:
          line = "another device answers: " + (seen_ ? station::DescribeIdentity(*seen_) : "");
          break;
        case LinkState::kConnecting:
          break;
      }
    }
    linkState_ = state;
    error_ = error;
  }
  if (!line.empty() && parts_.say) parts_.say(line);
}

void Engine::Loop() {
  while (true) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (stop_) return;
    }
    if (!station_) {
      if (!Connect()) Sleep(kRetryConnect);
      continue;
    }
    Phase phase;
    {
      std::lock_guard<std::mutex> g(mutex_);
      phase = phase_;
    }
    // linkState_ is atomic, so it is read here without mutex_.
    if (linkState_ != LinkState::kOnline) {
      CheckIdentity();
      if (linkState_ != LinkState::kOnline) Sleep(kPollEvery);
      continue;
    }
    if (phase == Phase::kReading) {
      // A failed first read has already marked the link offline through Dropped, and phase_ stays
      // kReading. The loop therefore polls for the device and then reads the first view again.
      if (!ReadFirstView()) continue;
    }
    Cycle();
    Sleep(period());
  }
}

bool Engine::Connect() {
  std::string failure;
  std::optional<errors::Error> refusal;  // a device not covered: nothing to serve
  {
    std::lock_guard<std::mutex> g(parts_.hostMutex);
    try {
      // Once a station exists, Loop never calls Connect again.
      station_ = std::make_unique<station::Station>(parts_.session.host(), parts_.end,
                                                    parts_.language);
    } catch (const errors::Error& e) {
      failure = e.message();
      // Only a first connection, with no expected_ identity yet, that finds an uncovered device
      // stops the engine, and only when notCovered is set. Any other failure is retried.
      if (e.kind() == errors::Kind::kNotCovered && !expected_ && parts_.notCovered)
        refusal = e;
    }
  }
  if (refusal) {
    {
      std::lock_guard<std::mutex> m(mutex_);
      stop_ = true;
    }
    // Called after both locks are released, on the engine's thread.
    parts_.notCovered(*refusal);
    return false;
  }
  if (!failure.empty()) {
    bool first;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Compared before SetLink stores the new error, so "cannot connect" is printed once for each
      // distinct failure, not on every retry.
      first = phase_ != Phase::kFailed || error_ != failure;
      phase_ = Phase::kFailed;
    }
    SetLink(LinkState::kOffline, failure);
    if (first && parts_.say) parts_.say("cannot connect: " + failure);
    return false;
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The identity found on this connection is the one every later poll is checked against.
    expected_ = station_->identity();
    seen_ = expected_;
    linkName_ = station_->name();
    phase_ = Phase::kReading;
  }
  SetLink(LinkState::kOnline);
  return true;
}

bool Engine::ReadFirstView() {
  online::ReadOutcome o;
  {
    std::lock_guard<std::mutex> g(parts_.hostMutex);
    const online::ShownItems items = parts_.firstView();
    // The progress callback runs with the host held. It records the counts under mutex_ for Status
    // before forwarding them.
    o = online::ReadShown(station_->device(), items, [this](size_t done, size_t all) {
      {
        std::lock_guard<std::mutex> s(mutex_);
        done_ = done;
        total_ = all;
      }
      if (parts_.progress) parts_.progress(done, all);
    });
    if (o.failure) {
      Dropped(o.failure->Describe());
      return false;
    }
    Facts();
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    phase_ = Phase::kReady;
    // On success, done and total both become the transaction count, so the status shows the read
    // as complete.
    done_ = total_ = o.transactions;
  }
  if (parts_.say)
    parts_.say("the first view is read (" + std::to_string(o.transactions) + " transactions)");
  return true;
}

void Engine::Cycle() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Checked before the host lock is taken, so the status reports a pause while a job holds the
    // host. othersBusy is asked again once the lock is held, because a method run may have started
    // while this thread waited.
    paused_ = busy_ != nullptr || (parts_.othersBusy && parts_.othersBusy());
    if (paused_) return;
  }
  std::lock_guard<std::mutex> host(parts_.hostMutex);
  if (parts_.othersBusy && parts_.othersBusy()) return;
  online::DeviceSession& device = station_->device();

  // What is watched: the primary value, the page's dynamic values, the trend's.
  std::vector<std::wstring> watched;
  if (const std::wstring pv = parts_.primary(); !pv.empty()) watched.push_back(pv);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The page's list counts only if Watch was called within the last kWatchFor.
    if (std::chrono::steady_clock::now() - watchedAt_ < kWatchFor)
      watched.insert(watched.end(), watched_.begin(), watched_.end());
  }
  const std::vector<std::string> selected = trend_.Selected();
  for (const std::string& n : selected) watched.push_back(text::Wide(n));

  std::vector<online::Route> routes = online::PlanReads(device.map(), watched);
  // Nothing to watch: the status alone, so that a link that drops is still noticed.
  if (routes.empty()) routes = online::PlanReads(device.map(), {L"device_status"});
  const auto start = std::chrono::steady_clock::now();
  const size_t firstExchange = device.methods().exchanges().size();
  const online::ReadOutcome o = online::ReadRoutes(device, routes);
  // This is the time the reads took. On a serial link, the loop time LoopTime computes over this
  // cycle's exchanges, from firstExchange on, serves as a floor.
  auto busy = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // On a serial line the loop's own time is the floor (what the host writes is not paced by a
  // pseudo-terminal or a modem's buffer).
  if (linkName_.rfind("serial", 0) == 0)
    busy = std::max(busy, online::LoopTime(device.methods().exchanges(), firstExchange));
  // A failed read drops the link and leaves period_ and the last cycle's figures unchanged.
  if (o.failure) {
    Dropped(o.failure->Describe());
    return;
  }
  Facts();

  // The trend's samples, each with what it means now.
  if (!selected.empty()) {
    DeviceView view(parts_.session, parts_.language, &device);
    std::vector<Trend::Sample> samples;
    for (const std::string& n : selected) {
      const Json v = view.Variable(text::Wide(n));
      // Values that are not numbers, or are marked not valid, are left out, so a cycle's samples
      // may be fewer than the selection.
      if (!v["value"].is_number() || !v.value("valid", true)) continue;
      samples.push_back({n, v.value("label", ""), v.value("unit", ""), v.value("format", ""),
                         v["value"].get<double>()});
    }
    trend_.Add(NowMs(), samples);
  }
  std::lock_guard<std::mutex> g(mutex_);
  cycleBusy_ = busy;
  cycleTransactions_ = o.transactions;
  // The next Sleep waits this long, derived from how long this cycle kept the device busy.
  period_ = online::CyclePeriod(busy);
}

void Engine::CheckIdentity() {
  std::optional<station::Identity> id;
  {
    std::lock_guard<std::mutex> g(parts_.hostMutex);
    try {
      // A poll that throws counts as no answer: the link state stays as it is, and Loop sleeps
      // kPollEvery before the next poll.
      id = parts_.end.connection().Poll();
    } catch (const errors::Error&) {
    }
  }
  if (!id) return;
  bool same;
  {
    std::lock_guard<std::mutex> g(mutex_);
    seen_ = id;
    // The same device means the same manufacturer, device type and device id; revision and polling
    // address may differ.
    same = expected_ && SameDevice(*expected_, *id);
  }
  // The expected device again: its poll's reply is the session's identity, and what the page
  // shows is read anew as it is asked for.
  if (same && id->command0) {
    std::lock_guard<std::mutex> g(parts_.hostMutex);
    // The poll's command 0 reply is handed to the session as its identity.
    if (station_) station_->device().Accept(0, *id->command0);
  }
  SetLink(same ? LinkState::kOnline : LinkState::kOtherDevice);
  // Sets woken_, so the Sleep after the next cycle returns at once.
  if (same) Wake();
}

void Engine::Dropped(const std::string& why) {
  // Called with the host held. seen_ is cleared so the status names no device until a poll
  // answers.
  if (station_) station_->device().Forget();
  {
    std::lock_guard<std::mutex> g(mutex_);
    seen_.reset();
  }
  SetLink(LinkState::kOffline, why);
}

void Engine::LinkFailed(const online::Reply& reply) {
  // Replies that did not fail the link leave its state alone.
  if (reply.linkFailed()) Dropped(reply.Describe());
}

void Engine::RequireOnline() const {
  std::lock_guard<std::mutex> g(mutex_);
  // Each state other than kOnline ends in errors::Throw with kLinkFailed, its text naming the
  // cause.
  switch (linkState_.load()) {
    case LinkState::kOnline:
      return;
    case LinkState::kConnecting:
      errors::Throw(errors::Kind::kLinkFailed, "the device is not connected yet");
    case LinkState::kOffline:
      errors::Throw(errors::Kind::kLinkFailed,
                    "the device does not answer" + (error_.empty() ? "" : ": " + error_));
    case LinkState::kOtherDevice:
      errors::Throw(errors::Kind::kLinkFailed,
                    "another device answers on the address: " +
                        (seen_ ? station::DescribeIdentity(*seen_) : std::string()));
  }
}

void Engine::Facts() {
  online::DeviceSession& device = station_->device();
  // Computed before mutex_ is taken, so Status readers wait only for the swap.
  Json facts = online::DeviceFactsJson(parts_.session, device, parts_.language);
  std::lock_guard<std::mutex> g(mutex_);
  facts_ = std::move(facts);
}

void Engine::Watch(std::vector<std::wstring> variables) {
  std::lock_guard<std::mutex> g(mutex_);
  // A changed list sets woken_, which the next Sleep honours; an unchanged one only renews
  // watchedAt_.
  if (variables != watched_) woken_ = true;
  watched_ = std::move(variables);
  watchedAt_ = std::chrono::steady_clock::now();
}

std::chrono::milliseconds Engine::period() const {
  std::lock_guard<std::mutex> g(mutex_);
  return period_;
}

// While a Busy exists, Cycle pauses and Status reports `what` as the busy job.
Engine::Busy::Busy(Engine& engine, const char* what) : engine_(engine) {
  std::lock_guard<std::mutex> g(engine_.mutex_);
  engine_.busy_ = what;
}

Engine::Busy::~Busy() {
  {
    std::lock_guard<std::mutex> g(engine_.mutex_);
    engine_.busy_ = nullptr;
  }
}

Json Engine::Status() const {
  std::lock_guard<std::mutex> g(mutex_);
  // Indexed by the enum value, so these texts must stay in the order Phase and LinkState declare.
  static constexpr const char* kPhases[] = {"connecting", "reading", "ready", "failed"};
  static constexpr const char* kLinks[] = {"connecting", "online", "offline", "other-device"};
  Json s{{"time", NowMs()},
         {"phase", kPhases[static_cast<int>(phase_)]},
         {"done", done_},
         {"total", total_}};
  if (phase_ == Phase::kFailed) s["error"] = error_;
  Json link{{"name", linkName_}, {"state", kLinks[static_cast<int>(linkState_.load())]},
            {"since", since_}};
  if (linkState_ == LinkState::kOffline && !error_.empty()) link["error"] = error_;
  s["link"] = std::move(link);
  s["device"] = {{"expected", expected_ ? IdentityJson(*expected_) : Json()},
                 {"seen", seen_ ? IdentityJson(*seen_) : Json()}};
  // Until Facts has run, write protection and lock read as unknown and off.
  for (const char* key : {"writeProtect", "lock"})
    s[key] = facts_.value(key, Json{{"known", false}, {"on", false}, {"text", ""}});
  const bool othersBusy = parts_.othersBusy && parts_.othersBusy();
  // The job's own text, or "method" when something else has the device, or null.
  s["busy"] = busy_ ? Json(busy_) : othersBusy ? Json("method") : Json();
  s["cycle"] = {{"period", period_.count()},
                {"busy", cycleBusy_.count()},
                {"transactions", cycleTransactions_},
                {"paused", paused_ || busy_ != nullptr || othersBusy}};
  s["leftBehind"] = facts_.value("leftBehind", Json::array());
  return s;
}

}  // namespace web
