#!/usr/bin/env python3
"""Keeps three shapes of the product's code that reviews asked for.

  functions    no function of the product runs past a set number of lines,
               from its signature to its closing brace;
  copies       a file of the older protocol generation (…TRV…) shares no run
               of more than a set number of lines with its counterpart of the
               newer one (…TRV10…), nor a file of a generation's class
               (…TRV or …TRV10) with a file of a class it derives from in
               other files, ignoring whitespace and blank lines and reading
               the generation's name as one;
  status       the engine's states (the manager's connect status, a
               client's resolution negotiation, deliveries, displays,
               threads…) are set and compared by their names, never by a
               bare number.

Usage: check_code_shape.py ROOT [--only functions|copies|status]
Prints one line per finding, "path:line: what", and exits 1 if there is any.
"""
import argparse
import os
import re
import sys

PRODUCT_FOLDERS = ["Engine", "app", "Base", "Platform", "codec", "resize", "webrtc",
                   "AudioDriver", "Uninstaller", "instanceProbe"]
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp", ".mm")
MAX_FUNCTION_LINES = 120
MAX_SHARED_RUN = 6


def product_sources(root):
    for folder in PRODUCT_FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if d not in ("node_modules", "build"))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, name)


# ---------------------------------------------------------------- scanning C++

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')


def blank_out(text):
    """The text with comments, literals and preprocessor lines replaced by
    spaces; newlines stay, so offsets and line numbers are kept."""
    out = list(text)
    i, n = 0, len(text)
    at_line_start = True

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            end = i
            while end < n:
                newline = text.find("\n", end)
                if newline < 0:
                    end = n
                    break
                if text[newline - 1] == "\\":
                    end = newline + 1
                    continue
                end = newline
                break
            blank(i, end)
            i = end
            continue
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if c in " \t":
            i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
            continue
        raw = RAW_STRING.match(text, i)
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            blank(raw.end(), end - 1)
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() \
                    and re.match(r"[0-9a-fA-FxXbB']*$", _number_before(text, i)):
                i += 1
                continue
            k = i + 1
            while k < n and text[k] != c and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            blank(i + 1, min(k, n))
            i = k + 1
            continue
        i += 1
    return "".join(out)


def _number_before(text, i):
    k = i
    while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "'"):
        k -= 1
    word = text[k:i]
    return word if word[:1].isdigit() else "x"


FUNCTION_TAIL = re.compile(
    r"^(?:\s|const\b|volatile\b|noexcept\b|override\b|final\b|mutable\b|&&|&|try\b)*"
    r"(?:->[^{;]*)?$")
CONTAINER_HEAD = re.compile(r"\b(namespace|class|struct|union|enum|extern)\b")
ACCESS_LABEL = re.compile(r"^\s*(?:(?:public|private|protected|signals|slots|Q_SLOTS|Q_SIGNALS)\s*)+:(?!:)")


def _last_close_paren(head):
    depth = 0
    for k in range(len(head) - 1, -1, -1):
        if head[k] == ")":
            if depth == 0:
                return k
            depth += 1
        elif head[k] == "(":
            depth -= 1
    return -1


def classify_head(head):
    """What a brace opened at namespace or class scope begins: 'function',
    'member-init' (a brace inside a constructor's initialiser list),
    'container' (namespace, class, enum…) or 'initializer'."""
    if head.count("(") > head.count(")"):
        # A brace inside an argument list: part of the head around it.
        return "member-init"
    close = _last_close_paren(head)
    if close >= 0 and "(" in head[:close]:
        tail = head[close + 1:]
        if FUNCTION_TAIL.match(tail):
            return "function"
        if re.match(r"^\s*(?:noexcept\b[^:]*)?:[^:]", tail):
            before = head.rstrip()[-1:]
            return "member-init" if (before.isalnum() or before in "_>") else "function"
    if CONTAINER_HEAD.search(head) and "=" not in head:
        return "container"
    return "initializer"


