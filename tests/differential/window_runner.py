#!/usr/bin/env python3
"""The differential table (table.py) through `vornik --script` in a window under Xvfb, with
SDL's disk driver as the sound card, against vornik-render: the recorded sound and the final
picture in the window are the renderer's.

    window_runner.py VORNIK VORNIK_RENDER

The driver writes into a named pipe that a reader empties, so that every opening of the
device adds to one recording (a file would start afresh). The device's silence before and
after its sound differs from the renderer's virtual time, so both are compared as their
stretches of sound, apart wherever the sound is silent for a while; within them, sample for
sample."""

import os
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from table import CASES  # noqa: E402

VORNIK, RENDER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
with open(VORNIK, "rb") as binary:
    SANITIZED = b"__asan_init" in binary.read()
# Silence this long (2.7 ms at 48 kHz) parts two stretches of sound.
GAP_SAMPLES = 128
SCALE = 3


def samples_of(data):
    return struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])


def stretches(samples):
    """The stretches of sound: each from its first sample that is not 0 to its last, parted
    by at least GAP_SAMPLES zeros."""
    found, start, zeros = [], None, 0
    for i, value in enumerate(samples):
        if value != 0:
            if start is None:
                start = i
            zeros = 0
        elif start is not None:
            zeros += 1
            if zeros >= GAP_SAMPLES:
                found.append(tuple(samples[start:i - zeros + 1]))
                start, zeros = None, 0
    if start is not None:
        found.append(tuple(samples[start:len(samples) - zeros]))
    return found


class Recorder:
    """Empties the disk driver's named pipe, one opening of the device after another."""

    def __init__(self, path):
        self.path, self.data, self.openings, self.writing = path, bytearray(), 0, False
        self.stopping = False
        os.mkfifo(path)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping:
            with open(self.path, "rb", buffering=0) as pipe:
                self.openings += 1
                self.writing = True
                while chunk := pipe.read(65536):
                    self.data += chunk
                self.writing = False

    def stop(self):
        self.stopping = True
        # A reader still waiting for a writer gets one that goes at once.
        fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK) if not self.writing else -1
        if fd >= 0:
            os.close(fd)
        self.thread.join(5)


def start_xvfb(folder):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
         "tcp", "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
        stderr=open(os.path.join(folder, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    assert number, "Xvfb did not start"
    return server, ":" + number


def window_of(pid, env, limit=20):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                                "--name", "^VORNIK$"], env=env, capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.05)
    raise AssertionError("the window does not appear")


def press(window, key, env):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=env, check=True)


def press_at_moments(window, keys, shown, env):
    """Presses each (seconds, key) of KEYS at its moment, in seconds after SHOWN (a
    time.monotonic() reading)."""
    for seconds, key in keys:
        time.sleep(max(0.0, shown + seconds - time.monotonic()))
        press(window, key, env)


def stop(program):
    """Kills PROGRAM if it still runs (a check failed before its end), and waits for it."""
    if program.poll() is None:
        program.kill()
        program.wait()


def window_rgb(window, env):
    return subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=env,
                          capture_output=True, check=True).stdout


def run_case(case, folder, env):
    script = os.path.join(folder, case.name + ".vornik")
    with open(script, "w") as file:
        file.write(case.script)
    wav, png = os.path.join(folder, case.name + ".wav"), os.path.join(folder, case.name + ".png")
    subprocess.run([RENDER, "--script", script, "--wav", wav, "--png", png, "--scale",
                    str(SCALE)], check=True)
    with open(wav, "rb") as file:
        expected = stretches(samples_of(file.read()[44:]))
    picture = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout

    recorder = Recorder(os.path.join(folder, case.name + ".pipe"))
    # The driver at half the real pace (a quarter for a sanitized build, whose main flow is
    # several times slower): the program renders two buffers ahead, and on a busy machine its
    # answers have room; the samples do not depend on the pace.
    env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=recorder.path,
               SDL_DISKAUDIODELAY="40" if SANITIZED else "20")
    program = subprocess.Popen([VORNIK, "--exit-at-end", "--scale", str(SCALE), "--script", script],
                               env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        window = window_of(program.pid, env)
        shown = time.monotonic()
        press_at_moments(window, case.keys, shown, env)
        if not case.cut:
            # The sound has ended once the device has closed and no new one opens.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                sound = sum(len(s) for s in stretches(samples_of(bytes(recorder.data))))
                if sound >= sum(len(s) for s in expected) and not recorder.writing:
                    break
                time.sleep(0.1)
            shown_picture = window_rgb(window, env)
            press(window, "space", env)
        status = program.wait(30)
        errors = program.stderr.read().decode()
    finally:
        stop(program)
        recorder.stop()
    assert status == 0, (status, errors)
    recorded = stretches(samples_of(bytes(recorder.data)))
    if case.cut:
        # One stretch, the renderer's own up to the cut and then a fade: its last eight samples
        # stay below a tenth of the amplitude (8192).
        assert len(recorded) == 1 and len(expected) == 1, (len(recorded), len(expected))
        cut = recorded[0]
        assert len(cut) < len(expected[0]), "the key did not cut the tune"
        fade_samples = 96
        assert cut[:len(cut) - fade_samples] == expected[0][:len(cut) - fade_samples]
        assert all(abs(v) < 819 for v in cut[-8:]), cut[-8:]
        return
    # A recording parted where the renderer's sound is whole is a gap the device played:
    # the lengths say where it fell.
    assert len(recorded) == len(expected), (
        f"{len(recorded)} stretches of sound, the renderer's {len(expected)}: lengths "
        f"{[len(s) for s in recorded][:8]} against {[len(s) for s in expected][:8]}")
    for index, (got, want) in enumerate(zip(recorded, expected)):
        assert got == want, f"stretch {index} of {len(expected)} differs"
    assert shown_picture == picture, "the window's picture is not the renderer's"
    if case.name == "device-closes-between-tunes":
        assert recorder.openings >= 2, "the device did not close between the tunes"


def run_table(cases, run_case):
    """Runs each case on one Xvfb of its own; returns the exit status (1 if any failed)."""
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        server, display = start_xvfb(folder)
        # Leaks of the system's libraries (D-Bus, X) that LeakSanitizer would report in a
        # sanitized build are the end-to-end tests' known ones.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e",
                                    "lsan.supp")
        env = dict(os.environ, DISPLAY=display,
                   LSAN_OPTIONS=f"suppressions={suppressions}:print_suppressions=0")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        try:
            for case in cases:
                started = time.monotonic()
                try:
                    run_case(case, folder, env)
                    print(f"ok   {case.name} ({time.monotonic() - started:.1f} s)")
                except (AssertionError, subprocess.SubprocessError) as error:
                    failed += 1
                    print(f"FAIL {case.name}: {error}")
        finally:
            server.terminate()
            server.wait()
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


def main():
    return run_table(CASES, run_case)


if __name__ == "__main__":
    sys.exit(main())
