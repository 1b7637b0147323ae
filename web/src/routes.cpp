// The helpers the web server's handlers share: answering JSON, the request's language and depth,
// names checked against the description, the device session, the primary variable and values
// as shown.
#include "web/src/routes.h"

#include "online/present.h"
#include "text/text.h"

namespace web {

namespace {

using text::Utf8;
using text::Wide;

}  // namespace

// The CSRF check runs before the handler, and only for routes that change state. An errors::Error
// becomes its own status with {"error": message}; any other exception goes to InternalError.
httplib::Server::Handler Site::Api(JsonHandler handler, bool changesState) {
  return [this, handler = std::move(handler), changesState](const httplib::Request& req,
                                                            httplib::Response& res) {
    try {
      if (changesState) sessions.CheckCsrf(req);
      SendJson(res, 200, handler(req, res));
    } catch (const errors::Error& e) {
      SendJson(res, HttpStatus(e), {{"error", e.message()}});
    } catch (const std::exception& e) {
      InternalError(req, res, e.what());
    }
  };
}

std::string Site::Language(const httplib::Request& req) {
  // With no ?lang=, the server's language is used. A given one must be known, or the request fails
  // with kBadInput.
  if (!req.has_param("lang")) return options.language;
  std::string lang = req.get_param_value("lang");
  if (!KnownLanguage(lang))
    errors::Throw(errors::Kind::kBadInput, "unknown language '" + lang + "'");
  return lang;
}

void Site::CheckRegistered(const std::string& name, int32_t kind, const char* what) {
  // PlainName is checked first, so a name that fails it is reported as not found without asking
  // the host.
  if (!PlainName(name) || !session->host().Registered(Wide(name), kind))
    errors::Throw(errors::Kind::kNotFound, std::string("no ") + what + " '" + name + "'");
}

int Site::Depth(const Json& given, int fallback) {
  if (given.is_null()) return fallback;
  // null means not given; a non-integer, negative or above-9 value is refused. For example, 3 is
  // taken and 12 or "3" are refused.
  if (!given.is_number_integer() || given.get<int>() < 0 || given.get<int>() > 9)
    errors::Throw(errors::Kind::kBadInput, "depth is a number from 0 to 9");
  return given.get<int>();
}

int Site::Depth(const httplib::Request& req, int fallback) {
  if (!req.has_param("depth")) return fallback;
  const std::string d = req.get_param_value("depth");
  // Exactly one digit character, so "10" and "03" are both refused.
  if (d.size() != 1 || d[0] < '0' || d[0] > '9')
    errors::Throw(errors::Kind::kBadInput, "depth is a number from 0 to 9");
  return d[0] - '0';
}

void Site::RefuseWhileRunning() {
  if (runner->Running())
    errors::Throw(errors::Kind::kBusy, "a method is running; finish or abort it first");
}

online::DeviceSession& Site::Device() {
  // The engine must be online first. The device pointer is then refreshed into the field so that
  // later helpers see the current session.
  engine->RequireOnline();
  device = engine->device();
  if (!device) errors::Throw(errors::Kind::kLinkFailed, "the device is not connected yet");
  return *device;
}

void Site::Exchanged(const online::Reply& r) {
  // Only a failed link is remembered; any other reply clears lastReply, so it always reflects the
  // latest failure or none.
  lastReply = r.linkFailed() ? r : online::Reply{};
  if (r.linkFailed()) engine->LinkFailed(r);
}

online::ShownItems Site::PrimaryItems() {
  // The array comes first, then the collection of each element with index 1, then the variable,
  // which PrimaryVariable finds by the same scan.
  online::ShownItems items{{host::kItemArrayKind, L"dynamic_variables"}};
  const Json array = session->Compute(host::kItemArrayKind, L"dynamic_variables");
  for (const Json& e : array.value("elements", Json::array()))
    if (e.value("index", -1) == 1 && e["ref"].is_object())
      items.emplace_back(host::kCollectionKind, Wide(e["ref"].value("name", std::string())));
  if (const std::wstring pv = PrimaryVariable(); !pv.empty())
    items.emplace_back(host::kVariableKind, pv);
  return items;
}

std::wstring Site::PrimaryVariable() {
  const Json array = session->Compute(host::kItemArrayKind, L"dynamic_variables");
  for (const Json& e : array.value("elements", Json::array())) {
    // Elements other than index 1, or those without an object ref, are skipped. The first such
    // collection whose DIGITAL_VALUE member has a ref gives the answer; with none, the result is
    // empty.
    if (e.value("index", -1) != 1 || !e["ref"].is_object()) continue;
    const Json c =
        session->Compute(host::kCollectionKind, Wide(e["ref"].value("name", std::string())));
    for (const Json& m : c.value("members", Json::array()))
      if (m.value("name", "") == "DIGITAL_VALUE" && m["ref"].is_object())
        return Wide(m["ref"].value("name", std::string()));
  }
  return L"";
}

std::string Site::Shown(const std::wstring& name, const gdx::Variant& value,
                                   const std::wstring& unit, const std::string& lang) {
  // Secret names are masked before the host is asked. The given unit replaces the variable's own,
  // so a change can show the unit it had before and after.
  if (text::IsSecretVariable(name)) return Utf8(text::kMaskedWide);
  Json v = session->Compute(host::kVariableKind, name);
  v["unit"] = Utf8(unit);
  return online::ValueShown(v, value, lang);
}

// Shows the value with the variable's own unit as the host computes it.
std::string Site::Shown(const std::wstring& name, const gdx::Variant& value,
                                   const std::string& lang) {
  Json v = session->Compute(host::kVariableKind, name);
  if (text::IsSecretVariable(name)) return Utf8(text::kMaskedWide);
  return online::ValueShown(v, value, lang);
}

}  // namespace web
