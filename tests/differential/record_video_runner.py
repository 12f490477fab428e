#!/usr/bin/env python3
"""`vornik --record VIDEO`: a live session in a window under Xvfb (SDL's dummy sound card),
with real keys, written as a video when the run ends. Its video is the renderer's video of
the session's key log (`--record-keys` beside it), decoded frame for frame and sample for
sample; while the video is written the window stays, its title giving the progress, and
closing it then stops the writing; a signal while the video is written leaves nothing; a
video that cannot be written is refused before the window opens.

    record_video_runner.py VORNIK VORNIK_RENDER WINDOW_ACTION"""

import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_runner as live  # noqa: E402

WINDOW_ACTION = os.path.abspath(sys.argv[3])
# The window's title while the video is written: the progress once vornik-video gives it.
WRITING_TITLE = re.compile(r"VORNIK - writing the video(?:: (\d+) %)? "
                           r"\(closing the window cancels it\)")

# script: None for the built-in scene; keys: (seconds after the window shows, key); errors:
# the whole of standard error; folder_gone: the video's folder is removed before the keys,
# after vornik has checked it.
Case = collections.namedtuple("Case", "name script keys container streams status errors "
                              "folder_gone", defaults=[0, "", False])

# The first key ends the first wait in the middle of the tune (2 s of eighths at t120), so
# the second tune and the red screen start at its moment; the second ends the last wait.
TUNE = """SetMode 7
PlayMelody "mb t120 l8 o3 cdefgab>c"
WaitForKey 0
SetColour 4
ClearScreen 0
PlayMelody "mb t150 l16 o4 gfedc"
WaitForKey 0
"""

CASES = [
    # The script from standard input, which vornik cannot read again for the video.
    Case("tune-from-stdin", TUNE, [(0.5, "space"), (1.5, "a")], "mkv", "ffv1,320,240 flac "),
    Case("scene", None, [(0.8, "space")], "mp4", "h264,320,240 aac "),
    # A run-time error after a key (the second key answers the prompt): the video is written
    # and the status is the run's; the line on standard error is the live run's alone.
    Case("error-after-key", """SetMode 7
PlayMelody "mb t240 l8 o3 cdef"
WaitForKey 0
SetColour 2
ClearScreen 0
WaitForKey 1
SetColour 99
""", [(0.3, "space"), (2.0, "space")], "mkv", "ffv1,320,240 flac ", 1,
         "vornik: standard input:7: Illegal function call (SetColour: colour 99 is above 15)\n"),
    # The video's folder gone during the run: the run ended well, so the status is 3.
    Case("folder-gone", None, [(0.5, "space")], "webm", "", 3,
         "vornik-video: cannot write {video}: No such file or directory\n", True),
]


def streams(path):
    return subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_name,width,height", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.replace("\n", " ")


def decoded(path, *output):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path] + list(output) + ["-"],
                          capture_output=True, check=True).stdout


def frame_count(path):
    return len(decoded(path, "-f", "rawvideo", "-pix_fmt", "rgb24")) // (320 * 240 * 3)


def run_case(case, folder, env):
    os.mkdir(os.path.join(folder, case.name))
    video = os.path.join(folder, case.name, f"{case.name}.{case.container}")
    log = os.path.join(folder, case.name + ".keys")
    script_arguments, stdin = [], subprocess.DEVNULL
    if case.script is not None:
        script = os.path.join(folder, case.name + ".vornik")
        with open(script, "w") as file:
            file.write(case.script)
        script_arguments = ["--script", script]
        stdin = open(script, "rb")
    program = subprocess.Popen(
        [live.VORNIK, "--scale", "1", "--record", video, "--record-keys", log] +
        (["--exit-at-end", "--script", "-"] if case.script is not None else []),
        env=dict(env, SDL_AUDIODRIVER="dummy"), stdin=stdin, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE)
    try:
        window = live.window_of(program.pid, env)
        shown = time.monotonic()
        if case.folder_gone:
            os.rmdir(os.path.dirname(video))
        live.press_at_moments(window, case.keys, shown, env)
        status = program.wait(60)
        errors = program.stderr.read().decode()
    finally:
        live.stop(program)
    assert (status, errors) == (case.status, case.errors.format(video=video)), (status, errors)
    if case.folder_gone:
        return
    with open(log) as file:
        log_text = file.read()
    # The key that answers an error's prompt is not the run's: the log leaves it out.
    assert log_text.count(" down other") == len(case.keys) - (case.status == 1), log_text
    assert streams(video) == case.streams, streams(video)

    reference = os.path.join(folder, f"{case.name}-ref.{case.container}")
    replay = subprocess.run([live.RENDER] + script_arguments + ["--keys", log, "--video",
                            reference, "--scale", "1"], capture_output=True)
    assert replay.returncode == case.status, replay.stderr
    if case.container == "mkv":
        # Lossless: every frame and every sample.
        for form in (["-f", "rawvideo", "-pix_fmt", "rgb24"], ["-f", "s16le"]):
            got, want = decoded(video, *form), decoded(reference, *form)
            assert got and got == want, f"the {form[1]} differs ({len(got)}, {len(want)})"
    else:
        assert frame_count(video) == frame_count(reference)
    # The keys shaped the video: without them the run takes another length.
    keyless = os.path.join(folder, f"{case.name}-keyless.{case.container}")
    subprocess.run([live.RENDER] + script_arguments + ["--video", keyless, "--scale", "1"],
                   capture_output=True)
    assert frame_count(keyless) != frame_count(video), "the keys changed nothing"


