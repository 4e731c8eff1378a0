#!/usr/bin/env python3
"""The PE marker step on small PE files: the marker lands at 0x50 over the
stub text, nothing else of the stub changes, a set checksum is computed
again (and a zero one stays zero), stamping twice changes nothing, and a
file that is no PE, or whose stub is too short, is refused untouched.

Usage: stamp_pe_marker_test.py STAMP_SCRIPT
"""
import os
import struct
import subprocess
import sys
import tempfile

STUB = bytes.fromhex("0e1fba0e00b409cd21b8014ccd21") + b"This program cannot be run in DOS mode.\r\r\n$"


def reference_checksum(data, field):
    # Word sum with end-around carry, the field taken as zero, plus the length.
    words = bytearray(data)
    words[field:field + 4] = b"\0\0\0\0"
    if len(words) % 2:
        words += b"\0"
    total = 0
    for i in range(0, len(words), 2):
        total = (total + words[i] + (words[i + 1] << 8))
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def pe_file(checksum, pe_offset=0x80, odd=False):
    data = bytearray(0x400 + (1 if odd else 0))
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, pe_offset)
    data[0x40:0x40 + len(STUB)] = STUB[: max(0, pe_offset - 0x40)]
    data[pe_offset:pe_offset + 4] = b"PE\0\0"
    struct.pack_into("<HH", data, pe_offset + 4, 0x14C, 1)
    struct.pack_into("<H", data, pe_offset + 24, 0x10B)
    struct.pack_into("<I", data, pe_offset + 24 + 64, checksum)
    for i in range(0x200, len(data)):
        data[i] = (i * 7) & 0xFF
    return bytes(data)


def run(script, *arguments):
    return subprocess.run([sys.executable, script, *arguments], capture_output=True, text=True)


def main():
    script = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "romflash.dll")
        for marker in ("$ROMXFIRM$", "$64ROMXFIRM$"):
            for checksum, odd in ((0x1234ABCD, False), (0, False), (1, True)):
                original = pe_file(checksum, odd=odd)
                with open(path, "wb") as file:
                    file.write(original)
                if run(script, path, marker).returncode != 0:
                    failures.append(f"{marker} {checksum:#x}: stamping failed")
                    continue
                stamped = open(path, "rb").read()
                field = 0x80 + 24 + 64
                if stamped[0x50:0x50 + len(marker)] != marker.encode():
                    failures.append(f"{marker}: no marker at 0x50")
                unchanged = [i for i in range(len(original))
                             if stamped[i] != original[i] and not (0x50 <= i < 0x50 + len(marker))
                             and not (field <= i < field + 4)]
                if unchanged:
                    failures.append(f"{marker}: bytes changed beside the marker at {unchanged[:4]}")
                stored = struct.unpack_from("<I", stamped, field)[0]
                expected = 0 if checksum == 0 else reference_checksum(stamped, field)
                if stored != expected:
                    failures.append(f"{marker} {checksum:#x}: checksum {stored:#x}, expected {expected:#x}")
                if run(script, "--check", path, marker).returncode != 0:
                    failures.append(f"{marker}: the check refuses a stamped file")
                run(script, path, marker)
                if open(path, "rb").read() != stamped:
                    failures.append(f"{marker}: stamping twice changed the file")
        # The check notices a wrong checksum and a missing marker.
        with open(path, "wb") as file:
            file.write(pe_file(0x1234ABCD))
        if run(script, "--check", path, "$ROMXFIRM$").returncode == 0:
            failures.append("the check accepts an unstamped file")
        # Refused: no MZ, a stub too short to hold the marker.
        for name, data in (("no MZ", b"ZM" + pe_file(5)[2:]), ("short stub", pe_file(5, pe_offset=0x58))):
            with open(path, "wb") as file:
                file.write(data)
            if run(script, path, "$64ROMXFIRM$").returncode == 0:
                failures.append(f"{name}: stamped")
            if open(path, "rb").read() != data:
                failures.append(f"{name}: the file changed")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("marker step ok")


if __name__ == "__main__":
    main()
