#!/usr/bin/env python3
"""The browser page in headless Chromium against vornik-render: the same picture, the same
samples, the same report bytes and the same files.

    page_test.py SITE_DIR VORNIK_RENDER [TEST...]

SITE_DIR is the built page (build-web/site); it is served on 127.0.0.1 for the run."""

import base64
import functools
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "differential"))
import cdp  # noqa: E402
import served  # noqa: E402
from table import CASES  # noqa: E402

SITE, RENDER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
# The page's control column is 24rem of 14px: the display gets the rest of the width.
CONTROLS_CSS_PX = 336


# ---- Files of the renderer, read back.

def png_pixels(data):
    """(width, height, RGB bytes) of a PNG of colour type 2 or 3, 8 bits a sample."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, palette = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    assert depth == 8 and colour in (2, 3, 6), (depth, colour)
    step = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                near = min((abs(p - left), 0, left), (abs(p - up), 1, up),
                           (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + near) & 0xFF
        rows.append(bytes(line))
        previous = line
    pixels = bytearray()
    for line in rows:
        if colour == 3:
            for index in line:
                pixels += palette[index * 3:index * 3 + 3]
        elif colour == 6:
            for x in range(width):
                pixels += line[x * 4:x * 4 + 3]
        else:
            pixels += line
    return width, height, bytes(pixels)


def render(*args, script=None, cwd=None):
    """Runs vornik-render; returns (exit status, stdout bytes, stderr text)."""
    command = [RENDER, *args]
    if script is not None:
        command += ["--script", script]
    done = subprocess.run(command, capture_output=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr.decode()


def rendered(args, script=None):
    """The bytes of the file vornik-render writes for `args` (one output option)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out")
        render(*args, path, script=script)
        with open(path, "rb") as file:
            return file.read()


def as_page(message):
    """The renderer's messages on standard error as the page shows them: the page is vornik."""
    lines = message.splitlines(keepends=True)
    assert lines and all(line.startswith("vornik-render: ") for line in lines), message
    return "".join("vornik: " + line[len("vornik-render: "):] for line in lines)


def wav_samples(wav):
    assert wav[:4] == b"RIFF" and wav[36:40] == b"data"
    return wav[44:]


# ---- The page.

# The built page, served for the run (measure_page.py takes it from here too).
Site = functools.partial(served.Site, SITE)


def open_page(site, display_width, height, scale=1, query="?record", controls=True):
    """A browser showing the page with the display `display_width` CSS pixels wide beside the
    control column (`controls`), or a window that wide in all."""
    width = CONTROLS_CSS_PX + display_width if controls else display_width
    browser = cdp.Browser(width, height, scale)
    load(browser, site.url + query)
    return browser


def load(browser, url, ready="vornikPage.state.running !== null"):
    browser.call("Page.navigate", {"url": url})
    # Loading compiles the WebAssembly: give a busy machine time for it. The code editor
    # comes after the first frame.
    browser.wait_for("!!(window.vornikPage && vornikPage.state.program"
                     f" && vornikPage.state.editor !== null && {ready})", timeout=90)


def idle(browser):
    """The run waits for a key with all its sound played."""
    return browser.wait_for(
        "(() => { const s = vornikPage.state; return s.keyWaiter !== null && s.settled &&"
        " s.played >= s.queued && (s.silent || s.audio.state === 'suspended'); })()",
        timeout=60)


def recorded_samples(browser):
    recording = browser.evaluate("vornikPage.recording()")
    return base64.b64decode(recording["samples"]), recording["gapFrames"]


def console_texts(browser):
    texts = []
    while not browser.events.empty():
        event = browser.events.get()
        if event.get("method") == "Runtime.consoleAPICalled":
            texts.append("".join(str(a.get("value", "")) for a in event["params"]["args"]))
    return texts


