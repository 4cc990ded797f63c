/*
 * Sounds the program-wide signal as the terminal bell: Beep uses the clock set by SetSpeakerClock,
 * or the system clock when none is set, and SoundTone first waits for the next timer-tick
 * boundary.
 */
#include "native/sound.h"

#include <cmath>

namespace qnb::native {
namespace {

screen::Clock* speaker_clock = nullptr;

}  // namespace

SignalSettings& Signal() {
  static SignalSettings settings;
  return settings;
}

void SetSpeakerClock(screen::Clock* clock) {
  speaker_clock = clock;
}

void SoundTone(const std::function<void()>& bell, screen::Clock& clock, double frequency,
               double ticks) {
  double now = clock.Now();
  // With now at 1.0 s, 1.0/kTickSeconds is 18.2, the floor is 18, next is 19/18.2 ≈ 1.044 s, and
  // the sleep is about 44 ms.
  double next = (std::floor(now / kTickSeconds) + 1) * kTickSeconds;
  clock.Sleep(next - now);
  if (frequency >= 20) {
    if (bell) bell();
    clock.Sleep(ticks * kTickSeconds);
  } else {
    clock.Sleep(8 * kTickSeconds);
  }
}

void Beep(screen::Console& console, double frequency, double ticks) {
  SoundTone([&console] { console.Beep(); },
            speaker_clock ? *speaker_clock : screen::SystemClock(), frequency, ticks);
}

void SoundSignal(screen::Console& console) {
  Beep(console, Signal().frequency, Signal().ticks);
}

}  // namespace qnb::native
