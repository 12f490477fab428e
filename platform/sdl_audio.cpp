#include "platform/sdl_audio.hpp"

namespace vornik {

struct SdlAudio::Impl {};

SdlAudio::SdlAudio() : impl_(std::make_unique<Impl>()) {}
SdlAudio::~SdlAudio() {
    Close();
}

void SdlAudio::ToneOutputStarted(ToneOutput& /*tone*/) {}
void SdlAudio::ToneOutputStopped(ToneOutput& /*tone*/) {}
void SdlAudio::WaitForToneProgress(ToneOutput& /*tone*/) {}
void SdlAudio::Close() {}

}  // namespace vornik
