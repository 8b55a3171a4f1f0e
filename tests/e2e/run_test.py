#!/usr/bin/env python3
"""The exit status run.py gives ctest for each way a case can end: a case that
cannot run here must count as skipped, never as passed."""

import contextlib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import run  # noqa: E402
from harness import check, skip  # noqa: E402


def passes(launcher):
    check(launcher == "the-launcher", "the case was not handed the launcher")


def fails(_):
    check(False, "a wrong answer")


def breaks(_):
    raise KeyError("no such field")


def cannot_run(_):
    skip("no mount namespace for root")


class RunCase(unittest.TestCase):
    def test_exit_status_of_each_ending(self):
        for case, want, said in [(passes, 0, "PASS passes"), (fails, 1, "FAIL fails: a wrong answer"),
                                 (breaks, 1, "FAIL breaks: error in the test"),
                                 (cannot_run, 77, "SKIP cannot_run: no mount namespace for root")]:
            with self.subTest(case.__name__):
                out, err = io.StringIO(), io.StringIO()
                with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                    got = run.run_case(case.__name__, case, "the-launcher")
                self.assertEqual(got, want)
                self.assertIn(said, out.getvalue() + err.getvalue())


if __name__ == "__main__":
    unittest.main()
