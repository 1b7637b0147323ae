#include "web/src/method_run.h"

#include "text/text.h"
#include "text/value.h"

namespace web {

namespace {

using text::Utf8;

std::string ArgText(const gdx::Variant& v) {
  if (v.kind() == gdx::VarKind::String) return "\"" + Utf8(v.string_value()) + "\"";
  return text::VariantText(v);
}

}  // namespace

Json TranscriptLine(const hostrt::ServiceEvent& e) {
  std::string text;
  if (e.prompt) {
    text = Utf8(*e.prompt);
  } else if (e.call != "LanguageText") {
    for (const gdx::Variant& a : e.args) text += (text.empty() ? "" : ", ") + ArgText(a);
    text = "(" + text + ")";
  }
  if (e.result && !e.prompt && e.call != "LanguageText") text += " -> " + ArgText(*e.result);
  if (e.answer) {
    std::string answer;
    switch (e.answer->kind) {
      case hostrt::OperatorAnswer::kOk:
        answer = "ok";
        break;
      case hostrt::OperatorAnswer::kAbort:
        answer = "abort";
        break;
      case hostrt::OperatorAnswer::kNumber:
        answer = e.answerMasked ? Utf8(hostrt::kMasked)
                                : text::VariantText(gdx::Variant::FromDouble(e.answer->number));
        break;
    }
    text += "  [operator: " + answer + "]";
  }
  return Json{{"method", Utf8(e.method)}, {"call", e.call}, {"text", text}};
}

// The operator behind the page: each prompt becomes the run's pending prompt.
class MethodRunner::PageOperator : public hostrt::Operator {
 public:
  PageOperator(MethodRunner& runner, std::unique_lock<std::mutex>& hostLock, Describe describe)
      : runner_(runner), hostLock_(hostLock), describe_(std::move(describe)) {}

  hostrt::OperatorAnswer Acknowledge(std::wstring_view prompt) override {
    return runner_.Wait(hostLock_, Json{{"kind", "acknowledge"}, {"text", Utf8(prompt)}}, events_);
  }

  hostrt::OperatorAnswer EnterValue(std::wstring_view prompt, std::wstring_view variable,
                                     std::wstring_view proposed) override {
    Json p{{"kind", "value"}, {"text", Utf8(prompt)}, {"proposed", Utf8(proposed)}};
    p["variable"] = describe_ ? describe_(std::wstring(variable)) : Json{{"name", Utf8(variable)}};
    return runner_.Wait(hostLock_, std::move(p), events_);
  }

  void Track(const std::vector<hostrt::ServiceEvent>* events) { events_ = events; }

 private:
  MethodRunner& runner_;
  std::unique_lock<std::mutex>& hostLock_;
  Describe describe_;
  const std::vector<hostrt::ServiceEvent>* events_ = nullptr;
};

MethodRunner::MethodRunner(std::mutex& hostMutex, std::chrono::milliseconds promptTimeout)
    : hostMutex_(hostMutex), promptTimeout_(promptTimeout) {
  state_ = Json{{"state", "idle"}, {"prompt", nullptr}, {"transcript", Json::array()}};
}

MethodRunner::~MethodRunner() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    closing_ = true;
  }
  answered_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool MethodRunner::Running() const {
  std::lock_guard<std::mutex> g(mutex_);
  return state_["state"] == "running";
}

bool MethodRunner::Start(const std::string& method, const std::string& label, Body body,
                         Describe describe) {
  std::lock_guard<std::mutex> g(mutex_);
  if (state_["state"] == "running" || closing_) return false;
  if (thread_.joinable()) thread_.join();  // the previous run has finished
  state_ = Json{{"state", "running"},
                {"method", method},
                {"label", label},
                {"prompt", nullptr},
                {"transcript", Json::array()}};
  answer_.reset();
  aborted_ = false;
  thread_ = std::thread([this, body = std::move(body), describe = std::move(describe)]() {
    std::vector<hostrt::ServiceEvent> events;
    gdx::HRESULT hr = gdx::S_OK;
    std::string error;
    {
      std::unique_lock<std::mutex> hostLock(hostMutex_);
      PageOperator op(*this, hostLock, describe);
      try {
        hr = body(
            op, [&op](const std::vector<hostrt::ServiceEvent>* e) { op.Track(e); }, &events);
      } catch (const std::exception& e) {
        hr = gdx::E_FAIL;
        error = e.what();
      } catch (...) {
        hr = gdx::E_FAIL;
        error = "the method ended with an error";
      }
    }
    Finish(hr, events);
    if (!error.empty()) {
      std::lock_guard<std::mutex> g2(mutex_);
      state_["error"] = error;
    }
  });
  return true;
}

hostrt::OperatorAnswer MethodRunner::Wait(std::unique_lock<std::mutex>& hostLock, Json prompt,
                                           const std::vector<hostrt::ServiceEvent>* events) {
  Json transcript = Json::array();
  if (events)
    for (const hostrt::ServiceEvent& e : *events) transcript.push_back(TranscriptLine(e));
  std::unique_lock<std::mutex> g(mutex_);
  state_["transcript"] = std::move(transcript);
  prompt["id"] = ++promptId_;
  state_["prompt"] = std::move(prompt);
  answer_.reset();
  hostLock.unlock();
  const bool got =
      answered_.wait_for(g, promptTimeout_, [&] { return answer_.has_value() || closing_; });
  hostrt::OperatorAnswer answer;
  answer.kind = hostrt::OperatorAnswer::kAbort;
  if (got && answer_) answer = *answer_;
  if (answer.kind == hostrt::OperatorAnswer::kAbort) aborted_ = true;
  state_["prompt"] = nullptr;
  answer_.reset();
  g.unlock();
  hostLock.lock();
  return answer;
}

std::string MethodRunner::Answer(int id, const Json& answer) {
  std::lock_guard<std::mutex> g(mutex_);
  const Json& prompt = state_["prompt"];
  if (!prompt.is_object() || prompt.value("id", 0) != id) return "no such prompt is waiting";
  hostrt::OperatorAnswer a;
  if (answer.is_number()) {
    if (prompt.value("kind", "") != "value") return "this prompt takes no value";
    a.kind = hostrt::OperatorAnswer::kNumber;
    a.number = answer.get<double>();
  } else if (!answer.is_string() ||
             !hostrt::OperatorAnswer::Parse(answer.get<std::string>(), &a)) {
    return "an answer is \"ok\", \"abort\" or a number";
  } else if (a.kind == hostrt::OperatorAnswer::kNumber && prompt.value("kind", "") != "value") {
    return "this prompt takes no value";
  }
  answer_ = a;
  state_["prompt"] = nullptr;  // answered: no longer shown
  answered_.notify_all();
  return "";
}

void MethodRunner::Finish(gdx::HRESULT hr, const std::vector<hostrt::ServiceEvent>& events) {
  std::lock_guard<std::mutex> g(mutex_);
  Json transcript = Json::array();
  for (const hostrt::ServiceEvent& e : events) transcript.push_back(TranscriptLine(e));
  state_["transcript"] = std::move(transcript);
  state_["prompt"] = nullptr;
  state_["state"] = "finished";
  state_["outcome"] = gdx::Failed(hr) ? "failed" : aborted_ ? "aborted" : "completed";
  if (gdx::Failed(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    state_["error"] = std::string("the method ended with ") + code;
  }
}

Json MethodRunner::State() const {
  std::lock_guard<std::mutex> g(mutex_);
  return state_;
}

}  // namespace web
