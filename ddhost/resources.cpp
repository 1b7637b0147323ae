// ddhost resources: the module's resource blob, read from the ELF section ".gdxrsrc" of the
// library file without loading it.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ddhost/ddhost.h"
#include "online/server_module.h"

namespace ddhost {

namespace {

// The section searched for, also named in every message about it.
constexpr const char* kSection = ".gdxrsrc";

// The bounds test compares `at` with the size before subtracting, so `at + sizeof(T)` never wraps:
// with a 100-byte file, at 96 and an 8-byte T, 8 > 4 gives nullopt. memcpy copies the bytes
// without needing any alignment at `at`.
template <class T>
std::optional<T> ReadAt(const std::vector<uint8_t>& file, uint64_t at) {
  if (at > file.size() || sizeof(T) > file.size() - at) return std::nullopt;
  T v;
  std::memcpy(&v, file.data() + at, sizeof(T));
  return v;
}

// The bytes of the named section, or nothing (with `why` set).
template <class Ehdr, class Shdr>
std::optional<std::span<const uint8_t>> FindSection(const std::vector<uint8_t>& file,
                                                    const char* wanted, std::string* why) {
  // Every failure sets `why` and returns nothing through this lambda.
  auto fail = [why](std::string reason) -> std::optional<std::span<const uint8_t>> {
    *why = std::move(reason);
    return std::nullopt;
  };
  auto eh = ReadAt<Ehdr>(file, 0);
  if (!eh) return fail("truncated ELF header");
  // header() steps by sizeof(Shdr), so a table with a different entry size cannot be walked, and
  // the name-table index must fall inside the table.
  if (eh->e_shnum == 0 || eh->e_shentsize != sizeof(Shdr) || eh->e_shstrndx >= eh->e_shnum)
    return fail("no usable section header table");
  // Entry i lies at e_shoff + i * sizeof(Shdr); for 64-bit headers of 64 bytes, i = 3 is e_shoff +
  // 192. ReadAt bounds-checks each entry.
  auto header = [&](uint64_t i) { return ReadAt<Shdr>(file, eh->e_shoff + i * sizeof(Shdr)); };
  auto names = header(eh->e_shstrndx);
  if (!names || names->sh_offset > file.size() || names->sh_size > file.size() - names->sh_offset)
    return fail("section name table out of the file");
  for (uint64_t i = 0; i < eh->e_shnum; ++i) {
    auto sh = header(i);
    if (!sh) return fail("section header table out of the file");
    // A name offset outside the name table cannot be read, so that section is passed over.
    if (sh->sh_name >= names->sh_size) continue;
    const char* name = reinterpret_cast<const char*>(file.data() + names->sh_offset + sh->sh_name);
    size_t room = names->sh_size - sh->sh_name;
    // If no terminating zero lies within the `room` bytes left in the table, the name would run
    // past it, so it is skipped before strcmp reads it.
    if (strnlen(name, room) == room || std::strcmp(name, wanted) != 0) continue;
    // A SHT_NOBITS section occupies no bytes in the file. A matching section whose bytes lie
    // outside the file fails the search instead of letting it go on.
    if (sh->sh_type == SHT_NOBITS || sh->sh_offset > file.size() ||
        sh->sh_size > file.size() - sh->sh_offset)
      return fail(std::string("section ") + wanted + " has no data in the file");
    // The span points into `file` and stays valid only while that vector lives.
    return std::span<const uint8_t>(file.data() + sh->sh_offset, sh->sh_size);
  }
  return fail(std::string("no section ") + wanted);
}

std::string Version(const uint16_t v[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

// Values outside the three listed kinds fall back to "resource".
const char* TypeName(gdx::ResourceType t) {
  switch (t) {
    case gdx::ResourceType::IconGroup:
      return "icon group";
    case gdx::ResourceType::String:
      return "string";
    case gdx::ResourceType::Version:
      return "version record";
  }
  return "resource";
}

// Icons are loaded from the whole blob by the entry's id, not from e.data. Strings are decoded
// from UTF-16 and printed as UTF-8.
void PrintEntry(const gdx::ResourceEntry& e, std::span<const uint8_t> blob) {
  std::printf("%s %u (language %u, %zu bytes)", TypeName(e.type), e.id, e.language, e.data.size());
  switch (e.type) {
    case gdx::ResourceType::IconGroup: {
      gdx::ComPtr<gdx::IPicture> picture;
      int32_t w = 0, h = 0, bpp = 0;
      // A failure in the load or in any of the three size queries gives the same answer.
      if (gdx::Failed(gdx::LoadIconPicture(blob, e.id, picture.put())) || !picture ||
          gdx::Failed(picture->get_Width(&w)) || gdx::Failed(picture->get_Height(&h)) ||
          gdx::Failed(picture->get_BitsPerPixel(&bpp))) {
        std::printf(": not a loadable icon\n");
        return;
      }
      std::printf(": %dx%d, %d bits per pixel\n", w, h, bpp);
      return;
    }
    case gdx::ResourceType::String:
      std::printf(": \"%s\"\n", Utf8(gdx::DecodeUtf16(e.data)).c_str());
      return;
    case gdx::ResourceType::Version: {
      gdx::VersionRecord v;
      if (!gdx::ParseVersionRecord(e.data, &v)) {
        std::printf(": malformed\n");
        return;
      }
      std::printf(":\n  file version     %s\n  product version  %s\n",
                  Version(v.fileVersion).c_str(), Version(v.productVersion).c_str());
      std::printf("  file type 0x%X, operating system 0x%X, flags 0x%X\n", v.fileType, v.fileOs,
                  v.fileFlags);
      std::printf("  strings (language 0x%04X, code page %u):\n", v.language, v.codePage);
      // At most 16 strings are printed, whatever stringCount says.
      for (int i = 0; i < v.stringCount && i < 16; ++i)
        std::printf("    %-18s \"%s\"\n", Utf8(v.strings[i].first).c_str(),
                    Utf8(v.strings[i].second).c_str());
      return;
    }
  }
  // Reached only for a type outside the cases above, to end the entry's line.
  std::printf("\n");
}

}  // namespace

// Reads the whole file, checks its magic, byte order and class, and returns the section's bytes.
// Each failure refuses with the path.
std::vector<uint8_t> ReadResourceBlob(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse("cannot read library file '" + path + "'");
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // End of file sets only eof and fail, so bad() singles out a real read error.
  if (in.bad()) Refuse("cannot read library file '" + path + "'");

  // The length test also keeps file[EI_DATA] and file[EI_CLASS] in range.
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
    Refuse("'" + path + "' is not an ELF file");
  // Header fields are copied in host byte order by ReadAt, and only little-endian files are
  // accepted.
  if (file[EI_DATA] != ELFDATA2LSB) Refuse("'" + path + "' is not a little-endian ELF file");
  std::string why;
  std::optional<std::span<const uint8_t>> blob;
  if (file[EI_CLASS] == ELFCLASS64)
    blob = FindSection<Elf64_Ehdr, Elf64_Shdr>(file, kSection, &why);
  else if (file[EI_CLASS] == ELFCLASS32)
    blob = FindSection<Elf32_Ehdr, Elf32_Shdr>(file, kSection, &why);
  else
    why = "unknown ELF class";
  if (!blob) Refuse("'" + path + "': " + why);
  // Copied because the span points into `file`, which ends with this call.
  return std::vector<uint8_t>(blob->begin(), blob->end());
}

int RunResources(const std::string& library) {
  std::string path = library.empty() ? online::ServerModule::DefaultPath() : library;
  const std::vector<uint8_t> bytes = ReadResourceBlob(path);
  const std::span<const uint8_t> blob(bytes);

  // The callback captures nothing and reaches the entries only through its void* argument.
  struct Context {
    std::vector<gdx::ResourceEntry> entries;
  } context;
  bool ok = gdx::ListResources(
      blob,
      [](const gdx::ResourceEntry& e, void* c) { static_cast<Context*>(c)->entries.push_back(e); },
      &context);
  // Any entry collected before the blob turns out malformed is discarded.
  if (!ok) Fail("'" + path + "': the resource blob in " + kSection + " is malformed");

  std::printf("Resources of %s (section %s, %zu bytes, %zu entries)\n", path.c_str(), kSection,
              blob.size(), context.entries.size());
  for (const gdx::ResourceEntry& e : context.entries) PrintEntry(e, blob);
  return 0;
}

}  // namespace ddhost
