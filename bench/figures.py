#!/usr/bin/env python3
"""The benchmark's statistics and its lines: medians, their intervals, ratios and verdicts.

run_figures.sh runs the programs and hands their outputs here; this module does the sums.
Outputs of the programs are "key value" lines. A goal is a condition on v (the value), b (the
baseline) and r (their ratio), such as "r <= 1.3" or "v >= 49.5 && v <= 50.5"; "1" is no goal
(a figure for information), always met.

A figure's record is a file of JSON lines, one per figure, that `summary` reads at the end.

Usage:
  figures.py value FILE KEY [FACTOR]      the value of KEY in FILE, times FACTOR (a number or N/D)
  figures.py column FILE WORD INDEX        the INDEX-th number after WORD on each line
  figures.py figure RECORD NAME VALUE BASELINE UNIT GOAL
  figures.py paired RECORD NAME VALUES BASELINES UNIT GOAL
  figures.py paired-verdict VALUES BASELINES GOAL
  figures.py summary RECORD
  figures.py sound-table RUN...           the sound runs of sound_table.sh as tables
  figures.py cpu-ticks PID...              utime + stime of the processes, in clock ticks
  figures.py cpu-share TICKS_BEFORE TICKS_AFTER SECONDS   % of one core (SECONDS a number or N/D)
"""

import fractions
import json
import math
import operator
import os
import sys

_COMPARISONS = {
    "<=": operator.le,
    ">=": operator.ge,
    "<": operator.lt,
    ">": operator.gt,
    "==": operator.eq,
}


