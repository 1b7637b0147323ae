// Build tool: writes the module's resource blob (two icons, string 1000, the version record)
// as a C++ source placing it in the section ".gdxrsrc"; with --rc DIR it also writes the same
// resources as a resource script (DIR/module.rc) with its two icon files, for Windows.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first: 0x1234 becomes 0x34, 0x12. Bits above 16 are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Written as two little-endian halves: 0x40004 becomes the bytes 04 00 04 00.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Each UTF-16 code unit goes out through Put16, with no terminator and no length; callers that
// need a length write it themselves.
void PutUtf16(Bytes& b, const std::u16string& s) {
  for (char16_t c : s) Put16(b, c);
}

struct Rgb {
  uint8_t r, g, b;
};

// A 24-bit icon file with one image; `paint(x, y)` gives the colour of a pixel.
template <class Paint>
Bytes Icon(int size, Paint paint) {
  // Each colour row is padded to a multiple of four bytes. For size 32 that is 96 bytes and for
  // size 48 it is 144 bytes, both already aligned.
  const uint32_t stride = (static_cast<uint32_t>(size) * 3 + 3) & ~3u;
  // Rows of the 1-bit mask are padded to whole 32-bit words: 32 pixels need 4 bytes and 48 pixels
  // need 8.
  const uint32_t maskStride = ((static_cast<uint32_t>(size) + 31) / 32) * 4;
  // The image is a 40-byte header, then the colour rows, then the mask rows. For size 32 that is
  // 40 + 3072 + 128 = 3240 bytes.
  const uint32_t imageSize = 40 + stride * size + maskStride * size;
  Bytes b;
  Put16(b, 0);  // icon directory
  Put16(b, 1);
  Put16(b, 1);
  // Width and height each take a single byte, followed by a zero palette count and a reserved
  // byte.
  b.push_back(static_cast<uint8_t>(size));  // directory entry
  b.push_back(static_cast<uint8_t>(size));
  b.push_back(0);
  b.push_back(0);
  // Planes and bit depth, then the image size, then its offset: the 6-byte directory header plus
  // one 16-byte entry.
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, imageSize);
  Put32(b, 6 + 16);
  Put32(b, 40);  // bitmap header
  Put32(b, static_cast<uint32_t>(size));
  // The height is doubled because the icon bitmap stacks the colour image and the mask.
  Put32(b, static_cast<uint32_t>(size) * 2);
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  // Size of the pixel data (colour rows plus mask). The four zero fields that follow are the two
  // resolutions and the two palette counts.
  Put32(b, stride * size + maskStride * size);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  // Rows run from the bottom up, and each pixel is written in blue, green, red order, as the
  // bitmap format stores them.
  for (int y = size - 1; y >= 0; --y) {  // bottom-up
    uint32_t n = 0;
    for (int x = 0; x < size; ++x, n += 3) {
      Rgb c = paint(x, y);
      b.push_back(c.b);
      b.push_back(c.g);
      b.push_back(c.r);
    }
    // n counts the bytes already written in this row, so this pads the row up to the stride.
    for (; n < stride; ++n) b.push_back(0);
  }
  b.insert(b.end(), maskStride * size, 0);  // fully opaque
  return b;
}

// The maker's mark: a blue tile with a white double bar and a wave.
Rgb MakerIcon(int x, int y) {
  const Rgb blue{0x1F, 0x4E, 0x8C}, white{0xFF, 0xFF, 0xFF}, edge{0x0E, 0x2A, 0x52};
  // Drawn for size 32: the one-pixel border sits on x and y equal to 0 and 31.
  if (x == 0 || y == 0 || x == 31 || y == 31) return edge;
  // Two bars four pixels wide, white from row 6 to row 25 and blue above and below.
  if ((x >= 7 && x <= 10) || (x >= 21 && x <= 24)) return (y >= 6 && y <= 25) ? white : blue;
  // A sine of period 18 pixels and amplitude 3, centred on row 16. Between the bars, a pixel
  // within 1.6 rows of the curve is white; at x = 11 the curve is about 18.95, so rows 18 to 20
  // are white.
  double wave = 16 + 3 * std::sin((x - 7) * 3.14159 / 9.0);
  if (x > 10 && x < 21 && std::fabs(y - wave) < 1.6) return white;
  return blue;
}

