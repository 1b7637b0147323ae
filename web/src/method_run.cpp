/*
 * Runs a method on a thread of its own and keeps that run's state as one JSON object guarded by
 * mutex_, which the page reads through State() and answers through Answer(). The run's thread
 * holds the host mutex while the body runs. Each prompt goes through PageAnswers::Next into Wait,
 * which publishes the prompt with a fresh id, releases the host and sleeps on answered_. It wakes
 * when Answer() stores a reply, when the timeout passes or when the destructor sets closing_. When
 * the body returns or throws, the thread marks the state "finished"; the next Start() joins that
 * thread before starting another.
 */
#include "web/src/method_run.h"

#include "text/text.h"
#include "text/value.h"

namespace web {

namespace {

using text::Utf8;

// Strings come out quoted (abc as "abc"); every other kind is written by text::VariantText.
std::string ArgText(const gdx::Variant& v) {
  if (v.kind() == gdx::VarKind::String) return "\"" + Utf8(v.string_value()) + "\"";
  return text::VariantText(v);
}

// An acknowledge prompt carries only kind and text. A value prompt adds the proposed value and a
// variable object, whose min, max, entries and bits appear only when they are set.
Json PromptJson(const online::Prompt& p) {
  Json j{{"kind", p.kind == online::Prompt::kValue ? "value" : "acknowledge"}, {"text", p.text}};
  if (p.kind != online::Prompt::kValue) return j;
  j["proposed"] = p.proposed;
  Json v{{"name", p.variable}, {"label", p.label}, {"current", p.current},
         {"unit", p.unit},     {"secret", p.secret}};
  if (p.min) v["min"] = *p.min;
  if (p.max) v["max"] = *p.max;
  if (!p.entries.empty()) {
    v["entries"] = Json::array();
    for (const online::Prompt::Entry& e : p.entries)
      v["entries"].push_back(Json{{"code", e.code}, {"text", e.text}});
    v["bits"] = p.bits;
  }
  v["offered"] = p.Offered();
  j["variable"] = std::move(v);
  return j;
}

}  // namespace

// Uses the prompt as the text when there is one. Otherwise, except for LanguageText, it joins the
// arguments as "(a, b)" and appends " -> result". An operator answer comes last, as in "(1) -> 2
// [operator: ok]"; a number answer shows the masked text when answerMasked is set.
Json TraceLine(const online::ServiceEvent& e) {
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
      case online::OperatorAnswer::kOk:
        answer = "ok";
        break;
      case online::OperatorAnswer::kAbort:
        answer = "abort";
        break;
      case online::OperatorAnswer::kNumber:
        answer = e.answerMasked ? Utf8(text::kMaskedWide)
                                : text::VariantText(gdx::Variant::FromDouble(e.answer->number));
        break;
    }
    text += "  [operator: " + answer + "]";
  }
  return Json{{"method", Utf8(e.method)}, {"call", e.call}, {"text", text}};
}

// The answers behind the page: each prompt becomes the run's pending prompt.
class MethodRunner::PageAnswers : public online::AnswerSource {
 public:
  PageAnswers(MethodRunner& runner, std::unique_lock<std::mutex>& hostLock)
      : runner_(runner), hostLock_(hostLock) {}

  // Blocks the dialogue's thread until the page answers. The reason the previous answer was
  // refused travels with the new prompt as "refused".
  std::optional<std::string> Next(const online::Prompt& prompt, const std::string& refused,
                                  bool* ended) override {
    Json p = PromptJson(prompt);
    if (!refused.empty()) p["refused"] = refused;
    return runner_.Wait(hostLock_, std::move(p), ended);
  }

 private:
  MethodRunner& runner_;
  std::unique_lock<std::mutex>& hostLock_;
};

MethodRunner::MethodRunner(std::mutex& hostMutex, std::chrono::milliseconds promptTimeout)
    : hostMutex_(hostMutex), promptTimeout_(promptTimeout) {
  state_ = Json{{"state", "idle"}, {"prompt", nullptr}, {"transcript", Json::array()}};
}

