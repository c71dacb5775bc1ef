#!/usr/bin/env python3
"""The benchmark's statistics: python3 -m unittest discover -s bench -p 'test_*.py'"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class MedianInterval(unittest.TestCase):
    def test_median_of_odd_and_even_counts_in_any_order(self):
        self.assertEqual(figures.median([3, 1, 2]), 2)
        self.assertEqual(figures.median([4, 1, 3, 2]), 2.5)
        with self.assertRaises(ValueError):
            figures.median([])

    def test_interval_ranks_follow_the_sign_test(self):
        # Ranks of the 95% interval for the median from the binomial table: fewer than nine
        # values give their whole range; 9 give the 2nd to the 8th; 15 the 4th to the 12th;
        # 18 the 5th to the 14th.
        for n, low_rank in ((1, 1), (8, 1), (9, 2), (15, 4), (18, 5)):
            values = list(range(n, 0, -1))
            middle, low, high = figures.median_interval(values)
            self.assertEqual((low, high), (low_rank, n + 1 - low_rank), n)
            self.assertEqual(middle, figures.median(values))

    def test_pairs_are_taken_by_place_and_a_zero_baseline_is_left_out(self):
        # The values go on past the baselines (a round left out later) and one baseline is 0.
        numbers = figures.paired_numbers([2, 4, 6, 100, 7], [1, 2, 0, 50])
        self.assertEqual(numbers, (4, 2, 2.0, 2.0, 2.0, 3))
        with self.assertRaises(ValueError):
            figures.paired_numbers([1], [0])


class Verdicts(unittest.TestCase):
    def test_goals(self):
        cases = [
            # goal, value, baseline, ratio's low, high, verdict
            ("r <= 1.3", 10, 10, 1.0, 1.2, "met"),
            ("r <= 1.3", 10, 10, 1.2, 1.4, "undecided"),
            ("r <= 1.3", 10, 10, 1.31, 1.4, "missed"),
            ("v >= 49.5 && v <= 50.5", 50.5, 50, 1, 1, "met"),
            ("v >= 49.5 && v <= 50.5", 50.6, 50, 1, 1, "missed"),
            ("v < 100", 100, 0, 0, 0, "missed"),
            ("1", 1e9, 1, 1e9, 1e9, "met"),
        ]
        for goal, value, baseline, low, high, expected in cases:
            with self.subTest(goal=goal, value=value, low=low, high=high):
                self.assertEqual(figures.verdict(goal, value, baseline, low, high), expected)

    def test_a_goal_that_is_not_one_is_refused(self):
        for goal in ("r <= ", "x <= 1", "r => 1", "r <= 1; rm -rf /"):
            with self.subTest(goal=goal), self.assertRaises(ValueError):
                figures.parse_goal(goal)


class Lines(unittest.TestCase):
    def test_digits_by_size(self):
        self.assertEqual([figures.show(x) for x in (1234.6, 123.45, 12.345, 0)], ["1235", "123.5", "12.35", "0.00"])

    def test_figure_and_paired_lines(self):
        line, r = figures.figure_line("sound", 30, 12, "ms")
        self.assertEqual(line, "sound: 30.00 ms (baseline 12.00 ms, ratio 2.50)")
        self.assertEqual(r, 2.5)
        self.assertEqual(
            figures.paired_line("tick", (3, 2, 1.5, 1.25, 1.75, 9), "us"),
            "tick: 3.00 us (baseline 2.00 us, ratio 1.50, 95% interval 1.25 to 1.75 over 9 pairs)",
        )

    def test_summary(self):
        self.assertEqual(figures.summary([{"name": "a", "goal": "1", "verdict": "met"}]), ["every figure meets its goal"])
        records = [
            {"name": "a", "goal": "r <= 1", "verdict": "missed"},
            {"name": "b", "goal": "v < 2", "verdict": "undecided"},
        ]
        self.assertEqual(
            figures.summary(records),
            ["missed: a (goal: r <= 1)", "undecided, its interval spans the goal: b (goal: v < 2)"],
        )


class SoundTable(unittest.TestCase):
    def test_runs_against_their_routes_bare_program(self):
        bare = figures.read_run(["route pulseaudio", "frames bare", "request 123456789", "request_ms 10.000"])
        self.assertEqual(bare, {"route": "pulseaudio", "frames": "bare", "request": 123456789.0, "request_ms": 10.0})
        placed = {
            "route": "pulseaudio", "frames": 512.0, "isolated_ms": 25.0, "held_ms": 24.0, "held_intervals": 199.0,
            "held_intervals_out": 1.0, "held_restarts": 200.0, "held_requests": 200.0,
            "held_server_cpu_ms_per_s": 40.0, "closed_server_cpu_ms_per_s": 10.0,
            "open_server_cpu_ms_per_s": 25.0, "opening_server_cpu_ms_per_s": 12.0, "opening_client_cpu_ms_per_s": 3.0,
            "closed_client_cpu_ms_per_s": 1.0, "opening_seconds": 2.5, "openings": 10.0,
        }
        lines = figures.sound_tables([placed, bare])
        row = next(line for line in lines if line.startswith("| pulseaudio | 512 | 25.0 (2.50)"))
        self.assertIn("| 1 of 199 (200 restarts of 200 requests", row)
        self.assertIn("| 40.0 (30.0) |", row)
        cost = [line for line in lines if line.startswith("| pulseaudio | 512 |")][-1]
        # Held silent: 25 - 10 over no device; per opening (2 + 2) ms/s over 2.5 s, over 10 openings.
        self.assertTrue(cost.startswith("| pulseaudio | 512 | 15.0 |"), cost)
        self.assertTrue(cost.endswith("| 1.0 |"), cost)


class ProcessTime(unittest.TestCase):
    def test_a_command_name_with_spaces_and_parentheses(self):
        # Fields 14 and 15 of proc(5) are utime and stime.
        stat = "4242 (a (b) c) S 1 2 3 4 5 6 7 8 9 10 120 30 0 0 20 0 3 0 77"
        self.assertEqual(figures.process_ticks(stat), 150)

    def test_this_process_and_the_share_of_a_core(self):
        self.assertGreaterEqual(figures.cpu_ticks([os.getpid()]), 0)
        self.assertEqual(figures.cpu_share(100, 150, 5, 100), 10.0)


class CommandLine(unittest.TestCase):
    def run_figures(self, *args):
        return subprocess.run(
            [sys.executable, os.path.join(HERE, "figures.py"), *args], capture_output=True, text=True, check=False
        )

    def test_a_run_records_its_figures_and_sums_them_up(self):
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "out")
            with open(output, "w", encoding="utf-8") as f:
                f.write("first_paint_ms 80.5\ncpu_ms 120\npair 3 2\npair 5 4\n")
            self.assertEqual(self.run_figures("value", output, "cpu_ms", "2").stdout, "240\n")
            self.assertEqual(self.run_figures("value", output, "cpu_ms", "8/3").stdout, "320\n")
            self.assertEqual(self.run_figures("value", output, "missing").returncode, 1)
            self.assertEqual(self.run_figures("column", output, "pair", "2").stdout, "2\n4\n")
            values, baselines = os.path.join(work, "v"), os.path.join(work, "b")
            with open(values, "w", encoding="utf-8") as f:
                f.write("".join(f"{v}\n" for v in (11, 12, 13, 12, 11, 12, 13, 12, 12)))
            with open(baselines, "w", encoding="utf-8") as f:
                f.write("10\n" * 9)
            record = os.path.join(work, "record")
            self.assertEqual(self.run_figures("paired-verdict", values, baselines, "r <= 1.25").stdout, "undecided\n")
            paired = self.run_figures("paired", record, "cpu", values, baselines, "ms", "r <= 1.4")
            self.assertEqual(
                paired.stdout, "cpu: 12.00 ms (baseline 10.00 ms, ratio 1.20, 95% interval 1.10 to 1.30 over 9 pairs)\n"
            )
            self.run_figures("figure", record, "sound", "30", "12", "ms", "r <= 1.2")
            self.assertEqual(self.run_figures("summary", record).stdout, "missed: sound (goal: r <= 1.2)\n")
            self.assertEqual(self.run_figures("nonsense").returncode, 2)


if __name__ == "__main__":
    unittest.main()
