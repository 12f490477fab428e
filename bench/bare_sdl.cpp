// bare_sdl: the least an SDL2 program does to do what vornik does at the platform level.
// It opens the same window (960 x 720, "VORNIK", resizable, drawn through the window's own
// framebuffer), shows one 320 x 200 picture scaled to it, plays a square wave through the
// same audio device (48 kHz mono s16, 512-sample buffers) for as long as vornik's tune,
// closes the device when the sound is over, and ends at the first key. The comparison script
// runs it next to vornik as the baseline.
//
// With VORNIK_FIRST_FRAME_STAMP set it writes "first-frame-us N" (wall-clock microseconds)
// to standard error once the frame is shown, as vornik does.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 720;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr int kRateHz = 48000;
constexpr Uint16 kBufferSamples = 512;
// vornik's tune lasts about 3.74 s.
constexpr std::uint64_t kToneSamples = kRateHz * 374ULL / 100;
// A square wave of 440 Hz: the sign flips every half period.
constexpr std::uint64_t kHalfPeriodSamples = kRateHz / 880;
constexpr std::int16_t kAmplitude = 8000;
// The user event the audio callback posts once the sound is over.
constexpr Sint32 kToneDone = 1;

struct Tone {
    std::uint64_t samples_played = 0;
    bool done_posted = false;
};

void Callback(void* userdata, Uint8* stream, int length_bytes) {
    auto& tone = *static_cast<Tone*>(userdata);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const int count = length_bytes / 2;
    for (int i = 0; i < count; ++i, ++tone.samples_played) {
        if (tone.samples_played >= kToneSamples) {
            out[i] = 0;
            continue;
        }
        out[i] = (tone.samples_played / kHalfPeriodSamples) % 2 == 0 ? kAmplitude : -kAmplitude;
    }
    if (tone.samples_played >= kToneSamples && !tone.done_posted) {
        tone.done_posted = true;
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        event.user.code = kToneDone;
        SDL_PushEvent(&event);
    }
}

// The source index shown at display offset `d` of `extent` display pixels showing `source`
// pixels, sampled at the centre of the display pixel.
int SourceIndex(int d, int extent, int source) {
    return static_cast<int>((2LL * d + 1) * source / (2LL * extent));
}

using Picture = std::array<std::uint8_t, kPictureWidth * kPictureHeight>;

// A night picture of colour indices: black sky, a grey ground, a white horizon, a few stars.
Picture MakePicture() {
    Picture picture{};
    for (int y = 178; y < kPictureHeight; ++y) {
        for (int x = 1; x < kPictureWidth; ++x) {
            picture[static_cast<std::size_t>(y * kPictureWidth + x)] =
                y == 178 ? 15 : (y == 179 ? 7 : 8);
        }
    }
    for (int star = 0; star < 40; ++star) {
        picture[static_cast<std::size_t>((star * 37 % 170) * kPictureWidth + star * 71 % 320)] = 14;
    }
    return picture;
}

void DrawFrame(SDL_Window* window, const Picture& picture) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        return;
    }
    constexpr std::array<Uint32, 16> kRgb{
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    std::array<Uint32, 16> colour{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        colour[i] = SDL_MapRGB(surface->format, (kRgb[i] >> 16) & 0xFF, (kRgb[i] >> 8) & 0xFF,
                               kRgb[i] & 0xFF);
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_LockSurface(surface);
    }
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < surface->h; ++y) {
        auto* row =
            reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(y) * surface->pitch);
        const std::uint8_t* source =
            &picture[static_cast<std::size_t>(SourceIndex(y, surface->h, kPictureHeight)) *
                     kPictureWidth];
        for (int x = 0; x < surface->w; ++x) {
            row[x] = colour[source[SourceIndex(x, surface->w, kPictureWidth)]];
        }
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window);
}

void StampFirstFrame() {
    const char* wanted = SDL_getenv("VORNIK_FIRST_FRAME_STAMP");
    if (wanted == nullptr || wanted[0] == '\0') {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "first-frame-us %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000);
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return EXIT_FAILURE;
    }
    SDL_Window* window = SDL_CreateWindow("VORNIK", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWindowWidth, kWindowHeight, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        SDL_Quit();
        return EXIT_FAILURE;
    }
    const Picture picture = MakePicture();
    DrawFrame(window, picture);
    StampFirstFrame();

    Tone tone;
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec wanted{};
        wanted.freq = kRateHz;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = kBufferSamples;
        wanted.callback = &Callback;
        wanted.userdata = &tone;
        SDL_AudioSpec obtained{};
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device != 0) {
            SDL_PauseAudioDevice(device, 0);
        }
    }

    for (bool done = false; !done;) {
        SDL_Event event{};
        if (SDL_WaitEvent(&event) == 0) {
            break;
        }
        switch (event.type) {
            case SDL_KEYDOWN:
            case SDL_QUIT:
                done = true;
                break;
            case SDL_USEREVENT:
                if (event.user.code == kToneDone && device != 0) {
                    SDL_CloseAudioDevice(device);
                    device = 0;
                }
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    DrawFrame(window, picture);
                }
                break;
            default:
                break;
        }
    }
    if (device != 0) {
        SDL_CloseAudioDevice(device);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return EXIT_SUCCESS;
}
