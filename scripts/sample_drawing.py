#!/usr/bin/env python3
"""Writes a small drawing-data file (QDF2): two pages of shapes and a page
with a background picture, in the form projectors save them."""
import struct
import sys
import zipfile
import zlib

IDENTITY = " transform='matrix(1,0,0,1,0,0)'"


def png(width, height):
    """An RGB gradient as a PNG file."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows += bytes((x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 160))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")


def page(children):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'id="page" width="960pt" height="540pt" viewBox="0 0 1920 1080">\n' + children + "\n</svg>\n")


PAGE_1 = (
    '<rect id="box" x="120" y="160" width="480" height="240" fill=\'rgb(100%,80%,0%)\' '
    "stroke='rgb(0%,0%,60%)' stroke-width=\"6\"" + IDENTITY + "/>"
    '<ellipse id="circle" cx="1200" cy="480" rx="240" ry="240" fill=\'rgb(20%,60%,100%)\' stroke-width="2"' + IDENTITY + "/>"
    '<polygon id="arrow" points="800,800 1000,700 1000,900" fill=\'rgb(90%,10%,10%)\' stroke-width="2"' + IDENTITY + "/>")
PAGE_2 = (
    '<line id="underline" x1="200" y1="700" x2="1700" y2="700" stroke=\'rgb(0%,0%,0%)\' stroke-width="8" '
    'stroke-linecap="round"' + IDENTITY + "/>"
    '<polyline id="signature" points="300,500 450,350 600,520 750,330 900,480" stroke=\'rgb(50%,0%,50%)\' '
    'stroke-width="10" stroke-linecap="round" stroke-linejoin="round"' + IDENTITY + "/>")
PAGE_3 = ('<image id="background_1" x="0" y="0" width="1920" height="1080" xlink:href="bg.png" opacity="1"' + IDENTITY + "/>"
          '<rect id="note" x="1400" y="800" width="400" height="200" stroke=\'rgb(100%,0%,0%)\' stroke-width="6"' + IDENTITY + "/>")


def main(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("page_1.svg", page(PAGE_1))
        archive.writestr("page_2.svg", page(PAGE_2))
        archive.writestr("page_3.svg", page(PAGE_3))
        archive.writestr("bg.png", png(480, 270))
    print(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sample.qdf2")
