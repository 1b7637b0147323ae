# Writes the page files (DIR, FILES) as a C++ source (OUT) defining web::kAssets, a table of
# path, content type and bytes, so that ddhost serves the page from its own binary.
set(entries "")
set(arrays "")
set(n 0)
foreach(name IN LISTS FILES)
  file(READ "${DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  else()
    message(FATAL_ERROR "embed_assets: no content type for ${name}")
  endif()
  string(APPEND arrays "const unsigned char kAsset${n}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"/${name}\", \"${type}\", kAsset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from web/page; do not edit.\n"
  "#include \"web/src/assets.h\"\n\nnamespace web {\n\nnamespace {\n${arrays}}  // namespace\n\n"
  "extern const Asset kAssets[] = {\n${entries}};\n"
  "extern const size_t kAssetCount = ${n};\n\n}  // namespace web\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
