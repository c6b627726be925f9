#!/usr/bin/env python3
"""Writes the application's small pictures at the sizes the screens draw
them: PNG bitmaps (simple flat shapes, so they stay crisp when drawn without
smoothing) and the SVG level pictures of the satisfaction survey. The larger
pictures and the application's icon are drawn as SVG in pictures/ and
rendered by render_pictures.

Usage: gen_assets.py OUTPUT_FOLDER   (writes OUTPUT/images/... and OUTPUT/icons/...)
Standard library only."""
import math
import os
import struct
import sys
import zlib


def png_bytes(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def rgba(argb):
    return ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255)


CLEAR = (0, 0, 0, 0)


def disc(colour, mark=None):
    """A filled circle with an optional white mark ('!', 'i', 'x')."""
    def pixel(x, y, w, h):
        cx, cy, r = (w - 1) / 2, (h - 1) / 2, min(w, h) / 2 - 0.5
        if math.hypot(x - cx, y - cy) > r:
            return CLEAR
        if mark and in_mark(mark, x, y, w, h):
            return rgba(0xFFFFFFFF)
        return rgba(colour)
    return pixel


def in_mark(mark, x, y, w, h):
    cx = (w - 1) / 2
    bar = max(1.0, w / 12)
    if mark == "!":
        return abs(x - cx) <= bar and (h * 0.22 <= y <= h * 0.6 or h * 0.7 <= y <= h * 0.8)
    if mark == "i":
        return abs(x - cx) <= bar and (h * 0.2 <= y <= h * 0.3 or h * 0.4 <= y <= h * 0.8)
    if mark == "x":
        u, v = x - cx, y - (h - 1) / 2
        return (abs(u - v) <= bar or abs(u + v) <= bar) and abs(u) <= w * 0.25 and abs(v) <= h * 0.25
    return False


def triangle(colour):
    def pixel(x, y, w, h):
        top, bottom = 2, h - 3
        if y < top or y > bottom:
            return CLEAR
        half = (y - top) / (bottom - top) * (w / 2 - 1)
        if abs(x - (w - 1) / 2) > half:
            return CLEAR
        if in_mark("!", x, y + h * 0.08, w, h):
            return rgba(0xFFFFFFFF)
        return rgba(colour)
    return pixel


def framed(fill, frame, inner=None):
    """A filled rectangle with a one-pixel frame and an optional inner box."""
    def pixel(x, y, w, h):
        if x == 0 or y == 0 or x == w - 1 or y == h - 1:
            return rgba(frame)
        if inner and w * 0.2 <= x <= w * 0.8 and h * 0.3 <= y <= h * 0.7:
            return rgba(inner)
        return rgba(fill)
    return pixel


def switch(on):
    def pixel(x, y, w, h):
        r = h / 2
        cx = min(max(x, r), w - r)
        if math.hypot(x - cx, y - (h - 1) / 2) > r - 0.5:
            return CLEAR
        knob_x = w - r if on else r - 1
        if math.hypot(x - knob_x, y - (h - 1) / 2) <= r - 2.5:
            return rgba(0xFFFFFFFF)
        return rgba(0xFF465FFF if on else 0xFFB6B6B6)
    return pixel


def chevron(colour, pointing_left):
    def pixel(x, y, w, h):
        u = (w - 1 - x) if pointing_left else x
        centre = (h - 1) / 2
        target = w * 0.25 + (w * 0.5) * (1 - abs(y - centre) / centre) if centre else 0
        return rgba(colour) if abs(u - target) <= max(1.0, w / 9) and 1 <= y <= h - 2 else CLEAR
    return pixel


def folder(colour, badge=None):
    def pixel(x, y, w, h):
        if y < h * 0.15 or y > h - 2 or x < 1 or x > w - 2:
            return CLEAR
        if y < h * 0.3 and x > w * 0.45:
            return CLEAR
        if badge and math.hypot(x - w * 0.75, y - h * 0.65) <= h * 0.22:
            return rgba(badge)
        return rgba(colour)
    return pixel


def gear(colour):
    def pixel(x, y, w, h):
        cx, cy = (w - 1) / 2, (h - 1) / 2
        d = math.hypot(x - cx, y - cy)
        teeth = 0.5 + 0.5 * math.cos(8 * math.atan2(y - cy, x - cx))
        outer = w * 0.36 + w * 0.12 * (teeth > 0.5)
        return rgba(colour) if w * 0.16 <= d <= outer else CLEAR
    return pixel


BITMAPS = {
    "images/BackButtonWin.png": (18, 18, chevron(0xFF363535, True)),
    "images/NextPageButton.png": (14, 23, chevron(0xFF363535, False)),
    "images/setting.png": (20, 20, gear(0xFF363535)),
    "images/help.png": (20, 20, disc(0xFF475FFF, "i")),
    "images/SwitchOnState.png": (44, 22, switch(True)),
    "images/SwitchOffState.png": (44, 22, switch(False)),
    "images/error.png": (40, 40, disc(0xFFFF5050, "x")),
    "images/warning.png": (40, 40, triangle(0xFFF5A623)),
    "images/information.png": (40, 40, disc(0xFF2991FF, "i")),
    "images/pinning.png": (60, 32, framed(0xFFFFFFFF, 0xFFB6B6B6, 0xFFB6B6B6)),
    "images/pinning_select.png": (60, 32, framed(0xFFC9D4F3, 0xFF475FFF, 0xFF475FFF)),
    "images/pinning_unfocus.png": (60, 32, framed(0xFFF6F6F6, 0xFFE0E0E0, 0xFFE0E0E0)),
    "images/startShare.png": (24, 24, disc(0xFF40ACF3, "i")),
    "images/stopShare.png": (24, 24, disc(0xFFFF5050, "x")),
    "images/FolderImage.png": (42, 35, folder(0xFFF5C542)),
    "images/save_file_available_folder_image.png": (42, 35, folder(0xFFF5C542, 0xFF40C057)),
    "images/KeywordDialog.png": (421, 251, framed(0xFF2B2B2B, 0xFF6C6C6C, 0xFFECF1FF)),
}


def level_svg(level, selected):
    fill = "#475FFF" if selected else "#FFFFFF"
    stroke = "#475FFF" if selected else "#ABABAB"
    text = "#FFFFFF" if selected else "#6C6C6C"
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">'
            f'<circle cx="20" cy="20" r="18" fill="{fill}" stroke="{stroke}" stroke-width="2"/>'
            f'<text x="20" y="26" font-family="sans-serif" font-size="16" text-anchor="middle" fill="{text}">'
            f'{level + 1}</text></svg>\n')


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_assets.py OUTPUT_FOLDER")
    out = sys.argv[1]
    for name, (w, h, paint) in BITMAPS.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png_bytes(w, h, lambda x, y: paint(x, y, w, h)))
    for level in range(5):
        for selected, suffix in ((False, "noselect"), (True, "select")):
            path = os.path.join(out, "images", f"level{level}_{suffix}.svg")
            with open(path, "w", encoding="utf-8") as f:
                f.write(level_svg(level, selected))


if __name__ == "__main__":
    main()
