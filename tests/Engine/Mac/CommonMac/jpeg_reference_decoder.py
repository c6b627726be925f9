"""A small baseline JPEG decoder (Python standard library only), used by the
tests as a decoder independent of the encoder's library.

Usage: jpeg_reference_decoder.py FILE
Prints "width height" and then one line of hex RGB bytes, rows top first.
Handles baseline sequential Huffman JPEG with 8-bit samples, one or three
components, any sampling factors up to 2 and restart intervals; anything
else is refused with exit code 2."""
import math
import sys

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]

COS = [[(math.sqrt(0.5) if u == 0 else 1.0) * math.cos((2 * x + 1) * u * math.pi / 16) for u in range(8)]
       for x in range(8)]


class Refused(Exception):
    pass


class BitReader:
    def __init__(self, data, position):
        self.data = data
        self.position = position
        self.bits = 0
        self.count = 0

    def bit(self):
        if self.count == 0:
            if self.position >= len(self.data):
                raise Refused("data ends inside the scan")
            byte = self.data[self.position]
            self.position += 1
            if byte == 0xFF:
                following = self.data[self.position] if self.position < len(self.data) else 0
                if following == 0x00:
                    self.position += 1
                else:
                    raise Refused("marker inside entropy data")
            self.bits = byte
            self.count = 8
        self.count -= 1
        return (self.bits >> self.count) & 1

    def receive(self, length):
        value = 0
        for _ in range(length):
            value = (value << 1) | self.bit()
        return value

    def restart(self):
        self.count = 0
        if self.position + 1 < len(self.data) and self.data[self.position] == 0xFF and \
                0xD0 <= self.data[self.position + 1] <= 0xD7:
            self.position += 2
        else:
            raise Refused("restart marker missing")


def build_huffman(counts, symbols):
    table = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            table[(length, code)] = symbols[k]
            k += 1
            code += 1
        code <<= 1
    return table


def decode_symbol(reader, table):
    code = 0
    for length in range(1, 17):
        code = (code << 1) | reader.bit()
        symbol = table.get((length, code))
        if symbol is not None:
            return symbol
    raise Refused("bad Huffman code")


def extend(value, length):
    return value - (1 << length) + 1 if length and value < (1 << (length - 1)) else value


def idct(coefficients):
    rows = [[0.0] * 8 for _ in range(8)]
    for y in range(8):
        for x in range(8):
            rows[y][x] = sum(COS[x][u] * coefficients[y * 8 + u] for u in range(8))
    out = [0] * 64
    for x in range(8):
        for y in range(8):
            value = sum(COS[y][v] * rows[v][x] for v in range(8)) / 4 + 128
            out[y * 8 + x] = min(255, max(0, int(round(value))))
    return out


