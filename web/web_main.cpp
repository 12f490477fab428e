// The page's program: runs the built-in scene or an operation script on the web platform,
// checks scripts as the renderer does, and writes the renderer's PNG and WAV files for the
// page's downloads. page.js calls these functions.
#include <emscripten.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command_line.hpp"
#include "app/render/early_exit.hpp"
#include "app/render/output_file.hpp"
#include "app/render/png_writer.hpp"
#include "melody/wav_format.hpp"
#include "platform/headless_platform.hpp"
#include "platform/picture_geometry.hpp"
#include "platform/text_screen.hpp"
#include "scene/scene_script.hpp"
#include "script/key_log.hpp"
#include "script/op_script.hpp"
#include "web/web_platform.hpp"

namespace {

// What the page shows when no run is going on: the picture the last run ended with.
struct Shown {
    vornik::Canvas canvas{};
    vornik::Palette palette{};
    bool graphics = false;
    vornik::TextScreen text{};
    // The key events of the run, as the core saw them.
    std::vector<vornik::render::LoggedKey> keys{};
    bool scene = true;
};
Shown g_shown{};
// The run going on, if any: its picture is the one to download.
vornik::web::WebPlatform* g_running = nullptr;
// The display area that vornik_draw_display draws, RGBA.
using Rgba = std::array<std::uint8_t, 4>;
static_assert(sizeof(Rgba) == 4, "an RGBA pixel is four bytes");
std::vector<Rgba> g_display{};
// The text that vornik_check_script and vornik_write_png hand back.
std::string g_message{};
// The warnings of the script checked last, a line each: "LINE: warning: what".
std::string g_warnings{};

// Emscripten's process starts with the file mask 0777, which would leave the files the
// renderer's writer makes unreadable; a process usually has 022.
[[maybe_unused]] const mode_t g_startup_mask = umask(022);

std::optional<vornik::render::Script> Parse(std::string_view text) {
    vornik::render::ParseResult parsed = vornik::render::ParseScript(text);
    if (!parsed.script) {
        g_message = std::to_string(parsed.error_line) + ": " + parsed.error;
        g_warnings.clear();
        return std::nullopt;
    }
    g_message.clear();
    g_warnings.clear();
    for (const vornik::render::ScriptWarning& warning : parsed.warnings) {
        g_warnings += std::to_string(warning.line) + ": warning: " + warning.message + "\n";
    }
    return std::move(parsed.script);
}

// Runs the scene, or the script when one is given, on `platform`; returns the exit status.
int Run(vornik::Platform& platform, const std::optional<vornik::render::Script>& script,
        const vornik::ErrorNoticeSource& notice = {}) {
    auto ctx = std::make_unique<vornik::Context>(platform);
    try {
        return vornik::StartScriptOrScene(*ctx, script, notice);
    } catch (const vornik::ClockHorizonPassed&) {
        // Virtual time at its horizon: the renderer's status for a run stopped at a limit.
        return vornik::render::kExitTimeLimit;
    }
}

bool WriteBytes(const std::string& path, std::string_view bytes) {
    std::string why;
    return vornik::render::WriteOutputFile(path, why, [&](std::FILE* file, std::string& reason) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            reason = std::strerror(errno);
            return false;
        }
        return true;
    });
}

}  // namespace

extern "C" {

// "" when the script can be run, else "LINE:what is wrong", as the renderer reports it.
EMSCRIPTEN_KEEPALIVE const char* vornik_check_script(const char* bytes, int length) {
    Parse(std::string_view(bytes, static_cast<std::size_t>(length)));
    return g_message.c_str();
}

// The warnings of the script checked last (by vornik_check_script or vornik_run), a line
// each, "LINE: warning: what", as the renderer gives them; "" for none.
EMSCRIPTEN_KEEPALIVE const char* vornik_script_warnings() {
    return g_warnings.c_str();
}

// Runs the scene (no bytes) or a script named `name` in real time on the page; returns the
// exit status, 2 for a script that cannot be run. A run-time error's notice names the place
// as `vornik --script` does. Asynchronous: it waits as the run waits.
EMSCRIPTEN_KEEPALIVE int vornik_run(const char* bytes, int length, const char* name, int rate_hz) {
    std::optional<vornik::render::Script> script;
    if (bytes != nullptr) {
        script = Parse(std::string_view(bytes, static_cast<std::size_t>(length)));
        if (!script) {
            return vornik::cli::kExitUsage;
        }
    }
    auto platform = std::make_unique<vornik::web::WebPlatform>(static_cast<std::uint32_t>(rate_hz));
    g_running = platform.get();
    const vornik::ErrorNoticeSource notice{.program = "vornik",
                                           .script = script ? std::string(name) : ""};
    const int status = Run(*platform, script, notice);
    platform->FinishRun();
    g_shown =
        Shown{platform->shown_canvas, platform->shown_palette,       platform->ended_in_graphics,
              platform->shown_text,   platform->key_recorder.keys(), !script.has_value()};
    g_running = nullptr;
    return status;
}

}  // extern "C"

