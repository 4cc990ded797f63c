// Little-endian numbers at an offset of a file's bytes held in a string, for
// tests that check or damage exact bytes. An offset past the end throws
// std::out_of_range, which fails the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/bytes.h"

namespace qnb::testing {

inline void RequireBytes(const std::string& b, size_t at, size_t width) {
  if (!data::FitsIn(b, at, width))
    throw std::out_of_range("offset " + std::to_string(at) + " + " + std::to_string(width) +
                            " past " + std::to_string(b.size()) + " bytes");
}

inline uint16_t U16(const std::string& b, size_t at) {
  RequireBytes(b, at, 2);
  return data::LoadLe16(b.data() + at);
}

inline uint32_t U32(const std::string& b, size_t at) {
  RequireBytes(b, at, 4);
  return data::LoadLe32(b.data() + at);
}

inline void SetU16(std::string& b, size_t at, uint16_t v) {
  RequireBytes(b, at, 2);
  data::StoreLe16(b.data() + at, v);
}

inline void SetU32(std::string& b, size_t at, uint32_t v) {
  RequireBytes(b, at, 4);
  data::StoreLe32(b.data() + at, v);
}

}  // namespace qnb::testing
