// The speaker, as far as a terminal has one: a tone is the terminal bell,
// a tone too low to hear is a pause.
//
// The signal settings are program-wide: SIP(frequency, duration) stores them
// here and SIP() sounds them, and so does every "short signal" of the
// window, message and choice routines (SoundSignal).
#pragma once

#include "screen/clock.h"
#include "screen/console.h"

namespace qnb::native {

inline constexpr double kTickSeconds = 1.0 / 18.2;  // one timer tick

struct SignalSettings {
  int frequency = 10000;  // Hz
  int ticks = 1;          // duration in timer ticks
};

// The program-wide signal settings (10000 Hz, 1 tick at start).
SignalSettings& Signal();

// A tone of `frequency` Hz for `ticks` ticks: 20 Hz or more rings the
// console's bell (the terminal decides how long it sounds); below 20 Hz
// nothing sounds and the program pauses for 8 ticks on the speaker clock.
void Beep(screen::Console& console, int frequency, int ticks);

// The short signal with the current settings.
void SoundSignal(screen::Console& console);

// The clock pauses run on: the system clock unless set; tests set the fake
// clock their console runs on. nullptr goes back to the system clock.
void SetSpeakerClock(screen::Clock* clock);

}  // namespace qnb::native
