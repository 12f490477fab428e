#include "platform/audio_library_quiet.hpp"

#include <alsa/asoundlib.h>

namespace vornik {
namespace {

void DropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                     const char* /*format*/, ...) {}

}  // namespace

void SilenceAudioLibraryErrors() {
    snd_lib_error_set_handler(DropAlsaMessage);
}

}  // namespace vornik
