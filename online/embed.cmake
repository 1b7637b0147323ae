# Writes the default device (IN, a JSON file) as a C++ source (OUT) defining
# online::kDefaultDeviceJson and online::kDefaultDeviceJsonSize.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from online/default_device.json; do not edit.\n"
  "#include <cstddef>\n\nnamespace online {\n\n"
  "extern const unsigned char kDefaultDeviceJson[] = {\n${bytes}0};\n"
  "extern const size_t kDefaultDeviceJsonSize = ${size};\n\n}  // namespace online\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