def cpu_seconds(pid):
    """CPU time of a process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    fields = file.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append((int(entry), fields))
            except OSError:
                pass
    total, todo = 0, [pid]
    while todo:
        parent = todo.pop()
        for child, fields in children.get(parent, []):
            total += int(fields[11]) + int(fields[12])
            todo.append(child)
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def download(browser, button, folder, name, *more):
    """Clicks a download button; returns the bytes of the file the browser saved (the first
    of them, when it saves `more`)."""
    browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder},
                 session=False)
    browser.evaluate(f"document.getElementById('{button}').click()", gesture=True)
    path = os.path.join(folder, name)
    deadline = time.monotonic() + 20
    while not all(os.path.exists(os.path.join(folder, n)) for n in (name, *more)) or \
            any(f.endswith(".crdownload") for f in os.listdir(folder)):
        if time.monotonic() > deadline:
            raise AssertionError(f"no download of {name}: {os.listdir(folder)}")
        time.sleep(0.05)
    with open(path, "rb") as file:
        return file.read()


# ---- The tests.

def test_scene(site):
    """The scene: its picture before the start, its tune after it, the start key that does
    not end the wait, the 4:3 picture in device pixels, the downloads, and the key that ends
    the run with its last picture left on the page."""
    # 400 x 240 CSS pixels of display at twice the density: 800 x 480 device pixels, so the
    # 4:3 picture is 640 x 480 with 80 pixels of border at either side.
    browser = open_page(site, 400, 240, scale=2)
    try:
        browser.wait_for("vornikPage.state.firstFrameMs !== null")
        assert browser.evaluate("document.activeElement.id") == "display", "no focus at the start"
        prompt = browser.evaluate("(() => { const p = document.getElementById('prompt');"
                                  " return p.hidden ? null : p.textContent; })()")
        assert prompt == "click or press a key to start", prompt

        _, _, expected = png_pixels(rendered(["--png"]))
        canvas = base64.b64decode(browser.evaluate("vornikPage.canvasBase64()"))
        rgb = bytes(b for i, b in enumerate(canvas) if i % 4 != 3)
        assert rgb == expected, "the canvas differs from the renderer's picture"

        # The starting key, held down with repeats, ends nothing; then the tune plays out.
        browser.call("Input.dispatchKeyEvent", {"type": "keyDown", "key": "a", "code": "KeyA",
                                                "text": "a"})
        browser.call("Input.dispatchKeyEvent", {"type": "keyDown", "key": "a", "code": "KeyA",
                                                "text": "a", "autoRepeat": True})
        browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "a", "code": "KeyA"})
        assert browser.evaluate("document.getElementById('prompt').hidden")
        idle(browser)
        assert browser.evaluate("vornikPage.state.running !== null"), "the start key ended the wait"

        samples, gaps = recorded_samples(browser)
        wav = wav_samples(rendered(["--wav"]))
        assert len(samples) == len(wav), (len(samples), len(wav))
        assert samples == wav, "the worklet's samples differ from the renderer's WAV"
        assert gaps == 0, f"{gaps} frames of silence inside the tune"

        shot_png = browser.screenshot()
        shot_width, shot_height, shot = png_pixels(shot_png)
        display_width = 800
        assert shot_height == 480, (shot_width, shot_height)
        _, _, scaled = png_pixels(rendered(["--scale", "2", "--png"]))
        for y in range(480):
            row = shot[y * shot_width * 3:(y * shot_width + display_width) * 3]
            assert row[:80 * 3] == b"\0" * 240 and row[720 * 3:] == b"\0" * 240, \
                f"display row {y}: the border is not the border colour"
            assert row[80 * 3:720 * 3] == scaled[y * 640 * 3:(y + 1) * 640 * 3], \
                f"display row {y} differs from the renderer's 4:3 picture"

        with tempfile.TemporaryDirectory() as folder:
            assert download(browser, "png", folder, "vornik.png") == rendered(["--png"])
            assert download(browser, "wav", folder, "vornik.wav") == rendered(["--wav"])

        # Idle means no busy loop: the audio sleeps and no timer is left to wake the page.
        assert browser.evaluate("vornikPage.state.audio.state") == "suspended"
        assert browser.evaluate("vornikPage.state.clockWaiter === null")

        browser.key("Enter", "Enter")
        browser.wait_for("vornikPage.state.exitStatus === 0")
        ended = browser.evaluate(
            "[document.getElementById('screen').hidden,"
            " document.getElementById('text-screen').hidden,"
            " document.getElementById('status').textContent]")
        assert ended == [False, True,
                         "The run has ended (exit status 0); its last picture stays."], ended
        after, _, shown = png_pixels(browser.screenshot())
        for y in range(480):
            assert shown[(y * after + 80) * 3:(y * after + 720) * 3] == \
                scaled[y * 640 * 3:(y + 1) * 640 * 3], f"row {y} of the last picture differs"

        # The scene's run kept: its key log alone, which the renderer takes for the scene.
        with tempfile.TemporaryDirectory() as folder:
            log = download(browser, "keep", folder, "vornik.keys").decode()
            assert os.listdir(folder) == ["vornik.keys"], os.listdir(folder)
            assert log.startswith("vornik key log 1 scene\n") and " down other\n" in log, log
            status, _, message = render("--keys", os.path.join(folder, "vornik.keys"), "--png",
                                        os.path.join(folder, "replay.png"))
            assert status == 0, message
            assert read_file(os.path.join(folder, "replay.png")) == rendered(["--png"])
    finally:
        browser.close()


def test_sharp(site):
    """At a pixel ratio of 1.5 and a display of no whole size the picture is still sharp:
    every device pixel shows a colour of the picture or the border, none a blend."""
    browser = open_page(site, 517, 333, scale=1.5)
    try:
        browser.wait_for("vornikPage.state.frames > 0")
        browser.evaluate("document.getElementById('prompt').hidden = true")
        width, height, shot = png_pixels(browser.screenshot())
        _, _, picture = png_pixels(rendered(["--png"]))
        colours = {picture[i:i + 3] for i in range(0, len(picture), 3)}
        display_width = round(517 * 1.5)
        blends = sum(1 for y in range(height) for x in range(display_width)
                     if shot[(y * width + x) * 3:(y * width + x) * 3 + 3] not in colours)
        assert blends == 0, f"{blends} device pixels show a blend of colours"
    finally:
        browser.close()


TWO_TUNES = """\
# A tune in the background, a timed wait that ends while it plays, then a second tune in
# the foreground that waits for the queue, and a last timed wait.
SetMode 7
PlayMelody "mb t200 l8 o3 cdefgab>c"
WaitForKey 1
PlayMelody "mf t150 l16 o4 gfedc p8 c4"
WaitForKey 1
"""


def run_from_editor(browser, prompt=False):
    """Presses Run; returns once the run it starts has ended, or with `prompt` once it waits
    at the key prompt of a run-time error."""
    runs = browser.evaluate("vornikPage.state.runs")
    browser.evaluate("document.getElementById('run').click()", gesture=True)
    until = "vornikPage.state.promptWaits" if prompt else "vornikPage.state.running === null"
    browser.wait_for(f"vornikPage.state.runs > {runs} && {until}", timeout=60)


def end_prompt(browser):
    """The key that answers a run-time error's prompt; returns once the run has ended."""
    browser.key()
    browser.wait_for("vornikPage.state.running === null", timeout=30)


