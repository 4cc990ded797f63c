#include "native/windows.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <numeric>

#include "data/codepage.h"
#include "native/native_internal.h"
#include "native/palette.h"

namespace qnb::native {
namespace {

using data::Cp;
using internal::Current;
using internal::Geom;

constexpr uint8_t kIntensity = 0x08;

void Push(Native& n, int value) {
  if (static_cast<int>(n.windows.stack.size()) >= kStackSize) {
    FatalStop(n, "MODUL EXT_C1 : Stack full");
  }
  n.windows.stack.push_back(value);
}

int Pop(Native& n) {
  if (n.windows.stack.empty()) FatalStop(n, "MODUL EXT_C1 : Stack empty");
  int v = n.windows.stack.back();
  n.windows.stack.pop_back();
  return v;
}

// Two characters, right-aligned; "**" when the value needs more.
std::string Field2(int v) {
  if (v < -9 || v > 99) return "**";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", v);
  return buf;
}

// The window table as the pool-full stop shows it: windows 0-15 on rows
// 1-16 at column 5, windows 16-31 at column 45; number, top, left, width,
// height and save size of each.
void ListWindows(Native& n) {
  for (int i = 0; i < kWindowCount; ++i) {
    const WindowDesc& d = n.windows.table[i];
    std::string line = Field2(i) + " " + Field2(d.top) + " " + Field2(d.left) + " " +
                       Field2(d.width) + " " + Field2(d.height) + " " + Field2(d.save_size);
    n.screen().PutText(1 + i % 16, i < 16 ? 5 : 45, line, 0x07);
  }
}

void EnsurePool(Native& n) {
  if (!n.windows.pool.empty()) return;
  try {
    n.windows.pool.assign(kPoolSize, 0);
  } catch (const std::bad_alloc&) {
    FatalStop(n, Cp("Ablak memória allokálás"));
  }
}

// Moves every saved area down to the start of the pool, in the order of
// their offsets, and lowers the used mark to the end of the last one.
void Compact(Native& n) {
  WindowState& w = n.windows;
  std::array<int, kWindowCount> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return w.table[a].save_offset < w.table[b].save_offset; });
  int mark = 0;
  for (int i : order) {
    WindowDesc& d = w.table[i];
    if (!d.in_use || d.save_size <= 0) continue;
    if (d.save_offset != mark) {
      if (d.save_offset < 0 || d.save_offset + d.save_size > kPoolSize ||
          mark + d.save_size > kPoolSize) {
        FatalStop(n, Cp("Hibás ablak sorszám"));
      }
      // Areas are walked in offset order and only ever move down, so a
      // forward copy never overwrites bytes still to be moved.
      for (int k = 0; k < d.save_size; ++k) w.pool[mark + k] = w.pool[d.save_offset + k];
      d.save_offset = mark;
    }
    mark += d.save_size;
  }
  w.used = mark;
}

// Returns the offset of `size` free bytes of the pool, compacting first
// when they do not fit behind the used mark.
int Allocate(Native& n, long long size) {
  EnsurePool(n);
  WindowState& w = n.windows;
  if (kPoolSize - w.used < size) Compact(n);
  if (kPoolSize - w.used < size) {
    ListWindows(n);
    FatalStop(n, Cp("Ablak memória megtelt !"));
  }
  int offset = w.used;
  w.used += static_cast<int>(size);
  return offset;
}

