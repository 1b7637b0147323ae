// The page files, embedded in the binary at build time (web/embed_assets.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace web {

struct Asset {
  const char* path;  // "/app.js"
  const char* contentType;
  const unsigned char* data;
  size_t size;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

// The asset served at `path` ("/" is "/index.html"), or nullptr.
const Asset* FindAsset(std::string_view path);

}  // namespace web
