#!/usr/bin/env python3
"""Live sessions kept as key logs and replayed: `vornik --record-keys LOG` runs each script in
a window under Xvfb, SDL's disk driver as its sound card, with real keys at random moments;
`vornik-render --keys LOG` then replays the log. The live recording's sound (its stretches,
sample for sample, as window_runner.py compares them) and the window's final picture are the
replay's WAV and PNG.

    key_log_runner.py VORNIK VORNIK_RENDER

The moments come from a seeded generator: the seed is printed, and VORNIK_KEY_SEED=N runs
the same moments again (as near as a live run's timing goes). Each key lands wherever the
run is then: in a tune's key poll, in a timed or an untimed wait, before a wait, in a pause.
A script has more untimed waits than its random keys have key-downs (the Pause key has two),
so that the random keys never reach the held final picture; once they are sent, a space ends
each wait that is left, whenever the sound has ended, until the title says the script has
ended, and one more then closes the held picture.

A key that ends the run while a tune sounds cuts the sound where the device plays, a moment
that only the live run has (some 1100 samples before the key's tick, what the program had
rendered ahead of the device): the key log keeps the key's tick alone, so there the
recording is compared with the replay up to the earlier cut and must then fade."""

import collections
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_runner as live  # noqa: E402

# The disk driver runs at half the real pace (a quarter in a sanitized build), as in
# window_runner.py: a second of the run's clock takes this many seconds.
PACE = 4 if live.SANITIZED else 2
ENDED_TITLE = "VORNIK - the script has ended (a key or a click closes)"

# keys: (xdotool key name, shortest, longest): each key comes a random time (in seconds of
# the run's clock) after the one before it, the first after the window shows the picture;
# shortest == longest fixes the moment. script: None for the built-in scene. status: the
# run's exit status (1 after a run-time error, whose report and key prompt take the window's
# picture: it is not compared then). cut: the last key ends the run while a tune sounds (the
# script ends in that wait, and the program is run with --exit-at-end).
Case = collections.namedtuple("Case", "name script keys status cut", defaults=[0, False])

# A background tune of 40 notes, two more than the queue holds: the call blocks, polling for
# keys, until the last two fit; a timed wait after it, and the next tune.
BLOCKING_TUNE = """SetMode 7
PlayMelody "mb t255 l32 o4 cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"
SetColour 5
ClearScreen 0
WaitForKey 1
PlayMelody "mb t200 l16 o3 edc"
WaitForKey 0
WaitForKey 0
"""

