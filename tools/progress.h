// A progress bar on the standard error for the tools' long work (imports,
// index builds, checks, demo installations). It is drawn only when the
// standard error is a terminal; otherwise nothing at all is written, so
// scripts and logs see only the tools' own messages.
//
//   arutor1.ntx          [##############..............]  47%
//
// The line is redrawn when the percentage or the label changes, and wiped
// when the work is over (Clear, or the bar's end), so the tool's next
// message starts on a clean line.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qnb::tools {

class ProgressBar {
 public:
  ProgressBar() : enabled_(isatty(STDERR_FILENO) == 1) {}
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return enabled_; }

  // Shows `label` (UTF-8) with `done` of `total` units.
  void Show(std::string_view label, uint64_t done, uint64_t total) {
    if (!enabled_) return;
    int percent = total == 0 ? 100 : int(std::min(done, total) * 100 / total);
    if (shown_ && percent == percent_ && label == label_) return;
    percent_ = percent;
    label_ = std::string(label);
    std::string line = "\r" + Fit(label_, kLabelWidth) + " [";
    int filled = percent * kBarWidth / 100;
    line += std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '.');
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    line += tail;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
  }

  // Wipes the bar's line.
  void Clear() {
    if (!shown_) return;
    std::fputs(("\r" + std::string(kLineWidth, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  static constexpr int kLabelWidth = 30;
  static constexpr int kBarWidth = 30;
  static constexpr size_t kLineWidth = kLabelWidth + kBarWidth + 8;

  // `text` cut or padded to `width` characters (UTF-8 sequences kept whole);
  // a cut text keeps its end, where file names differ.
  static std::string Fit(const std::string& text, int width) {
    size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    if (chars <= size_t(width)) return text + std::string(size_t(width) - chars, ' ');
    size_t drop = chars - size_t(width) + 3, i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == drop) break;
    }
    return "..." + text.substr(i);
  }

  bool enabled_;
  bool shown_ = false;
  int percent_ = -1;
  std::string label_;
};

}  // namespace qnb::tools