def decode(data):
    if data[:2] != b"\xff\xd8":
        raise Refused("no start of image")
    position = 2
    quant = {}
    dc_tables, ac_tables = {}, {}
    frame = None
    restart_interval = 0
    while position < len(data):
        if data[position] != 0xFF:
            raise Refused("expected a marker")
        marker = data[position + 1]
        position += 2
        if marker == 0xD9:
            break
        length = int.from_bytes(data[position:position + 2], "big")
        segment = data[position + 2:position + length]
        if len(segment) != length - 2:
            raise Refused("truncated segment")
        if marker == 0xDB:
            i = 0
            while i < len(segment):
                precision, table_id = segment[i] >> 4, segment[i] & 15
                size = 128 if precision else 64
                raw = segment[i + 1:i + 1 + size]
                values = [int.from_bytes(raw[k:k + 2], "big") for k in range(0, 128, 2)] if precision else list(raw)
                quant[table_id] = values
                i += 1 + size
        elif marker == 0xC4:
            i = 0
            while i < len(segment):
                table_class, table_id = segment[i] >> 4, segment[i] & 15
                counts = list(segment[i + 1:i + 17])
                symbols = list(segment[i + 17:i + 17 + sum(counts)])
                (ac_tables if table_class else dc_tables)[table_id] = build_huffman(counts, symbols)
                i += 17 + sum(counts)
        elif marker in (0xC0, 0xC1):
            if segment[0] != 8:
                raise Refused("only 8-bit samples")
            height = int.from_bytes(segment[1:3], "big")
            width = int.from_bytes(segment[3:5], "big")
            components = []
            for k in range(segment[5]):
                c = segment[6 + 3 * k:9 + 3 * k]
                components.append({"id": c[0], "h": c[1] >> 4, "v": c[1] & 15, "q": c[2]})
            frame = (width, height, components)
        elif marker in (0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            raise Refused("only baseline JPEG")
        elif marker == 0xDD:
            restart_interval = int.from_bytes(segment[0:2], "big")
        elif marker == 0xDA:
            if frame is None:
                raise Refused("scan before frame")
            scan = []
            for k in range(segment[0]):
                cid, tables = segment[1 + 2 * k], segment[2 + 2 * k]
                scan.append((cid, tables >> 4, tables & 15))
            return decode_scan(data, position + length, frame, scan, quant, dc_tables, ac_tables,
                               restart_interval)
        position += length
    raise Refused("no scan")


def decode_scan(data, position, frame, scan, quant, dc_tables, ac_tables, restart_interval):
    width, height, components = frame
    hmax = max(c["h"] for c in components)
    vmax = max(c["v"] for c in components)
    mcus_x = (width + 8 * hmax - 1) // (8 * hmax)
    mcus_y = (height + 8 * vmax - 1) // (8 * vmax)
    by_id = {c["id"]: c for c in components}
    for c in components:
        c["plane_w"] = mcus_x * c["h"] * 8
        c["plane"] = [0] * (c["plane_w"] * mcus_y * c["v"] * 8)
        c["pred"] = 0
    reader = BitReader(data, position)
    order = [(by_id[cid], dc, ac) for cid, dc, ac in scan]
    for mcu in range(mcus_x * mcus_y):
        if restart_interval and mcu and mcu % restart_interval == 0:
            reader.restart()
            for c in components:
                c["pred"] = 0
        mx, my = mcu % mcus_x, mcu // mcus_x
        for component, dc_id, ac_id in order:
            for by in range(component["v"]):
                for bx in range(component["h"]):
                    coefficients = [0] * 64
                    size = decode_symbol(reader, dc_tables[dc_id])
                    component["pred"] += extend(reader.receive(size), size)
                    coefficients[0] = component["pred"]
                    k = 1
                    while k < 64:
                        symbol = decode_symbol(reader, ac_tables[ac_id])
                        run, size = symbol >> 4, symbol & 15
                        if size == 0:
                            if run == 15:
                                k += 16
                                continue
                            break
                        k += run
                        if k > 63:
                            raise Refused("coefficient index out of range")
                        coefficients[ZIGZAG[k]] = extend(reader.receive(size), size)
                        k += 1
                    table = quant[component["q"]]
                    natural = [0] * 64
                    for z in range(64):
                        natural[ZIGZAG[z]] = coefficients[ZIGZAG[z]] * table[z]
                    block = idct(natural)
                    x0 = (mx * component["h"] + bx) * 8
                    y0 = (my * component["v"] + by) * 8
                    plane, stride = component["plane"], component["plane_w"]
                    for y in range(8):
                        plane[(y0 + y) * stride + x0:(y0 + y) * stride + x0 + 8] = block[y * 8:y * 8 + 8]
    rgb = bytearray()
    for y in range(height):
        for x in range(width):
            samples = []
            for c in components:
                sx = x * c["h"] // hmax
                sy = y * c["v"] // vmax
                samples.append(c["plane"][sy * c["plane_w"] + sx])
            if len(samples) == 1:
                rgb += bytes([samples[0]] * 3)
                continue
            luma, cb, cr = samples
            r = luma + 1.402 * (cr - 128)
            g = luma - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)
            b = luma + 1.772 * (cb - 128)
            rgb += bytes(min(255, max(0, int(round(v)))) for v in (r, g, b))
    return width, height, rgb


def main():
    with open(sys.argv[1], "rb") as handle:
        data = handle.read()
    try:
        width, height, rgb = decode(data)
    except (Refused, KeyError, IndexError) as error:
        print("refused: %s" % error, file=sys.stderr)
        sys.exit(2)
    print(width, height)
    print(rgb.hex())


if __name__ == "__main__":
    main()
