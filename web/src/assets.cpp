/*
 * Finds an embedded page file by exact request path, serving the root as the index page.
 */
#include "web/src/assets.h"

namespace web {

const Asset* FindAsset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (size_t i = 0; i < kAssetCount; ++i)
    if (path == kAssets[i].path) return &kAssets[i];
  return nullptr;
}

}  // namespace web
