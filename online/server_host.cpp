/*
 * Wraps one loaded server module in a host session. The constructor loads the module, creates the
 * data model and a host seeded with the given values. Each computation goes through that host, is
 * checked, and is turned into JSON for the item's kind. Errors carried by a computation are posted
 * on the thread so the thrown message includes them. Close must release the host and model before
 * the module can unload.
 */
#include "online/server_host.h"

#include "online/catalog.h"
#include "online/item_json.h"
#include "server/identity.h"

namespace online {

using gdx::ComPtr;

namespace {

// Used only in messages; an unknown kind reads as its number.
std::string KindWord(int32_t kind) {
  switch (kind) {
    case host::kVariableKind:
      return "variable";
    case host::kCommandKind:
      return "command";
    case host::kMenuKind:
      return "menu";
    case host::kMethodKind:
      return "method";
    case host::kRelationKind:
      return "refresh relation";
    case host::kItemArrayKind:
      return "item array";
    case host::kCollectionKind:
      return "collection";
    default:
      return "item of kind " + std::to_string(kind);
  }
}

void CheckComputation(const hostrt::Computation& c, const std::string& what) {
  if (c.ok()) return;
  // Check reads the thread's error info only when its code matches hr, so the computation's own
  // error is posted first to reach the message.
  gdx::SetErrorInfo(c.error.code, c.error.source, c.error.description);
  Check(c.hr, what);
}

// The registered object of the item, as its class.
template <class C>
const C& ItemObject(const hostrt::Host& host, const std::wstring& name) {
  // Throws kFailed when no object of class C is registered under the name, for example a
  // variable's name asked for as a command.
  const C* found = host.Find<C>(name);
  if (!found)
    errors::Throw(errors::Kind::kFailed,
                  Utf8(name) + " is not registered as a " + KindWord(C::kKind));
  return *found;
}

}  // namespace

const char* SectionOf(int32_t kind) {
  switch (kind) {
    case host::kVariableKind:
      return "variables";
    case host::kCommandKind:
      return "commands";
    case host::kMenuKind:
      return "menus";
    case host::kMethodKind:
      return "methods";
    case host::kRelationKind:
      return "relations";
    case host::kItemArrayKind:
      return "arrays";
    case host::kCollectionKind:
      return "collections";
    default:
      return nullptr;
  }
}

// Requested names come first, each with the host's current value rather than the requested one.
// Host values not already listed follow, so a name both requested and held appears once.
Json HostValuesJson(const hostrt::Host& host, const ValueList& requested) {
  Json j = Json::object();
  for (const auto& [name, value] : requested)
    j[name] = ShownVariantJson(name, host.GetValue(Wide(name)));
  for (const auto& [name, value] : host.values()) {
    std::string n = Utf8(name);
    if (!j.contains(n)) j[n] = ShownVariantJson(n, value);
  }
  return j;
}

ServerHost::ServerHost(const ServerOptions& options, const ValueList& values)
    : module_(options.server) {
  // The model must exist before the host that is built on it. The seeded values are set last so
  // they land in that host.
  model_ = module_.Create<host::IDDDataModel>(server::kClsidDDDataModel, "DDDataModel");
  host_ = std::make_unique<hostrt::Host>(model_.get());
  // Every computation hands back its own records (Compute answers them); the host's running
  // copy would only grow over a long session.
  host_->SetKeepRecords(false);
  for (const auto& [name, value] : values) host_->SetValue(Wide(name), value);
}

ServerHost::~ServerHost() = default;

void ServerHost::Init() {
  // Stale thread error info is cleared so a failure message carries only what InitAll left.
  gdx::ClearErrorInfo();
  Check(host_->InitAll(), "the Init members of DDDataModel");
}

Json ServerHost::Compute(int32_t kind, const std::wstring& name) {
  // The computation is checked before the object is read, so a failed computation never yields
  // JSON.
  hostrt::Computation c = host_->Compute(kind, name);
  CheckComputation(c, "computing " + KindWord(kind) + " " + Utf8(name));
  Json j;
  switch (kind) {
    case host::kVariableKind:
      j = VariableJson(ItemObject<hostrt::Variable>(*host_, name));
      break;
    case host::kCommandKind:
      j = CommandJson(ItemObject<hostrt::Command>(*host_, name));
      break;
    case host::kMenuKind:
      j = MenuJson(ItemObject<hostrt::Menu>(*host_, name));
      break;
    case host::kMethodKind:
      // Methods and relations return without AddRecords, so their JSON carries no lookups or
      // diagnostics.
      return MethodJson(ItemObject<hostrt::Method>(*host_, name));
    case host::kRelationKind:
      return RelationJson(ItemObject<hostrt::RefreshRelation>(*host_, name));
    case host::kItemArrayKind:
      j = ItemArrayJson(ItemObject<hostrt::ItemArray>(*host_, name));
      break;
    case host::kCollectionKind:
      j = CollectionJson(ItemObject<hostrt::Collection>(*host_, name));
      break;
    default:
      errors::Throw(errors::Kind::kFailed,
                    "ddhost cannot compute an " + KindWord(kind) + " (" + Utf8(name) + ")");
  }
  AddRecords(j, c);
  return j;
}

Json ServerHost::ValidityCall(const std::wstring& name) {
  // Each call makes a fresh Variable with Validity preset. Detach hands its reference to the
  // server call through obj, and Attach takes back whatever obj holds afterwards so it is
  // released. Comparing fromTrue with fromFalse shows whether the result depends on the preset.
  auto call = [&](bool preset) {
    gdx::Bool result = false;
    hostrt::Computation c = host_->Record(name, host::kVariableKind, [&]() -> gdx::HRESULT {
      ComPtr<host::IVariable> fresh;
      gdx::HRESULT hr = gdx::Create(&fresh);
      if (gdx::Failed(hr) || !fresh) return gdx::Failed(hr) ? hr : gdx::E_UNEXPECTED;
      if (gdx::Failed(hr = fresh->put_Validity(preset))) return hr;
      gdx::Text n(name);
      host::IVariable* obj = fresh.detach();
      hr = host_->model()->ComputeVarValidity(host_->kernel(), host_->componentModel(), &n, &obj,
                                              &result);
      ComPtr<host::IVariable>::Attach(obj);
      return hr;
    });
    CheckComputation(c, "ComputeVarValidity(" + Utf8(name) + ") on a new Variable");
    return static_cast<bool>(result);
  };
  bool fromTrue = call(true);
  bool fromFalse = call(false);
  return Json{{"fromTrue", fromTrue}, {"fromFalse", fromFalse}};
}

bool ServerHost::MethodValidity(const std::wstring& name) {
  gdx::Bool result = false;
  hostrt::Computation c = host_->Record(name, host::kMethodKind, [&]() -> gdx::HRESULT {
    ComPtr<host::IDDItem> item = host_->Registered(name, host::kMethodKind);
    hostrt::Method* method = hostrt::ItemAs<hostrt::Method>(item.get());
    if (!method) return gdx::E_INVALIDARG;
    gdx::Text n(name);
    // The extra reference balances the Attach below, which releases whatever obj points to after
    // the call, so the registered method keeps its own reference.
    host::IMethod* obj = method;
    obj->AddRef();
    gdx::HRESULT hr = host_->model()->ComputeMethodValidity(
        host_->kernel(), host_->componentModel(), &n, &obj, &result);
    ComPtr<host::IMethod>::Attach(obj);
    return hr;
  });
  CheckComputation(c, "ComputeMethodValidity(" + Utf8(name) + ")");
  return result;
}

void ServerHost::Close() {
  // Unload throws while objects are still alive, so the host and the model are released before it.
  host_.reset();
  model_.reset();
  module_.Unload();
}

}  // namespace online
