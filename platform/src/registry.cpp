// The registration store: one line per value, "key<TAB>name<TAB>value", with backslash escapes
// for tab, line feed and backslash in every field.
#include <gdx/platform.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace gdx {

namespace {

using Store = std::map<std::pair<std::wstring, std::wstring>, std::wstring>;

std::string Escape(std::wstring_view w) {
  std::string s;
  for (char c : ToUtf8(w)) {
    if (c == '\\')
      s += "\\\\";
    else if (c == '\t')
      s += "\\t";
    else if (c == '\n')
      s += "\\n";
    else
      s += c;
  }
  return s;
}

std::wstring Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      r += s[i];
    }
  }
  return FromUtf8(r);
}

bool Load(Store* store) {
  std::ifstream in(RegistryPath());
  if (!in) return true;  // no file yet: an empty store
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) return false;
    (*store)[{Unescape(line.substr(0, a)), Unescape(line.substr(a + 1, b - a - 1))}] =
        Unescape(line.substr(b + 1));
  }
  return true;
}

HRESULT Save(const Store& store) {
  std::string path = RegistryPath();
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return E_FAIL;
    for (auto& [k, v] : store)
      out << Escape(k.first) << '\t' << Escape(k.second) << '\t' << Escape(v) << '\n';
    if (!out) return E_FAIL;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0 ? S_OK : E_FAIL;
}

HRESULT StoreError(const wchar_t* what) {
  SetErrorInfo(E_FAIL, L"registry", std::wstring(what) + L": " + FromUtf8(RegistryPath()));
  return E_FAIL;
}

bool Within(const std::wstring& key, std::wstring_view root) {
  return key.size() >= root.size() && key.compare(0, root.size(), root) == 0 &&
         (key.size() == root.size() || key[root.size()] == L'\\');
}

}  // namespace

std::string RegistryPath() {
  if (const char* p = std::getenv("GDX_REGISTRY"); p && *p) return p;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.gdx-registry";
}

HRESULT RegSetValue(std::wstring_view key, std::wstring_view name, std::wstring_view value) {
  Store store;
  if (!Load(&store)) return StoreError(L"malformed registration store");
  store[{std::wstring(key), std::wstring(name)}] = std::wstring(value);
  return Save(store) == S_OK ? S_OK : StoreError(L"cannot write registration store");
}

HRESULT RegGetValue(std::wstring_view key, std::wstring_view name, std::wstring* out) {
  Store store;
  if (!Load(&store)) return StoreError(L"malformed registration store");
  auto it = store.find({std::wstring(key), std::wstring(name)});
  if (it == store.end()) return S_FALSE;
  if (out) *out = it->second;
  return S_OK;
}

HRESULT RegDeleteTree(std::wstring_view key) {
  Store store;
  if (!Load(&store)) return StoreError(L"malformed registration store");
  bool changed = false;
  for (auto it = store.begin(); it != store.end();) {
    if (Within(it->first.first, key)) {
      it = store.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (!changed) return S_OK;
  return Save(store) == S_OK ? S_OK : StoreError(L"cannot write registration store");
}

}  // namespace gdx