int Define(Native& n, int top, int left, int height, int width, bool save) {
  WindowState& w = n.windows;
  // The table is checked before the pushes: 32 windows fill the stack
  // exactly, and a 33rd is refused for the table, not for the stack.
  int number = -1;
  for (int i = 0; i < kWindowCount; ++i) {
    if (!w.table[i].in_use) {
      number = i;
      break;
    }
  }
  if (number < 0) FatalStop(n, Cp("Nincs szabad ablak sorszám"));

  screen::Console& con = n.console();
  Push(n, con.row() * 256 + con.col());
  Push(n, w.current);

  w.current = number;
  WindowDesc& d = w.table[number];
  d = WindowDesc{};
  d.in_use = 1;
  d.top = top < 0 ? (screen::kRows - height) / 2 : top;
  d.left = left < 0 ? (screen::kCols - width) / 2 : left;
  d.height = height;
  d.width = width;
  d.shadow = w.shadow ? 1 : 0;

  if (save && height > 0 && width > 0) {
    long long size = static_cast<long long>(height) * width * 2;
    int offset = Allocate(n, size);
    d.save_offset = offset;
    d.save_size = static_cast<int>(size);
    d.save_rows = height;
    d.save_cols = width;
    uint8_t* p = &w.pool[offset];
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        screen::Cell cell = n.screen().At(d.top + r, d.left + c);
        *p++ = cell.ch;
        *p++ = cell.attr;
      }
    }
  }
  return number;
}

void Remove(Native& n, int number, bool restore) {
  WindowState& w = n.windows;
  ABLAK_SEL(n, number);
  WindowDesc& d = w.table[w.current];
  if (restore && d.save_size > 0) {
    const uint8_t* p = &w.pool[d.save_offset];
    for (int r = 0; r < d.save_rows; ++r) {
      for (int c = 0; c < d.save_cols; ++c, p += 2)
        n.screen().Put(d.top + r, d.left + c, p[0], p[1]);
    }
  }
  d.save_offset = 0;
  d.save_size = 0;
  d.in_use = 0;
  w.current = Pop(n);
  int pos = Pop(n);
  n.console().SetPos(pos / 256, pos % 256);
}

// Frame characters in the order top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left.
void Frame(Native& n, std::string_view f) {
  Geom g = Current(n);
  if (g.height < 1 || g.width < 1) return;
  screen::Screen& s = n.screen();
  uint8_t a = n.palette.say;
  auto ch = [&](int i) { return static_cast<uint8_t>(f[i]); };
  for (int r = std::max(g.top + 1, 0); r <= std::min(g.bottom() - 1, screen::kRows - 1); ++r) {
    s.Put(r, g.left, ch(7), a);
    s.Put(r, g.right(), ch(3), a);
  }
  for (int c = std::max(g.left + 1, 0); c <= std::min(g.right() - 1, screen::kCols - 1); ++c) {
    s.Put(g.top, c, ch(1), a);
    s.Put(g.bottom(), c, ch(5), a);
  }
  s.Put(g.top, g.left, ch(0), a);
  s.Put(g.top, g.right(), ch(2), a);
  s.Put(g.bottom(), g.right(), ch(4), a);
  s.Put(g.bottom(), g.left, ch(6), a);
}

}  // namespace

void ABLAK_INI(Native& n, int code) {
  WindowState& w = n.windows;
  if (code != 0) {
    std::vector<uint8_t>().swap(w.pool);
    w.used = 0;
    return;
  }
  // There is no retrace port to test and no BIOS to ask: the display is
  // whatever SCREEN says (colour without it), always 25 x 80.
  SetUpPalette(n);
  EnsurePool(n);
  w.table.fill(WindowDesc{});
  w.used = 0;
  w.shadow = false;
}

void ABLAK_SEL(Native& n, int number) {
  if (number < 0 || number >= kWindowCount) return;
  n.windows.current = number;
}

int ABLAK_DEFQ(Native& n, int top, int left, int height, int width) {
  return Define(n, top, left, height, width, true);
}

int ABLAK_DEFW(Native& n, int top, int left, int height, int width) {
  return Define(n, top, left, height, width, false);
}

void ABLAK_UNDQ(Native& n, int number) {
  Remove(n, number, true);
}

void ABLAK_UNDW(Native& n, int number) {
  Remove(n, number, false);
}

void ABLAK_FILL(Native& n, uint8_t ch) {
  Geom g = Current(n);
  n.screen().Fill(g.top, g.left, g.bottom(), g.right(), ch, n.palette.say);
}

void ABLAK_FIL2(Native& n, uint8_t ch) {
  Geom g = Current(n);
  n.screen().Fill(g.top + 1, g.left + 1, g.bottom() - 1, g.right() - 1, ch, n.palette.say);
}

