#!/usr/bin/env python3
"""The projector's side of the session cryptography, written from the
protocol's description (not from the engine's code), for cross-checks:

- RSA-OAEP (SHA-1, MGF1 with SHA-1, no label) encryption to the PEM public
  key the PC sends, after checking the PEM layout line by line;
- the signature check: HMAC-SHA256 keyed with the PEM text, over a message;
- AES-128-ECB without padding;
- the counter mode: block i (counted over the encoder's life) is XORed with
  AES(key, BE64(start ^ rc) || BE64(i ^ rs));
- the 16-byte length header (BE u32 length, 12 zero bytes) and the framed,
  zero-padded buffer;
- the PN transform of the session key (a shift register);
- the nibble codec of moderator password and PIN blocks.

The fixed values (PN constants, reserved nibbles, step sizes, start
indexes, digit codes, counter start values) are read from the engine's
constants header, values only.

Run as a line-oriented peer on standard input and output (no network):
  READY                                   printed once at start
  PNWORD <n>                     -> OK <m>          one 16-bit word
  PNENC <hex8>                   -> OK <hex8>       the 8-byte transform
  AESECB <key32> <hex>           -> OK <hex>        encryption
  CTRNEW <id> <start> <rc> <rs> <key32>  -> OK      a counter-mode stream
                                                    (start, rc, rs: hex u64)
  CTRSETRC <id> <rc> / CTRSETRS <id> <rs> -> OK
  CTRRUN <id> <hex>              -> OK <hex>        the next bytes
  EXCHANGE <pem-hex> <sig-hex> <msg-hex> [dek-length]
      -> OK <enc-random> <enc-dek> <rc> <tk> <dek>
         checks the PEM text and the signature over msg, makes a random
         24-byte client random and a 132-byte DEK block (LE u32 length,
         default 128, then that many random DEK bytes, zero filled), and
         encrypts both to the key; rc and tk are hex u64, dek the DEK bytes
  RSAENC <pem-hex> <plain-hex>   -> OK <hex>        RSA-OAEP encryption
  PWDECODE <hex16>               -> OK AUTH <flags> | OK DIGITS <digits> <flags>
  PWENCODE <digits> <backwards 0|1> <start> <step>  -> OK <hex16>
  PWAUTHED                       -> OK <hex16>
  HEADER <n>                     -> OK <hex16>
  QUIT
Errors answer "ERR <reason>". Bounded: at most 20000 requests and 300 s.
"""
import base64
import hmac
import hashlib
import os
import re
import struct
import sys
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
CONSTANTS_HEADER = os.path.join(HERE, "..", "..", "Engine", "common", "SessionCryptoConstants.h")

PEM_BEGIN = "-----BEGIN PUBLIC KEY-----"
PEM_END = "-----END PUBLIC KEY-----"


class CheckError(Exception):
    pass


# --- constants ----------------------------------------------------------------

def _parse_int(text):
    text = text.strip().rstrip("uUlL")
    return int(text, 0)


def load_constants(path=CONSTANTS_HEADER):
    """Reads `inline constexpr <type> <name> = <value>;` lines: integers and
    brace lists of integers."""
    values = {}
    pattern = re.compile(r"inline\s+constexpr\s+[\w:]+\s+(\w+)(\[\d*\])?\s*=\s*([^;]+);")
    with open(path, encoding="utf-8") as f:
        for match in pattern.finditer(f.read()):
            name, is_array, value = match.group(1), match.group(2), match.group(3).strip()
            if is_array:
                values[name] = [_parse_int(v) for v in value.strip("{} ").split(",") if v.strip()]
            else:
                values[name] = _parse_int(value)
    return values


C = load_constants()

# --- block cipher, HMAC, RSA ------------------------------------------------------


def aes_ecb_encrypt(key, data):
    if len(key) != 16 or len(data) % 16:
        raise CheckError("AES-128-ECB needs a 16-byte key and whole blocks")
    encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def aes_ecb_decrypt(key, data):
    decryptor = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def hmac_sha256(key, message):
    return hmac.new(key, message, hashlib.sha256).digest()


def check_pem_layout(text):
    """The PEM text the PC sends: begin line, CR LF, base64 lines of 64
    characters (the last one 1 to 64) separated by CR LF, CR LF, end line,
    nothing after it. Returns the DER bytes."""
    if "\0" in text:
        raise CheckError("terminator inside the text")
    lines = text.split("\r\n")
    if len(lines) < 3:
        raise CheckError("too few lines")
    if lines[0] != PEM_BEGIN:
        raise CheckError("begin line %r" % lines[0])
    if lines[-1] != PEM_END:
        raise CheckError("end line %r (or text after it)" % lines[-1])
    body = lines[1:-1]
    for i, line in enumerate(body):
        if "\n" in line or "\r" in line:
            raise CheckError("bare line end in line %d" % (i + 1))
        if not re.fullmatch(r"[A-Za-z0-9+/=]+", line):
            raise CheckError("line %d is not base64" % (i + 1))
        if i < len(body) - 1 and len(line) != 64:
            raise CheckError("line %d has %d characters" % (i + 1, len(line)))
        if i == len(body) - 1 and not 1 <= len(line) <= 64:
            raise CheckError("last line has %d characters" % len(line))
    return base64.b64decode("".join(body), validate=True)


