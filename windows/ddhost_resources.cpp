// ddhost's module resources on Windows: the module's resources are PE resources, which the
// system's resource tools list. ReadResourceBlob gives --version the version record, read from
// the module file without running it and put the way the Linux module's blob holds it;
// `resources` reads only the Linux module's section.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ddhost/ddhost.h"
// clang-format off
#include <windows.h>
// clang-format on

namespace ddhost {

namespace {

void Put(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>* out, std::u16string_view s) {
  Put(out, static_cast<uint32_t>(s.size()), 2);
  for (char16_t c : s) Put(out, c, 2);
}

// One node of a VS_VERSIONINFO tree: length, value length, type (1: text), key, value and the
// children, each aligned to 4 bytes from the start of the resource.
struct Node {
  std::u16string key;
  const uint8_t* value = nullptr;
  size_t valueBytes = 0;
  size_t children = 0, end = 0;  // offsets
};

uint16_t U16(const uint8_t* d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

bool ReadNode(const uint8_t* d, size_t size, size_t at, Node* n) {
  if (at + 6 > size) return false;
  const size_t length = U16(d, at), valueLength = U16(d, at + 2), type = U16(d, at + 4);
  if (length < 6 || at + length > size) return false;
  n->end = at + length;
  size_t p = at + 6;
  n->key.clear();
  for (; p + 2 <= n->end && U16(d, p) != 0; p += 2) n->key += static_cast<char16_t>(U16(d, p));
  p = (p + 2 + 3) & ~size_t{3};
  n->valueBytes = type == 1 ? 2 * valueLength : valueLength;
  if (p + n->valueBytes > n->end) n->valueBytes = p < n->end ? n->end - p : 0;
  n->value = d + p;
  n->children = (p + n->valueBytes + 3) & ~size_t{3};
  return true;
}

// The version record as the module's resource blob holds it (see gdx::ParseVersionRecord).
std::vector<uint8_t> VersionRecord(const uint8_t* d, size_t size) {
  Node root;
  if (!ReadNode(d, size, 0, &root) || root.valueBytes < 52) return {};
  const auto dword = [&](int i) {
    const uint8_t* v = root.value + 4 * i;
    return static_cast<uint32_t>(v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24);
  };
  std::vector<uint8_t> out;
  for (int i : {2, 4})  // file version, product version: most significant word first
    for (uint32_t w :
         {dword(i) >> 16, dword(i) & 0xFFFF, dword(i + 1) >> 16, dword(i + 1) & 0xFFFF})
      Put(&out, w, 2);
  Put(&out, dword(9), 4);  // file type
  Put(&out, dword(8), 4);  // operating system
  Put(&out, dword(7), 4);  // flags
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  uint32_t translation = 0;
  Node info, table, entry;
  for (size_t at = root.children; at < root.end && ReadNode(d, size, at, &info);
       at = (info.end + 3) & ~size_t{3}) {
    if (info.key != u"StringFileInfo") continue;
    if (!ReadNode(d, size, info.children, &table)) break;
    translation = static_cast<uint32_t>(
        std::stoul(std::string(table.key.begin(), table.key.end()), nullptr, 16));
    for (size_t e = table.children; e < table.end && ReadNode(d, size, e, &entry);
         e = (entry.end + 3) & ~size_t{3}) {
      std::u16string value;
      for (size_t i = 0; i + 2 <= entry.valueBytes; i += 2)
        value += static_cast<char16_t>(U16(entry.value, i));
      while (!value.empty() && value.back() == 0) value.pop_back();
      strings.emplace_back(entry.key, value);
    }
  }
  Put(&out, translation >> 16, 2);     // language
  Put(&out, translation & 0xFFFF, 2);  // code page
  Put(&out, static_cast<uint32_t>(strings.size()), 2);
  for (const auto& [key, value] : strings) {
    PutText(&out, key);
    PutText(&out, value);
  }
  return out;
}

}  // namespace

// A resource blob that holds the module's version record (resource 1 of type 16).
std::vector<uint8_t> ReadResourceBlob(const std::string& path) {
  HMODULE module = LoadLibraryExW(gdx::FromUtf8(path).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) Refuse("cannot read library file '" + path + "'");
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* data = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  const std::vector<uint8_t> record =
      data ? VersionRecord(data, SizeofResource(module, found)) : std::vector<uint8_t>();
  FreeLibrary(module);
  if (record.empty()) Refuse("'" + path + "' has no readable version resource");
  std::vector<uint8_t> blob = {'G', 'R', 'S', 'C'};
  Put(&blob, 1, 4);  // format
  Put(&blob, 1, 4);  // one entry
  Put(&blob, static_cast<uint32_t>(gdx::ResourceType::Version), 2);
  Put(&blob, 1, 2);     // id
  Put(&blob, 1033, 2);  // language
  Put(&blob, 0, 2);
  Put(&blob, 28, 4);  // offset
  Put(&blob, static_cast<uint32_t>(record.size()), 4);
  blob.insert(blob.end(), record.begin(), record.end());
  return blob;
}

int RunResources(const std::string&) {
  Refuse("resources: not available on Windows (the module's resources are PE resources)");
}

}  // namespace ddhost
