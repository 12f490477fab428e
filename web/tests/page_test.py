#!/usr/bin/env python3
"""The browser page in headless Chromium against vornik-render: the same picture, the same
samples, the same report bytes and the same files.

    page_test.py SITE_DIR VORNIK_RENDER

SITE_DIR is the built page (build-web/site); it is served on 127.0.0.1 for the run."""

import base64
import functools
import http.server
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "differential"))
import cdp  # noqa: E402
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
    """The renderer's message on standard error as the page shows it: the page is vornik."""
    assert message.startswith("vornik-render: "), message
    return "vornik: " + message[len("vornik-render: "):]


def wav_samples(wav):
    assert wav[:4] == b"RIFF" and wav[36:40] == b"data"
    return wav[44:]


# ---- The page.

class Site:
    def __init__(self):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=SITE))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_port}/"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def open_page(site, display_width, height, scale=1, query="?record"):
    browser = cdp.Browser(CONTROLS_CSS_PX + display_width, height, scale)
    browser.call("Page.navigate", {"url": site.url + query})
    # Loading compiles the WebAssembly: give a busy machine time for it.
    browser.wait_for("window.vornikPage && vornikPage.state.program"
                     " && vornikPage.state.running !== null", timeout=90)
    return browser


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


def download(browser, button, folder, name):
    """Clicks a download button; returns the bytes of the file the browser saved."""
    browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder},
                 session=False)
    browser.evaluate(f"document.getElementById('{button}').click()", gesture=True)
    path = os.path.join(folder, name)
    deadline = time.monotonic() + 20
    while not os.path.exists(path) or any(f.endswith(".crdownload") for f in os.listdir(folder)):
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


def run_from_editor(browser):
    """Presses Run; returns once the run it starts has ended."""
    runs = browser.evaluate("vornikPage.state.runs")
    browser.evaluate("document.getElementById('run').click()", gesture=True)
    browser.wait_for(f"vornikPage.state.runs > {runs} && vornikPage.state.running === null",
                     timeout=60)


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
            browser.wait_for(f"document.getElementById('script').value === {TWO_TUNES!r}")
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
        browser.wait_for(f"document.getElementById('script').value === {error_script!r}")
        run_from_editor(browser)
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
            " document.getElementById('script').dispatchEvent("
            "new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true})); })()")
        browser.wait_for(f"document.getElementById('script').value === {bad!r}")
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
                browser.evaluate(f"document.getElementById('script').value = {case.script!r}")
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
                else:
                    first = next((i for i in range(min(len(samples), len(wav)))
                                  if samples[i] != wav[i]), None)
                    assert samples == wav, (f"{case.name}: the samples are not the renderer's",
                                            len(samples), len(wav), first)
    finally:
        browser.close()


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


def main():
    site = Site()
    passed = failed = 0
    try:
        for test in (test_scene, test_sharp, test_scripts, test_differential, test_muted):
            started = time.monotonic()
            try:
                test(site)
                passed += 1
                print(f"ok   {test.__name__} ({time.monotonic() - started:.1f} s)")
            except Exception:  # noqa: BLE001 - every failure is reported, then the next test runs
                failed += 1
                print(f"FAIL {test.__name__}")
                traceback.print_exc()
    finally:
        site.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
