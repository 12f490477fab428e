#!/usr/bin/env python3
"""Live sessions kept as key logs and replayed: `vornik --record-keys LOG` runs each script in
a window under Xvfb, SDL's disk driver as its sound card, with real keys at chosen moments;
`vornik-render --keys LOG` then replays the log. The live recording's sound (its stretches,
sample for sample, as window_runner.py compares them) and the window's final picture are the
replay's WAV and PNG.

    key_log_runner.py VORNIK VORNIK_RENDER

In every case the keys change what the run does (a wait ended early, a pause), so a key
replayed at another call of the program gives other sound. The last key of each case comes
after the sound has ended: a key that ends the run while a tune sounds fades the sound out
where the device plays, a moment that only the live run has."""

import collections
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_runner as live  # noqa: E402

# script: None for the built-in scene. status: the run's exit status (1 after a run-time
# error, whose report and key prompt take the window's picture: it is not compared then).
Case = collections.namedtuple("Case", "name script keys log_has status", defaults=[0])

CASES = [
    # A key in the middle of a foreground tune's note is taken by the key poll: it does not
    # end the wait that follows, which the background tune outlasts only if it stays.
    Case("key-mid-foreground-note", """SetMode 7
PlayMelody "mf ml t60 l2 o3 c e"
SetColour 3
ClearScreen 0
PlayMelody "mb t120 l8 o4 cdefgab"
WaitForKey 0
""", [(0.5, "space")], ["down other"]),
    # An untimed wait during a background tune, ended by a key: the next tune and the
    # picture's change start at the key's tick.
    Case("background-untimed-wait-key", """SetMode 7
PlayMelody "mb ml t60 l2 o3 c e g"
WaitForKey 0
SetColour 4
ClearScreen 0
PlayMelody "mb t150 l16 o4 gfedc"
WaitForKey 0
""", [(0.7, "a")], ["down other"]),
    # A timed wait shorter than the device's idle close, ended by a key in the silence after a
    # short tune (0.5 s; the key at about 1 s of the clock, 2 s with the driver at half pace):
    # the device stays open, so the silence up to the next tune, the key's tick, is recorded
    # sample for sample.
    Case("timed-wait-key-in-silence", """SetMode 7
PlayMelody "mb t240 l8 o3 cdef"
WaitForKey 2
SetColour 1
ClearScreen 0
PlayMelody "mb t150 l16 o4 gfedc"
WaitForKey 0
""", [(2.0, "c")], ["down other"]),
    # A timed wait ended early by a key during a tune, then one that runs out.
    Case("timed-wait-key", """SetMode 7
PlayMelody "mb t120 l8 o3 cdefgab"
WaitForKey 2
SetColour 2
ClearScreen 0
PlayMelody "mb t150 l16 o4 gfedc"
WaitForKey 1
SetColour 6
ClearScreen 0
WaitForKey 0
""", [(0.4, "b")], ["down other"]),
    # The Pause key during a foreground tune (Ctrl then NumLock, taken by the melody's key
    # poll near the end of its first note, at 2.06 s of the clock: 4.1 s with the driver at
    # half pace), and another key after that poll, which ends the pause while the tune plays.
    Case("pause-mid-tune", """SetMode 7
PlayMelody "mf ml t120 l1 o3 c e"
SetColour 5
ClearScreen 0
PlayMelody "mb t150 l16 o4 cdefg"
WaitForKey 0
""", [(0.6, "Pause"), (6.5, "space")], ["down ctrl", "down num-lock", "down other"]),
    # The built-in scene, ended by the key after its tune: the log is the scene's.
    Case("scene", None, [], ["vornik key log 1 scene\n", "down other"]),
    # A run-time error after a key: the log is written after the report's key prompt (whose
    # key it leaves out), and the tune that the error cuts ends on the replay's sample.
    Case("error-after-key", """SetMode 7
PlayMelody "mb t240 l8 o3 cdef"
WaitForKey 0
WaitForKey 1
PlayMelody "mf t150 l16 o4 gfedcdefg"
SetColour 99
""", [(2.0, "a")], ["down other"], 1),
]


