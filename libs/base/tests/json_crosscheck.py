#!/usr/bin/env python3
"""Holds our JSON reader against python3's json module on a corpus of documents.

Usage: json_crosscheck.py <json_verdict binary> <corpus folder>

Each file's name says what both readers must do with it:
  y_*  both accept       n_*  both refuse
  x_*  python accepts and we refuse, on purpose (see INTENTIONAL)
"""
import json
import pathlib
import subprocess
import sys

# Where the launcher is stricter than python's json module, and why.
INTENTIONAL = {
    "x_nan": "NaN is not JSON; python reads it as a float",
    "x_infinity": "Infinity is not JSON; python reads it as a float",
    "x_lone_low_surrogate": "an unpaired \\u escape cannot become UTF-8 text",
    "x_lone_high_surrogate": "an unpaired \\u escape cannot become UTF-8 text",
    "x_reversed_surrogates": "an unpaired \\u escape cannot become UTF-8 text",
    "x_high_surrogate_then_text": "an unpaired \\u escape cannot become UTF-8 text",
    "x_overflow_exponent": "a number beyond the double range is refused; python reads inf",
    "x_overflow_digits": "a number beyond the double range is refused; python reads inf",
    "x_depth_128_arrays": "nesting is capped at 127 levels",
    "x_depth_128_objects": "nesting is capped at 127 levels",
}


def python_accepts(data: bytes) -> bool:
    try:
        json.loads(data.decode("utf-8", errors="strict"), strict=True)
        return True
    except (UnicodeDecodeError, ValueError, RecursionError):
        return False


def main() -> int:
    verdict_bin, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    files = sorted(corpus.glob("*.json"))
    if len(files) < 10:
        print(f"corpus {corpus} holds only {len(files)} documents")
        return 1
    out = subprocess.run([verdict_bin, *map(str, files)], capture_output=True, text=True, check=True).stdout
    ours = {}
    for line in out.splitlines():
        path, verdict = line.split("\t", 1)
        ours[pathlib.Path(path).stem] = verdict

    failures = []
    seen_x = set()
    for f in files:
        name = f.stem
        kind = name.split("_", 1)[0]
        we = ours[name] == "accept"
        py = python_accepts(f.read_bytes())
        if kind == "y":
            want = (True, True)
        elif kind == "n":
            want = (False, False)
        elif kind == "x":
            seen_x.add(name)
            if name not in INTENTIONAL:
                failures.append(f"{name}: an intended difference without a reason in INTENTIONAL")
            want = (False, True)
        else:
            failures.append(f"{name}: file name must start with y_, n_ or x_")
            continue
        if (we, py) != want:
            failures.append(f"{name}: ours={ours[name]!r} python={'accept' if py else 'reject'}, "
                            f"wanted ours={'accept' if want[0] else 'reject'} "
                            f"python={'accept' if want[1] else 'reject'}")
    for name in sorted(set(INTENTIONAL) - seen_x):
        failures.append(f"{name}: listed in INTENTIONAL but missing from the corpus")

    for line in failures:
        print("FAIL", line)
    print(f"{len(files)} documents, {len(seen_x)} intended differences, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
