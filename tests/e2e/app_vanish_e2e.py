#!/usr/bin/env python3
"""Runs app_vanish_road.py through scripts/run.sh: every case of a
projector that vanishes, each in a fresh run (namespaces, Xvfb, sound
server, the demo projector and the application of a built tree), the cases
taken in turn, RUNS times over; then a table of the times per case.

Usage: app_vanish_e2e.py --build DIR --out DIR [--runs N] [--cases CASE,...]

--runs defaults to $LUMORA_VANISH_RUNS, else 1. Each run keeps its output
folder (the application's log, screenshots, result.json) under --out.
Exit status 0 when every run met its goals, 1 when one did not, 77 when
run.sh cannot make its namespaces here.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RUN = os.path.join(SOURCE, "scripts", "run.sh")
ROAD = os.path.join(HERE, "app_vanish_road.py")
CASES = ("alive", "killed", "silent", "link-down", "reconnect")
SKIP = 77
# One run's bound: the application's start, a connection or two, the
# quit's cap and run.sh's clean-up, on a busy machine.
RUN_LIMIT = 420
RUN_END_LIMIT = 60


def say(*parts):
    sys.stdout.write("vanish: " + " ".join(str(p) for p in parts) + "\n")
    sys.stdout.flush()


def run_once(build, case, out):
    """One run.sh run of one case; (run.sh's exit status, the road's result)."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, LUMORA_RUN_BUILD_DIR=build, LUMORA_RUN_SKIP_BUILD="1")
    python = os.environ.get("LUMORA_PYTHON") or sys.executable
    command = [RUN, "--projector", "--returning", "--screen", "1920x1080", "--out", out,
               "--drive", python, ROAD, "--case", case]
    with open(os.path.join(out, "run.log"), "wb") as log:
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        try:
            status = process.wait(timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            say("%s: run.sh did not end within %d s: ended" % (case, RUN_LIMIT))
            # run.sh ends everything it started on SIGTERM.
            process.terminate()
            try:
                process.wait(timeout=RUN_END_LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            status = 1
    try:
        with open(os.path.join(out, "drive", "result.json"), encoding="utf-8") as handle:
            result = json.load(handle)
    except (OSError, ValueError):
        result = {"case": case, "passed": False, "failure": "no result (see %s)" % os.path.join(out, "run.log")}
    return status, result


def describe(result):
    words = []
    for name in ("connect", "loss_shown", "projector_back", "reconnect"):
        if name in result:
            words.append("%s %.1f s" % (name.replace("_", " "), result[name]))
    if "quit" in result:
        words.append("quit %s" % ("%.2f s" % result["quit"] if result["quit"] is not None else "never"))
    if result.get("failure"):
        words.append("FAILED: " + result["failure"].strip().splitlines()[-1])
    return ", ".join(words)


def summary(results):
    say("summary (quit: seconds from SIGTERM until the process was gone):")
    for case in CASES:
        runs = [r for r in results if r["case"] == case]
        if not runs:
            continue
        passed = sum(1 for r in runs if r["passed"])
        quits = [r["quit"] for r in runs if r.get("quit") is not None]
        hung = sum(1 for r in runs if "quit" in r and r["quit"] is None)
        line = "  %-10s %2d/%d passed" % (case, passed, len(runs))
        if quits:
            line += "; quit min %.2f, median %.2f, max %.2f s" % (min(quits), statistics.median(quits), max(quits))
        if hung:
            line += "; %d still running at the cap" % hung
        for name in ("loss_shown", "reconnect"):
            values = [r[name] for r in runs if name in r]
            if values:
                line += "; %s max %.1f s" % (name.replace("_", " "), max(values))
        say(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("LUMORA_VANISH_RUNS", "1")))
    parser.add_argument("--cases", default=",".join(CASES))
    options = parser.parse_args()
    cases = options.cases.split(",")
    unknown = [c for c in cases if c not in CASES]
    if unknown or options.runs < 1:
        parser.error("cases are %s; runs at least 1" % ", ".join(CASES))
    build = os.path.abspath(options.build)
    results = []
    started = time.monotonic()
    for number in range(1, options.runs + 1):
        for case in cases:
            out = os.path.join(os.path.abspath(options.out), "%s-%d" % (case, number))
            status, result = run_once(build, case, out)
            if status == SKIP:
                say("SKIPPED: run.sh cannot make its namespaces here")
                return SKIP
            if status != 0 and result["passed"]:
                # The goals held, but run.sh saw an unclean end (exit code, log).
                result["passed"] = False
                result["failure"] = "the application did not end cleanly (see %s)" % os.path.join(out, "run.log")
            results.append(result)
            say("%s run %d: %s: %s" % (case, number, "passed" if result["passed"] else "FAILED", describe(result)))
    summary(results)
    say("%d runs in %.0f s" % (len(results), time.monotonic() - started))
    return 0 if all(r["passed"] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
