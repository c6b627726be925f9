"""Text forms of IPv4 and IPv6 addresses, written with Python's ipaddress
module as an independent reference. Reads one address per line as hex bytes
(8 or 32 digits) and prints its text form. IPv6 addresses with an embedded
IPv4 address take the dotted tail that the C library writes (RFC 4291
mapped ::ffff:a.b.c.d and compatible ::a.b.c.d forms)."""
import ipaddress
import sys


def text_of(raw: bytes) -> str:
    if len(raw) == 4:
        return str(ipaddress.IPv4Address(raw))
    address = ipaddress.IPv6Address(raw)
    words = [int.from_bytes(raw[i:i + 2], "big") for i in range(0, 16, 2)]
    dotted = str(ipaddress.IPv4Address(raw[12:]))
    if words[:5] == [0] * 5 and words[5] == 0xFFFF:
        return "::ffff:" + dotted
    if words[:6] == [0] * 6 and words[6] != 0:
        return "::" + dotted
    return str(address)


def main() -> None:
    for count, line in enumerate(sys.stdin):
        if count >= 100000:
            break
        line = line.strip()
        if line:
            print(text_of(bytes.fromhex(line)), flush=False)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