def functions_in(text):
    """(first line, last line) of every function defined in the text."""
    code = blank_out(text)
    line_of = []
    line = 1
    for ch in code:
        line_of.append(line)
        if ch == "\n":
            line += 1
    found = []
    # Each open brace: (kind, start offset of its function or None)
    stack = []
    head_start = 0
    in_function = 0
    for i, ch in enumerate(code):
        if ch == "{":
            if in_function:
                stack.append(("block", None))
                in_function += 1
                continue
            head = code[head_start:i]
            kind = classify_head(head)
            if kind == "function":
                label = ACCESS_LABEL.match(head)
                offset = head_start + (label.end() if label else 0)
                while offset < i and code[offset].isspace():
                    offset += 1
                stack.append(("function", offset))
                in_function = 1
            else:
                stack.append((kind, None))
                if kind != "member-init":
                    head_start = i + 1
        elif ch == "}":
            if not stack:
                head_start = i + 1
                continue
            kind, start = stack.pop()
            if in_function:
                in_function -= 1
                if kind == "function":
                    found.append((line_of[start], line_of[i]))
                    head_start = i + 1
            elif kind != "member-init":
                head_start = i + 1
        elif ch == ";" and not in_function:
            if not (stack and stack[-1][0] == "member-init"):
                head_start = i + 1
    return found


def check_functions(root, limit):
    findings = []
    for path in product_sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for first, last in functions_in(text):
            length = last - first + 1
            if length > limit:
                signature = text.splitlines()[first - 1].strip()
                findings.append(f"{os.path.relpath(path, root)}:{first}: a function of {length} lines "
                                f"(at most {limit}): {signature[:80]}")
    return findings


# ------------------------------------------------------- generation copies

GENERATION_FILE = re.compile(r"^(?P<stem>.*?)TRV(?P<ten>10)?(?P<rest>.*)\.(?:h|cpp)$")


def normalised_lines(path):
    lines = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            squeezed = re.sub(r"\s+", "", line)
            if squeezed:
                lines.append((squeezed.replace("TRV10", "TRV"), number))
    return lines


def shared_runs(a, b, limit):
    """Maximal runs of more than limit equal lines: (length, index in a, index in b)."""
    where_in_b = {}
    for j, (text, _) in enumerate(b):
        where_in_b.setdefault(text, []).append(j)
    runs = []
    previous = {}
    for i, (text, _) in enumerate(a + [(None, 0)]):
        current = {j: previous.get(j - 1, 0) + 1 for j in where_in_b.get(text, ())} if text else {}
        for j, length in previous.items():
            if j + 1 not in current and length > limit:
                runs.append((length, i - length, j - length + 1))
        previous = current
    return runs


def generation_pairs(root):
    groups = {}
    for path in product_sources(root):
        match = GENERATION_FILE.match(os.path.basename(path))
        if match:
            side = "newer" if match.group("ten") else "older"
            groups.setdefault((os.path.dirname(path), match.group("stem")), {}).setdefault(side, []).append(path)
    for (_, _), sides in sorted(groups.items()):
        for older in sides.get("older", []):
            for newer in sides.get("newer", []):
                yield older, newer


CLASS_HEAD = re.compile(r"(?<!enum )\b(?:class|struct)\s+(?:[A-Z_][A-Z0-9_]*\s+)*(\w+)\s*(?:final\s*)?"
                        r"(?::(?!:)([^{;]*))?\{")
# A member defined outside its class, at the start of a line:
# "int A::f(", "A::Step A::g(", "A<T>::~A(".
MEMBER_DEFINITION = re.compile(r"^(?:[^\s;{}()=][^;{}()=\n]*\s)?(\w+)(?:<[^<>\n]*>)?::(?:~?\w+|operator\W+)\s*\(",
                               re.M)
GENERATION_CLASS = re.compile(r"TRV(?:10)?$")


