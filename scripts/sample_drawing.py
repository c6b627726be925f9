#!/usr/bin/env python3
"""Writes a drawing-data file (QDF2) in the form projectors save them.

Every page is 1920pt by 1080pt over a 1920 x 1080 view box, as a projector
writes it. By default a small one: two pages of shapes and a page with a
background picture. With --pages it writes that many pages of pen strokes
instead, the first --cropped of them over a photo-like background larger than
the screen and moved so that only part of it shows (the converter cuts it),
the others over a full-HD screen picture. --heavy is the 72 MB file of the
memory benchmark: 20 pages, 10 of them cropped.
"""
import argparse
import random
import struct
import zipfile
import zlib

IDENTITY = " transform='matrix(1,0,0,1,0,0)'"


def png_file(width, height, rows, level=6):
    """An RGB PNG file of the filtered rows (each led by its filter byte)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    idat = zlib.compress(bytes(rows), level)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def png(width, height):
    """An RGB gradient as a PNG file."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows += bytes((x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 160))
    return png_file(width, height, rows)


def photo_png(width, height, seed, grain_bits=6):
    """A photo-like RGB picture: a colour gradient under fine grain, which
    deflate can barely shrink (as with a photograph's PNG). The grain is the
    low grain_bits of each sample; row arithmetic runs on whole-row integers
    so that large pictures take seconds, not minutes."""
    generator = random.Random(seed)
    size = width * 3
    base = bytearray(size)
    for x in range(width):
        base[3 * x] = x * 255 // max(width - 1, 1)
        base[3 * x + 1] = (seed * 37 + x * 128 // max(width - 1, 1)) % 256
        base[3 * x + 2] = 255 - x * 255 // max(width - 1, 1)
    base = int.from_bytes(base, "big")
    keep_high = int.from_bytes(bytes([(0xFF << grain_bits) & 0xFF]) * size, "big")
    grain_mask = int.from_bytes(bytes([(1 << grain_bits) - 1]) * size, "big")
    rows = bytearray()
    for y in range(height):
        shade = int.from_bytes(bytes([y * 255 // max(height - 1, 1)]) * size, "big")
        row = ((base ^ shade) & keep_high) | (generator.getrandbits(size * 8) & grain_mask)
        rows.append(0)  # no filter
        rows += row.to_bytes(size, "big")
    return png_file(width, height, rows)


# A page the size of a full-HD screen, as a projector writes it: one point per
# unit of the view box (the converter reads SVG numbers as points and cuts
# backgrounds to the page).
FULL_HD = 'width="1920pt" height="1080pt"'


def page(children):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'id="page" ' + FULL_HD + ' viewBox="0 0 1920 1080">\n' + children + "\n</svg>\n")


def strokes(seed, count=40, points=60):
    """Pen strokes across the page."""
    generator = random.Random(1000 + seed)
    svg = ""
    for stroke in range(count):
        line = " ".join("%d,%d" % (generator.randint(0, 1700), generator.randint(0, 1000)) for _ in range(points))
        svg += ('<polyline id="s%d" points="%s" stroke=\'rgb(100%%,0%%,0%%)\' stroke-width="4" '
                'stroke-linecap="round" stroke-linejoin="round"%s/>' % (stroke, line, IDENTITY))
    return svg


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


def write_small(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("page_1.svg", page(PAGE_1))
        archive.writestr("page_2.svg", page(PAGE_2))
        archive.writestr("page_3.svg", page(PAGE_3))
        archive.writestr("bg.png", png(480, 270))


def write_pages(path, pages, cropped, photo_width, photo_height, grain_bits):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for number in range(1, pages + 1):
            if number <= cropped:
                image = "photo_bg_%d.png" % number
                # Moved up and left so that the screen shows an inner part.
                left = min(photo_width - 1920, 40 * number) if photo_width > 1920 else 0
                top = min(photo_height - 1080, 30 * number) if photo_height > 1080 else 0
                background = ('<image id="background_1" x="-%d" y="-%d" width="%d" height="%d" xlink:href="%s" '
                              'opacity="1"%s/>' % (left, top, photo_width, photo_height, image, IDENTITY))
                data = photo_png(photo_width, photo_height, number, grain_bits)
            else:
                image = "bg_%d.png" % number
                background = ('<image id="background_1" x="0" y="0" width="1920" height="1080" xlink:href="%s" '
                              'opacity="1"%s/>' % (image, IDENTITY))
                data = photo_png(1920, 1080, number, 0)
            archive.writestr("page_%d.svg" % number, page(background + strokes(number)))
            # A PNG is deflated already: stored as it is, the way the
            # projector writes it.
            archive.writestr(image, data, compress_type=zipfile.ZIP_STORED)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("path", nargs="?", default="sample.qdf2")
    parser.add_argument("--pages", type=int, help="full-HD pages of pen strokes, each with a background")
    parser.add_argument("--cropped", type=int, default=0, help="how many of them have a photo background to cut")
    parser.add_argument("--photo-size", default="2016x1134", help="the photo backgrounds' size, WIDTHxHEIGHT")
    parser.add_argument("--grain-bits", type=int, default=5, choices=range(0, 9),
                        help="random low bits of each photo sample: more bits, less compression")
    parser.add_argument("--heavy", action="store_true", help="the 72 MB file: 20 pages, 10 cropped")
    args = parser.parse_args()
    if args.heavy:
        args.pages, args.cropped = 20, 10
    if args.pages is None:
        write_small(args.path)
    else:
        width, height = (int(side) for side in args.photo_size.split("x"))
        if args.pages < 1 or not 0 <= args.cropped <= args.pages or width < 1 or height < 1:
            parser.error("need at least one page, at most as many cropped, and a photo size")
        write_pages(args.path, args.pages, args.cropped, width, height, args.grain_bits)
    print(args.path)


if __name__ == "__main__":
    main()