def title_of(window, env):
    return subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                          text=True).stdout.rstrip("\n")


def writing_titles(program, window, env, until=None):
    """The window's titles while the run's video is written, in order, each once, until
    vornik ends or a title satisfies `until`."""
    titles = []
    while program.poll() is None:
        title = title_of(window, env)
        if title and WRITING_TITLE.fullmatch(title) and (not titles or titles[-1] != title):
            titles.append(title)
            if until and until(title):
                break
        time.sleep(0.01)
    return titles


def percent_of(title):
    return int(WRITING_TITLE.fullmatch(title).group(1) or -1)


def frame_digests(path):
    """The MD5 of every decoded frame and sound frame, stream by stream in time order (the
    two streams' frames come interleaved in no fixed order): a whole video's frames at scale
    2 take too much room to compare at once."""
    lines = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0", "-f", "framemd5",
                            "-"], capture_output=True, text=True, check=True).stdout
    rows = [line.split(",") for line in lines.splitlines() if not line.startswith("#")]
    return sorted(rows, key=lambda row: (int(row[0]), int(row[1])))


def run_title(folder, env):
    """A video long enough to write that the title shows its progress: the titles go up in
    per cent to 100, the window then closes, and the video is the replay's frame for frame."""
    script = os.path.join(folder, "title.vornik")
    with open(script, "w") as file:
        # The second part fills the screen red (a box from corner to corner).
        file.write(TUNE.replace("ClearScreen 0\n", "ClearScreen 0\nSetFirstPoint 0 0\n"
                                "SetSecondPoint 319 199\nDrawLine 4 -1 2\n"))
    video, log = os.path.join(folder, "title.mkv"), os.path.join(folder, "title.keys")
    # 10 s of held picture at 640 x 480: about a second of writing.
    sizes = ["--scale", "2", "--video-hold", "10"]
    program = subprocess.Popen(
        [live.VORNIK, "--exit-at-end", "--record", video, "--record-keys", log, script] + sizes,
        env=dict(env, SDL_AUDIODRIVER="dummy"), stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = live.window_of(program.pid, env)
        shown = time.monotonic()
        live.press_at_moments(window, [(0.5, "space"), (1.5, "a")], shown, env)
        titles = writing_titles(program, window, env, until=lambda t: 0 < percent_of(t) < 100)
        # Meanwhile the window shows the run's final picture, the red screen.
        picture = live.window_rgb(window, env)
        titles += writing_titles(program, window, env)
        status = program.wait(60)
        errors = program.stderr.read().decode()
    finally:
        live.stop(program)
    assert (status, errors) == (0, ""), (status, errors)
    pixels = [picture[i:i + 3] for i in range(0, len(picture), 3)]
    assert pixels.count(b"\xaa\x00\x00") > len(pixels) // 2, "the final picture is not shown"
    percents = [percent_of(title) for title in titles]
    assert percents == sorted(percents), titles
    assert [p for p in percents if 0 < p < 100], f"no progress between 0 and 100: {titles}"
    replay = subprocess.run([live.RENDER, "--script", script, "--keys", log, "--video",
                            os.path.join(folder, "title-ref.mkv")] + sizes, capture_output=True)
    assert replay.returncode == 0, replay.stderr
    got, want = frame_digests(video), frame_digests(os.path.join(folder, "title-ref.mkv"))
    assert got and got == want, f"the video differs from the replay ({len(got)}, {len(want)})"


def start_long_writing(folder, name, env):
    """A run that ends at once, its video written in a folder NAME of its own: a minute of
    held picture at scale 8, which takes seconds to encode. Gives the folder and vornik."""
    target = os.path.join(folder, name)
    os.mkdir(target)
    script = os.path.join(folder, name + ".vornik")
    with open(script, "w") as file:
        file.write("SetMode 7\n")
    program = subprocess.Popen(
        [live.VORNIK, "--exit-at-end", "--record", os.path.join(target, "long.mkv"), "--scale",
         "8", "--video-hold", "60", script], env=dict(env, SDL_AUDIODRIVER="dummy"),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return target, program


def run_close(folder, env):
    """The window closed while the video is written: the writing stops, status 3 after a run
    that ended well, one line on standard error, neither the video nor a temporary left."""
    target, program = start_long_writing(folder, "close", env)
    try:
        window = live.window_of(program.pid, env)
        # Keys and clicks meanwhile change nothing.
        titles = writing_titles(program, window, env, until=lambda t: percent_of(t) > 0)
        assert titles and percent_of(titles[-1]) > 0, titles
        live.press(window, "space", env)
        subprocess.run(["xdotool", "click", "--window", window, "1"], env=env, check=True)
        time.sleep(0.2)
        assert program.poll() is None and video_writer_of(program.pid), "the writing ended"
        writer = video_writer_of(program.pid)
        subprocess.run([WINDOW_ACTION, "close", window], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        status = program.wait(30)
        assert not os.path.exists(f"/proc/{writer}"), "vornik-video outlived vornik"
        errors = program.stderr.read().decode()
    finally:
        live.stop(program)
    assert (status, errors.splitlines()[-1:]) == (3, [
        "vornik: the window was closed while the video was written: no video was written"]), (
        status, errors)
    assert os.listdir(target) == [], os.listdir(target)


def run_refusals(folder, env):
    """Refused before the window opens: status and first line, and no file left."""
    refusals = [
        (["--record", os.path.join(folder, "none", "x.mkv")], 3,
         f"vornik-video: cannot write {folder}/none/x.mkv: No such file or directory"),
        (["--record", "x.avi"], 2,
         "vornik-video: video 'x.avi' does not end in .mp4, .webm or .mkv (the ending chooses "
         "the container)"),
        (["--record", "x.mkv", "--scale", "9"], 2,
         "vornik-video: invalid scale '9' (expected a whole number from 1 to 8)"),
        (["--record", "x.mkv", "--video-rate", "0"], 2,
         "vornik-video: invalid frame rate '0' (expected a whole number of frames a second "
         "from 1 to 240)"),
        (["--video-hold", "1"], 2, "vornik: option '--video-hold' needs '--record'"),
        (["--record", "x.mkv", "--record-keys", "x.mkv"], 2,
         "vornik: options '--record' and '--record-keys' name the same file"),
        (["--record", "x.mkv", "--record-keys", os.path.join(folder, "none", "k")], 2,
         f"vornik: cannot write '{folder}/none/k': No such file or directory"),
    ]
    # A vornik without vornik-video beside it.
    lone = os.path.join(folder, "lone")
    os.mkdir(lone)
    shutil.copy(live.VORNIK, lone)
    refusals.append((["--record", "x.mkv"], 3, f"vornik: cannot run {lone}/vornik-video: No "
                     "such file or directory for --record", os.path.join(lone, "vornik")))
    empty = os.path.join(folder, "refusals")
    os.mkdir(empty)
    for arguments, want_status, want_line, *other_program in refusals:
        program = other_program[0] if other_program else live.VORNIK
        # No display: a refusal must come before the window is opened.
        done = subprocess.run([program] + arguments, cwd=empty, capture_output=True,
                              text=True, timeout=30, env=dict(env, DISPLAY=":none"))
        line = done.stderr.splitlines()[0] if done.stderr else ""
        assert (done.returncode, line) == (want_status, want_line), (arguments, done.returncode,
                                                                    done.stderr)
        assert os.listdir(empty) == [], (arguments, os.listdir(empty))


def video_writer_of(pid):
    """The process id of the vornik-video that writes the video for vornik `pid`, or None."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid and b"--quiet-run" in arguments:
            return int(entry)
    return None


def run_signal(folder, env):
    """SIGTERM while vornik-video writes: status 143, neither the video nor a temporary."""
    target, program = start_long_writing(folder, "signal", env)
    try:
        # The video is being written once vornik-video's second pass has its temporary.
        deadline = time.monotonic() + 30
        while not (writer := video_writer_of(program.pid)) or not os.listdir(target):
            assert time.monotonic() < deadline, "the video was never begun"
            time.sleep(0.02)
        program.send_signal(signal.SIGTERM)
        status = program.wait(30)
        assert not os.path.exists(f"/proc/{writer}"), "vornik-video outlived vornik"
    finally:
        live.stop(program)
    assert status == 128 + signal.SIGTERM, (status, program.stderr.read())
    # vornik waited for vornik-video, which removed its temporary before it ended.
    assert os.listdir(target) == [], os.listdir(target)


def main():
    special = {"refusals": run_refusals, "signal": run_signal, "title": run_title,
               "close": run_close}
    cases = CASES + [Case(name, None, [], "", "") for name in special]

    def run(case, folder, env):
        special.get(case.name, lambda folder, env: run_case(case, folder, env))(folder, env)
    return live.run_table(cases, run)


if __name__ == "__main__":
    sys.exit(main())
