#!/usr/bin/env python3
"""Merges the figure tables of soak runs made side by side (scripts/soak.sh
--parallel) into one table of the same form.

Usage: soak_merge.py WALL_SECONDS PART.md [PART.md ...]

Sums add up; the time-out overshoot's maximum is the highest of the parts,
and its p99 the highest p99 of any part (an upper bound of the whole run's);
the peak RSS is that of the largest engine process. The first seed of each
part is listed, so that any part replays alone.
"""
import re
import sys


def read_part(path):
    figures, kinds = {}, {}
    with open(path, encoding="utf-8") as part:
        for line in part:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if len(cells) == 2 and cells[0] not in ("figure", "---"):
                figures[cells[0]] = cells[1]
            elif len(cells) == 5 and cells[0] not in ("misbehaviour", "---"):
                codes = {}
                for entry in filter(None, (item.strip() for item in cells[4].split(","))):
                    code, count = entry.split(":")
                    codes[int(code)] = int(count)
                kinds[cells[0]] = (int(cells[1]), int(cells[2]), int(cells[3]), codes)
    if "sessions" not in figures:
        raise SystemExit("soak_merge: no figures in %s" % path)
    return figures, kinds


def number(text):
    return float(re.match(r"[-0-9.]+", text).group(0))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    wall = float(sys.argv[1])
    parts = [read_part(path) for path in sys.argv[2:]]
    kinds = {}
    for _, part_kinds in parts:
        for kind, (sessions, by_engine, by_driver, codes) in part_kinds.items():
            total = kinds.setdefault(kind, [0, 0, 0, {}])
            total[0] += sessions
            total[1] += by_engine
            total[2] += by_driver
            for code, count in codes.items():
                total[3][code] = total[3].get(code, 0) + count
    figures = [figure for figure, _ in parts]
    passed = all(figure["result"] == "every check held" for figure in figures)
    rows = [
        ("sessions", "%d" % sum(int(figure["sessions"]) for figure in figures)),
        ("runs side by side", "%d" % len(parts)),
        ("first seeds", ", ".join(figure["first seed"] for figure in figures)),
        ("keep-alive and reply time-out", figures[0]["keep-alive and reply time-out"]),
        ("time-out overshoot, max", "%.2f s" % max(number(f["time-out overshoot, max"]) for f in figures)),
        ("time-out overshoot, p99 (highest of the runs)",
         "%.2f s" % max(number(f["time-out overshoot, p99"]) for f in figures)),
        ("wall time", "%.2f s" % wall),
        ("peak RSS of an engine's process",
         "%d MiB" % max(number(f["peak RSS of the engine's process"]) for f in figures)),
        ("sessions with more than one all-ended notice",
         "%d" % sum(int(f["sessions with more than one all-ended notice"]) for f in figures)),
        ("result", "every check held" if passed else "FAILED"),
    ]
    print("| figure | value |\n|---|---|")
    for name, value in rows:
        print("| %s | %s |" % (name, value))
    print("\n| misbehaviour | sessions | ended by the engine | ended by the driver | end codes (code: count) |")
    print("|---|---|---|---|---|")
    for kind in sorted(kinds):
        sessions, by_engine, by_driver, codes = kinds[kind]
        listed = ", ".join("%d: %d" % (code, count) for code, count in sorted(codes.items()))
        print("| %s | %d | %d | %d | %s |" % (kind, sessions, by_engine, by_driver, listed))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