def base_names(clause):
    """The class names of a base clause, without access, templates or scopes."""
    parts, depth, current = [], 0, ""
    for ch in clause:
        depth += (ch == "<") - (ch == ">")
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    names = []
    for part in parts:
        part = re.sub(r"<.*>", "", part, flags=re.S)
        part = re.sub(r"\b(?:public|protected|private|virtual)\b", "", part)
        name = part.split("::")[-1].strip()
        if name:
            names.append(name)
    return names


def class_files(root):
    """Each class's files (those declaring it and those defining its members)
    and each class's direct bases."""
    files, bases = {}, {}
    for path in product_sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            code = blank_out(f.read())
        for match in CLASS_HEAD.finditer(code):
            files.setdefault(match.group(1), set()).add(path)
            if match.group(2):
                bases.setdefault(match.group(1), set()).update(base_names(match.group(2)))
        for match in MEMBER_DEFINITION.finditer(code):
            files.setdefault(match.group(1), set()).add(path)
    return files, bases


def base_pairs(root):
    """(generation file, base file) for each generation class and every
    class it derives from, directly or not, that lives in other files."""
    files, bases = class_files(root)
    for name in sorted(files):
        if not GENERATION_CLASS.search(name):
            continue
        own = files[name]
        ancestors, todo = set(), list(bases.get(name, ()))
        while todo:
            base = todo.pop()
            if base not in ancestors and base != name:
                ancestors.add(base)
                todo.extend(bases.get(base, ()))
        for base in sorted(ancestors):
            for theirs in sorted(files.get(base, set()) - own):
                for mine in sorted(own):
                    yield mine, theirs


def check_copies(root, limit):
    findings = []
    seen = set()
    pairs = list(generation_pairs(root)) + list(base_pairs(root))
    for older, newer in pairs:
        if (older, newer) in seen or (newer, older) in seen:
            continue
        seen.add((older, newer))
        a, b = normalised_lines(older), normalised_lines(newer)
        for length, i, j in sorted(shared_runs(a, b, limit), reverse=True):
            findings.append(f"{os.path.relpath(older, root)}:{a[i][1]}: {length} lines shared with "
                            f"{os.path.relpath(newer, root)}:{b[j][1]} (at most {limit})")
    return findings


# ------------------------------------------------------------ status names

STATUS_BY_NUMBER = [
    # A status read through its getter or member and compared with a number…
    re.compile(r"\b(?:Get\w*Status\w*\(\)|m_n\w*Status\w*(?:\.load\(\))?|\w*ConnectStatus\w*(?:\(\))?)"
               r"\s*(?:==|!=|<=|>=|<|>)\s*-?\d"),
    re.compile(r"-?\b\d+\s*(?:==|!=|<=|>=|<|>)\s*\w*ConnectStatus\w*\b"),
    # …or set to one.
    re.compile(r"\bSet\w*Status\w*\s*\(\s*-?\d"),
    re.compile(r"\bm_n\w*Status\w*\s*=\s*(?:-\d|[1-9])"),
    re.compile(r"\bcase\s+-?\d+\s*:.*\bTRV10STATUS_"),
]


def check_status_names(root):
    findings = []
    for path in product_sources(root):
        if not path.endswith((".cpp", ".h")):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "Status" not in text:
            continue
        for number, line in enumerate(blank_out(text).splitlines(), 1):
            if any(p.search(line) for p in STATUS_BY_NUMBER):
                findings.append(f"{os.path.relpath(path, root)}:{number}: a status by number: "
                                f"{line.strip()[:100]}")
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--only", choices=["functions", "copies", "status"])
    parser.add_argument("--max-function-lines", type=int, default=MAX_FUNCTION_LINES)
    parser.add_argument("--max-shared-run", type=int, default=MAX_SHARED_RUN)
    args = parser.parse_args()
    findings = []
    if args.only in (None, "functions"):
        findings += check_functions(args.root, args.max_function_lines)
    if args.only in (None, "copies"):
        findings += check_copies(args.root, args.max_shared_run)
    if args.only in (None, "status"):
        findings += check_status_names(args.root)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
