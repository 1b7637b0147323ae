// The method routes: the methods an operator may start, starting one on the runner, its state
// (with what a finished run left the device in) and the answers to its prompts.
#include "online/left_behind.h"
#include "online/method_run.h"
#include "online/server_facts.h"
#include "text/text.h"
#include "web/src/routes.h"

namespace web {

namespace {

using text::Wide;

}  // namespace

// The run state, with what a finished run left the device in.
Json Site::RunState(const std::string& lang) {
  // The runner's state JSON is returned as is, except that a finished run gains leftBehind, read
  // from the host session in the request's language.
  Json state = runner->State();
  if (state.value("state", "") == "finished") {
    // The host session is shared with the engine and every route, so hostMutex is held while what
    // the run left is read from it.
    std::lock_guard<std::mutex> g(hostMutex);
    state["leftBehind"] = online::LeftBehindJson(online::LeftBehindNow(*session, lang));
  }
  return state;
}

void Site::MethodRoutes() {
  // Lists the methods the device view offers, in the request's language.
  http.Get("/api/methods", Api([this](const httplib::Request& req, httplib::Response&) {
             return WithView(req, [](DeviceView& v) { return v.Methods(); });
           }));

  http.Post(R"(/api/methods/([A-Za-z0-9_]+))",
            Api(
                [this](const httplib::Request& req, httplib::Response&) {
                  const std::string name = req.matches[1];
                  const std::string lang = Language(req);
                  std::string label;
                  hart::Address address;
                  {
                    std::lock_guard<std::mutex> g(hostMutex);
                    DeviceView view(*session, lang);
                    // A match sets label, falling back to the name when the entry has no label; a
                    // label still empty below is taken as an unknown method.
                    for (const Json& m : view.Methods())
                      if (m.value("name", "") == name) label = m.value("label", name);
                    if (!label.empty()) {
                      Device();
                      address = engine->station()->identity().address;
                    }
                  }
                  // An unknown method is refused before anything is handed to the runner.
                  if (label.empty())
                    errors::Throw(errors::Kind::kNotFound, "no method '" + name + "' to start");
                  // name, lang and address are captured by copy, so the body does not refer to
                  // this handler's locals.
                  auto body = [this, name, lang, address](online::AnswerSource& answers,
                                                 const MethodRunner::Say& say,
                                                 const MethodRunner::Trace& trace) {
                    online::ServerFacts facts(*session, lang);
                    online::Dialogue dialogue(facts, answers, lang, say, say);
                    online::MethodSession run(session->host(), end->connection().link(),
                                              dialogue);
                    run.SetDevice(address);
                    run.SetLanguage(Wide(lang));
                    // The dialogue is attached only after the run exists, since the run is built
                    // from the dialogue and the dialogue then refers back to it.
                    dialogue.Attach(&run);
                    gdx::ClearErrorInfo();
                    const gdx::HRESULT hr = run.Run(Wide(name));
                    // Finish turns the run's HRESULT into the outcome that is returned; the
                    // recorded events go to trace before that.
                    const online::RunOutcome outcome = dialogue.Finish(Wide(name), hr);
                    trace(run.events());
                    return outcome;
                  };
                  // Start refuses while another method runs, so only one runs at a time.
                  if (!runner->Start(name, label, body))
                    errors::Throw(errors::Kind::kBusy,
                                  "a method is running; finish or abort it first");
                  return RunState(lang);
                },
                true));

  http.Get("/api/run",
           Api([this](const httplib::Request& req, httplib::Response&) {
             return RunState(Language(req));
           }));

  http.Post("/api/run/answer",
            Api(
                [this](const httplib::Request& req, httplib::Response&) {
                  const Json body = BodyJson(req);
                  // The prompt id must be an integer; a missing answer is passed on as JSON null.
                  if (!body.contains("prompt") || !body["prompt"].is_number_integer())
                    errors::Throw(errors::Kind::kBadInput,
                                  "prompt: the id of the prompt answered");
                  const std::string why =
                      runner->Answer(body["prompt"].get<int>(), body.value("answer", Json()));
                  // Answer returns an empty string when the answer was taken, otherwise the reason
                  // it was not.
                  if (!why.empty()) errors::Throw(errors::Kind::kBusy, why);
                  return RunState(Language(req));
                },
                true));
}

}  // namespace web
