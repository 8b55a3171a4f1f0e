#!/usr/bin/env python3
"""Start-up of the launcher against a bare WebKitGTK shell, run by hand:

    bench/page_startup.py [PROGRAM] [PAIRS]

Both run as whole processes, not driven, alternating which goes first, on one
furnished data home served by orvex_standin on loopback (bench/launchbench.py).
Per run, from the exec: the first command answered, the first contentful paint,
and the first frame painted with the start view's data: Play with the release,
the save's trainer and the release notes for the launcher, the answer for the
bare shell (its "ready frame"). Then the ratios of the medians, and the
launcher's commands in the run nearest the median: when each was sent and
answered, which shows the rounds between the first paint and Play's data."""

import statistics
import sys

import display
from launchbench import BARE, PLAY, Run, bare_shell, furnished_home, median, probe, trace_env

MARKS = ("answer", "paint", "data")


def main():
    binary, pairs = display.arguments(__file__, "1600x1000x24")
    rows = {"launcher": [], "bare": []}
    with furnished_home(binary) as folders:
        programs = {
            "launcher": ([binary], trace_env(folders, probe(folders, "launcher", PLAY))),
            "bare": ([bare_shell(folders)], trace_env(folders, probe(folders, "bare", BARE))),
        }
        for i in range(pairs):
            for name in (("launcher", "bare") if i % 2 == 0 else ("bare", "launcher")):
                argv, env = programs[name]
                with Run(argv, env) as run:
                    marks = dict(run.wait(MARKS))
                    commands = list(run.commands)
                rows[name].append((marks, commands))
            print(f"pair {i + 1:2}: " + "   ".join(
                f"{name} " + " ".join(f"{m} {rows[name][-1][0][m]:6.0f}" for m in MARKS) for name in rows), flush=True)

    def med(name, mark):
        return median([m[mark] for m, _ in rows[name]])

    print(f"\n{pairs} pairs, ms from exec (median)   launcher   bare shell   ratio")
    for label, ours, theirs in (("first command answered", "answer", "answer"),
                                ("first contentful paint", "paint", "paint"),
                                ("Play's data / ready frame", "data", "data")):
        a, b = med("launcher", ours), med("bare", theirs)
        print(f"  {label:28s} {a:9.1f}   {b:10.1f}   {a / b:5.2f}x")

    # The launcher's run whose Play data time is nearest the median.
    target = med("launcher", "data")
    marks, commands = min(rows["launcher"], key=lambda r: abs(r[0]["data"] - target))
    print("\nwhere the time goes, ms from exec (median)    launcher   bare shell")
    for label, mark in (("navigation start", "origin"), ("DOMContentLoaded", "dcl"), ("first contentful paint", "paint"),
                        ("first command answered", "answer")):
        print(f"  {label:40s} {med('launcher', mark):9.1f}   {med('bare', mark):10.1f}")
    print(f"\nthe launcher's run nearest the median (Play's data at {marks['data']:.0f} ms,"
          f" first paint at {marks['paint']:.0f} ms): commands, ms from exec")
    for name, sent, answered in sorted(commands, key=lambda c: c[1]):
        if sent <= marks["data"] + 1:
            print(f"  {sent:7.0f} -> {answered:7.0f}  ({answered - sent:5.0f})  {name}")
    print(f"  bare shell first answer median {med('bare', 'answer'):.0f} ms;"
          f" spread of Play's data: {statistics.pstdev([m['data'] for m, _ in rows['launcher']]):.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
