// Key scripts of the scripted keyboard.
#include "screen/key_script.h"
#include "targets.h"

namespace qnb::fuzz {

int KeyScript(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto items = qnb::screen::ParseKeyScript(text, "fuzz.keys");
  if (items.ok()) {
    // An accepted script must give every item a place, with line and column counted from 1.
    for (const auto& item : *items) Require(item.line >= 1 && item.col >= 1, "an item without place");
  } else {
    // A refusal must carry a non-empty message.
    Require(!items.error().message.empty(), "a refusal without a reason");
  }
  return 0;
}

}  // namespace qnb::fuzz
