// A method started from the page. Its body runs on a thread of its own against the host; the
// online core's dialogue asks, checks the answers and keeps the transcript; each prompt waits
// (bounded) for the page's answer, with the host handed back to the other requests while it
// waits. The page polls the run's state and answers the prompt it shows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "online/dialogue.h"
#include "web/src/view.h"

namespace web {

class MethodRunner {
 public:
  // Runs the method body, with the host held, through a dialogue whose answers come from
  // `answers`; hands each transcript line to `say` as it happens and the run's service calls
  // to `trace` at the end. Returns the run's outcome.
  using Say = std::function<void(const std::string&)>;
  using Trace = std::function<void(const std::vector<online::ServiceEvent>&)>;
  using Body =
      std::function<online::RunOutcome(online::AnswerSource& answers, const Say& say, const Trace& trace)>;

  MethodRunner(std::mutex& hostMutex, std::chrono::milliseconds promptTimeout);
  ~MethodRunner();  // aborts a waiting prompt and joins the run

  // Starts `method` unless a run is going on (false then).
  bool Start(const std::string& method, const std::string& label, Body body);
  bool Running() const;

  // {"state": "idle" | "running" | "finished", "method", "label",
  //  "prompt": null | {"id", "kind": "acknowledge" | "value", "text", "proposed"?,
  //                    "variable"?: {"name", "label", "current", "unit", "min"?, "max"?,
  //                                  "entries"?: [{"code", "text"}], "bits"?, "secret"},
  //                    "refused"?: why the last answer was refused},
  //  "transcript": [{"text"}] (the technician's steps), "trace": [{"method", "call", "text"}]
  //  (the service calls, at the end), "outcome": "completed" | "aborted" | "failed", "reason",
  //  "error"}
  Json State() const;

  // The operator's answer to prompt `id`: "ok", "abort", a number or an entry text; the core's
  // dialogue checks it and asks again when it refuses it. Returns "" when taken, else why not.
  std::string Answer(int id, const Json& answer);

 private:
  class PageAnswers;
  std::optional<std::string> Wait(std::unique_lock<std::mutex>& hostLock, Json prompt,
                                  bool* ended);

  std::mutex& hostMutex_;
  const std::chrono::milliseconds promptTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  Json state_;
  std::optional<std::string> answer_;
  int promptId_ = 0;
  bool closing_ = false;
  std::thread thread_;
};

// One method-services event as a line of the service-call trace (secrets stay masked).
Json TraceLine(const online::ServiceEvent& e);

}  // namespace web
