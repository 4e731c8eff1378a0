#!/usr/bin/env python3
"""Writes the update library's file marker into a PE file after linking.

The marker goes at file offset 0x50, over the start of the MS-DOS stub's
message text; every other byte of the stub stays. When the optional header
carries a checksum (not 0), it is computed again over the changed file.

Usage: stamp_pe_marker.py FILE MARKER     stamp (again) in place
       stamp_pe_marker.py --check FILE MARKER
                                          exit 1 unless FILE carries MARKER
                                          at 0x50, the standard stub text
                                          around it and a valid checksum
"""
import struct
import sys

MARKER_OFFSET = 0x50
STUB_TEXT_OFFSET = 0x4E
STUB_TEXT = b"This program cannot be run in DOS mode."


def checksum_offset(data):
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 + 68 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    if pe < MARKER_OFFSET + 16:
        raise ValueError("the DOS stub is too short for the marker")
    # The CheckSum field lies 64 bytes into the optional header in PE32 and PE32+.
    return pe, pe + 24 + 64


def pe_checksum(data, field):
    total = 0
    padded = data + (b"\0" if len(data) % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    # The field itself counts as zero.
    total -= struct.unpack_from("<H", data, field)[0] + struct.unpack_from("<H", data, field + 2)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def stamp(data, marker):
    _, field = checksum_offset(data)
    out = bytearray(data)
    out[MARKER_OFFSET:MARKER_OFFSET + len(marker)] = marker
    if struct.unpack_from("<I", out, field)[0] != 0:
        struct.pack_into("<I", out, field, pe_checksum(bytes(out), field))
    return bytes(out)


def check(data, marker):
    _, field = checksum_offset(data)
    problems = []
    if data[MARKER_OFFSET:MARKER_OFFSET + len(marker)] != marker:
        problems.append(f"no marker at {MARKER_OFFSET:#x}")
    expected = bytearray(STUB_TEXT)
    at = MARKER_OFFSET - STUB_TEXT_OFFSET
    expected[at:at + len(marker)] = marker
    if data[STUB_TEXT_OFFSET:STUB_TEXT_OFFSET + len(expected)] != bytes(expected):
        problems.append("the stub text around the marker is not the standard one")
    stored = struct.unpack_from("<I", data, field)[0]
    if stored != 0 and stored != pe_checksum(data, field):
        problems.append("the PE checksum does not match")
    return problems


def main():
    arguments = sys.argv[1:]
    verify = arguments[:1] == ["--check"]
    if verify:
        arguments = arguments[1:]
    if len(arguments) != 2:
        raise SystemExit(__doc__)
    path, marker = arguments[0], arguments[1].encode("ascii")
    with open(path, "rb") as file:
        data = file.read()
    try:
        if verify:
            problems = check(data, marker)
            if problems:
                raise SystemExit(f"{path}: " + "; ".join(problems))
            print(f"{path}: marker {marker.decode()} ok")
            return
        stamped = stamp(data, marker)
    except ValueError as error:
        raise SystemExit(f"{path}: {error}")
    with open(path, "wb") as file:
        file.write(stamped)


if __name__ == "__main__":
    main()
