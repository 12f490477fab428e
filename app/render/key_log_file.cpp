/*
 * Loads what a replay needs, the script first and then the key log, and refuses a log recorded for
 * anything else. LoadScriptAndKeys keeps the script's text only when there is also a key log to
 * check. LoadKeyLog then compares the text's SHA-256 with the digest in the log before it converts
 * the logged keys into events.
 */
#include "app/render/key_log_file.hpp"

#include <cstdio>

#include "app/render/script_digest.hpp"
#include "melody/timer_clock.hpp"
#include "script/key_log.hpp"
#include "script/script_file.hpp"

namespace vornik::render {

bool LoadKeyLog(std::string_view program, const std::string& path,
                const std::optional<std::string>& script_text,
                std::vector<VirtualKeyEvent>& events) {
    const std::string who(program);
    const std::string name = ScriptName(path);
    std::string text;
    std::string why;
    if (!ReadScriptFile(path, text, why, kMaxKeyLogBytes)) {
        std::fprintf(stderr, "%s: %s: %s\n", who.c_str(), name.c_str(), why.c_str());
        return false;
    }
    // The horizon is held in fast ticks and the log's moments in timer counts, so the limit is
    // multiplied out before parsing.
    const KeyLogResult read = ParseKeyLog(text, kKeyHorizonFastTicks * kTimerCountsPerFastTick);
    if (!read.log) {
        std::fprintf(stderr, "%s: %s:%u: %s\n", who.c_str(), name.c_str(), read.error_line,
                     read.error.c_str());
        return false;
    }
    if (script_text && !LoadSha256(why)) {
        std::fprintf(stderr, "%s: %s\n", who.c_str(), why.c_str());
        return false;
    }
    // No digest means the built-in scene. A script file of zero bytes still has a digest, so it
    // does not pass for that scene.
    const std::string wanted = script_text ? Sha256Hex(*script_text) : std::string();
    if (read.log->script_sha256 != wanted) {
        const auto what = [](const std::string& hash) {
            return hash.empty() ? std::string("the built-in scene")
                                : "a script whose SHA-256 is " + hash;
        };
        std::fprintf(stderr, "%s: %s: the key log was recorded for %s, not for %s\n", who.c_str(),
                     name.c_str(), what(read.log->script_sha256).c_str(), what(wanted).c_str());
        return false;
    }
    // Cleared only after the checks have passed, so a failed load leaves the caller's events as
    // they were.
    events.clear();
    for (const LoggedKey& key : read.log->keys) {
        events.push_back({KeyAfterFastTick(key.moment_counts), key.event, key.queued});
    }
    return true;
}

bool LoadScriptAndKeys(std::string_view program, const std::optional<std::string>& script_path,
                       const std::optional<std::string>& keys_path, std::optional<Script>& script,
                       std::vector<VirtualKeyEvent>& events) {
    // With a key log, the script's bytes for the digest that the log names.
    std::optional<std::string> script_text;
    if (script_path && keys_path) {
        script_text.emplace();
    }
    if (script_path &&
        !LoadScript(program, *script_path, script, script_text ? &*script_text : nullptr)) {
        return false;
    }
    return !keys_path || LoadKeyLog(program, *keys_path, script_text, events);
}

}  // namespace vornik::render
