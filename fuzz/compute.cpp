// The server's compute entry points through the reference host, with arbitrary host values and
// item names: registered items computed as the host does, any name handed straight to the
// dispatchers. Whatever comes in, a call ends with a result (an error is fine), never a crash.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "online/host_values.h"
#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "server/module.h"

namespace {

// Shared state for every input: the data model, the host built on it, and each registered item as
// a (kind, name) pair in registration order, which the fuzz bytes pick by position.
struct Session {
  gdx::ComPtr<host::IDDDataModel> model;
  std::unique_ptr<hostrt::Host> host;
  std::vector<std::pair<int32_t, std::wstring>> items;  // registered, in order
};

Session& Shared() {
  // Built once on the first call and never freed, so every input runs against the same host; the
  // entry point puts changed values back so later inputs start from the defaults.
  static Session* s = [] {
    auto* s = new Session;
    server::CreateDataModel(host::IDDDataModel::iid, s->model.put_void());
    s->host = std::make_unique<hostrt::Host>(s->model.get());
    // The default device's values go in before InitAll, so initialisation computes from them.
    for (const auto& [name, value] : online::DefaultDevice())
      s->host->SetValue(gdx::FromUtf8(name), value);
    s->host->InitAll();
    // Items are listed only after InitAll has registered them.
    for (const auto& item : s->host->registered()) {
      const hostrt::ItemBase* b = hostrt::ItemOf(item.get());
      s->items.emplace_back(b->kind(), b->name());
    }
    return s;
  }();
  return *s;
}

// Reads the fuzz bytes front to back; once they run out, Byte returns 0, so Raw and Text still
// yield a value without reading past the end.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T Raw() {
    T v{};
    uint8_t b[sizeof(T)] = {};
    // Bytes past the end count as zero, and memcpy sets the value in host byte order.
    for (auto& x : b) x = Byte();
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  std::string Text() {
    std::string s;
    // The first byte is the length, and reading stops when the input runs out: a length byte of 5
    // with 2 bytes left gives 2 characters.
    for (size_t n = Byte(); n > 0 && !empty(); --n) s += static_cast<char>(Byte());
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

gdx::Variant AnyValue(Input& in) {
  // Eight value kinds: 0 gives an empty variant, and 7 gives a boolean from the low bit of the
  // next byte.
  switch (in.Byte() % 8) {
    case 0:
      return gdx::Variant();
    case 1:
      return gdx::Variant::FromByte(in.Byte());
    case 2:
      return gdx::Variant::FromInteger(in.Raw<int16_t>());
    case 3:
      return gdx::Variant::FromLong(in.Raw<int32_t>());
    case 4:
      return gdx::Variant::FromSingle(in.Raw<float>());
    case 5:
      return gdx::Variant::FromDouble(in.Raw<double>());
    case 6:
      return gdx::Variant::FromString(gdx::FromUtf8(in.Text()));
    default:
      return gdx::Variant::FromBoolean((in.Byte() & 1) != 0);
  }
}

// Hands `name` to a dispatcher on a new object of its kind.
void Dispatch(Session& s, uint8_t which, std::wstring name) {
  host::IKernel* k = s.host->kernel();
  host::IComponentModel* cm = s.host->componentModel();
  switch (which % 5) {
    case 0: {
      gdx::ComPtr<host::IVariable> obj, out;
      // A fresh object of the dispatcher's kind is handed in with the arbitrary name; results are
      // dropped, and nothing is dispatched if Create fails.
      if (gdx::Succeeded(gdx::Create(&obj))) {
        host::IVariable* in = obj.get();
        s.model->ComputeVarAttrs(k, cm, &name, &in, out.put());
      }
      break;
    }
    case 1: {
      gdx::ComPtr<host::IVariable> obj;
      bool valid = false;
      if (gdx::Succeeded(gdx::Create(&obj))) {
        host::IVariable* in = obj.get();
        s.model->ComputeVarValidity(k, cm, &name, &in, &valid);
      }
      break;
    }
    case 2: {
      gdx::ComPtr<host::IMenu> obj, out;
      if (gdx::Succeeded(gdx::Create(&obj))) {
        host::IMenu* in = obj.get();
        s.model->ComputeMenuAttrs(k, cm, &name, &in, out.put());
      }
      break;
    }
    case 3: {
      gdx::ComPtr<host::ICommand> obj, out;
      if (gdx::Succeeded(gdx::Create(&obj))) {
        host::ICommand* in = obj.get();
        s.model->ComputeCmdAttrs(k, cm, &name, &in, out.put());
      }
      break;
    }
    default: {
      gdx::ComPtr<host::IMethod> obj;
      bool valid = false;
      if (gdx::Succeeded(gdx::Create(&obj))) {
        host::IMethod* in = obj.get();
        s.model->ComputeMethodValidity(k, cm, &name, &in, &valid);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session& s = Shared();
  const online::ValueList& defaults = online::DefaultDevice();
  std::set<size_t> changed;
  Input in(data, size);
  // At most 64 steps per input, so each run stays short.
  for (int steps = 0; !in.empty() && steps < 64; ++steps) {
    switch (in.Byte() % 3) {
      case 0: {
        const size_t v = in.Byte() % defaults.size();
        s.host->SetValue(gdx::FromUtf8(defaults[v].first), AnyValue(in));
        changed.insert(v);
        break;
      }
      case 1: {
        // Two bytes pick a registered item modulo the count: 261 with 100 items computes item 61.
        const size_t i = static_cast<size_t>(in.Raw<uint16_t>()) % s.items.size();
        s.host->Compute(s.items[i].first, s.items[i].second);
        break;
      }
      default: {
        const uint8_t which = in.Byte();
        Dispatch(s, which, gdx::FromUtf8(in.Text()));
        break;
      }
    }
  }
  // Each default changed in this input is set back once, since the shared host outlives the input.
  for (size_t v : changed) s.host->SetValue(gdx::FromUtf8(defaults[v].first), defaults[v].second);
  // Collected lookups and diagnostics are taken and dropped, so they don't build up in the shared
  // host across inputs.
  s.host->TakeLookups();
  s.host->TakeDiagnostics();
  return 0;
}