namespace {

// `source` (source_width x source_height colour indices) as the window shows it in a
// display area of `width` x `height` device pixels: the border colour all round and the
// picture at 4:3, nearest-neighbour, with the window's geometry. RGBA, row by row, in
// g_display.
const std::uint8_t* DrawDisplay(std::span<const std::uint8_t> source_pixels, int source_width,
                                int source_height, const vornik::Palette& palette, int width,
                                int height) {
    g_display.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto rgba = [](std::uint32_t rgb) {
        return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb), 0xFF};
    };
    std::array<Rgba, 16> colour_of_index{};
    for (std::size_t i = 0; i < colour_of_index.size(); ++i) {
        colour_of_index[i] = rgba(vornik::ShownColour(palette, palette.registers[i]));
    }
    vornik::PictureScaler().Paint(
        source_pixels, source_width, source_height, colour_of_index,
        rgba(vornik::ShownColour(palette, palette.border)), width, height, [width](int y) {
            return &g_display[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        });
    return reinterpret_cast<const std::uint8_t*>(g_display.data());
}

}  // namespace

extern "C" {

// The display area of `width` x `height` device pixels as the window shows the picture:
// the visible page at 4:3 with the border all round. RGBA, row by row; valid until the next
// call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vornik_draw_display(int width, int height) {
    const vornik::Canvas& canvas = g_running ? g_running->shown_canvas : g_shown.canvas;
    const vornik::Palette& palette = g_running ? g_running->shown_palette : g_shown.palette;
    return DrawDisplay(canvas.VisiblePage(), canvas.Width(), canvas.Height(), palette, width,
                       height);
}

// The same for the text screen as the run last showed it (the report and the key prompt),
// drawn as the window draws it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vornik_draw_text_screen(int width, int height) {
    const vornik::TextScreen& text = g_running ? g_running->shown_text : g_shown.text;
    static std::vector<std::uint8_t> pixels(
        static_cast<std::size_t>(vornik::kTextScreenWidth * vornik::kTextScreenHeight));
    text.Render(pixels);
    return DrawDisplay(pixels, vornik::kTextScreenWidth, vornik::kTextScreenHeight,
                       vornik::Palette{}, width, height);
}

// The key log of the last run, as `vornik --record-keys` writes it: `script_sha256` is the
// SHA-256 of the script's bytes in lower-case hex (the page's own digest), ignored for the
// scene. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* vornik_key_log(const char* script_sha256) {
    vornik::render::KeyLog log;
    if (!g_shown.scene) {
        log.script_sha256 = script_sha256;
    }
    log.keys = g_shown.keys;
    g_message = vornik::render::FormatKeyLog(log);
    return g_message.c_str();
}

// Whether the last run ended in a graphics mode: the page then keeps its last picture.
EMSCRIPTEN_KEEPALIVE int vornik_ended_in_graphics() {
    return g_shown.graphics ? 1 : 0;
}

// Writes the picture the page shows (the visible page, as the renderer's --png has it) as the
// renderer's indexed PNG to `path`; "" when written, else why not.
EMSCRIPTEN_KEEPALIVE const char* vornik_write_png(const char* path) {
    const vornik::Canvas& canvas = g_running ? g_running->shown_canvas : g_shown.canvas;
    const vornik::Palette& palette = g_running ? g_running->shown_palette : g_shown.palette;
    g_message.clear();
    if (!vornik::render::WriteIndexedPng(path, canvas, canvas.VisiblePageNumber(), palette,
                                         g_message) &&
        g_message.empty()) {
        g_message = "cannot write the PNG";
    }
    return g_message.c_str();
}

// Writes the picture the page shows at 4:3, `scale` times the canvas's width, as the
// renderer's --png --scale writes it, to `path`; "" when written, else why not.
EMSCRIPTEN_KEEPALIVE const char* vornik_write_scaled_png(const char* path, int scale) {
    const vornik::Canvas& canvas = g_running ? g_running->shown_canvas : g_shown.canvas;
    const vornik::Palette& palette = g_running ? g_running->shown_palette : g_shown.palette;
    g_message.clear();
    if (!vornik::render::WriteScaledPng(path, canvas, canvas.VisiblePageNumber(), palette, scale,
                                        g_message) &&
        g_message.empty()) {
        g_message = "cannot write the PNG";
    }
    return g_message.c_str();
}

// Runs the scene (no bytes) or a script as the renderer does, without a key, and writes its
// sound as the renderer's WAV to `path`; 0 when written, 2 for a script that cannot be run,
// 3 for a run too long for a WAV file.
EMSCRIPTEN_KEEPALIVE int vornik_write_wav(const char* bytes, int length, const char* path) {
    std::optional<vornik::render::Script> script;
    if (bytes != nullptr) {
        script = Parse(std::string_view(bytes, static_cast<std::size_t>(length)));
        if (!script) {
            return vornik::cli::kExitUsage;
        }
    }
    auto platform = std::make_unique<vornik::HeadlessPlatform>();
    Run(*platform, script);
    if (vornik::FastTickSample(platform->now_fast_ticks()) > vornik::kMaxWavSamples) {
        return vornik::cli::kExitNotWritten;
    }
    const std::vector<std::uint8_t> wav = platform->WavFileBytes();
    const bool ok =
        WriteBytes(path, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
    return ok ? 0 : vornik::cli::kExitNotWritten;
}

}  // extern "C"
