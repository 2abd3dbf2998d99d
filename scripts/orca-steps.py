#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The keys of scripts/check-orca.sh and what Orca must say after each, read from Orca's debug
# log. Usage: orca-steps.py ORCA_DEBUG_LOG LOGDIR
import re
import subprocess
import sys
import time

log_path, logdir = sys.argv[1], sys.argv[2]
TABLE = "KMRSUAPTLOWINJEF0YVG5/Q9ZH38B?427C1D6X=+"
# Orca 48 follows the text with its voice.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: ?\{.*)?$", re.M)


def spoken_name(c):
    return "otazník" if c == "?" else c


def alone(c):
    # A character said on its own: the whole of what is spoken, or its first word.
    return re.compile(r"(^|\n)" + re.escape(spoken_name(c)) + r"(\n|$| )")


def box(c):
    # Orca 43 names the role "zaškrtávací políčko"; the character comes first, alone.
    return [alone(c), "zaškrtávací políčko"]


def ticked(n):
    return [f"Zaškrtnuto znaků: {n}"]


steps = [
    ("start", None, ["Tesilka rám"] + box("K")),
    ("tick K", "space", [re.compile(r"(?<!ne)zaškrtnuto")]),
    ("untick K", "space", ["nezaškrtnuto"]),
]
for c in TABLE[1:]:
    steps.append((f"Tab to {c}", "Tab", box(c)))
steps += [
    ("Tab to the memo", "Tab", ["Text"]),
    ("Tab to Generovat", "Tab", ["Generovat"]),
    ("Tab to Uložit", "Tab", ["Uložit"]),
    ("Tab to the count", "Tab", ["Vygenerovat znaků:", "150"]),
    ("Up in the count", "Up", ["151"]),
    ("Down in the count", "Down", ["150"]),
    # The caret is after "150": each key says the character it then stands on.
    ("Left in the count", "Left", [alone("0")]),
    ("Left again in the count", "Left", [alone("5")]),
    ("Right in the count", "Right", [alone("0")]),
    ("Tab to Písmena", "Tab", ["Písmena"]),
    ("press Písmena", "space", ticked(26)),
    ("Tab to Čísla", "Tab", ["Čísla"]),
    ("press Čísla", "space", ticked(36)),
    ("Tab to Znaky", "Tab", ["Znaky"]),
    ("press Znaky", "space", ticked(40)),
    ("Tab to the list", "Tab", ["Prvních N znaků:", re.compile(r"\b1\b")]),
    ("Down in the list", "Down", [re.compile(r"\b2\b")]),
    ("End in the list", "End", [re.compile(r"\b40\b")]),
    ("Up in the list", "Up", [re.compile(r"\b39\b")]),
    ("Home in the list", "Home", [re.compile(r"\b1\b")]),
    ("typed 2 5 in the list", "type:25", [re.compile(r"\b25\b")]),
    ("Tab to Nic", "Tab", ["Nic"]),
    ("press Nic", "space", ticked(0)),
    ("Tab to Vše", "Tab", ["Vše"]),
    ("press Vše", "space", ticked(40)),
]
for name in ["Nic", "the list", "Znaky", "Čísla", "Písmena", "the count", "Uložit"]:
    steps.append((f"back to {name}", "shift+Tab", []))
steps += [
    ("back to Generovat", "shift+Tab", ["Generovat"]),
    ("press Generovat", "space", ["Vygenerováno znaků: 150"]),
    ("Tab to Uložit", "Tab", ["Uložit"]),
    ("press Uložit", "space", ["morse.txt"]),
    ("type the name", "type:morse.txt", []),
    ("Enter in the dialog", "Return", ["Uloženo do souboru morse.txt"]),
]
for name in ["the count", "Písmena", "Čísla", "Znaky", "the list", "Nic", "Vše"]:
    steps.append((f"on to {name}", "Tab", []))
for c in TABLE:
    steps.append((f"Tab to priority {c}", "Tab", box(c) + ["Priorita"] if c == "K" else box(c)))
steps += [
    ("Tab to the weight", "Tab", ["Váha priority:", re.compile(r"\b1\b")]),
    ("Up in the weight", "Up", [re.compile(r"\b2\b")]),
]


def read_speech(offset):
    with open(log_path, encoding="utf-8", errors="replace") as f:
        f.seek(offset)
        data = f.read()
        end = f.tell()
    return [m.group(1) for m in SPEECH.finditer(data)], end


def found(expected, heard):
    text = "\n".join(heard)
    return [e for e in expected
            if not (e.search(text) if isinstance(e, re.Pattern) else e in text)]


def press(keys):
    if keys.startswith("type:"):
        subprocess.run(["xdotool", "type", "--delay", "150", keys[5:]], check=True)
    else:
        subprocess.run(["xdotool", "key", keys], check=True)


# The window shown and Orca at it.
offset = 0
failures = 0
transcript = open(f"{logdir}/speech.txt", "w", encoding="utf-8")
started = time.monotonic()
for name, keys, expected in steps:
    if keys:
        press(keys)
    deadline = time.monotonic() + (20 if keys is None or name == "press Uložit" else 5)
    heard = []
    while True:
        time.sleep(0.15)
        new, offset = read_speech(offset)
        heard += new
        missing = found(expected, heard)
        if not missing and (expected or time.monotonic() > deadline - 4.6):
            break
        if time.monotonic() > deadline:
            break
    # What comes right after belongs to this step too.
    time.sleep(0.35)
    new, offset = read_speech(offset)
    heard += new
    missing = found(expected, heard)
    status = "ok  " if not missing else "FAIL"
    failures += bool(missing)
    line = f"{status} {name}: " + " | ".join(heard)
    if missing:
        line += "   missing: " + ", ".join(getattr(m, "pattern", m) for m in missing)
    print(line)
    transcript.write(line + "\n")

# The window is a window to Orca: Orca 48 says when a top-level object is not.
with open(log_path, encoding="utf-8", errors="replace") as f:
    for line in f:
        if "lacks expected role" in line:
            print("FAIL the window's role: " + line.strip())
            transcript.write("FAIL the window's role: " + line)
            failures += 1
            break

print(f"{len(steps) - failures} of {len(steps)} steps heard as expected "
      f"in {time.monotonic() - started:.0f} s")
sys.exit(1 if failures else 0)