// closing_ is set under mutex_ before the notify, so a Wait that is blocked, or about to test its
// predicate, returns with ended set and the join can finish.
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

bool MethodRunner::Start(const std::string& method, const std::string& label, Body body) {
  std::lock_guard<std::mutex> g(mutex_);
  if (state_["state"] == "running" || closing_) return false;
  // Only a finished thread can be joined here, since the check above refuses while the state is
  // "running".
  if (thread_.joinable()) thread_.join();  // the previous run has finished
  state_ = Json{{"state", "running"},
                {"method", method},
                {"label", label},
                {"prompt", nullptr},
                {"transcript", Json::array()}};
  answer_.reset();
  thread_ = std::thread([this, body = std::move(body)]() {
    online::RunOutcome outcome;
    std::string error;
    {
      // Held for the whole body except while Wait has released it for a prompt. The block ends
      // before mutex_ is taken below, so mutex_ is never waited on with the host held at the end.
      std::unique_lock<std::mutex> hostLock(hostMutex_);
      PageAnswers answers(*this, hostLock);
      const Say say = [this](const std::string& line) {
        std::lock_guard<std::mutex> g2(mutex_);
        state_["transcript"].push_back(Json{{"text", line}});
      };
      const Trace trace = [this](const std::vector<online::ServiceEvent>& events) {
        Json lines = Json::array();
        for (const online::ServiceEvent& e : events) lines.push_back(TraceLine(e));
        std::lock_guard<std::mutex> g2(mutex_);
        state_["trace"] = std::move(lines);
      };
      try {
        outcome = body(answers, say, trace);
      } catch (const std::exception& e) {
        outcome.kind = online::RunOutcome::kFailed;
        error = e.what();
      } catch (...) {
        outcome.kind = online::RunOutcome::kFailed;
        error = "the method ended with an error";
      }
    }
    std::lock_guard<std::mutex> g2(mutex_);
    state_["prompt"] = nullptr;
    state_["state"] = "finished";
    state_["outcome"] = outcome.word();
    if (!outcome.reason.empty()) state_["reason"] = outcome.reason;
    if (!error.empty()) {  // the dialogue did not get to tell the outcome
      state_["transcript"].push_back(Json{{"text", outcome.Line()}});
      state_["error"] = error;
    }
  });
  return true;
}

// The prompt is published and the old answer cleared before the host is released. Because of this,
// only an answer to this prompt's id can be stored.
std::optional<std::string> MethodRunner::Wait(std::unique_lock<std::mutex>& hostLock, Json prompt,
                                              bool* ended) {
  std::unique_lock<std::mutex> g(mutex_);
  prompt["id"] = ++promptId_;
  state_["prompt"] = std::move(prompt);
  answer_.reset();
  hostLock.unlock();
  const bool got =
      answered_.wait_for(g, promptTimeout_, [&] { return answer_.has_value() || closing_; });
  std::optional<std::string> answer;
  *ended = !(got && answer_);  // no answer in time, or the server is closing: the run aborts
  if (!*ended) answer = *answer_;
  state_["prompt"] = nullptr;
  answer_.reset();
  // mutex_ is released before the host is taken again, so it is never held while waiting for the
  // host.
  g.unlock();
  hostLock.lock();
  return answer;
}

// Checks the id against the prompt shown, so an answer to a prompt that timed out or was replaced
// is refused. A number is kept as its JSON text (2.5 as "2.5"); a string is kept as it is.
std::string MethodRunner::Answer(int id, const Json& answer) {
  std::lock_guard<std::mutex> g(mutex_);
  const Json& prompt = state_["prompt"];
  if (!prompt.is_object() || prompt.value("id", 0) != id) return "no such prompt is waiting";
  if (answer.is_number()) {
    answer_ = answer.dump();
  } else if (answer.is_string()) {
    answer_ = answer.get<std::string>();
  } else {
    return "an answer is \"ok\", \"abort\", a number or an entry text";
  }
  state_["prompt"] = nullptr;  // answered: no longer shown
  answered_.notify_all();
  return "";
}

Json MethodRunner::State() const {
  std::lock_guard<std::mutex> g(mutex_);
  return state_;
}

}  // namespace web
