#!/usr/bin/env python3
"""The page's figures: its files' sizes (gzipped as a server would send them), the time from
the start of loading to the first frame of the scene, and the CPU that an idle page costs,
beside the same Chromium showing a blank page. Not a test: it prints what it measures.

    measure_page.py SITE_DIR [LOADS]"""

import gzip
import os
import statistics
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


def main():
    for name in ("vornik.wasm", "vornik.js", "page.js", "player.js", "index.html", "style.css"):
        with open(os.path.join(SITE, name), "rb") as file:
            data = file.read()
        print(f"{name:12} {len(data):8d} bytes, {len(gzip.compress(data, 9)):7d} gzipped")

    site = page_test.Site()
    try:
        frames = []
        for _ in range(LOADS):
            browser = page_test.cdp.Browser(1000, 600)
            try:
                browser.call("Page.navigate", {"url": site.url})
                frames.append(
                    browser.wait_for("window.vornikPage && vornikPage.state.firstFrameMs"))
            finally:
                browser.close()
        print(f"first frame: median {statistics.median(frames):.0f} ms, "
              f"{min(frames):.0f} to {max(frames):.0f} ms over {LOADS} loads")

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