// The device: a flow tube with two field coils and a flow arrow.
Rgb DeviceIcon(int x, int y) {
  const Rgb bg{0xF2, 0xF4, 0xF7}, pipe{0x8A, 0x93, 0x9E}, pipeDark{0x5B, 0x63, 0x6D},
      coil{0xC8, 0x7A, 0x2E}, flow{0x1F, 0x4E, 0x8C}, head{0x2E, 0x3A, 0x46};
  // Drawn for size 48; every pixel outside the regions tested below is background.
  if (y >= 4 && y <= 13 && x >= 16 && x <= 31) return head;       // transmitter head
  if (y >= 14 && y <= 17 && x >= 22 && x <= 25) return pipeDark;  // neck
  if (y >= 18 && y <= 37) {
    // The coil columns are tested before the pipe's top and bottom edges, so the coils cover the
    // full pipe height, rows 18 and 37 included.
    if ((x >= 14 && x <= 18) || (x >= 29 && x <= 33)) return coil;
    if (y == 18 || y == 37) return pipeDark;
    if (y >= 26 && y <= 29 && x >= 6 && x <= 38) return flow;                     // arrow shaft
    // The head narrows by one row on each side per column. At x = 38 it covers rows 22 to 33 (|y −
    // 27.5| ≤ 5.5), and at x = 43 only rows 27 and 28.
    if (x >= 38 && x <= 43 && std::abs(y - 27.5) <= (43 - x) + 0.5) return flow;  // arrow head
    if (x >= 2 && x <= 45) return pipe;
  }
  return bg;
}

// These numbers feed both the binary version record and the resource script. The version strings
// below are kept separately and are not derived from them.
constexpr uint16_t kFileVersion[4] = {1, 4, 188, 39};
constexpr uint16_t kProductVersion[4] = {1, 4, 0, 188};
constexpr uint32_t kFileType = 2;      // dynamic-link library
constexpr uint32_t kFileOs = 0x40004;  // 32-bit Windows
constexpr uint16_t kLanguage = 0x0409;
constexpr uint16_t kCodePage = 1200;
// Written in this order to both outputs; the string count in the record comes from the array size.
constexpr std::pair<const char16_t*, const char16_t*> kVersionStrings[] = {
    {u"CompanyName", u"Halvern"},
    {u"ProductName", u"Sorvane / 23 / V2.00.00 ... 2.01.00"},
    {u"FileVersion", u"1.04.0188"},
    {u"ProductVersion", u"1.4.188.39"},
    {u"InternalName", u"GDXHVS_H11460101"},
    {u"OriginalFilename", u"GDXHVS_H11460101.dll"},
    {u"OLESelfRegister", u""},
};
constexpr char16_t kMakerText[] = u"HALVERN";  // string 1000

// The record holds both four-part versions as 16-bit values, then file type, OS and flags as
// 32-bit values, then language, code page and the string count. Each key and each value follows as
// a 16-bit length in code units and then its UTF-16 text.
Bytes VersionRecord() {
  Bytes b;
  for (uint32_t v : kFileVersion) Put16(b, v);
  for (uint32_t v : kProductVersion) Put16(b, v);
  Put32(b, kFileType);
  Put32(b, kFileOs);
  Put32(b, 0);  // no flags
  Put16(b, kLanguage);
  Put16(b, kCodePage);
  Put16(b, sizeof(kVersionStrings) / sizeof(kVersionStrings[0]));
  for (auto& [k, v] : kVersionStrings) {
    const std::u16string key(k), value(v);
    Put16(b, static_cast<uint32_t>(key.size()));
    PutUtf16(b, key);
    Put16(b, static_cast<uint32_t>(value.size()));
    PutUtf16(b, value);
  }
  return b;
}

// An ASCII text for a resource script (the version strings are plain ASCII).
std::string Ascii(const std::u16string& s) {
  // Each code unit is narrowed to a char, so the result is exact only for ASCII text.
  return std::string(s.begin(), s.end());
}

bool WriteFile(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose runs even after a short fwrite, and both must succeed for true; a short write still
  // leaves the partial file behind.
  return std::fclose(f) == 0 && ok;
}