CASES = [
    # A foreground tune polls for keys between its notes: the Pause key there stands the run
    # still (what is queued plays on) until the next key. In the key wait after the tune, its
    # Ctrl ends the wait and its NumLock reaches the next wait's start.
    Case("foreground-tune-pause", """SetMode 7
PlayMelody "mf t180 l8 o3 cdefgab>c"
SetColour 3
ClearScreen 0
WaitForKey 0
PlayMelody "mb t240 l16 o4 gfedc"
WaitForKey 0
""", [("Pause", 0.1, 1.8)]),
    # Untimed waits during and after background tunes, each ended by a key: the next tune and
    # the picture's change start at the key's tick.
    Case("background-untimed-waits", """SetMode 7
PlayMelody "mb t150 l8 o3 cegc"
WaitForKey 0
SetColour 4
ClearScreen 0
PlayMelody "mb t200 l16 o4 gfedc"
WaitForKey 0
SetColour 2
ClearScreen 0
WaitForKey 0
""", [("a", 0.1, 1.0), ("Shift_L", 0.05, 1.0)]),
    Case("blocking-tune", BLOCKING_TUNE, [("Pause", 0.1, 2.2)]),
    # The Pause key while the blocking tune waits for room, at a fixed moment: the queue plays
    # out in the pause, and the key that ends it (with its release, which wakes the main
    # flow to look) comes before the rest of the tune is queued; the output, started again
    # empty, stops on the next tick, and the rest waits in the queue for the next tune.
    Case("pause-in-blocking-tune", BLOCKING_TUNE, [("Pause", 0.25, 0.25)]),
    # Timed waits: one during a tune, one in the silence after it (shorter than the idle
    # device's close, so the device stays open through it), either ended early or run out.
    Case("timed-waits", """SetMode 7
PlayMelody "mb t120 l8 o3 cdef"
WaitForKey 1
SetColour 1
ClearScreen 0
WaitForKey 1
PlayMelody "mb t200 l16 o4 gfedc"
WaitForKey 0
WaitForKey 0
""", [("b", 0.1, 1.2), ("space", 0.05, 1.2)]),
    # Pages flipped between waits: drawn on the hidden page, then shown; the other drawn
    # while the first is shown, then shown in its turn.
    Case("pages-between-waits", """SetMode 7,,1,0
SetFirstPoint 20 20
SetSecondPoint 150 100
DrawLine 12 -1 2
PlayMelody "mb t200 l8 o3 cdefg"
WaitForKey 1
SetMode ,,,1
PlayMelody "mb t200 l16 o4 gfe"
WaitForKey 0
SetMode ,,0,1
SetFirstPoint 100 60
SetSecondPoint 300 180
DrawLine 9 -1 2
WaitForKey 0
SetMode ,,,0
WaitForKey 0
""", [("a", 0.1, 1.5), ("Pause", 0.05, 1.5)]),
    # The Pause key pressed in an untimed wait in the silence after a tune, with the next
    # wait straight after it: its Ctrl ends the first wait, and the next wait's start takes
    # its NumLock on the same tick (a pause asked for, which the foreground tune's first key
    # poll acts on), so that the second wait goes on until a key of its own.
    Case("pause-in-key-wait", """SetMode 7
PlayMelody "mb t240 l8 o3 cdef"
WaitForKey 0
SetColour 6
ClearScreen 0
PlayMelody "mb t200 l16 o4 gfedc"
WaitForKey 0
PlayMelody "mf t200 l16 o3 cde"
SetColour 2
ClearScreen 0
WaitForKey 0
""", [("Pause", 1.0, 1.0)]),
    # A run-time error after a key: the log is written after the report's key prompt (whose
    # key it leaves out), and the tune that the error cuts ends on the replay's sample.
    Case("error-after-key", """SetMode 7
PlayMelody "mb t240 l8 o3 cdef"
WaitForKey 0
PlayMelody "mf t200 l16 o4 gfedcdefg"
SetColour 99
""", [("a", 0.1, 1.0)], 1),
    # The key that ends the run while a long note sounds: the sound up to the cut is the
    # replay's, and it fades there.
    Case("key-ends-run-in-tune", """SetMode 7
PlayMelody "mb t240 l8 o3 cdef"
WaitForKey 0
SetColour 5
ClearScreen 0
PlayMelody "mb ml t120 l1 o2 g"
WaitForKey 0
""", [("a", 0.1, 1.0), ("space", 0.4, 1.5)], cut=True),
    # The built-in scene, ended by the key after its tune (any key during it would end the
    # run while it sounds): the log is the scene's.
    Case("scene", None, []),
]


class Recorder(live.Recorder):
    """The disk driver's recording; knows when the device has been closed for a while."""

    def quiet(self, limit=60):
        """Waits until the device has played something, is closed and has stayed closed for
        0.8 s (no next tune opens it again at once)."""
        deadline, heard, quiet_since = time.monotonic() + limit, -1, time.monotonic()
        while time.monotonic() < deadline:
            now_heard = len(self.data)
            if now_heard != heard or self.writing:
                heard, quiet_since = now_heard, time.monotonic()
            elif heard > 0 and time.monotonic() - quiet_since > 0.8:
                return
            time.sleep(0.05)
        raise AssertionError("the sound does not end")


def key_moments(case, generator):
    """The key presses of a case: (seconds after the picture shows, key name)."""
    moments, at = [], 0.0
    for key, shortest, longest in case.keys:
        at += generator.uniform(shortest, longest)
        moments.append((round(at * PACE, 3), key))
    return moments


def window_title(window, env):
    return subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                          text=True).stdout.strip()


def press_unless_ended(program, window, key, env):
    """Presses `key`, unless the program ends while it does (a key prompt it answered)."""
    pressed = subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=env,
                             capture_output=True, text=True)
    if pressed.returncode != 0:
        try:
            program.wait(5)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"cannot press {key}: {pressed.stderr.strip()}") from None