void ABLAK_BOX(Native& n) {
  static const std::string kSingle = Cp("┌─┐│┘─└│");
  Frame(n, kSingle);
}

void ABLAK_BOXX(Native& n) {
  static const std::string kDouble = Cp("╔═╗║╝═╚║");
  Frame(n, kDouble);
}

void ABLAK_BOXD(Native& n) {
  ABLAK_BOXX(n);
}

void ABLAK_BOXA(Native& n, bool bright) {
  Geom g = Current(n);
  if (g.height < 1 || g.width < 1) return;
  screen::Screen& s = n.screen();
  auto mark = [&](int r, int c) {
    if (!screen::Screen::Inside(r, c)) return;
    screen::Cell cell = s.At(r, c);
    uint8_t a = bright ? (cell.attr | kIntensity) : (cell.attr & ~kIntensity);
    s.Put(r, c, cell.ch, a);
  };
  int r0 = std::max(g.top, 0), r1 = std::min(g.bottom(), screen::kRows - 1);
  int c0 = std::max(g.left, 0), c1 = std::min(g.right(), screen::kCols - 1);
  for (int r = r0; r <= r1; ++r) mark(r, g.left);
  for (int c = c0; c <= c1; ++c) mark(g.bottom(), c);
  for (int r = r1; r >= r0; --r) mark(r, g.right());
  for (int c = c1; c >= c0; --c) mark(g.top, c);
}

int QK(Native& n, int code) {
  const WindowState& w = n.windows;
  const WindowDesc& d = w.table[w.current];
  switch (code) {
    case 0:
      return w.current;
    case 1:
      return d.top;
    case 2:
      return d.left;
    case 3:
      return d.height;
    case 4:
      return d.width;
    case 5:
      return d.top + d.height - 1;
    case 6:
      return w.used;
    case 7:
      return kPoolSize;
    case 9:
      for (int i = 0; i < kWindowCount; ++i) {
        if (!w.table[i].in_use) return i;
      }
      return -1;
    case 10:
      return n.palette.say;
    case 11:
      return n.palette.get;
    case 20:
      return n.markup_row;
    case 21:
      return n.markup_col;
    case 22:
      return screen::kRows;
    case 23:
      return screen::kCols;
    case 30:
      return w.shadow ? 1 : 0;
    case 31:
      return static_cast<int>(w.stack.size());
    case 41:
      return d.height - 2;
    case 42:
      return d.width - 2;
    case 51:
      return d.top + 1;
    case 52:
      return d.left + 1;
    case 53:
      return d.top + d.height - 2;
    case 54:
      return d.left + d.width - 2;
    case 55:
      return d.top + d.height - 2;
    default:
      return 0;
  }
}

void ShadowBegin(Native& n) {
  WindowDesc& d = n.windows.table[n.windows.current];
  if (!d.shadow) return;
  Geom g = Current(n);
  screen::Screen& s = n.screen();
  auto darken = [&](int r, int c) {
    if (!screen::Screen::Inside(r, c)) return;
    screen::Cell cell = s.At(r, c);
    s.Put(r, c, cell.ch, cell.attr & 0x07);
  };
  for (int c = std::max(g.left + 1, 0); c <= std::min(g.right(), screen::kCols - 1); ++c) {
    darken(g.bottom(), c);
  }
  for (int r = std::max(g.top + 1, 0); r <= std::min(g.bottom() - 1, screen::kRows - 1); ++r) {
    darken(r, g.right());
  }
  --d.height;
  --d.width;
}

void ShadowEnd(Native& n) {
  WindowDesc& d = n.windows.table[n.windows.current];
  if (!d.shadow) return;
  ++d.height;
  ++d.width;
}

void FatalStop(Native& n, std::string_view message) {
  screen::Console& con = n.console();
  con.PutText(0, 0, "ABORT : ", 0x0F);
  con.PutText(0, 8, message, 0x07);
  con.Beep();
  // The message waits for a key pressed after it appeared: a key typed
  // before would end the program at once and take the message with it.
  con.DiscardTyped();
  con.WaitKey();
  con.Quit(kFatalExitCode);
}

}  // namespace qnb::native
