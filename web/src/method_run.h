// A method started from the page. Its body runs on a thread of its own against the host; each
// prompt waits (bounded) for the page's answer, with the host handed back to the other
// requests while it waits. The page polls the run's state and answers the prompt it shows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostrt/method_services.h"
#include "web/src/view.h"

namespace web {

class MethodRunner {
 public:
  // Runs the method body, with the host held, through `op`; hands the events of its method
  // session to `track` as soon as it has them (the transcript shown during the run) and copies
  // them into `events` at the end. Returns the body's result.
  using Track = std::function<void(const std::vector<hostrt::ServiceEvent>*)>;
  using Body = std::function<gdx::HRESULT(hostrt::Operator& op, const Track& track,
                                          std::vector<hostrt::ServiceEvent>* events)>;
  // Describes the variable a value prompt asks for (host held).
  using Describe = std::function<Json(const std::wstring& variable)>;

  MethodRunner(std::mutex& hostMutex, std::chrono::milliseconds promptTimeout);
  ~MethodRunner();  // aborts a waiting prompt and joins the run

  // Starts `method` unless a run is going on (false then).
  bool Start(const std::string& method, const std::string& label, Body body, Describe describe);
  bool Running() const;

  // {"state": "idle" | "running" | "finished", "method", "label",
  //  "prompt": null | {"id", "kind": "acknowledge" | "value", "text", "variable"?, "proposed"?},
  //  "transcript": [{"method", "call", "text"}], "outcome": "completed" | "aborted" | "failed",
  //  "error"}
  Json State() const;

  // The operator's answer to prompt `id`: "ok", "abort" or a number (value prompts). Returns
  // "" when taken, else why not.
  std::string Answer(int id, const Json& answer);

 private:
  class PageOperator;
  void Finish(gdx::HRESULT hr, const std::vector<hostrt::ServiceEvent>& events);
  hostrt::OperatorAnswer Wait(std::unique_lock<std::mutex>& hostLock, Json prompt,
                               const std::vector<hostrt::ServiceEvent>* events);

  std::mutex& hostMutex_;
  const std::chrono::milliseconds promptTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  Json state_;
  std::optional<hostrt::OperatorAnswer> answer_;
  int promptId_ = 0;
  bool aborted_ = false;
  bool closing_ = false;
  std::thread thread_;
};

// One method-services event as a line of the transcript (secrets stay masked).
Json TranscriptLine(const hostrt::ServiceEvent& e);

}  // namespace web