def load_public_key(pem_text):
    der = check_pem_layout(pem_text)
    key = serialization.load_der_public_key(der)
    if key.key_size != 2048:
        raise CheckError("key of %d bits" % key.key_size)
    return key


def rsa_oaep_encrypt(pem_text, plaintext):
    key = load_public_key(pem_text)
    return key.encrypt(plaintext, padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None))


# --- length header ------------------------------------------------------------------


def length_header(length):
    return struct.pack(">I", length) + bytes(12)


def frame(payload):
    """Header, payload, then zero bytes up to a multiple of 16."""
    data = length_header(len(payload)) + payload
    return data + bytes(-len(data) % 16)


# --- counter mode -------------------------------------------------------------------

MASK64 = (1 << 64) - 1


class CounterMode:
    """One encoder's stream: the block count runs on over every call and
    over changes of rc and rs; a tail uses part of one keystream block."""

    def __init__(self, start, rc, rs, key):
        self.start, self.rc, self.rs, self.key = start, rc, rs, key
        self.blocks = 0

    def counter_block(self):
        block = struct.pack(">QQ", (self.start ^ self.rc) & MASK64, (self.blocks ^ self.rs) & MASK64)
        self.blocks += 1
        return block

    def process(self, data):
        # The counter blocks of the whole call are encrypted at once: channel
        # streams of megabytes are read in moments.
        count = (len(data) + 15) // 16
        if not count:
            return b""
        counters = b"".join(self.counter_block() for _ in range(count))
        keystream = aes_ecb_encrypt(self.key, counters)[:len(data)]
        mixed = int.from_bytes(bytes(data), "little") ^ int.from_bytes(keystream, "little")
        return mixed.to_bytes(len(data), "little")


# --- PN transform ---------------------------------------------------------------------


def pn_register_length(generator):
    for shift in range(32):
        if generator >> shift == 1:
            return shift
    return 0


def pn_word(word):
    n = pn_register_length(C["kPnGeneratorWord"])
    low = (1 << n) - 1
    steps = (word & ((1 << C["kPnStepCountBits"]) - 1)) + C["kPnStepOffset"]
    register, output = word, 0
    for _ in range(steps):
        feedback = bin(register & C["kPnTapMask"] & low).count("1") & 1
        output = ((output << 1) | ((register >> C["kPnOutputBit"]) & 1)) & 0xFFFFFFFF
        register = ((register << 1) | feedback) & 0xFFFFFFFF
    return output & 0xFFFF


def pn_encode(key8):
    out = bytearray()
    for i in range(0, 8, 2):
        out += struct.pack("<H", pn_word(struct.unpack_from("<H", key8, i)[0]))
    return bytes(out)


# --- password blocks ----------------------------------------------------------------------

RESERVED = (C["kPasswordFlagsPos"], C["kPasswordLengthPos"], C["kPasswordUnusedPos"])
CARRIER_POSITIONS = [p for p in range(32) if p not in RESERVED]
STEPS = (C["kPasswordStepSize0"], C["kPasswordStepSize1"])
STARTS = (C["kPasswordStartIndex0"], C["kPasswordStartIndex1"])
CODES = C["kPasswordDigitCodes"]


def nibbles(block):
    out = []
    for byte in block:
        out += [byte >> 4, byte & 0x0F]
    return out


def from_nibbles(values):
    return bytes((values[i] << 4) | values[i + 1] for i in range(0, 32, 2))


def decode_password(block):
    """Returns ("AUTH", flags) or ("DIGITS", [digits], flags)."""
    if len(block) != 16:
        raise CheckError("block of %d bytes" % len(block))
    values = nibbles(block)
    flags = values[C["kPasswordFlagsPos"]]
    length = values[C["kPasswordLengthPos"]]
    carrier = [values[p] for p in CARRIER_POSITIONS]
    if length == 0:
        raise CheckError("length 0")
    if flags & 8:
        return ("AUTH", flags)
    step = STEPS[(flags >> 1) & 1] + 1
    index = STARTS[(flags >> 2) & 1]
    direction = -1 if flags & 1 else 1
    digits = []
    for _ in range(length):
        code = carrier[index]
        if code not in CODES:
            raise CheckError("nibble %x at carrier %d is no digit code" % (code, index))
        digits.append(CODES.index(code))
        index = (index + direction * step) % len(carrier)
    return ("DIGITS", digits, flags)