// module.rc and the icon files it names.
bool WriteResourceScript(const std::string& dir, const Bytes& makerIcon, const Bytes& deviceIcon) {
  // The icon files are written first because the script names them by relative path. If either
  // write fails, no script is written.
  if (!WriteFile(dir + "/manufacturer.ico", makerIcon) ||
      !WriteFile(dir + "/device.ico", deviceIcon))
    return false;
  FILE* f = std::fopen((dir + "/module.rc").c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "// Generated by mkrsrc: the module's resources.\n"
               "LANGUAGE 0x09, 0x01\n\n"
               "100 ICON \"manufacturer.ico\"\n"
               "101 ICON \"device.ico\"\n\n"
               "STRINGTABLE\nBEGIN\n  1000 \"%s\"\nEND\n\n",
               Ascii(kMakerText).c_str());
  // The block name is the language and code page as eight hex digits: 0x0409 and 1200 give
  // "040904B0".
  std::fprintf(f,
               "1 VERSIONINFO\n"
               "FILEVERSION %u,%u,%u,%u\n"
               "PRODUCTVERSION %u,%u,%u,%u\n"
               "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\nFILEOS 0x%X\nFILETYPE 0x%X\nFILESUBTYPE 0x0\n"
               "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"%04X%04X\"\n    BEGIN\n",
               kFileVersion[0], kFileVersion[1], kFileVersion[2], kFileVersion[3],
               kProductVersion[0], kProductVersion[1], kProductVersion[2], kProductVersion[3],
               kFileOs, kFileType, kLanguage, kCodePage);
  for (auto& [k, v] : kVersionStrings)
    std::fprintf(f, "      VALUE \"%s\", \"%s\"\n", Ascii(k).c_str(), Ascii(v).c_str());
  // The Translation value repeats the same language and code page as the block name.
  std::fprintf(f,
               "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n"
               "    VALUE \"Translation\", 0x%X, %u\n  END\nEND\n",
               kLanguage, kCodePage);
  return std::fclose(f) == 0;
}

// One blob entry: type, id and language number, plus the resource's bytes.
struct Resource {
  uint16_t type, id, language;
  Bytes data;
};

Bytes Blob(const std::vector<Resource>& rs) {
  Bytes b = {'G', 'R', 'S', 'C'};
  Put32(b, 1);
  Put32(b, static_cast<uint32_t>(rs.size()));
  // Data starts after the 12-byte header (magic, format number, count) and one 16-byte entry per
  // resource. With four resources, the first data byte is at offset 76.
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(rs.size());
  for (auto& r : rs) {
    Put16(b, r.type);
    Put16(b, r.id);
    Put16(b, r.language);
    // Each entry holds type, id and language, a zero pad to eight bytes, then the data's offset
    // from the blob start and its length.
    Put16(b, 0);
    Put32(b, offset);
    Put32(b, static_cast<uint32_t>(r.data.size()));
    offset += static_cast<uint32_t>(r.data.size());
  }
  // The data follows the entry table in the same order as the entries, which is what makes the
  // offsets computed above match.
  for (auto& r : rs) b.insert(b.end(), r.data.begin(), r.data.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // Only two forms are accepted: one argument, or three where the second is --rc. Anything else
  // prints usage and exits with 2.
  const bool rc = argc == 4 && std::string(argv[2]) == "--rc";
  if (argc != 2 && !rc) {
    std::fprintf(stderr, "usage: mkrsrc OUTPUT.cpp [--rc DIR]\n");
    return 2;
  }
  Bytes text;
  PutUtf16(text, kMakerText);
  // The icon ids match kManufacturerIconId and kDeviceIconId in identity.h, and 1000 is the string
  // id. All entries use one language.
  const std::vector<Resource> resources = {
      {14, 100, kLanguage, Icon(32, MakerIcon)},
      {14, 101, kLanguage, Icon(48, DeviceIcon)},
      {6, 1000, kLanguage, text},
      {16, 1, kLanguage, VersionRecord()},
  };
  // The script is written before the source file, so a script failure exits with 1 and produces no
  // source output.
  if (rc && !WriteResourceScript(argv[3], resources[0].data, resources[1].data)) return 1;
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
  // Bytes are printed in decimal, each followed by a comma, with a new indented line every 24
  // bytes.
  for (size_t i = 0; i < blob.size(); ++i)
    std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n    " : "", blob[i]);
  std::fprintf(f, "\n};\nconst size_t kModuleResourcesSize = %zu;\n\n}  // namespace server\n",
               blob.size());
  return std::fclose(f) == 0 ? 0 : 1;
}
