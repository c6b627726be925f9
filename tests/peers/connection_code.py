#!/usr/bin/env python3
"""Connection codes as a projector shows them, computed independently of the
application: DJB2 over the UTF-16 code units of name + salt + suffix with
exact (unbounded) integers, then the value modulo 10000 as four digits,
after the salt when the code has one. The suffix is read from the
application's constants header.

Usage:
  connection_code.py HEADER            lines "name<TAB>salt<TAB>0|1" on stdin,
                                       one code per line on stdout
  connection_code.py HEADER find DIGITS PREFIX SALT
                                       the first name PREFIX<n> (n < 100000)
                                       whose hash part is DIGITS
"""
import re
import sys


def read_suffix(header):
    with open(header, encoding="utf-8") as source:
        match = re.search(r'kConnectionCodeSuffix\s*=\s*"([a-z]{3})"', source.read())
    if not match:
        raise SystemExit("no connection-code suffix in " + header)
    return match.group(1)


def djb2(text):
    data = text.encode("utf-16-le")
    value = 5381
    for index in range(0, len(data), 2):
        unit = data[index] | (data[index + 1] << 8)
        value = (value << 5) + value + unit  # exact: Python integers do not wrap
    return value


def code(name, salt, has_salt, suffix):
    digits = "%04d" % (djb2(name + salt + suffix) % 10000)
    return salt + digits if has_salt else digits


def main():
    suffix = read_suffix(sys.argv[1])
    if len(sys.argv) > 2 and sys.argv[2] == "find":
        digits, prefix, salt = sys.argv[3], sys.argv[4], sys.argv[5]
        for number in range(100000):
            name = prefix + str(number)
            if code(name, salt, False, suffix) == digits:
                print(name)
                return
        raise SystemExit("no name found")
    for line in sys.stdin.read().splitlines():
        name, salt, has_salt = line.split("\t")
        print(code(name, salt, has_salt == "1", suffix))


if __name__ == "__main__":
    main()