class Recorder(live.Recorder):
    """The disk driver's recording, and where each opening of the device begins in it."""

    def __init__(self, path):
        self.starts = []
        super().__init__(path)

    def run(self):
        while not self.stopping:
            with open(self.path, "rb", buffering=0) as pipe:
                self.starts.append(len(self.data))
                self.openings += 1
                self.writing = True
                while chunk := pipe.read(65536):
                    self.data += chunk
                self.writing = False

    def openings_with_sound(self):
        bounds = self.starts + [len(self.data)]
        found = [trimmed(live.samples_of(bytes(self.data[a:b])))
                 for a, b in zip(bounds, bounds[1:])]
        return [samples for samples in found if samples]


def trimmed(samples):
    """The samples from the first that is not 0 to the last."""
    sounding = [i for i, value in enumerate(samples) if value != 0]
    return tuple(samples[sounding[0]:sounding[-1] + 1]) if sounding else ()


def run_case(case, folder, env):
    script_arguments = []
    if case.script is not None:
        script = os.path.join(folder, case.name + ".vornik")
        with open(script, "w") as file:
            file.write(case.script)
        script_arguments = ["--script", script]
    log = os.path.join(folder, case.name + ".keys")
    recorder = Recorder(os.path.join(folder, case.name + ".pipe"))
    env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=recorder.path,
               SDL_DISKAUDIODELAY="20")
    program = subprocess.Popen([live.VORNIK, "--scale", str(live.SCALE), "--record-keys", log] +
                               (["--exit-at-end"] if script_arguments else []) +
                               script_arguments, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        window = live.window_of(program.pid, env)
        shown = time.monotonic()
        for seconds, key in case.keys:
            time.sleep(max(0.0, shown + seconds - time.monotonic()))
            live.press(window, key, env)
        # The sound has ended once nothing has come from the device for a while.
        deadline, heard, quiet_since = time.monotonic() + 60, -1, time.monotonic()
        while time.monotonic() < deadline:
            now_heard = len(recorder.data)
            if now_heard != heard:
                heard, quiet_since = now_heard, time.monotonic()
            elif not recorder.writing and time.monotonic() - quiet_since > 1.0:
                break
            time.sleep(0.1)
        shown_picture = live.window_rgb(window, env)
        live.press(window, "space", env)
        status = program.wait(30)
        errors = program.stderr.read().decode()
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        recorder.stop()
    assert status == case.status, (status, errors)
    with open(log) as file:
        log_text = file.read()
    for line in case.log_has:
        assert line in log_text, f"the log has no '{line}':\n{log_text}"

    wav, png = os.path.join(folder, case.name + ".wav"), os.path.join(folder, case.name + ".png")
    replay = subprocess.run([live.RENDER] + script_arguments + ["--keys", log, "--wav", wav,
                             "--png", png, "--scale", str(live.SCALE)], capture_output=True,
                            text=True)
    assert replay.returncode == case.status, (replay.returncode, replay.stderr)
    with open(wav, "rb") as file:
        expected = live.stretches(live.samples_of(file.read()[44:]))
    picture = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
    if case.name == "timed-wait-key-in-silence":
        # One opening of the device has all the sound: the silence within it is the replay's.
        sounding = recorder.openings_with_sound()
        assert len(sounding) == 1, (len(sounding), recorder.starts)
        with open(wav, "rb") as file:
            want = trimmed(live.samples_of(file.read()[44:]))
        got = sounding[0]
        assert got == want, f"the sound differs ({len(got)} and {len(want)} samples):\n{log_text}"
    recorded = live.stretches(live.samples_of(bytes(recorder.data)))
    assert len(recorded) == len(expected), (len(recorded), len(expected), log_text)
    for index, (got, want) in enumerate(zip(recorded, expected)):
        assert got == want, f"stretch {index} of {len(expected)} differs:\n{log_text}"
    if case.status == 0:
        assert shown_picture == picture, "the window's picture is not the replay's"


def main():
    return live.run_table(CASES, run_case)


if __name__ == "__main__":
    sys.exit(main())
