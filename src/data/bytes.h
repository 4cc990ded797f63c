// Fixed-width little-endian integers and doubles in byte buffers: the one
// place the file formats' numbers are encoded and decoded.
//
// The pointer forms read or write at `p` and trust the caller for the size
// (a fixed header array, a page whose offsets were checked). The checked
// forms take the whole buffer and an offset, and return false without
// touching the output when the value would run past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qnb::data {

inline uint16_t LoadLe16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return uint16_t(b[0] | (b[1] << 8));
}

inline uint32_t LoadLe32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

inline uint64_t LoadLe64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return uint64_t(LoadLe32(b)) | (uint64_t(LoadLe32(b + 4)) << 32);
}

// An IEEE 754 double stored as its 8 bytes, least significant first.
inline double LoadLeDouble(const void* p) {
  uint64_t bits = LoadLe64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void StoreLe16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}

inline void StoreLe32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

inline void StoreLe64(void* p, uint64_t v) {
  auto* b = static_cast<unsigned char*>(p);
  StoreLe32(b, uint32_t(v));
  StoreLe32(b + 4, uint32_t(v >> 32));
}

inline void StoreLeDouble(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  StoreLe64(p, bits);
}

// ---- Checked reads from a buffer of known size ----

inline bool FitsIn(std::string_view buf, size_t at, size_t width) {
  return at <= buf.size() && width <= buf.size() - at;
}

inline bool LoadLe16(std::string_view buf, size_t at, uint16_t* v) {
  if (!FitsIn(buf, at, 2)) return false;
  *v = LoadLe16(buf.data() + at);
  return true;
}

inline bool LoadLe32(std::string_view buf, size_t at, uint32_t* v) {
  if (!FitsIn(buf, at, 4)) return false;
  *v = LoadLe32(buf.data() + at);
  return true;
}

inline bool LoadLeDouble(std::string_view buf, size_t at, double* v) {
  if (!FitsIn(buf, at, 8)) return false;
  *v = LoadLeDouble(buf.data() + at);
  return true;
}

}  // namespace qnb::data
