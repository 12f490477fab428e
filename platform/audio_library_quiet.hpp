#pragma once
// ALSA's library prints its own errors on standard error, eight lines of them when no sound
// card can be found, before SDL gives up on it. The program says once, in its own words,
// that it plays without sound; ALSA's lines are silenced.
namespace vornik {

// Installs an ALSA error handler that drops the library's messages. SDL loads the same
// library, so its use of ALSA is silenced too.
void SilenceAudioLibraryErrors();

}  // namespace vornik
