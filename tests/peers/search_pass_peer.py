#!/usr/bin/env python3
"""Projector peer for whole search passes: the projector peer (same config,
reports and commands, see projector_peer.py) whose capability blocks can also
carry the items a search pass reads.

Extra projector keys, each adding one item to the capability block:
  "function": [connection, encryption, rect, connection_extra]
        item 8, the four flag bytes (rect bit 6: display keyword;
        connection_extra bit 3: screen types, bit 4: interrupt a
        single-PC session, bit 6: QR connect)
  "multipc": [flags, max_version, min_version, max_users, max_displays, max_audio]
        item 10 (flags bit 0: multi-PC, bit 1: moderator, bit 2: deliver,
        bit 3: thumbnail)
  "extended": flags
        item 14 (bit 0: serial port, bit 2: contents play, bit 3: secured
        control)
Written from the capability item tables, standard library only.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import projector_peer  # noqa: E402

_base_block = projector_peer.capability_block


def _items_of(block):
    """The item bytes of a block: after the 4-byte head, payload size - 1 bytes."""
    payload_size = struct.unpack_from("<H", block, 1)[0]
    return block[4:4 + payload_size - 1]


def capability_block(pj):
    block = _base_block(pj)
    if block is None:
        return None
    items = _items_of(block)
    if "function" in pj:
        flags = bytes(value & 0xFF for value in pj["function"][:4]).ljust(4, b"\0")
        items += bytes([8, 8]) + flags + struct.pack("<I", pj.get("max_rect", 0))
    if "multipc" in pj:
        values = bytes(value & 0xFF for value in pj["multipc"][:6]).ljust(6, b"\0")
        items += bytes([10]) + struct.pack("<H", 10) + values + b"\0\0\0\0"
    if "extended" in pj:
        items += bytes([14]) + struct.pack("<H", 1) + bytes([pj["extended"] & 0xFF])
    payload_size = 1 + len(items)
    block = bytes([0]) + struct.pack("<H", payload_size) + b"\0" + items
    return block.ljust(projector_peer.CAPABILITY_SIZE, b"\0")


projector_peer.capability_block = capability_block

if __name__ == "__main__":
    sys.exit(projector_peer.main())
