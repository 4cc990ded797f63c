#include "native/sound.h"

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

void Beep(screen::Console& console, int frequency, int ticks) {
  if (frequency >= 20) {
    console.Beep();
    return;
  }
  screen::Clock& clock = speaker_clock ? *speaker_clock : screen::SystemClock();
  clock.Sleep(8 * kTickSeconds);
}

void SoundSignal(screen::Console& console) {
  Beep(console, Signal().frequency, Signal().ticks);
}

}  // namespace qnb::native