def test_scripts(site):
    """Scripts from the page's file picker, its examples and a dropped file, run with Run:
    two tunes sample for sample, a run-time error report byte for byte, and a script error
    with its line."""
    browser = open_page(site, 320, 240)
    try:
        browser.key()
        examples = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".vornik"))
        offered = browser.evaluate(
            "[...document.getElementById('examples').options].slice(1).map((o) => o.value)")
        assert offered == examples, offered

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "two-tunes.vornik")
            with open(path, "w") as file:
                file.write(TWO_TUNES)
            root = browser.call("DOM.getDocument")["root"]["nodeId"]
            picker = browser.call("DOM.querySelector", {"nodeId": root,
                                                        "selector": "#file"})["nodeId"]
            browser.call("DOM.setFileInputFiles", {"files": [path], "nodeId": picker})
            browser.wait_for(f"vornikPage.editorText() === {TWO_TUNES!r}")
            run_from_editor(browser)
            assert browser.evaluate("vornikPage.state.exitStatus") == 0
            browser.wait_for("vornikPage.state.played >= vornikPage.state.queued")
            samples, gaps = recorded_samples(browser)
            wav = wav_samples(rendered(["--wav"], script=path))
            assert len(samples) == len(wav), (len(samples), len(wav))
            assert samples == wav, "the worklet's samples differ from the renderer's WAV"
            assert gaps == 0, f"{gaps} frames of silence inside the tunes"

        with open(os.path.join(EXAMPLES, "error.vornik")) as file:
            error_script = file.read()
        status, report, notice = render(script="error.vornik", cwd=EXAMPLES)
        assert status == 1 and report.startswith(b"\r\n"), (status, report)
        console_texts(browser)
        browser.evaluate("(() => { const list = document.getElementById('examples');"
                         " list.value = 'error.vornik'; list.dispatchEvent(new Event('change'));"
                         " })()")
        browser.wait_for(f"vornikPage.editorText() === {error_script!r}")
        # The report is on the display, and the run waits for the prompt's key: a release
        # alone does not answer it, the next key-down does.
        run_from_editor(browser, prompt=True)
        browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "b", "code": "KeyB"})
        time.sleep(0.5)
        waiting = browser.evaluate("[vornikPage.state.running !== null,"
                                   " vornikPage.state.exitStatus, vornikPage.state.promptWaits,"
                                   " vornikPage.state.keyWaiter !== null,"
                                   " document.getElementById('status').textContent]")
        assert waiting[:4] == [True, None, True, True] and "press a key" in waiting[4], waiting
        end_prompt(browser)
        shown = browser.evaluate(
            "[vornikPage.state.exitStatus, vornikPage.stdoutText(),"
            " document.getElementById('text-screen').textContent,"
            " document.getElementById('screen').hidden,"
            " document.getElementById('messages').textContent]")
        text = report.decode("latin-1")
        assert shown == [1, text, text, False, as_page(notice)], shown
        # The display shows the text screen with the report and the prompt, drawn as the
        # renderer's --text-png draws it at the display's 320 x 240 device pixels.
        shot_width, _, shot = png_pixels(browser.screenshot())
        _, _, screen = png_pixels(rendered(["--scale", "1", "--text-png"],
                                           script=os.path.join(EXAMPLES, "error.vornik")))
        for y in range(240):
            assert shot[y * shot_width * 3:(y * shot_width + 320) * 3] == \
                screen[y * 320 * 3:(y + 1) * 320 * 3], f"row {y} of the text screen differs"
        assert text in console_texts(browser), "the report is not on the console"

        # A script error, in a file whose name and argument would reprogram a terminal: the
        # page shows both as the renderer does, their control bytes as \xHH.
        bad = "SetMode 7\nSetColour \x1b]0;X\x07\n"
        bad_name = "bad\x1b[1m.vornik"
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, bad_name), "w") as file:
                file.write(bad)
            status, _, message = render(script=bad_name, cwd=folder)
        assert status == 2, (status, message)
        assert "\\x1B]0;X\\x07" in message and "\x1b" not in message, message
        browser.evaluate(
            "(() => { const files = new DataTransfer();"
            f" files.items.add(new File([{bad!r}], {bad_name!r}));"
            " document.getElementById('editor').dispatchEvent("
            "new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true})); })()")
        browser.wait_for(f"vornikPage.editorText() === {bad!r}")
        run_from_editor(browser)
        shown = browser.evaluate("document.getElementById('messages').textContent")
        assert shown + "\n" == as_page(message), (shown, message)
    finally:
        browser.close()


