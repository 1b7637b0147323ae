// Build tool: writes the module's resource blob (two icons, string 1000, the version record)
// as a C++ source placing it in the section ".gdxrsrc".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutUtf16(Bytes& b, const std::u16string& s) {
  for (char16_t c : s) Put16(b, c);
}

struct Rgb {
  uint8_t r, g, b;
};

// A 24-bit icon file with one image; `paint(x, y)` gives the colour of a pixel.
template <class Paint>
Bytes Icon(int size, Paint paint) {
  const uint32_t stride = (static_cast<uint32_t>(size) * 3 + 3) & ~3u;
  const uint32_t maskStride = ((static_cast<uint32_t>(size) + 31) / 32) * 4;
  const uint32_t imageSize = 40 + stride * size + maskStride * size;
  Bytes b;
  Put16(b, 0);  // icon directory
  Put16(b, 1);
  Put16(b, 1);
  b.push_back(static_cast<uint8_t>(size));  // directory entry
  b.push_back(static_cast<uint8_t>(size));
  b.push_back(0);
  b.push_back(0);
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, imageSize);
  Put32(b, 6 + 16);
  Put32(b, 40);  // bitmap header
  Put32(b, static_cast<uint32_t>(size));
  Put32(b, static_cast<uint32_t>(size) * 2);
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, stride * size + maskStride * size);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  for (int y = size - 1; y >= 0; --y) {  // bottom-up
    uint32_t n = 0;
    for (int x = 0; x < size; ++x, n += 3) {
      Rgb c = paint(x, y);
      b.push_back(c.b);
      b.push_back(c.g);
      b.push_back(c.r);
    }
    for (; n < stride; ++n) b.push_back(0);
  }
  b.insert(b.end(), maskStride * size, 0);  // fully opaque
  return b;
}

// The maker's mark: a blue tile with a white double bar and a wave.
Rgb MakerIcon(int x, int y) {
  const Rgb blue{0x1F, 0x4E, 0x8C}, white{0xFF, 0xFF, 0xFF}, edge{0x0E, 0x2A, 0x52};
  if (x == 0 || y == 0 || x == 31 || y == 31) return edge;
  if ((x >= 7 && x <= 10) || (x >= 21 && x <= 24)) return (y >= 6 && y <= 25) ? white : blue;
  double wave = 16 + 3 * std::sin((x - 7) * 3.14159 / 9.0);
  if (x > 10 && x < 21 && std::fabs(y - wave) < 1.6) return white;
  return blue;
}

// The device: a flow tube with two field coils and a flow arrow.
Rgb DeviceIcon(int x, int y) {
  const Rgb bg{0xF2, 0xF4, 0xF7}, pipe{0x8A, 0x93, 0x9E}, pipeDark{0x5B, 0x63, 0x6D},
      coil{0xC8, 0x7A, 0x2E}, flow{0x1F, 0x4E, 0x8C}, head{0x2E, 0x3A, 0x46};
  if (y >= 4 && y <= 13 && x >= 16 && x <= 31) return head;       // transmitter head
  if (y >= 14 && y <= 17 && x >= 22 && x <= 25) return pipeDark;  // neck
  if (y >= 18 && y <= 37) {
    if ((x >= 14 && x <= 18) || (x >= 29 && x <= 33)) return coil;
    if (y == 18 || y == 37) return pipeDark;
    if (y >= 26 && y <= 29 && x >= 6 && x <= 38) return flow;                     // arrow shaft
    if (x >= 38 && x <= 43 && std::abs(y - 27.5) <= (43 - x) + 0.5) return flow;  // arrow head
    if (x >= 2 && x <= 45) return pipe;
  }
  return bg;
}

Bytes VersionRecord() {
  Bytes b;
  for (uint32_t v : {1u, 4u, 188u, 39u}) Put16(b, v);  // file version 1.4.188.39
  for (uint32_t v : {1u, 4u, 0u, 188u}) Put16(b, v);   // product version 1.4.0.188
  Put32(b, 2);                                         // dynamic-link library
  Put32(b, 0x40004);                                   // 32-bit Windows
  Put32(b, 0);                                         // no flags
  Put16(b, 0x0409);
  Put16(b, 1200);
  const std::pair<std::u16string, std::u16string> strings[] = {
      {u"CompanyName", u"Halvern"},
      {u"ProductName", u"Sorvane / 23 / V2.00.00 ... 2.01.00"},
      {u"FileVersion", u"1.04.0188"},
      {u"ProductVersion", u"1.4.188.39"},
      {u"InternalName", u"GDXHVS_H11460101"},
      {u"OriginalFilename", u"GDXHVS_H11460101.dll"},
      {u"OLESelfRegister", u""},
  };
  Put16(b, sizeof(strings) / sizeof(strings[0]));
  for (auto& [k, v] : strings) {
    Put16(b, static_cast<uint32_t>(k.size()));
    PutUtf16(b, k);
    Put16(b, static_cast<uint32_t>(v.size()));
    PutUtf16(b, v);
  }
  return b;
}

struct Resource {
  uint16_t type, id, language;
  Bytes data;
};

Bytes Blob(const std::vector<Resource>& rs) {
  Bytes b = {'G', 'R', 'S', 'C'};
  Put32(b, 1);
  Put32(b, static_cast<uint32_t>(rs.size()));
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(rs.size());
  for (auto& r : rs) {
    Put16(b, r.type);
    Put16(b, r.id);
    Put16(b, r.language);
    Put16(b, 0);
    Put32(b, offset);
    Put32(b, static_cast<uint32_t>(r.data.size()));
    offset += static_cast<uint32_t>(r.data.size());
  }
  for (auto& r : rs) b.insert(b.end(), r.data.begin(), r.data.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkrsrc OUTPUT.cpp\n");
    return 2;
  }
  Bytes text;
  PutUtf16(text, u"HALVERN");
  const std::vector<Resource> resources = {
      {14, 100, 0x0409, Icon(32, MakerIcon)},
      {14, 101, 0x0409, Icon(48, DeviceIcon)},
      {6, 1000, 0x0409, text},
      {16, 1, 0x0409, VersionRecord()},
  };
  Bytes blob = Blob(resources);
  FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f,
               "// Generated by mkrsrc: the module's resources.\n"
               "#include <cstddef>\n\nnamespace server {\n\n"
               "extern const unsigned char kModuleResources[];\n"
               "extern const size_t kModuleResourcesSize;\n"
               "__attribute__((section(\".gdxrsrc\"), used, aligned(16)))\n"
               "const unsigned char kModuleResources[] = {");
  for (size_t i = 0; i < blob.size(); ++i)
    std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n    " : "", blob[i]);
  std::fprintf(f, "\n};\nconst size_t kModuleResourcesSize = %zu;\n\n}  // namespace server\n",
               blob.size());
  return std::fclose(f) == 0 ? 0 : 1;
}
