// Colour texts of the run-time: "W/N,N/W", "W+/B,GR*/N", or the same places
// with two-digit attribute numbers, "07/00,00/07" (foreground number, then
// background number; a background of 8 or more sets the blink/bright
// background bit).
//
// Pairs in order: standard (positioned output), enhanced (the input field
// being edited), border, background, unselected (input fields not being
// edited). A missing or empty pair keeps its default; the unselected pair
// defaults to the enhanced one. Colour letters: N black, B blue, G green,
// BG cyan, R red, RB magenta, GR brown, W white (letters in any order); "+"
// on the foreground adds intensity, "*" anywhere and "+" on the background
// set the blink (bright background) bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/status.h"

namespace qnb::screen {

inline constexpr std::string_view kDefaultColourText = "W/N,N/W";

struct ColourSetting {
  uint8_t standard = 0x07;
  uint8_t enhanced = 0x70;
  uint8_t border = 0x00;
  uint8_t background = 0x00;
  uint8_t unselected = 0x70;
  bool operator==(const ColourSetting&) const = default;
};

// Parses a whole colour text; an empty text is the default setting. A pair
// that cannot be read is a kInvalidArgument error naming it.
data::Result<ColourSetting> ParseColourText(std::string_view text);
// One "fore/back" pair to an attribute byte.
data::Result<uint8_t> ParseColourPair(std::string_view pair);
// An attribute as the numeric pair "ff/bb" (e.g. 0x1F -> "15/01").
std::string AttrToNumericPair(uint8_t attr);

}  // namespace qnb::screen