def test_differential(site):
    """The differential table (tests/differential/table.py), each script typed in and run:
    the worklet's samples are the renderer's WAV and the canvas its picture; a key mid-note
    cuts the sound, which is the renderer's up to the cut and ends in a fade."""
    browser = open_page(site, 320, 240)
    try:
        browser.key()
        with tempfile.TemporaryDirectory() as folder:
            for case in CASES:
                path = os.path.join(folder, case.name + ".vornik")
                with open(path, "w") as file:
                    file.write(case.script)
                browser.evaluate(f"vornikPage.setEditorText({case.script!r})")
                runs = browser.evaluate("vornikPage.state.runs")
                browser.evaluate("document.getElementById('run').click()", gesture=True)
                browser.wait_for(f"vornikPage.state.runs > {runs}")
                started = time.monotonic()
                for seconds, _ in case.keys:
                    time.sleep(max(0.0, started + seconds - time.monotonic()))
                    browser.key()
                if not case.cut:
                    idle(browser)
                    _, _, expected = png_pixels(rendered(["--png"], script=path))
                    canvas = base64.b64decode(browser.evaluate("vornikPage.canvasBase64()"))
                    rgb = bytes(b for i, b in enumerate(canvas) if i % 4 != 3)
                    assert rgb == expected, f"{case.name}: the canvas is not the renderer's"
                    browser.key()
                browser.wait_for("vornikPage.state.running === null", timeout=60)
                assert browser.evaluate("vornikPage.state.exitStatus") == 0, case.name
                browser.wait_for("vornikPage.state.played >= vornikPage.state.queued")
                samples, gaps = recorded_samples(browser)
                wav = wav_samples(rendered(["--wav"], script=path))
                assert gaps == 0, f"{case.name}: {gaps} frames of silence inside the tunes"
                if case.cut:
                    sound = samples.rstrip(b"\0")
                    sound = sound[:len(sound) // 2 * 2]
                    fade = 2 * 96
                    assert 0 < len(sound) < len(wav.rstrip(b"\0")), f"{case.name}: not cut"
                    assert sound[:-fade] == wav[:len(sound) - fade], f"{case.name}: before the cut"
                    tail = struct.unpack(f"<8h", sound[-16:])
                    assert all(abs(v) < 819 for v in tail), (case.name, tail)
                    # The run kept and replayed: its keys at their moments give the page's
                    # sound exactly, the cut and its fade too.
                    kept = os.path.join(folder, case.name)
                    os.mkdir(kept)
                    download(browser, "keep", kept, "script.keys", "script.vornik")
                    status, _, message = render(
                        "--keys", os.path.join(kept, "script.keys"), "--wav",
                        os.path.join(kept, "replay.wav"),
                        script=os.path.join(kept, "script.vornik"))
                    assert status == 0, (case.name, message)
                    assert samples == wav_samples(read_file(os.path.join(kept, "replay.wav"))), \
                        f"{case.name}: the replay's samples are not the page's"
                else:
                    first = next((i for i in range(min(len(samples), len(wav)))
                                  if samples[i] != wav[i]), None)
                    assert samples == wav, (f"{case.name}: the samples are not the renderer's",
                                            len(samples), len(wav), first)
    finally:
        browser.close()


# Runs with keys at set moments, kept and replayed: (name, script, keys as (seconds from the
# run's start, key, code), exit status, what its log must hold).
KEY_LOG_CASES = [
    # A background tune under two timed waits that keys end early, a picture drawn between
    # them, a foreground tune that the Pause key holds until the next key, a timed wait.
    ("waits-and-pause", """\
SetMode 7
PlayMelody "mb t200 l8 o3 cdefgab>cdefg"
WaitForKey 3
SetFirstPoint 100 100
DrawCircle 30 12
WaitForKey 3
SetFirstPoint 200 100
DrawCircle 20 14
PlayMelody "mf t180 l8 o4 cdefgfedcdefgfed"
WaitForKey 1
""", [(0.4, "a", "KeyA"), (0.9, "Shift", "ShiftLeft"), (2.3, "Pause", "Pause"),
      (2.8, " ", "Space")], 0,
     ["down other", "down left-shift", "down ctrl", "down num-lock", "up ctrl",
      "up num-lock"]),
    # Pages: drawn on a hidden page while a key ends the wait, shown after another, then a
    # run-time error: the key that answers its prompt is not in the log.
    ("pages-then-error", """\
SetMode 7
PlayMelody "mb t200 l8 o3 cdefgab"
WaitForKey 2
SetFirstPoint 160 100
DrawCircle 40 10
SetMode 7,,1,0
SetFirstPoint 60 60
DrawCircle 20 12
WaitForKey 2
SetMode ,,,1
WaitForKey 1
SetColour 99
""", [(0.3, "a", "KeyA"), (0.8, "b", "KeyB")], 1, ["down other"]),
]


def test_key_log(site):
    """Keep this run downloads the script and its key log after a run with keys pressed at
    set moments; vornik-render --keys replays the log: its exit status is the page's, its WAV
    the worklet's samples and its picture the canvas."""
    browser = open_page(site, 320, 240)
    try:
        browser.key()
        assert browser.evaluate("document.getElementById('keep').disabled"), "keep before a run"
        for name, script, keys, want_status, logged in KEY_LOG_CASES:
            browser.evaluate(f"vornikPage.setEditorText({script!r})")
            runs = browser.evaluate("vornikPage.state.runs")
            browser.evaluate("document.getElementById('run').click()", gesture=True)
            browser.wait_for(f"vornikPage.state.runs > {runs}")
            started = time.monotonic()
            for seconds, key, code in keys:
                time.sleep(max(0.0, started + seconds - time.monotonic()))
                browser.key(key, code)
            if want_status == 1:
                browser.wait_for("vornikPage.state.promptWaits", timeout=60)
                assert browser.evaluate("document.getElementById('keep').disabled"), \
                    f"{name}: keep before the run has ended"
                end_prompt(browser)
            browser.wait_for("vornikPage.state.running === null", timeout=60)
            assert browser.evaluate("vornikPage.state.exitStatus") == want_status, name
            browser.wait_for("vornikPage.state.played >= vornikPage.state.queued")
            samples, gaps = recorded_samples(browser)
            assert gaps == 0, f"{name}: {gaps} frames of silence inside the tunes"
            canvas = base64.b64decode(browser.evaluate("vornikPage.canvasBase64()"))

            with tempfile.TemporaryDirectory() as folder:
                log = download(browser, "keep", folder, "script.keys", "script.vornik").decode()
                script_path = os.path.join(folder, "script.vornik")
                assert read_file(script_path) == script.encode(), f"{name}: not the script run"
                lines = log.splitlines()
                digest = hashlib.sha256(script.encode()).hexdigest()
                assert lines[0] == f"vornik key log 1 script {digest}", (name, lines[0])
                events = [line.split(" ", 1)[1] for line in lines[1:]]
                for event in logged:
                    assert event in events, (name, event, log)
                if want_status == 1:
                    # The keys before the error, not the one that answered its prompt.
                    assert events.count("down other") == len(keys), (name, log)
                moments = [int(line.split(" ")[0]) for line in lines[1:]]
                assert moments == sorted(moments), (name, log)

                replay = {"wav": os.path.join(folder, "replay.wav"),
                          "png": os.path.join(folder, "replay.png")}
                status, _, message = render("--keys", os.path.join(folder, "script.keys"),
                                            "--wav", replay["wav"], "--png", replay["png"],
                                            script=script_path)
                assert status == want_status, (name, message)
                wav = wav_samples(read_file(replay["wav"]))
                unkeyed = wav_samples(rendered(["--wav"], script=script_path))
                assert unkeyed != wav, f"{name}: the keys changed nothing: the test shows nothing"
                first = next((i for i in range(min(len(samples), len(wav)))
                              if samples[i] != wav[i]), None)
                assert samples == wav, (f"{name}: the replay's samples are not the page's",
                                        len(samples), len(wav), first)
                _, _, expected = png_pixels(read_file(replay["png"]))
                rgb = bytes(b for i, b in enumerate(canvas) if i % 4 != 3)
                assert rgb == expected, f"{name}: the replay's picture is not the page's canvas"
            assert "vornik-render --script script.vornik --keys script.keys" in \
                browser.evaluate("document.getElementById('status').textContent"), name
    finally:
        browser.close()


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


def test_muted(site):
    """Without sound (?mute) the page starts at once and its clock is the page's timer: the
    two tunes take their time, then the run ends by itself and leaves no timer behind. The
    Pause key pauses as in the window."""
    browser = open_page(site, 320, 240, query="?mute")
    try:
        assert browser.evaluate("document.getElementById('prompt').hidden")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "two-tunes.vornik")
            with open(path, "w") as file:
                file.write(TWO_TUNES)
            seconds = len(wav_samples(rendered(["--wav"], script=path))) / 2 / 48000
        started = time.monotonic()
        browser.evaluate(f"vornikPage.run({TWO_TUNES!r}, 'two-tunes.vornik')", timeout=60)
        took = time.monotonic() - started
        assert browser.evaluate("vornikPage.state.exitStatus") == 0
        assert took >= seconds - 0.05, f"{took:.2f} s for {seconds:.2f} s of tunes"
        assert browser.evaluate("vornikPage.state.clockWaiter === null")

        # The Pause key (Ctrl with NumLock) holds the run at the tune's next poll until the
        # next ordinary key; the tune itself plays on.
        runs = browser.evaluate("vornikPage.state.runs")
        browser.evaluate("void vornikPage.run('SetMode 7\\nPlayMelody \"mf t240 l8 cdefgab\"\\n',"
                         " 'pause.vornik')")
        browser.wait_for(f"vornikPage.state.runs > {runs} && vornikPage.state.running !== null")
        browser.key("Pause", "Pause")
        time.sleep(2)
        assert browser.evaluate("vornikPage.state.running !== null"), "the pause did not hold"
        browser.key()
        browser.wait_for("vornikPage.state.running === null && vornikPage.state.exitStatus === 0")
    finally:
        browser.close()


