// The speaker, as far as a terminal has one: a tone is the terminal bell,
// a tone too low to hear is a pause.
//
// The signal settings are program-wide: SIP(frequency, duration) stores them
// here and SIP() sounds them, and so does every "short signal" of the
// window, message and choice routines (SoundSignal).
#pragma once

#include <functional>

#include "screen/clock.h"
#include "screen/console.h"

namespace qnb::native {

inline constexpr double kTickSeconds = 1.0 / 18.2;  // one timer tick

struct SignalSettings {
  double frequency = 10000;  // Hz
  double ticks = 1;          // duration in timer ticks
};

// The program-wide signal settings (10000 Hz, 1 tick at start).
SignalSettings& Signal();

// One tone: waits for the next tick of an 18.2 Hz timer; then 20 Hz or more
// rings `bell` (may be empty) and lets the duration pass, a lower frequency
// only lets 8 ticks pass. A terminal bell has no pitch or length, so the
// frequency only decides between bell and silence. Blocks for its length.
void SoundTone(const std::function<void()>& bell, screen::Clock& clock, double frequency,
               double ticks);

// SoundTone with the console's bell on the speaker clock.
void Beep(screen::Console& console, double frequency, double ticks);

// The short signal with the current settings.
void SoundSignal(screen::Console& console);

// The clock pauses run on: the system clock unless set; tests set the fake
// clock their console runs on. nullptr goes back to the system clock.
void SetSpeakerClock(screen::Clock* clock);

}  // namespace qnb::native
