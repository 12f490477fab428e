#!/usr/bin/env python3
"""The page's figures: its files' sizes (gzipped as a server would send them), the time from
the start of loading to the first frame of the scene, and the CPU that an idle page costs,
beside the same Chromium showing a blank page. Not a test: it prints what it measures.

The first frame is measured side by side, interleaved, for three pages on the same server:
the page; the page without its code editor (editor.js left out, so the plain text area
stays); and a minimal page that fetches, compiles and instantiates the same vornik.wasm and
draws the scene's first picture into a 320 x 200 canvas.

    measure_page.py SITE_DIR [LOADS]"""

import gzip
import os
import shutil
import statistics
import tempfile
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv.insert(2, "vornik-render")  # page_test's arguments; the renderer is not run here
import page_test  # noqa: E402

SITE = os.path.abspath(sys.argv[1])
LOADS = int(sys.argv[3]) if len(sys.argv) > 3 else 10
IDLE_SECONDS = 10


def renderer_pids(browser_pid):
    """The page's own processes: Chromium's renderers under this browser."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                command = file.read().split(b"\0")
        except OSError:
            continue
        if b"--type=renderer" in command and page_test.cpu_seconds(int(entry)) >= 0:
            found.append(int(entry))
    return [pid for pid in found if is_descendant(pid, browser_pid)]


def is_descendant(pid, ancestor):
    while pid > 1:
        if pid == ancestor:
            return True
        with open(f"/proc/{pid}/stat") as file:
            pid = int(file.read().rsplit(")", 1)[1].split()[1])
    return False


def idle_cpu(browser):
    """Percent of a core, the median of three spans of IDLE_SECONDS: all of Chromium's
    processes, and its renderers (where the page's own code runs)."""
    # The first seconds after the tune still close the audio device.
    time.sleep(5)
    renderers = renderer_pids(browser.process.pid)
    spans = []
    for _ in range(3):
        before_all = page_test.cpu_seconds(browser.process.pid)
        before_renderers = sum(page_test.cpu_seconds(pid) for pid in renderers)
        time.sleep(IDLE_SECONDS)
        after_all = page_test.cpu_seconds(browser.process.pid)
        after_renderers = sum(page_test.cpu_seconds(pid) for pid in renderers)
        spans.append(((after_all - before_all) / IDLE_SECONDS * 100,
                      (after_renderers - before_renderers) / IDLE_SECONDS * 100))
    return (statistics.median(span[0] for span in spans),
            statistics.median(span[1] for span in spans))


# The minimal page: the program and nothing around it but a canvas for its first picture.
MINIMAL_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>minimal</title>
<script>window.compiled = WebAssembly.compileStreaming(fetch('vornik.wasm'));</script>
<script src="vornik.js"></script></head>
<body><canvas id="c" width="320" height="200"></canvas>
<script>
const context = document.getElementById('c').getContext('2d');
const never = () => new Promise(() => {});
window.firstFrameMs = null;
const page = {
  showGraphics() {}, stdout() {}, stderr() {}, discardKeys() {}, keyPending: () => false,
  takeKeyEvent: () => null, cancelled: () => false, allowedSamples: () => -1,
  waitClock: never, waitKey: never, audioPush() {}, audioSettled() {},
  present(rgba, width, height) {
    const picture = new ImageData(width, height);
    picture.data.set(rgba);
    context.putImageData(picture, 0, 0);
    if (window.firstFrameMs === null) {
      requestAnimationFrame(() => { window.firstFrameMs = window.firstFrameMs || performance.now(); });
    }
  },
};
const instantiateWasm = (imports, receive) => {
  compiled.then((module) => WebAssembly.instantiate(module, imports)).then((i) => receive(i));
  return {};
};
createVornik({page, instantiateWasm}).then((program) =>
  program.ccall('vornik_run', 'number', ['number', 'number', 'number', 'number'],
                [0, 0, 0, 48000], {async: true}));
</script></body></html>
"""


def first_frames(site_url, variants):
    """Load to first frame in ms for each variant (path, expression), interleaved."""
    frames = {path: [] for path, _ in variants}
    for _ in range(LOADS):
        for path, expression in variants:
            browser = page_test.cdp.Browser(1000, 600)
            try:
                browser.call("Network.enable")
                browser.call("Network.setCacheDisabled", {"cacheDisabled": True})
                browser.call("Page.navigate", {"url": site_url + path})
                frames[path].append(browser.wait_for(expression))
            finally:
                browser.close()
    return frames


def main():
    total = 0
    for folder, _, names in sorted(os.walk(SITE)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                data = file.read()
            packed = len(gzip.compress(data, 9))
            total += packed
            print(f"{os.path.relpath(path, SITE):28} {len(data):8d} bytes, {packed:7d} gzipped")
    # The service worker fetches every file at the first visit.
    print(f"{'all files':28} {'':8}        {total:7d} gzipped")

    # The three pages side by side in one folder: the page, the page without its editor, and
    # the minimal page.
    scratch = tempfile.mkdtemp(prefix="vornik-measure-")
    try:
        shutil.copytree(SITE, os.path.join(scratch, "full"))
        shutil.copytree(SITE, os.path.join(scratch, "bare"))
        os.remove(os.path.join(scratch, "bare", "editor.js"))
        with open(os.path.join(scratch, "full", "minimal.html"), "w") as file:
            file.write(MINIMAL_PAGE)
        page_test.SITE = scratch
        site = page_test.Site()
        try:
            page_frame = "window.vornikPage && vornikPage.state.firstFrameMs"
            frames = first_frames(site.url, [("full/", page_frame), ("bare/", page_frame),
                                             ("full/minimal.html", "window.firstFrameMs")])
        finally:
            site.close()
    finally:
        shutil.rmtree(scratch)
        page_test.SITE = SITE
    medians = {path: statistics.median(values) for path, values in frames.items()}
    for path, label in (("full/", "the page"), ("bare/", "the page without its editor"),
                        ("full/minimal.html", "the minimal page")):
        values = frames[path]
        print(f"first frame, {label}: median {medians[path]:.1f} ms, "
              f"{min(values):.1f} to {max(values):.1f} ms over {LOADS} loads")
    print(f"the page / the minimal page: {medians['full/'] / medians['full/minimal.html']:.2f};"
          f" the page / the page without its editor: {medians['full/'] / medians['bare/']:.2f}")

    site = page_test.Site()
    try:
        browser = page_test.cdp.Browser(1000, 600)
        try:
            browser.call("Page.navigate", {"url": "about:blank"})
            blank = idle_cpu(browser)
        finally:
            browser.close()
        browser = page_test.cdp.Browser(1000, 600)
        try:
            browser.call("Page.navigate", {"url": site.url})
            browser.wait_for("window.vornikPage && vornikPage.state.running !== null")
            browser.key()
            page_test.idle(browser)
            idle = idle_cpu(browser)
        finally:
            browser.close()
        print(f"idle, % of a core, median of 3 x {IDLE_SECONDS} s (all processes, renderers):"
              f" the page waiting for its key {idle[0]:.2f}, {idle[1]:.2f};"
              f" a blank page {blank[0]:.2f}, {blank[1]:.2f}")
    finally:
        site.close()


if __name__ == "__main__":
    main()