def element_box(browser, selector):
    return browser.evaluate(f"(() => {{ const r = document.querySelector({selector!r})"
                            ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
                            " })()")


def ctrl_enter(browser):
    for kind in ("keyDown", "keyUp"):
        browser.call("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                                "windowsVirtualKeyCode": 13, "modifiers": 2})


def renderer_message(script, name):
    """(exit status, standard error) of vornik-render for `script` saved as `name`."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, name), "w") as file:
            file.write(script)
        status, _, message = render("--png", os.path.join(folder, "out.png"), script=name,
                                    cwd=folder)
    return status, message


def case_editor(browser):
    """The code editor: completion of an operation from the parser's table, Ctrl+Enter, the
    line of a script error and of a run-time error marked in the gutter with the file's name
    in the message, the picture at the run-time error, and the script kept across a reload."""
    # The first visit's example draws something.
    placeholder = browser.evaluate("vornikPage.editorText()")
    _, _, pixels = png_pixels(rendered(["--png"], script=write_temp(placeholder)))
    lit = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != b"\0\0\0")
    assert lit > 500, f"the placeholder example lights {lit} pixels"

    browser.evaluate("vornikPage.setEditorText(''); vornikPage.state.editor.focus()")
    browser.call("Input.insertText", {"text": "Dra"})
    offered = browser.wait_for("(() => { const list = document.querySelector("
                               "'.cm-tooltip-autocomplete'); return list && list.textContent; })()")
    assert "DrawLine" in offered and "colour style form" in offered, offered
    assert "SetMode" not in offered, offered

    # A script error, run with Ctrl+Enter: the renderer's message, and its line marked.
    bad = "SetMode 7\nSetFirstPoint 10 10\nDrawLine 14 0\n"
    status, message = renderer_message(bad, "script")
    assert status == 2 and ":3: " in message, (status, message)
    browser.evaluate(f"vornikPage.setEditorText({bad!r}); vornikPage.state.editor.focus()")
    runs = browser.evaluate("vornikPage.state.runs")
    ctrl_enter(browser)
    browser.wait_for(f"vornikPage.state.runs === {runs + 1}")
    shown = browser.evaluate("[document.getElementById('messages').textContent,"
                             " vornikPage.errorLine(),"
                             " document.querySelector('.cm-error-gutter').textContent,"
                             " document.querySelector('.cm-error-message').textContent]")
    assert shown[0] + "\n" == as_page(message) and shown[1] == 3 and "!" in shown[2] \
        and shown[3] == shown[0], shown

    # A run-time error in a file of the examples: its name in the message, its line marked
    # and scrolled to below a screenful of comment lines, and its picture on request.
    long_error = "#\n" * 80 + "SetMode 7\nSetFirstPoint 10 10\nDrawCircle 50 4\nSetColour 99\n"
    status, message = renderer_message(long_error, "late.vornik")
    assert status == 1 and ":84: " in message, (status, message)
    browser.evaluate(
        "(() => { const files = new DataTransfer();"
        f" files.items.add(new File([{long_error!r}], 'late.vornik'));"
        " document.getElementById('editor').dispatchEvent("
        "new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true})); })()")
    browser.wait_for(f"vornikPage.editorText() === {long_error!r}")
    run_from_editor(browser, prompt=True)
    end_prompt(browser)
    shown = browser.evaluate("[vornikPage.state.exitStatus, vornikPage.errorLine(),"
                             " document.getElementById('messages').textContent]")
    assert shown == [1, 84, as_page(message)], shown
    browser.wait_for("(() => { const mark = document.querySelector('.cm-error-line');"
                     " const box = document.querySelector('.cm-scroller').getBoundingClientRect();"
                     " if (!mark) return false; const r = mark.getBoundingClientRect();"
                     " return r.top >= box.top && r.bottom <= box.bottom; })()")
    assert browser.evaluate("vornikPage.state.showsText") is True, "no report on the display"
    browser.evaluate("document.getElementById('show-picture').click()")
    assert browser.evaluate("[document.getElementById('screen').hidden,"
                            " vornikPage.state.showsText]") == [False, False]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "late.vornik"), "w") as file:
            file.write(long_error)
        expected = rendered(["--png"], script=os.path.join(folder, "late.vornik"))
    assert base64.b64decode(browser.evaluate("vornikPage.pngBase64()")) == expected

    # The script and its name stay in the browser's storage.
    browser.call("Page.reload")
    browser.wait_for("window.vornikPage && vornikPage.state.editor !== null", timeout=90)
    assert browser.evaluate("vornikPage.editorText()") == long_error
    run_from_editor(browser, prompt=True)
    end_prompt(browser)
    assert browser.evaluate("vornikPage.state.exitStatus") == 1
    assert browser.evaluate("document.getElementById('messages').textContent") == as_page(message)

    # The parser's warnings, where the page shows its messages, before a run-time error's
    # notice; the error's line is the one marked.
    warned = ('SetMode 7\nAssign A "X"\nPlayMelody A + ref(Nope)\nRunTurtle A + ref(Gone)\n'
              'SetColour 99\n')
    status, message = renderer_message(warned, "warned.vornik")
    assert status == 1 and message.count(": warning: ref(") == 2 and ":5: " in message, message
    runs = browser.evaluate("vornikPage.state.runs")
    browser.evaluate(f"void vornikPage.run({warned!r}, 'warned.vornik')")
    browser.wait_for(f"vornikPage.state.runs > {runs} && vornikPage.state.promptWaits")
    end_prompt(browser)
    shown = browser.evaluate("[vornikPage.state.exitStatus, vornikPage.errorLine(),"
                             " document.getElementById('messages').textContent,"
                             " vornikPage.warningLines(),"
                             " [...document.querySelectorAll('.cm-warning-mark')]"
                             ".map((m) => m.title)]")
    assert shown[:4] == [1, 5, as_page(message), [3, 4]], (shown, message)
    assert shown[4] == [line.split(": ", 2)[2] for line in message.splitlines()[:2]], shown


def shareable_script():
    """About 5 KB of script that draws and plays, varied enough not to compress to nothing."""
    lines, value = ["SetMode 7"], 12345
    while sum(len(line) + 1 for line in lines) < 5000:
        value = (value * 1103515245 + 12345) % (1 << 31)
        x, y, colour = value % 320, (value >> 9) % 200, (value >> 17) % 16
        lines += [f"SetFirstPoint {x} {y}", f"DrawCircle {value % 40 + 1} {colour}"]
    lines += ['PlayMelody "t255 l32 o4 cegá"'.replace("á", ">c"), "# éñ: UTF-8 stays UTF-8",
              "EndProgram"]
    return "\n".join(lines) + "\n"


def case_share(browser):
    """Share puts the script into the address; that address, opened anew, loads the script
    byte for byte with its name and runs it. A script too long for a link gets the file."""
    script = shareable_script()
    assert len(script.encode()) >= 5000
    browser.evaluate(f"vornikPage.setEditorText({script!r})")
    browser.evaluate("document.getElementById('share').click()", gesture=True)
    url = browser.wait_for("location.hash.length > 1 && location.href")
    assert "#v1/script/" in url, url
    assert "copied" in browser.evaluate("document.getElementById('status').textContent") or \
        "address bar" in browser.evaluate("document.getElementById('status').textContent")
    browser.call("Page.navigate", {"url": "about:blank"})
    load(browser, url, ready="vornikPage.state.runs > 0 && vornikPage.state.exitStatus === 0")
    shown = browser.evaluate("[vornikPage.editorText(), vornikPage.state.sourceName]")
    assert shown == [script, "script"], shown[1]
    expected = rendered(["--png"], script=write_temp(script))
    assert base64.b64decode(browser.evaluate("vornikPage.pngBase64()")) == expected

    # A link of a later version, and a broken one, say so and run the scene instead.
    for fragment, said in (("#v2/x/AAAA", "version v2"), ("#v1/x/!!!!", "cannot be read")):
        browser.call("Page.navigate", {"url": "about:blank"})
        load(browser, url.split("#")[0] + fragment)
        shown = browser.evaluate("[document.getElementById('messages').textContent,"
                                 " vornikPage.state.sourceName]")
        assert said in shown[0] and shown[1] == "vornik", (fragment, shown)

    # Random text hardly compresses: 20 KB of it is beyond what a link carries.
    value, noise = 1, []
    for _ in range(20000):
        value = (value * 1103515245 + 12345) % (1 << 31)
        noise.append(chr(33 + (value >> 16) % 90))
    browser.evaluate(f"vornikPage.setEditorText({'# ' + ''.join(noise)!r})")
    with tempfile.TemporaryDirectory() as folder:
        saved = download(browser, "share", folder, "script.vornik")
    assert saved.decode() == "# " + "".join(noise)
    assert "too long to share" in browser.evaluate("document.getElementById('status').textContent")


# Scripts the cases hand to the renderer; removed as the run ends.
SCRIPTS = tempfile.TemporaryDirectory(prefix="vornik-page-test-")


def write_temp(text):
    handle, path = tempfile.mkstemp(suffix=".vornik", dir=SCRIPTS.name)
    with os.fdopen(handle, "w") as file:
        file.write(text)
    return path


def case_phone(browser):
    """At 390 x 844 the picture fills the width at 4:3 at the top, the controls follow it
    without a gap, and a tap on the picture is the key a wait ends with."""
    display = element_box(browser, "#display")
    controls = element_box(browser, "#controls")
    assert display[:3] == [0, 0, 390] and abs(display[3] - 292.5) <= 0.5, display
    assert controls[1] == display[1] + display[3] and controls[3] > 400, (display, controls)
    browser.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
    runs = browser.evaluate("vornikPage.state.runs")
    browser.evaluate("void vornikPage.run('SetMode 7\\nWaitForKey 0\\nEndProgram\\n', 'tap.vornik')")
    browser.wait_for(f"vornikPage.state.runs > {runs} && vornikPage.state.keyWaiter !== null")
    point = {"x": 195, "y": 146}
    browser.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
    browser.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    browser.wait_for("vornikPage.state.running === null && vornikPage.state.exitStatus === 0")

    # A run-time error's prompt waits for its key, which a tap is too.
    runs = browser.evaluate("vornikPage.state.runs")
    browser.evaluate("void vornikPage.run('SetMode 7\\nSetColour 99\\n', 'error.vornik')")
    browser.wait_for(f"vornikPage.state.runs > {runs} && vornikPage.state.promptWaits")
    time.sleep(0.3)
    assert browser.evaluate("vornikPage.state.running !== null"), "the prompt did not wait"
    browser.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
    browser.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    browser.wait_for("vornikPage.state.running === null && vornikPage.state.exitStatus === 1")


def case_fullscreen(browser):
    """The Full screen button and a double click switch the display to full screen and back."""
    browser.evaluate("document.getElementById('fullscreen').click()", gesture=True)
    browser.wait_for("document.fullscreenElement && document.fullscreenElement.id === 'display'")
    box = element_box(browser, "#display")
    assert box[2] == 1280 and box[3] == 900, box
    browser.evaluate("document.getElementById('display').dispatchEvent("
                     "new MouseEvent('dblclick', {bubbles: true}))", gesture=True)
    browser.wait_for("document.fullscreenElement === null")
    browser.evaluate("document.getElementById('display').dispatchEvent("
                     "new MouseEvent('dblclick', {bubbles: true}))", gesture=True)
    browser.wait_for("document.fullscreenElement !== null")


def case_volume(browser):
    """The volume slider scales the samples the worklet plays; the setting stays across a
    reload, and the mute box silences them while the tune keeps its time."""
    browser.key()
    browser.evaluate("(() => { const v = document.getElementById('volume'); v.value = '25';"
                     " v.dispatchEvent(new Event('input')); })()")
    tune = 'SetMode 7\nPlayMelody "t240 l16 o3 cdeg"\nWaitForKey 1\n'
    browser.evaluate(f"vornikPage.run({tune!r}, 'quiet.vornik')", timeout=60)
    browser.wait_for("vornikPage.state.played >= vornikPage.state.queued")
    samples, _ = recorded_samples(browser)
    wav = wav_samples(rendered(["--wav"], script=write_temp(tune)))
    assert len(samples) == len(wav), (len(samples), len(wav))
    played = struct.unpack(f"<{len(samples) // 2}h", samples)
    full = struct.unpack(f"<{len(wav) // 2}h", wav)
    worst = max(abs(a - b * 0.25) for a, b in zip(played, full))
    assert worst <= 1 and max(full) > 1000, worst

    browser.call("Page.reload")
    browser.wait_for("!!(window.vornikPage && vornikPage.state.program)", timeout=90)
    assert browser.evaluate("document.getElementById('volume').value") == "25"


def case_downloads(browser):
    """Download PNG gives the canvas as vornik-render --png writes it, and the picture at
    4:3 at the chosen scale as --png --scale N does."""
    browser.key()
    with tempfile.TemporaryDirectory() as folder:
        assert download(browser, "png", folder, "vornik.png") == rendered(["--png"])
        for scale in (1, 3):
            browser.evaluate(f"document.getElementById('png-size').value = '{scale}'")
            assert download(browser, "png", folder, f"vornik-{scale}x.png") == \
                rendered(["--scale", str(scale), "--png"]), scale


def case_accessible(browser):
    """axe-core finds no serious or critical violation on the page."""
    with open(os.path.join(HERE, "..", "node_modules", "axe-core", "axe.min.js")) as file:
        browser.evaluate(file.read())
    found = browser.evaluate("axe.run(document, {resultTypes: ['violations']}).then((r) =>"
                             " r.violations.filter((v) => v.impact === 'serious' ||"
                             " v.impact === 'critical').map((v) => v.id + ': ' + v.help + ' ' +"
                             " v.nodes.map((n) => n.target.join(' ')).join(', ')))", timeout=60)
    assert found == [], found


def case_offline(browser, site):
    """Once visited, the page opens with the server gone: the service worker has the site."""
    browser.wait_for("navigator.serviceWorker.controller !== null"
                     " || navigator.serviceWorker.ready.then(() => false)", timeout=30)
    browser.call("Page.reload")
    browser.wait_for("window.vornikPage && navigator.serviceWorker.controller !== null",
                     timeout=60)
    url = browser.evaluate("location.href")
    site.close()
    browser.call("Page.navigate", {"url": "about:blank"})
    load(browser, url, ready="vornikPage.state.firstFrameMs !== null")


# name, display CSS pixels (with the control column, or the whole window), query, test
PAGE_CASES = [
    ("editor", (960, 720, True), "?mute", case_editor),
    ("share", (960, 720, True), "?mute", case_share),
    ("phone", (390, 844, False), "?mute", case_phone),
    ("fullscreen", (1280, 900, False), "?mute", case_fullscreen),
    ("volume", (640, 480, True), "?record", case_volume),
    ("downloads", (640, 480, True), "?mute", case_downloads),
    ("accessible", (1280, 900, False), "?mute", case_accessible),
    ("offline", (960, 720, True), "?mute", case_offline),
]


def run_case(site, size, query, case):
    own_site = Site() if case is case_offline else site
    width, height, controls = size
    browser = open_page(own_site, width, height, query=query, controls=controls)
    try:
        if case is case_offline:
            case(browser, own_site)
        else:
            case(browser)
    finally:
        browser.close()
        if own_site is not site:
            own_site.close()


def main():
    site = Site()
    passed = failed = 0
    try:
        tests = [(test.__name__, functools.partial(test, site))
                 for test in (test_scene, test_sharp, test_scripts, test_differential,
                             test_key_log, test_muted)]
        tests += [(name, functools.partial(run_case, site, size, query, case))
                  for name, size, query, case in PAGE_CASES]
        only = set(sys.argv[3:])
        for name, test in tests:
            if only and name not in only:
                continue
            started = time.monotonic()
            try:
                test()
                passed += 1
                print(f"ok   {name} ({time.monotonic() - started:.1f} s)")
            except Exception:  # noqa: BLE001 - every failure is reported, then the next test runs
                failed += 1
                print(f"FAIL {name}")
                traceback.print_exc()
    finally:
        site.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