def run_live(case, folder, env, script_arguments, log, moments):
    """The live session: returns the recorder, the shown picture (or None) and the status."""
    recorder = Recorder(os.path.join(folder, case.name + ".pipe"))
    env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=recorder.path,
               SDL_DISKAUDIODELAY=str(10 * PACE))
    program = subprocess.Popen([live.VORNIK, "--scale", str(live.SCALE), "--record-keys", log] +
                               (["--exit-at-end"] if case.cut else []) + script_arguments,
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    shown_picture = None
    try:
        window = live.window_of(program.pid, env)
        shown = time.monotonic()
        for index, (seconds, key) in enumerate(moments):
            time.sleep(max(0.0, shown + seconds - time.monotonic()))
            if case.cut and index == len(moments) - 1:
                shown_picture = live.window_rgb(window, env)
            live.press(window, key, env)
        # Each wait left ends by a key once the sound has ended; the scene's only wait is its
        # last, a script's last is the held final picture (titled so).
        for _ in range(0 if case.cut else 12):
            recorder.quiet()
            if program.poll() is not None:
                break
            ended = case.script is None or window_title(window, env) == ENDED_TITLE
            if ended and case.status == 0:
                shown_picture = live.window_rgb(window, env)
            press_unless_ended(program, window, "space", env)
            if ended:
                break
        status = program.wait(30)
        errors = program.stderr.read().decode()
    finally:
        live.stop(program)
        recorder.stop()
    assert status == case.status, (status, errors)
    assert case.status != 0 or shown_picture is not None, "the script's end was not seen"
    return recorder, shown_picture


def run_case(case, folder, env, seed):
    script_arguments = []
    if case.script is not None:
        script = os.path.join(folder, case.name + ".vornik")
        with open(script, "w") as file:
            file.write(case.script)
        script_arguments = ["--script", script]
    moments = key_moments(case, random.Random(f"{seed} {case.name}"))
    log = os.path.join(folder, case.name + ".keys")
    recorder, shown_picture = run_live(case, folder, env, script_arguments, log, moments)
    with open(log) as file:
        log_text = file.read()
    about = f"keys {moments}, log:\n{log_text}"
    header = "vornik key log 1 " + ("scene" if case.script is None else "script ")
    assert log_text.startswith(header), about

    wav, png = os.path.join(folder, case.name + ".wav"), os.path.join(folder, case.name + ".png")
    replay = subprocess.run([live.RENDER] + script_arguments + ["--keys", log, "--wav", wav,
                             "--png", png, "--scale", str(live.SCALE)], capture_output=True,
                            text=True)
    assert replay.returncode == case.status, (replay.returncode, replay.stderr, about)
    with open(wav, "rb") as file:
        expected = live.stretches(live.samples_of(file.read()[44:]))
    recorded = live.stretches(live.samples_of(bytes(recorder.data)))
    assert len(recorded) == len(expected), (len(recorded), len(expected), about)
    last = len(expected) - 1 if case.cut else len(expected)
    for index in range(last):
        assert recorded[index] == expected[index], \
            f"stretch {index} of {len(expected)} differs: {about}"
    if case.cut:
        # Up to the earlier of the two cuts the sound is the replay's; the live one then fades
        # within 96 samples (2 ms), its last eight below a tenth of the amplitude (8192).
        got, want, fade_samples = recorded[-1], expected[-1], 96
        same = min(len(got), len(want)) - fade_samples
        assert same > 0 and got[:same] == want[:same], f"the cut tune differs: {about}"
        assert all(abs(v) < 819 for v in got[-8:]), (got[-8:], about)
    if shown_picture is not None:
        picture = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                                 check=True).stdout
        assert shown_picture == picture, f"the window's picture is not the replay's: {about}"


def main():
    chosen = os.environ.get("VORNIK_KEY_SEED", "")
    seed = int(chosen) if chosen else random.SystemRandom().randrange(1 << 32)
    print(f"key moments from seed {seed} (VORNIK_KEY_SEED={seed} runs them again)", flush=True)
    return live.run_table(CASES, lambda case, folder, env: run_case(case, folder, env, seed))


if __name__ == "__main__":
    sys.exit(main())