def encode_password(digits, backwards, start, step, filler=None):
    if start not in STARTS or step not in STEPS or not 0 <= len(digits) < 16:
        raise CheckError("start, step or count out of range")
    if any(d > 9 for d in digits):
        raise CheckError("digit above 9")
    values = nibbles(filler if filler is not None else os.urandom(16))
    values[C["kPasswordFlagsPos"]] = (1 if backwards else 0) | (2 if step == STEPS[1] else 0) | \
        (4 if start == STARTS[1] else 0)
    values[C["kPasswordLengthPos"]] = len(digits)
    index = start
    direction = -1 if backwards else 1
    for digit in digits:
        values[CARRIER_POSITIONS[index]] = CODES[digit]
        index = (index + direction * (step + 1)) % len(CARRIER_POSITIONS)
    return from_nibbles(values)


def authed_password():
    values = nibbles(os.urandom(16))
    values[C["kPasswordFlagsPos"]] |= 8
    if values[C["kPasswordLengthPos"]] == 0:
        values[C["kPasswordLengthPos"]] = 1
    return from_nibbles(values)


# --- key exchange -------------------------------------------------------------------------


def exchange(pem_text, signature, message, dek_length=128):
    load_public_key(pem_text)
    expected = hmac_sha256(pem_text.encode("ascii"), message)
    if not hmac.compare_digest(expected, signature):
        raise CheckError("signature does not match")
    client_random = os.urandom(24)
    rc, tk = struct.unpack_from("<QQ", client_random, 8)
    dek = os.urandom(min(dek_length, 128))
    dek_block = struct.pack("<I", dek_length) + dek
    dek_block += bytes(132 - len(dek_block)) if len(dek_block) < 132 else b""
    return (rsa_oaep_encrypt(pem_text, client_random), rsa_oaep_encrypt(pem_text, dek_block), rc, tk, dek)


# --- the peer loop --------------------------------------------------------------------------


def handle(words, streams):
    command, args = words[0], words[1:]
    if command == "PNWORD":
        return str(pn_word(int(args[0]) & 0xFFFF))
    if command == "PNENC":
        return pn_encode(bytes.fromhex(args[0])).hex()
    if command == "AESECB":
        return aes_ecb_encrypt(bytes.fromhex(args[0]), bytes.fromhex(args[1] if len(args) > 1 else "")).hex()
    if command == "CTRNEW":
        streams[args[0]] = CounterMode(int(args[1], 16), int(args[2], 16), int(args[3], 16), bytes.fromhex(args[4]))
        return ""
    if command == "CTRSETRC":
        streams[args[0]].rc = int(args[1], 16)
        return ""
    if command == "CTRSETRS":
        streams[args[0]].rs = int(args[1], 16)
        return ""
    if command == "CTRRUN":
        return streams[args[0]].process(bytes.fromhex(args[1] if len(args) > 1 else "")).hex()
    if command == "EXCHANGE":
        pem = bytes.fromhex(args[0]).decode("ascii")
        message = bytes.fromhex(args[2]) if len(args) > 2 and args[2] != "-" else b""
        dek_length = int(args[3]) if len(args) > 3 else 128
        enc_random, enc_dek, rc, tk, dek = exchange(pem, bytes.fromhex(args[1]), message, dek_length)
        return "%s %s %016x %016x %s" % (enc_random.hex(), enc_dek.hex(), rc, tk, dek.hex())
    if command == "RSAENC":
        return rsa_oaep_encrypt(bytes.fromhex(args[0]).decode("ascii"), bytes.fromhex(args[1])).hex()
    if command == "PWDECODE":
        result = decode_password(bytes.fromhex(args[0]))
        if result[0] == "AUTH":
            return "AUTH %d" % result[1]
        return "DIGITS %s %d" % ("".join(str(d) for d in result[1]), result[2])
    if command == "PWENCODE":
        digits = [int(c) for c in args[0]] if args[0] != "-" else []
        return encode_password(digits, args[1] == "1", int(args[2]), int(args[3])).hex()
    if command == "PWAUTHED":
        return authed_password().hex()
    if command == "HEADER":
        return length_header(int(args[0])).hex()
    raise CheckError("unknown command %s" % command)


def main():
    deadline = time.monotonic() + 300
    streams = {}
    print("READY", flush=True)
    for _ in range(20000):
        if time.monotonic() > deadline:
            break
        line = sys.stdin.readline()
        if not line:
            break
        words = line.split()
        if not words:
            continue
        if words[0] == "QUIT":
            break
        try:
            answer = handle(words, streams)
            print(("OK " + answer).rstrip(), flush=True)
        except (CheckError, ValueError, KeyError, IndexError, UnicodeDecodeError) as error:
            print("ERR %s" % error, flush=True)


if __name__ == "__main__":
    main()