def median(values):
    """The median of the values; ValueError when there are none."""
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        raise ValueError("the median of no values")
    if n % 2:
        return ordered[n // 2]
    return (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def median_interval(values):
    """(median, low, high): the median and a 95% interval for it.

    The interval is the k-th smallest to the k-th largest value, k the largest rank such that
    fewer than k of the n values fall below the true median with a chance of at most 2.5% (a
    sign test, so it holds whatever the values' distribution); with fewer than 9 values it is
    their whole range.
    """
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        raise ValueError("the median of no values")
    # below: the chance that at most j of the n values lie below the true median.
    k = 1
    term = 0.5**n
    below = term
    for j in range(1, n):
        term = term * (n - j + 1) / j
        below += term
        if below > 0.025:
            break
        k = j + 1
    k = min(k, (n + 1) // 2)
    return median(ordered), ordered[k - 1], ordered[n - k]


def ratio(value, baseline):
    """value / baseline, 0 where there is no baseline to divide by."""
    return value / baseline if baseline != 0 else 0.0


def show(x):
    """A figure with as many digits as are worth reading."""
    if x >= 1000:
        return f"{x:.0f}"
    if x >= 100:
        return f"{x:.1f}"
    return f"{x:.2f}"


def parse_goal(goal):
    """The goal as a list of (name, comparison, number) that must all hold; [] for "1"."""
    goal = goal.strip()
    if goal == "1":
        return []
    clauses = []
    for clause in goal.split("&&"):
        words = clause.split()
        if len(words) != 3 or words[0] not in ("v", "b", "r") or words[1] not in _COMPARISONS:
            raise ValueError(f"not a goal: {goal!r}")
        clauses.append((words[0], _COMPARISONS[words[1]], float(words[2])))
    return clauses


def holds(goal, value, baseline, ratio_value):
    names = {"v": value, "b": baseline, "r": ratio_value}
    return all(compare(names[name], number) for name, compare, number in parse_goal(goal))


def verdict(goal, value, baseline, ratio_low, ratio_high):
    """"met", "missed", or "undecided" where the goal holds at one end of the ratio's interval
    and not at the other."""
    count = holds(goal, value, baseline, ratio_low) + holds(goal, value, baseline, ratio_high)
    return {2: "met", 0: "missed"}.get(count, "undecided")


def read_value(lines, key):
    """The value of the first "KEY VALUE" line, or None."""
    for line in lines:
        words = line.split()
        if len(words) >= 2 and words[0] == key:
            return float(words[1])
    return None


def read_numbers(lines):
    """One number a line; blank lines are left out."""
    return [float(line.split()[0]) for line in lines if line.strip()]


def paired_numbers(values, baselines):
    """(V, B, R, LOW, HIGH, N) over the pairs of the two lists, by place (one list may go on where
    the other has stopped, and a pair with a zero baseline is left out): the medians of each
    side, and the median of the pairs' ratios with its interval."""
    pairs = [(v, b) for v, b in zip(values, baselines) if b != 0]
    if not pairs:
        raise ValueError("no pairs")
    middle, low, high = median_interval([v / b for v, b in pairs])
    return (median([v for v, _ in pairs]), median([b for _, b in pairs]), middle, low, high, len(pairs))


def figure_line(name, value, baseline, unit):
    """(line, ratio) of one measurement of each."""
    r = ratio(value, baseline)
    return f"{name}: {show(value)} {unit} (baseline {show(baseline)} {unit}, ratio {r:.2f})", r


def paired_line(name, numbers, unit):
    value, baseline, r, low, high, n = numbers
    return (
        f"{name}: {show(value)} {unit} (baseline {show(baseline)} {unit}, ratio {r:.2f},"
        f" 95% interval {low:.2f} to {high:.2f} over {n} pairs)"
    )


def summary(records):
    """The closing lines over the figures' records."""
    missed = [f"{r['name']} (goal: {r['goal']})" for r in records if r["verdict"] == "missed"]
    undecided = [f"{r['name']} (goal: {r['goal']})" for r in records if r["verdict"] == "undecided"]
    lines = []
    if not missed and not undecided:
        lines.append("every figure meets its goal")
    lines += [f"missed: {m}" for m in missed]
    lines += [f"undecided, its interval spans the goal: {u}" for u in undecided]
    return lines


def process_ticks(stat):
    """utime + stime, in clock ticks, from the text of /proc/PID/stat."""
    # The command's name is in parentheses and may hold spaces or parentheses of its own.
    fields = stat[stat.rindex(")") + 2 :].split()
    return int(fields[11]) + int(fields[12])


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            total += process_ticks(stat.read())
    return total


def cpu_share(ticks_before, ticks_after, seconds, ticks_per_second):
    """Percent of one core over the window."""
    return 100.0 * (ticks_after - ticks_before) / ticks_per_second / seconds


def read_run(lines):
    """A run's "key value" lines as a dict of the first value of each key (text where the value
    is not a number)."""
    run = {}
    for line in lines:
        words = line.split()
        if len(words) == 2 and words[0] not in run:
            try:
                run[words[0]] = float(words[1])
            except ValueError:
                run[words[0]] = words[1]
    return run


def _number(x, digits=1):
    return "–" if x is None or x != x else f"{x:.{digits}f}"


def sound_tables(runs):
    """The lines of two tables over the runs of sound_table.sh: what a player hears and what it
    costs while sounding; what holding a silent device and opening one cost. Each route's bare
    SDL run (frames "bare") is the baseline of its latency."""
    bare = {r["route"]: r.get("request_ms") for r in runs if r.get("frames") == "bare"}
    placed = sorted((r for r in runs if r.get("frames") not in ("bare", "game")), key=lambda r: (r["route"], r["frames"]))
    games = sorted((r for r in runs if r.get("frames") == "game"), key=lambda r: r["route"])
    lines = [
        "| route | frames | isolated ms (× bare SDL) | within held fire ms | held-fire intervals out of 50 ± 2 ms"
        " | client CPU ms/s | server CPU ms/s (over no device) | largest lateness ms |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for route in sorted(bare):
        lines.append(f"| {route} | bare SDL queue, 256 | {_number(bare[route])} (1.00) | | | | | |")
    for r in games:
        base = bare.get(r["route"])
        heard = r.get("request_ms")
        times = f"{ratio(heard, base):.2f}" if heard is not None and base else "–"
        lines.append(
            f"| {r['route']} | the game's player | {_number(heard)} ({times}) | {_number(r.get('held_ms'))}"
            f" | {r.get('held_intervals_out', 0):.0f} of {r.get('held_intervals', 0):.0f}"
            f" ({_number(r.get('held_interval_min_ms'))} to {_number(r.get('held_interval_max_ms'))} ms;"
            f" after a silence {_number(r.get('request_after_silence_ms'))} ms) | | | |"
        )
    for r in placed:
        isolated = r.get("isolated_ms")
        base = bare.get(r["route"])
        times = f"{ratio(isolated, base):.2f}" if isolated is not None and base else "–"
        lines.append(
            f"| {r['route']} | {r['frames']:.0f} | {_number(isolated)} ({times}) | {_number(r.get('held_ms'))}"
            f" | {r.get('held_intervals_out', 0):.0f} of {r.get('held_intervals', 0):.0f}"
            f" ({r.get('held_restarts', 0):.0f} restarts of {r.get('held_requests', 0):.0f} requests,"
            f" {_number(r.get('held_interval_min_ms'))} to {_number(r.get('held_interval_max_ms'))} ms)"
            f" | {_number(r.get('held_client_cpu_ms_per_s'))} | {_number(r.get('held_server_cpu_ms_per_s'))}"
            f" ({_number(r.get('held_server_cpu_ms_per_s', 0) - r.get('closed_server_cpu_ms_per_s', 0))})"
            f" | {_number(r.get('largest_lateness_ms'))} |"
        )
    lines += [
        "",
        "| route | frames | silent device held: server CPU ms/s over none | server switches/s over none"
        " | client CPU ms/s | opening ms (worst) | to first callback ms | closing ms | CPU ms per opening and closing |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for r in placed:
        idle_server = r.get("closed_server_cpu_ms_per_s", 0)
        idle_client = r.get("closed_client_cpu_ms_per_s", 0)
        per_opening = None
        if "opening_seconds" in r:
            over_idle = (r["opening_server_cpu_ms_per_s"] - idle_server) + (r["opening_client_cpu_ms_per_s"] - idle_client)
            per_opening = over_idle * r["opening_seconds"] / r.get("openings", 10)
        lines.append(
            f"| {r['route']} | {r['frames']:.0f} | {_number(r.get('open_server_cpu_ms_per_s', 0) - idle_server)}"
            f" | {_number(r.get('open_server_switches_per_s', 0) - r.get('closed_server_switches_per_s', 0), 0)}"
            f" | {_number(r.get('open_client_cpu_ms_per_s'))}"
            f" | {_number(r.get('opening_ms'))} ({_number(r.get('opening_worst_ms'))})"
            f" | {_number(r.get('opening_to_first_callback_ms'))} | {_number(r.get('closing_ms'))} | {_number(per_opening)} |"
        )
    return lines


def _read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def _record(path, name, goal, outcome, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps({"name": name, "goal": goal, "verdict": outcome, "line": line}) + "\n")


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    command, args = argv[0], argv[1:]
    if command == "value" and len(args) in (2, 3):
        value = read_value(_read_lines(args[0]), args[1])
        if value is None:
            print(f"{args[0]}: no {args[1]}", file=sys.stderr)
            return 1
        print(f"{value * (float(fractions.Fraction(args[2])) if len(args) == 3 else 1):.6g}")
    elif command == "column" and len(args) == 3:
        index = int(args[2])
        for line in _read_lines(args[0]):
            words = line.split()
            if len(words) > index and words[0] == args[1]:
                print(words[index])
    elif command == "figure" and len(args) == 6:
        record, name, value, baseline, unit, goal = args
        line, r = figure_line(name, float(value), float(baseline), unit)
        print(line)
        _record(record, name, goal, verdict(goal, float(value), float(baseline), r, r), line)
    elif command == "paired" and len(args) == 6:
        record, name, values, baselines, unit, goal = args
        numbers = paired_numbers(read_numbers(_read_lines(values)), read_numbers(_read_lines(baselines)))
        line = paired_line(name, numbers, unit)
        print(line)
        _record(record, name, goal, verdict(goal, numbers[0], numbers[1], numbers[3], numbers[4]), line)
    elif command == "paired-verdict" and len(args) == 3:
        numbers = paired_numbers(read_numbers(_read_lines(args[0])), read_numbers(_read_lines(args[1])))
        print(verdict(args[2], numbers[0], numbers[1], numbers[3], numbers[4]))
    elif command == "summary" and len(args) == 1:
        records = [json.loads(line) for line in _read_lines(args[0])] if os.path.exists(args[0]) else []
        for line in summary(records):
            print(line)
    elif command == "sound-table" and args:
        for line in sound_tables([read_run(_read_lines(path)) for path in args]):
            print(line)
    elif command == "cpu-ticks" and args:
        print(cpu_ticks(args))
    elif command == "cpu-share" and len(args) == 3:
        share = cpu_share(int(args[0]), int(args[1]), float(fractions.Fraction(args[2])), os.sysconf("SC_CLK_TCK"))
        print(f"{share:.3f}")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
