#!/usr/bin/env python3
"""Builds the 16 MiB flash images of the virtual board from real firmware data.

The board's installed firmware (what a fresh state directory's flash.bin
holds) and a newer release of it (the image the update tests and the
benchmark flash) are laid out as the board's flash is: the fifteen regions
of the update library's region table, with

  * UEFI firmware volumes from the distribution's OVMF build in FV_MAIN, in
    NVRAM/NVRAM_BACKUP and at the top of FV_BB (the reset vector volume);
  * volumes of our own, in the same PI format (header, block map, extended
    header in a pad file, FFS files), in every other FV region;
  * the identity block ("$BOOTEFI$" ...) in a raw file named IDENTITY_GUID
    near the end of the flash;
  * an ME region with a flash descriptor and a "$MN2" manifest;
  * the board's record store (with a SICF record) in FV_BACKUP and a
    "BSA_" record in FV_US_MAIN.

Usage: make_firmware_images.py OVMF_DIR INSTALLED_OUT UPDATE_OUT
Only the standard library is used. The output is the same on every run.
"""
import struct
import sys
import uuid
from pathlib import Path

FLASH_SIZE = 0x1000000

# name, offset, size: the update library's region table.
REGIONS = [
    ("ME", 0x000000, 0x500000),
    ("NVRAM", 0x500000, 0x030000),
    ("NVRAM_BACKUP", 0x530000, 0x030000),
    ("FV_BACKUP", 0x560000, 0x010000),
    ("FV_EVENT_LOG", 0x570000, 0x010000),
    ("IGD", 0x580000, 0x010000),
    ("FV_DATA", 0x590000, 0x110000),
    ("FV_US_MAIN", 0x6A0000, 0x040000),
    ("FV_MAIN", 0x6E0000, 0x5E0000),
    ("FV_US_MR_ROM", 0xCC0000, 0x010000),
    ("FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000),
    ("FV_FSP_S", 0xD90000, 0x080000),
    ("FV_FSP_M", 0xE10000, 0x0E0000),
    ("FV_FSP_T", 0xEF0000, 0x010000),
    ("FV_BB", 0xF00000, 0x100000),
]
REGION = {name: (offset, size) for name, offset, size in REGIONS}

RECORD_STORE_OFFSET = 0x564000
RECORD_STORE_SIZE = 0x4000

FFS2_GUID = "8C8CE578-8A3D-4F1C-9935-896185C32DD3"  # EFI_FIRMWARE_FILE_SYSTEM2_GUID
IDENTITY_GUID = "4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD"
FV_ATTRIBUTES = 0x0004FEFF  # as OVMF's volumes: erase polarity 1, 8-byte file alignment

FILE_RAW = 0x01
FILE_FREEFORM = 0x02
FILE_PAD = 0xF0
SECTION_RAW = 0x19
STATE_VALID = 0xF8  # header construction, header valid, data valid (erase polarity 1)


def guid(text):
    return uuid.UUID(text).bytes_le


def align(value, to):
    return (value + to - 1) // to * to


def ffs_file(name, file_type, data):
    """An FFS file (24-byte header) without a data checksum (0xAA)."""
    size = 24 + len(data)
    header = bytearray(name + bytes([0, 0, file_type, 0]) + size.to_bytes(3, "little") + bytes([0]))
    # The header checksum covers the header with the file checksum and the
    # state taken as 0.
    header[16] = (-sum(header)) & 0xFF
    header[17] = 0xAA
    header[23] = STATE_VALID
    return bytes(header) + data


def raw_section(data):
    return (4 + len(data)).to_bytes(3, "little") + bytes([SECTION_RAW]) + data


def firmware_volume(name, length, files):
    """A PI firmware volume of `length` bytes: header with a block map of
    4 KiB blocks, the extended header (its name) in a pad file, then the
    files, each 8-byte aligned, and free space (0xFF) after them."""
    header = bytearray(0x48)
    header[0x10:0x20] = guid(FFS2_GUID)
    # The extended header lies in the data of the pad file that follows the
    # header (0x48 + a 24-byte file header).
    struct.pack_into("<Q4sIHHHBB", header, 0x20, length, b"_FVH", FV_ATTRIBUTES, 0x48, 0, 0x48 + 24, 0, 2)
    struct.pack_into("<IIII", header, 0x38, length // 0x1000, 0x1000, 0, 0)
    checksum = sum(struct.unpack_from("<36H", header)) & 0xFFFF
    struct.pack_into("<H", header, 0x32, (-checksum) & 0xFFFF)
    extended = guid(name) + struct.pack("<I", 0x14)
    body = bytearray(header + ffs_file(b"\xFF" * 16, FILE_PAD, extended))
    for file in files:
        body += b"\xFF" * (align(len(body), 8) - len(body))
        body += file
    if len(body) > length:
        raise SystemExit(f"volume {name} needs {len(body):#x} bytes, has {length:#x}")
    return bytes(body) + b"\xFF" * (length - len(body))


def ovmf_volumes(path):
    """The firmware volumes of an OVMF image, in order."""
    data = Path(path).read_bytes()
    volumes, offset = [], 0
    while offset + 0x40 <= len(data):
        if data[offset + 0x28:offset + 0x2C] == b"_FVH":
            length = struct.unpack_from("<Q", data, offset + 0x20)[0]
            volumes.append(data[offset:offset + length])
            offset += length
        else:
            offset += 0x1000
    if not volumes:
        raise SystemExit(f"{path}: no firmware volume found")
    return volumes


def pattern(text, length):
    """`length` bytes of deterministic filler that is not all erased."""
    seed = text.encode()
    return (seed * (length // len(seed) + 1))[:length]


class Release:
    """What differs between the installed firmware and the newer one."""

    def __init__(self, version, date, me_version, code_image, vars_image, build):
        self.version = version        # "90.10"
        self.date = date              # "05/27/2026"
        self.me_version = me_version  # (major, minor, hotfix, build)
        self.code_image = code_image  # OVMF code image (FV_MAIN and the reset volume)
        self.vars_image = vars_image  # OVMF variable store image (NVRAM)
        self.build = build            # release build number, varies the board's own volumes


def identity_block(release):
    block = bytearray(157)
    block[0x00:0x09] = b"$BOOTEFI$"
    block[0x09] = 0x01          # block version
    block[0x0B] = 0             # guard byte
    block[0x0C:0x0E] = release.build.to_bytes(2, "little")
    model = b"KESTREL-Z900-QX-R"
    block[0x0E:0x0E + len(model)] = model
    block[0x2E:0x2E + len(release.version)] = release.version.encode()
    block[0x3E:0x3E + len(release.date)] = release.date.encode()
    block[0x4A:0x4E] = b"ORLO"
    block[0x6A:0x6F] = b"T3Q8Z"
    return bytes(block)


def flash_descriptor():
    """The descriptor at flash offset 0: signature, maps, and the regions
    (descriptor 0..0xFFF, ME 0x1000..0x4FFFFF, BIOS 0x500000..0xFFFFFF)."""
    descriptor = bytearray(b"\xFF" * 0x1000)
    struct.pack_into("<IIII", descriptor, 0x10, 0x0FF0A55A,
                     0x04 << 16 | 0x03,            # FLMAP0: regions at 0x40, components at 0x30
                     0x02 << 24 | 0x10 << 16 | 0x08,  # FLMAP1: straps at 0x100, masters at 0x80
                     0x00000000)
    struct.pack_into("<I", descriptor, 0x30, 0x00000005)  # one 16 MiB component
    # The serial flash's parameters (VSCC table): one 128 Mbit part,
    # JEDEC ID EF 40 18.
    struct.pack_into("<II", descriptor, 0x60, 0x001840EF, 0x20052005)
    struct.pack_into("<I", descriptor, 0xEFC, 0x02 << 8 | 0x06)  # upper map: table at 0x60, 2 words
    def region(base, limit):
        return (limit >> 12) << 16 | (base >> 12)
    unused = 0x00007FFF
    struct.pack_into("<8I", descriptor, 0x40,
                     region(0x000000, 0x000FFF),   # descriptor
                     region(0x500000, 0xFFFFFF),   # BIOS
                     region(0x001000, 0x4FFFFF),   # ME
                     unused, unused, unused, unused, unused)
    return bytes(descriptor)


def me_region(release):
    """The ME region: descriptor, a partition table and a code partition
    whose manifest "$MN2" carries the ME firmware version at +8..+15."""
    me = bytearray(b"\xFF" * 0x500000)
    me[0:0x1000] = flash_descriptor()
    fpt = bytearray(0x100)
    fpt[0x10:0x14] = b"$FPT"
    struct.pack_into("<II", fpt, 0x14, 1, 0x20)    # one entry, header version
    fpt[0x30:0x34] = b"FTPR"
    struct.pack_into("<II", fpt, 0x38, 0x2000, 0x20000)
    me[0x1000:0x1100] = fpt
    # Code partition directory: header, one entry (the manifest), then the
    # manifest, whose header carries "$MN2" at +0x1C and the version at +0x24.
    cpd = bytearray(pattern("FTPR", 0x1000))
    struct.pack_into("<4sIBBBB4s", cpd, 0, b"$CPD", 1, 1, 1, 0x10, 0, b"FTPR")
    cpd[11] = (-sum(cpd[0:0x10])) & 0xFF
    manifest, manifest_length = 0x40, 0x284
    struct.pack_into("<12sIII", cpd, 0x10, b"FTPR.man", manifest, manifest_length, 0)
    struct.pack_into("<IIIIIII", cpd, manifest, 4, 0xA1, 0x10000, 0, 0x8086, 0x20260527, manifest_length // 4)
    cpd[manifest + 0x1C:manifest + 0x20] = b"$MN2"
    struct.pack_into("<I4H", cpd, manifest + 0x20, 0, *release.me_version)
    me[0x3000:0x4000] = cpd
    return bytes(me)


def record_store(sicf):
    """The board's record store: an 8-byte header, records of signature,
    length and data aligned to 4, then erased space."""
    records = [
        (b"MACA", bytes.fromhex("00d8614a2b1c")),
        (b"SERN", b"KZ9QR-2611-004217\0"),
        (b"UUID", guid("6F1C2B4A-93D0-4E55-B1A2-5C3D7E8F9012")),
        (b"SICF", sicf),
        (b"OEMC", b"\x01\x00\x02\x00" + b"chassis-intrusion:on\0"),
    ]
    store = bytearray(b"_BRS" + struct.pack("<I", RECORD_STORE_SIZE))
    for signature, data in records:
        store += signature + struct.pack("<I", len(data)) + data
        store += b"\xFF" * (align(len(store), 4) - len(store))
    return bytes(store) + b"\xFF" * (RECORD_STORE_SIZE - len(store))


def board_volume(region, release, files=()):
    offset, size = REGION[region]
    name = str(uuid.uuid5(uuid.NAMESPACE_URL, "kestrel-z900-qx-r/" + region))
    if not files:
        content = pattern(f"{region} build {release.build} ", 0x800)
        files = [ffs_file(guid(str(uuid.uuid5(uuid.NAMESPACE_URL, name))), FILE_FREEFORM, raw_section(content))]
    return firmware_volume(name, size, list(files))


def image(ovmf_dir, release, sicf, bsa):
    flash = bytearray(b"\xFF" * FLASH_SIZE)

    def place(region, data, at=0):
        offset, size = REGION[region]
        if at + len(data) > size:
            raise SystemExit(f"{region}: {len(data):#x} bytes at {at:#x} do not fit {size:#x}")
        flash[offset + at:offset + at + len(data)] = data

    code = ovmf_volumes(Path(ovmf_dir) / release.code_image)
    variables = ovmf_volumes(Path(ovmf_dir) / release.vars_image)[0]
    main_volume, reset_volume = code[0], code[-1]

    place("ME", me_region(release))
    place("NVRAM", variables)
    place("NVRAM_BACKUP", variables)
    place("FV_BACKUP", firmware_volume(str(uuid.uuid5(uuid.NAMESPACE_URL, "kestrel/FV_BACKUP")),
                                       0x4000, []))
    place("FV_BACKUP", record_store(sicf), RECORD_STORE_OFFSET - REGION["FV_BACKUP"][0])
    place("FV_EVENT_LOG", board_volume("FV_EVENT_LOG", release, [
        ffs_file(guid("1F3E9C2D-5A7B-4C8E-9D10-2B3C4D5E6F70"), FILE_RAW, b"ELOG" + bytes(12))]))
    igd = bytearray(pattern("$VBT KESTREL ", 0x2000))
    igd[0:4] = b"$VBT"
    place("IGD", bytes(igd))
    for region in ("FV_DATA", "FV_US_MR_ROM", "FV_BB_AFTER_MEMORY_WRAPPER", "FV_FSP_S", "FV_FSP_M",
                   "FV_FSP_T"):
        place(region, board_volume(region, release))
    place("FV_US_MAIN", board_volume("FV_US_MAIN", release, [
        ffs_file(guid("A2E5B6C7-0D1E-4F20-8A3B-4C5D6E7F8091"), FILE_RAW,
                 b"BSA_" + struct.pack("<I", len(bsa)) + bsa)]))
    place("FV_MAIN", main_volume)
    # The boot block: our volume with the identity file at its start, and
    # OVMF's reset-vector volume ending at the top of the flash.
    bb_offset, bb_size = REGION["FV_BB"]
    place("FV_BB", firmware_volume(str(uuid.uuid5(uuid.NAMESPACE_URL, "kestrel/FV_BB")),
                                   bb_size - len(reset_volume),
                                   [ffs_file(guid(IDENTITY_GUID), FILE_RAW, identity_block(release))]))
    place("FV_BB", reset_volume, bb_size - len(reset_volume))
    return bytes(flash)


INSTALLED = Release("90.10", "05/27/2026", (16, 1, 30, 2307), "OVMF_CODE_4M.fd", "OVMF_VARS.fd", 1)
UPDATE = Release("90.20", "11/18/2026", (16, 1, 40, 2765), "OVMF_CODE_4M.secboot.fd", "OVMF_VARS.ms.fd", 2)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    ovmf_dir, installed_out, update_out = sys.argv[1:]
    installed = image(ovmf_dir, INSTALLED, sicf=b"SICF-CONFIG-1\0\0\0" + bytes(range(16)),
                      bsa=b"board-serial-assignment: KZ9QR-2611-004217\0")
    update = image(ovmf_dir, UPDATE, sicf=b"SICF-CONFIG-2\0\0\0" + bytes(range(16, 40)),
                   bsa=b"board-serial-assignment: (factory default)\0")
    for path, data in ((installed_out, installed), (update_out, update)):
        temporary = Path(str(path) + ".tmp")
        temporary.write_bytes(data)
        temporary.replace(path)


if __name__ == "__main__":
    main()
