#!/usr/bin/env python3
"""Checks that building one target alone writes every file of the application
bundle.

The engine, the resize library, the audio plug-in, the pictures and the script
assets are loaded by name at run time, so nothing links them: a build of only
the runner leaves them out unless the runner depends on the targets that make
them. This reads the Ninja build graph of a configured tree (no build is
run): every file a build rule writes below the bundle folder must be in the
target's graph.

usage: check_bundle_dependencies.py <ninja> <build dir> <bundle dir> <target>
"""

import os
import re
import subprocess
import sys


def ninja_tool(ninja, build_dir, *arguments):
    result = subprocess.run([ninja, "-C", build_dir, "-t", *arguments], check=True, capture_output=True, text=True)
    return result.stdout


def absolute(build_dir, path):
    return os.path.normpath(os.path.join(build_dir, path))


def bundle_outputs(ninja, build_dir, bundle_dir):
    """Every file a rule (not an alias) writes below bundle_dir."""
    outputs = set()
    for line in ninja_tool(ninja, build_dir, "targets", "all").splitlines():
        path, separator, rule = line.rpartition(": ")
        if not separator or rule.strip() == "phony":
            continue
        path = absolute(build_dir, path)
        if path.startswith(bundle_dir + os.sep):
            outputs.add(path)
    return outputs


def graph_files(ninja, build_dir, target):
    """Every file in the target's dependency graph, order-only edges included."""
    files = set()
    # Files are boxes labelled with their path; the rules are ellipses.
    for match in re.finditer(r'^"[^"]*" \[label="((?:[^"\\]|\\.)*)"\]$', ninja_tool(ninja, build_dir, "graph", target),
                             re.MULTILINE):
        files.add(absolute(build_dir, match.group(1).replace('\\"', '"')))
    return files


def main(arguments):
    if len(arguments) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    ninja, build_dir, bundle_dir, target = arguments
    build_dir = os.path.abspath(build_dir)
    bundle_dir = os.path.normpath(os.path.abspath(bundle_dir))
    outputs = bundle_outputs(ninja, build_dir, bundle_dir)
    in_graph = graph_files(ninja, build_dir, target)
    built = outputs & in_graph
    # A graph that holds none of the bundle (not even the target's own
    # file) means the tool's output was not understood: fail, never pass.
    if not outputs or not built:
        print(f"no bundle file found in the build graph of {target} below {bundle_dir}", file=sys.stderr)
        return 1
    missing = sorted(outputs - in_graph)
    if missing:
        print(f"building only {target} leaves {len(missing)} of the {len(outputs)} files of the bundle unbuilt; "
              f"make {target} depend on the targets that write them:", file=sys.stderr)
        for path in missing:
            print("  " + os.path.relpath(path, build_dir), file=sys.stderr)
        return 1
    print(f"{target} builds all {len(outputs)} files of the bundle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
