// Module resource blobs and icon pictures.
//
// Blob layout (little-endian): "GRSC", u32 format (1), u32 count, then `count` entries of
// {u16 type, u16 id, u16 language, u16 reserved, u32 offset, u32 size}; offsets count from the
// start of the blob. Icon groups hold an icon file (one image, 24-bit device-independent
// bitmap with its mask); strings are UTF-16LE; the version record is described at
// ParseVersionRecord.
#include <gdx/platform.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace gdx {

namespace {

// Reads a little-endian value at byte `at`; neither reader checks bounds, so each caller first
// makes sure the bytes lie inside the span.
uint16_t U16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
uint32_t U32(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
         (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Magic, format and count take four bytes each, and each table entry takes 16, so entry i starts
// at byte 12 + 16 * i (entry 2 at byte 44).
constexpr size_t kHeader = 12;
constexpr size_t kEntry = 16;

// Decodes entry `i` and slices its data out of the blob. It answers false when the entry or its
// data would run past the end. The size test subtracts from the blob size instead of adding offset
// and size, so a huge size cannot wrap around.
bool Entry(std::span<const uint8_t> blob, uint32_t i, ResourceEntry* out) {
  size_t at = kHeader + static_cast<size_t>(i) * kEntry;
  if (at + kEntry > blob.size()) return false;
  uint32_t offset = U32(blob, at + 8), size = U32(blob, at + 12);
  if (offset > blob.size() || size > blob.size() - offset) return false;
  out->type = static_cast<ResourceType>(U16(blob, at));
  out->id = U16(blob, at + 2);
  out->language = U16(blob, at + 4);
  out->data = blob.subspan(offset, size);
  return true;
}

// Checks the magic and format 1, then reads the count. The count must fit the table in the blob: a
// 60-byte blob holds at most (60 - 12) / 16 = 3 entries.
bool Header(std::span<const uint8_t> blob, uint32_t* count) {
  if (blob.size() < kHeader || std::memcmp(blob.data(), "GRSC", 4) != 0 || U32(blob, 4) != 1)
    return false;
  *count = U32(blob, 8);
  return *count <= (blob.size() - kHeader) / kEntry;
}

#if !GDX_WINDOWS  // on Windows: the system's picture object, platform/windows
// Owns a top-down, tightly packed copy of the pixels. It starts with one reference, which the
// receiver owns, and the last Release deletes it.
class Picture final : public IPicture {
 public:
  Picture(int32_t w, int32_t h, int32_t bpp, std::vector<uint8_t> px)
      : w_(w), h_(h), bpp_(bpp), px_(std::move(px)) {}
  HRESULT GDX_CALL QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IUnknown::iid || iid == IPicture::iid) {
      *out = static_cast<IPicture*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t GDX_CALL AddRef() override { return ++refs_; }
  uint32_t GDX_CALL Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT get_Type(int16_t* out) override { return Put(out, int16_t{3}); }
  HRESULT get_Width(int32_t* out) override { return Put(out, w_); }
  HRESULT get_Height(int32_t* out) override { return Put(out, h_); }
  HRESULT get_BitsPerPixel(int32_t* out) override { return Put(out, bpp_); }
  HRESULT get_Pixels(std::span<const uint8_t>* out) override {
    return Put(out, std::span<const uint8_t>(px_));
  }

 private:
  template <class T>
  static HRESULT Put(T* out, T v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  std::atomic<uint32_t> refs_{1};
  int32_t w_, h_, bpp_;
  std::vector<uint8_t> px_;
};
#endif

}  // namespace

// Answers the first entry in table order whose type and id match, whatever its language. A damaged
// entry ends the scan with false, even if a later entry would match. `out` may be null.
bool FindResource(std::span<const uint8_t> blob, ResourceType type, uint16_t id,
                  ResourceEntry* out) {
  uint32_t count = 0;
  if (!Header(blob, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ResourceEntry e;
    if (!Entry(blob, i, &e)) return false;
    if (e.type == type && e.id == id) {
      if (out) *out = e;
      return true;
    }
  }
  return false;
}

// Stops at the first damaged entry and answers false, after the earlier entries have already been
// visited.
bool ListResources(std::span<const uint8_t> blob, void (*visit)(const ResourceEntry&, void*),
                   void* context) {
  uint32_t count = 0;
  if (!Header(blob, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ResourceEntry e;
    if (!Entry(blob, i, &e)) return false;
    visit(e, context);
  }
  return true;
}

#if !GDX_WINDOWS
// Every failure records its reason as error information and leaves `*out` null.
HRESULT LoadIconPicture(std::span<const uint8_t> blob, uint16_t id, IPicture** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ResourceEntry e;
  auto fail = [](const wchar_t* why) {
    SetErrorInfo(E_FAIL, L"LoadPicture", why);
    return E_FAIL;
  };
  if (!FindResource(blob, ResourceType::IconGroup, id, &e)) return fail(L"no such icon resource");
  std::span<const uint8_t> d = e.data;
  // Icon directory with one entry, then the bitmap header and the image.
  if (d.size() < 6 + 16 + 40 || U16(d, 2) != 1 || U16(d, 4) < 1) return fail(L"bad icon group");
  uint32_t imageSize = U32(d, 6 + 8), imageOffset = U32(d, 6 + 12);
  // At least 40 bytes keep the reads of width, height and bit depth inside the image.
  if (imageOffset > d.size() || imageSize > d.size() - imageOffset || imageSize < 40)
    return fail(L"bad icon image");
  std::span<const uint8_t> img = d.subspan(imageOffset, imageSize);
  auto width = static_cast<int32_t>(U32(img, 4));
  auto height = static_cast<int32_t>(U32(img, 8)) / 2;  // colour rows, then the mask
  int32_t bpp = U16(img, 14);
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || bpp != 24)
    return fail(L"unsupported icon format");
  // Each stored row is padded to a multiple of four bytes: width 5 gives 15 bytes, and (15 + 3) &
  // ~3 = 16.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // Only the colour rows are required; the mask after them is neither checked nor copied.
  size_t need = 40 + stride * static_cast<size_t>(height);
  if (img.size() < need) return fail(L"truncated icon image");
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  // Output row 0 comes from the last stored row, so the copy is top-down and has no padding.
  for (int32_t row = 0; row < height; ++row) {  // stored bottom-up
    const uint8_t* src = img.data() + 40 + stride * static_cast<size_t>(height - 1 - row);
    std::memcpy(px.data() + static_cast<size_t>(row) * static_cast<size_t>(width) * 3, src,
                static_cast<size_t>(width) * 3);
  }
  *out = new Picture(width, height, bpp, std::move(px));
  return S_OK;
}
#endif

// Drops an odd trailing byte. A high surrogate followed by a low one becomes one code point: D83D
// then DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is kept as it is.
std::wstring DecodeUtf16(std::span<const uint8_t> data) {
  std::wstring w;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    uint32_t c = U16(data, i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < data.size()) {
      uint32_t lo = U16(data, i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    w += static_cast<wchar_t>(c);
  }
  return w;
}

// Version record layout: u16 fileVersion[4], u16 productVersion[4], u32 fileType, u32 fileOs,
// u32 fileFlags, u16 language, u16 codePage, u16 count, then `count` pairs of
// {u16 key length, key UTF-16LE, u16 value length, value UTF-16LE} (lengths in code units).
bool ParseVersionRecord(std::span<const uint8_t> d, VersionRecord* out) {
  size_t at = 0;
  auto need = [&](size_t n) { return at + n <= d.size(); };
  if (!need(36)) return false;
  for (int i = 0; i < 4; ++i) out->fileVersion[i] = U16(d, at + 2 * static_cast<size_t>(i));
  at += 8;
  for (int i = 0; i < 4; ++i) out->productVersion[i] = U16(d, at + 2 * static_cast<size_t>(i));
  at += 8;
  out->fileType = U32(d, at);
  out->fileOs = U32(d, at + 4);
  out->fileFlags = U32(d, at + 8);
  out->language = U16(d, at + 12);
  out->codePage = U16(d, at + 14);
  uint16_t count = U16(d, at + 16);
  at += 18;
  // More than 16 strings are refused before any is read.
  if (count > 16) return false;
  out->stringCount = 0;
  for (uint16_t i = 0; i < count; ++i) {
    std::wstring parts[2];
    for (auto& part : parts) {
      if (!need(2)) return false;
      size_t len = U16(d, at);
      at += 2;
      // Lengths count code units, so a 5-unit key takes 10 bytes.
      if (!need(len * 2)) return false;
      part = DecodeUtf16(d.subspan(at, len * 2));
      at += len * 2;
    }
    out->strings[out->stringCount++] = {parts[0], parts[1]};
  }
  // Leftover bytes also refuse the record; fields already read stay written in `out`.
  return at == d.size();
}

}  // namespace gdx
