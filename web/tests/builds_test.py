#!/usr/bin/env python3
"""The page and vornik-render on the same scripts: the fuzzers' seed corpora, the examples
and a table of number edges (every power of two as a radius, an angle and an aspect, whose
reasons print the real). Both must give the same exit status, the same report bytes, the
same message and the same PNG bytes.

    builds_test.py SITE_DIR VORNIK_RENDER

Scripts that need a key at a set moment (a `#key-at` line) or whose run takes more than a
few seconds of virtual time (the page, muted, keeps real time) are skipped and counted."""

import base64
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import served  # noqa: E402

SITE, RENDER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Longer runs take that long on the page too, in real time.
MAX_VIRTUAL_SECONDS = 2.0
WAV_HEADER_BYTES, WAV_BYTES_PER_SECOND = 44, 2 * 48000


def corpus_scripts():
    """(name, text bytes) of every script to compare, and the count of seeds left out."""
    scripts, left_out = [], 0
    for folder in (os.path.join(ROOT, "examples"), os.path.join(ROOT, "fuzz/corpus/op_script")):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as file:
                scripts.append((name if name.endswith(".vornik") else name + ".vornik",
                                file.read()))
    # The command-string seeds as scripts, where they are plain text: their first byte says
    # how the fuzzer passes them, and the binary ones name its own variables.
    wrap = {"melody": b'PlayMelody "%s"\n', "turtle": b'SetMode 7\nRunTurtle "%s"\n'}
    for kind, form in wrap.items():
        folder = os.path.join(ROOT, "fuzz/corpus", kind)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as file:
                text = file.read()[1:]
            if text and all(32 <= byte < 127 and byte != ord('"') for byte in text):
                scripts.append((f"{kind}-{name}.vornik", form % text))
            else:
                left_out += 1
    return scripts, left_out


def number_scripts():
    """Every power of two where a reason prints it: radii above 32767 and below 0, angles
    beyond 2 pi, aspects not above 0."""
    def real(exponent, sign=""):
        return f"{sign}{2.0 ** exponent:.17g}"
    scripts = []
    head = "SetMode 7\nSetFirstPoint 160 100\n"
    for exponent in range(15, 128):
        scripts.append((f"radius-2^{exponent}.vornik",
                        f"{head}DrawCircle {real(exponent)} 14\n"))
    for exponent in range(-149, 128):
        scripts.append((f"negative-2^{exponent}.vornik",
                        f"{head}DrawCircle {real(exponent, '-')} 14\n"))
        scripts.append((f"aspect-2^{exponent}.vornik",
                        f"{head}SetAspect {real(exponent, '-')}\nDrawCircle 10 14\n"))
    for exponent in range(3, 128):
        scripts.append((f"angle-2^{exponent}.vornik",
                        f"{head}SetArcStart {real(exponent)}\nDrawCircle 10 14\n"))
    return [(name, text.encode()) for name, text in scripts]


def render(folder, name):
    """(status, report bytes, message, PNG bytes or None, virtual seconds) of the renderer."""
    png, wav = os.path.join(folder, name + ".png"), os.path.join(folder, name + ".wav")
    done = subprocess.run([RENDER, "--script", name, "--png", png, "--wav", wav],
                          capture_output=True, cwd=folder, timeout=60)
    picture = seconds = None
    if os.path.exists(png):
        with open(png, "rb") as file:
            picture = file.read()
        seconds = (os.path.getsize(wav) - WAV_HEADER_BYTES) / WAV_BYTES_PER_SECOND
    # The page is vornik: each line of the renderer's (its warnings, then its notice) as the
    # page says it.
    message = "".join("vornik: " + line[len("vornik-render: "):]
                      if line.startswith("vornik-render: ") else line
                      for line in done.stderr.decode("utf-8", "replace").splitlines(True))
    return done.returncode, done.stdout, message.rstrip("\n"), picture, seconds


def on_page(browser, name, text):
    """(status, report bytes, message, PNG bytes or None) of the page's run; a key is sent
    whenever the run waits for one. A run-time error's prompt is ended as a new run ends
    it, without its pause (the page tests check that it waits)."""
    runs = browser.evaluate("vornikPage.state.runs")
    source = base64.b64encode(text).decode()
    browser.evaluate(f"void vornikPage.runBytes(Uint8Array.from(atob('{source}'),"
                     f" (c) => c.charCodeAt(0)), {name!r})")
    browser.wait_for(f"vornikPage.state.runs > {runs}", timeout=30)
    deadline = time.monotonic() + 60
    # In the page: until the run has ended (its prompt ended too) or waits for a key.
    until_ended_or_key = (
        "new Promise((resolve) => { const check = () => { const s = vornikPage.state;"
        " if (s.running === null) { resolve(true); }"
        " else if (s.pauseWaiter !== null || s.promptWaits) {"
        " vornikPage.endRun().then(() => resolve(true)); }"
        " else if (s.keyWaiter !== null) { resolve(false); }"
        " else { setTimeout(check, 1); } }; check(); })")
    while not browser.evaluate(until_ended_or_key, timeout=60):
        browser.key()
        if time.monotonic() > deadline:
            raise AssertionError(f"{name}: the page's run does not end")
    status, report, message = browser.evaluate(
        "[vornikPage.state.exitStatus, vornikPage.stdoutText(),"
        " document.getElementById('messages').textContent]")
    picture = None
    if status != 2:
        picture = base64.b64decode(browser.evaluate("vornikPage.pngBase64()"))
    return status, report.encode("latin-1"), message.rstrip("\n"), picture


def main():
    scripts, left_out = corpus_scripts()
    scripts += number_scripts()
    skipped = {"a key at a set moment": 0, f"over {MAX_VIRTUAL_SECONDS:g} s": 0}
    with tempfile.TemporaryDirectory() as folder:
        for name, text in scripts:
            with open(os.path.join(folder, name), "wb") as file:
                file.write(text)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            expected = list(pool.map(lambda script: render(folder, script[0]), scripts))

    site = served.Site(SITE)
    browser = cdp.Browser(640, 480, extra_args=())
    compared, failures = 0, []
    started = time.monotonic()
    try:
        browser.call("Page.navigate", {"url": site.url + "?mute"})
        browser.wait_for("window.vornikPage && vornikPage.state.program"
                         " && vornikPage.state.running !== null", timeout=90)
        # The scene waits for its key: end it before the scripts.
        browser.key()
        browser.wait_for("vornikPage.state.running === null", timeout=30)
        for (name, text), (status, report, message, picture, seconds) in zip(scripts, expected):
            if text.startswith(b"#key-at"):
                skipped["a key at a set moment"] += 1
                continue
            if seconds is not None and seconds > MAX_VIRTUAL_SECONDS:
                skipped[f"over {MAX_VIRTUAL_SECONDS:g} s"] += 1
                continue
            got = on_page(browser, name, text)
            compared += 1
            for what, want, have in zip(("exit status", "report", "message", "PNG"),
                                        (status, report, message, picture), got):
                if want != have:
                    shown = (want, have) if what != "PNG" else ("renderer's", "page's")
                    failures.append(f"{name}: {what} differs: {shown[0]!r} against {shown[1]!r}")
    finally:
        browser.close()
        site.close()
    for failure in failures:
        print("FAIL " + failure)
    skips = ", ".join(f"{count} {why}" for why, count in skipped.items())
    print(f"{'ok  ' if not failures else 'FAIL'} page and renderer: {compared} scripts compared"
          f" in {time.monotonic() - started:.1f} s, {len(failures)} differ; skipped: {skips},"
          f" {left_out} binary command-string seeds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
