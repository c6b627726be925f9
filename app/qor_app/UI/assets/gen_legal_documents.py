#!/usr/bin/env python3
"""Writes the placeholder legal documents the links open, one for every file
name the lookup table needs, under <Resources>/Legal."""
import html
import os
import sys

PRODUCT = "Corvane Lumora"
EULA_CODES = ("ja en ar az be bg ca cs da de el es et fa fi fr he hr hu id it kk ko lt lv mk mn ms nl no "
              "pl pt ro ru sc sk sl sr sv sw tc th tk tr uk uz vi").split()


def page(title):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{t}</title></head>\n"
            "<body><h1>{t}</h1>\n<p>{p}: the text of this document is to be supplied.</p></body></html>\n"
            ).format(t=html.escape(title), p=html.escape(PRODUCT))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: gen_legal_documents.py <Legal folder>\n")
        return 2
    root = sys.argv[1]
    for code in EULA_CODES:
        write(os.path.join(root, "EULA", "EULA_%s.html" % code), page("Software License Agreement (%s)" % code))
    write(os.path.join(root, "OSS_License", "OSS_LICENSES.html"), page("Open Source Software Licenses"))
    for code in ("ja", "en"):
        write(os.path.join(root, "Privacy_Policy", "PrivacyStatement_%s.html" % code),
              page("Privacy Statement (%s)" % code))
    return 0


if __name__ == "__main__":
    sys.exit(main())
