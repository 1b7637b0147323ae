// ddhost's module resources on Windows: the module's resources are PE resources, which the
// system's resource tools list. ReadResourceBlob gives --version the version record, read from
// the module file without running it; `resources` reads only the Linux module's section.
#include "ddhost/ddhost.h"
// clang-format off
#include <windows.h>
// clang-format on

namespace ddhost {

namespace {
void Put(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

// A resource blob that holds the module's version record (resource 1 of type 16).
std::vector<uint8_t> ReadResourceBlob(const std::string& path) {
  HMODULE module = LoadLibraryExW(gdx::FromUtf8(path).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) Refuse("cannot read library file '" + path + "'");
  std::vector<uint8_t> blob;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  if (data && size) {
    blob.assign({'G', 'R', 'S', 'C'});
    Put(&blob, 1, 4);  // format
    Put(&blob, 1, 4);  // one entry
    Put(&blob, static_cast<uint32_t>(gdx::ResourceType::Version), 2);
    Put(&blob, 1, 2);     // id
    Put(&blob, 1033, 2);  // language
    Put(&blob, 0, 2);
    Put(&blob, 28, 4);  // offset
    Put(&blob, size, 4);
    const auto* bytes = static_cast<const uint8_t*>(data);
    blob.insert(blob.end(), bytes, bytes + size);
  }
  FreeLibrary(module);
  if (blob.empty()) Refuse("'" + path + "' has no version resource");
  return blob;
}

int RunResources(const std::string&) {
  Refuse("resources: not available on Windows (the module's resources are PE resources)");
}

}  // namespace ddhost
