#!/usr/bin/env python3
"""Runs the examples of a Markdown document that are marked as runnable, in order, in one
scratch folder, with the renderer on the PATH.

A marker is an HTML comment on the line before a fenced code block:

    <!-- runnable: NAME -->   the block is saved as the file NAME; a NAME ending in
                              .vornik is then checked: vornik-render NAME runs it, status 0
    <!-- runnable -->         the block (```sh or ```python) runs, status 0
    <!-- picture: NAME.png --> after the block that follows has run, NAME.png of the
                              scratch folder is the document's picture, byte for byte

`vornik` in a block runs the renderer with the same arguments: the same script with the
same checks and errors, without a window to wait in.

Usage: doc_examples_test.py DOCUMENT VORNIK-RENDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^ *<!-- (runnable(?:: (\S+))?|picture: (\S+)) -->$")
# A fence, indented as the list item that holds it.
FENCE = re.compile(r"^( *)```(\w*)$")


def blocks(document):
    """(markers, language, text, line) for every marked fenced block, in order."""
    lines = open(document, encoding="utf-8").read().split("\n")
    found = []
    markers = []
    i = 0
    while i < len(lines):
        marker = MARKER.match(lines[i])
        if marker:
            markers.append(marker)
            i += 1
            continue
        fence = FENCE.match(lines[i])
        if fence and markers:
            indent = fence.group(1)
            start = i + 1
            end = start
            while end < len(lines) and lines[end] != indent + "```":
                end += 1
            text = "\n".join(line[len(indent):] if line.startswith(indent) else line
                             for line in lines[start:end])
            found.append((markers, fence.group(2), text + "\n", i + 1))
            markers = []
            i = end + 1
            continue
        markers = []
        i += 1
    return found


def main():
    document, render = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pictures = os.path.dirname(document)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        bin_dir = os.path.join(scratch, ".bin")
        os.mkdir(bin_dir)
        os.symlink(render, os.path.join(bin_dir, "vornik-render"))
        with open(os.path.join(bin_dir, "vornik"), "w") as shim:
            shim.write('#!/bin/sh\nexec vornik-render "$@"\n')
        os.chmod(os.path.join(bin_dir, "vornik"), 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        count = 0
        for markers, language, text, line in blocks(document):
            count += 1
            where = f"{os.path.basename(document)}:{line}"
            commands = []
            picture = None
            for marker in markers:
                if marker.group(3):
                    picture = marker.group(3)
                elif marker.group(2):
                    name = marker.group(2)
                    with open(os.path.join(scratch, name), "w", encoding="utf-8") as saved:
                        saved.write(text)
                    if name.endswith(".vornik"):
                        commands.append(["vornik-render", name])
                elif language == "sh":
                    commands.append(["bash", "-euo", "pipefail", "-c", text])
                elif language == "python":
                    commands.append(["python3", "-c", text])
                else:
                    print(f"FAIL {where}: a runnable block in '{language}'")
                    failures += 1
            for command in commands:
                result = subprocess.run(command, cwd=scratch, env=env, capture_output=True,
                                        timeout=60)
                if result.returncode != 0:
                    print(f"FAIL {where}: status {result.returncode}\n"
                          f"{result.stderr.decode(errors='replace')}")
                    failures += 1
                else:
                    print(f"ok {where}")
            if picture:
                made = os.path.join(scratch, picture)
                want = os.path.join(pictures, picture)
                if not os.path.exists(made):
                    print(f"FAIL {where}: {picture} was not made")
                    failures += 1
                elif not os.path.exists(want) or open(made, "rb").read() != open(want, "rb").read():
                    print(f"FAIL {where}: {picture} is not the document's picture")
                    failures += 1
                    # To see or take the new picture: VORNIK_DOC_PICTURES=FOLDER.
                    if os.environ.get("VORNIK_DOC_PICTURES"):
                        shutil.copy(made, os.environ["VORNIK_DOC_PICTURES"])
                else:
                    print(f"ok {where}: {picture} is the document's picture")
        if count == 0:
            print(f"FAIL {document}: no runnable examples")
            failures += 1
    if failures:
        print(f"{failures} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
