#!/usr/bin/env python3
"""Seed corpora of the fuzz targets, made from the project's fixtures.

Usage: make_seeds.py --build BUILD_DIR --source SOURCE_DIR [--shared SHARED_DIR] OUT_DIR

BUILD_DIR is a release build (mkboard, quillon, uaf and the test BIOS
libraries in fixtures/). OUT_DIR/<target>/ gets one directory per fuzz target
of fuzz/*_fuzz.cpp; every target gets seeds or the script fails. The real
SMBIOS tables of SHARED_DIR are read here and land only in OUT_DIR.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

MAX_LZH_SEED = 8 * 1024  # stream bytes kept from a long -lh5- stream
MAX_LZH_OUTPUT = 1 << 14  # what lzh_fuzz decodes at most
TABLE_WINDOW = 3 * 1024  # table bytes per seed: the table targets read 4 KiB
JSON_TABLE_WINDOW = 264  # dump_json_fuzz reads 264 bytes
JSON_STRUCTURE_WINDOW = 1024  # what dump_json_structure_fuzz reads of a structure


class Seeds:
    def __init__(self, out: Path):
        self.out = out
        self.counts = {}

    def add(self, target: str, name: str, data: bytes):
        d = self.out / target
        d.mkdir(parents=True, exist_ok=True)
        (d / name).write_bytes(data)
        self.counts[target] = self.counts.get(target, 0) + 1


def run(argv, cwd=None):
    subprocess.run(argv, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def structures(table: bytes):
    """(offset, type, formatted length, handle, whole length) of each structure."""
    at = 0
    while at + 4 <= len(table):
        stype, length = table[at], table[at + 1]
        if length < 4:
            return
        end = table.find(b"\0\0", at + length)
        if end < 0:
            return
        yield at, stype, length, struct.unpack_from("<H", table, at + 2)[0], end + 2 - at
        at = end + 2
        if stype == 127:
            return


def windows(table: bytes, limit: int = TABLE_WINDOW):
    """The table cut into runs of whole structures of up to limit bytes, each
    closed by an end-of-table structure, so that every structure of a large
    table is in some seed that a bounded target reads whole."""
    end = bytes([127, 4, 0xFE, 0xFF, 0, 0])
    run, out = b"", []
    for at, stype, _, _, whole in structures(table):
        if stype == 127:
            break
        piece = table[at:at + whole]
        if run and len(run) + len(piece) + len(end) > limit:
            out.append(run + end)
            run = b""
        run += piece[:limit - len(end)]
    if run:
        out.append(run + end)
    return out or [table[:limit]]


def split_dump(dump: bytes):
    """Entry point (its own length) and table of a dmidecode-style dump file."""
    if dump.startswith(b"_SM3_"):
        ep_length = dump[6]
    elif dump.startswith(b"_SM_"):
        ep_length = dump[5]
    else:
        return b"", dump
    return dump[:ep_length], dump[0x20:]


def ep_version(ep: bytes):
    """(major, minor) SMBIOS version an entry point states, (0, 0) if none."""
    if ep.startswith(b"_SM3_") and len(ep) >= 9:
        return ep[7], ep[8]
    if ep.startswith(b"_SM_") and len(ep) >= 8:
        return ep[6], ep[7]
    return 0, 0


def set_structure_requests(table: bytes):
    """Set Structure buffers for the firmware model: a string, byte, word,
    dword and block change on structures of the table."""
    requests = []
    for at, stype, length, handle, whole in structures(table):
        if len(requests) >= 10 or length < 8:
            continue

        def request(command, field, mask=0, value=0, data=b""):
            return struct.pack("<BBIIHBBH", command, field, mask, value, len(data), stype, length, handle) + data

        number = table[at + 4]
        strings = table[at + length:at + whole - 1].split(b"\0")
        if 1 <= number <= len(strings) and strings[number - 1]:
            text = b"F" * len(strings[number - 1])  # same length: fixed-length tables accept it too
            requests.append(request(5, 4, data=text + b"\0"))
        requests.append(request(0, 5, 0x0F, 0x50))
        requests.append(request(1, 4, 0xFFFF, 0x0100))
        requests.append(request(2, 4, 0, 0x12345678))
        requests.append(request(6, 4, data=table[at + 4:at + 6]))
    return requests


def single_code_stream(count: int) -> bytes:
    """-lh5- stream of one block whose tables hold a single code each: `count` times 'A'."""
    bits = f"{count:016b}" + "00000" + "00000" + "000000000" + f"{65:09b}" + "0000" + "0000"
    bits += "0" * (-len(bits) % 8)
    stream = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return struct.pack("<II", len(stream) + 8, count) + stream


def lzh_streams(source: Path, work: Path):
    """The -lh5- fixtures (needs jlha and lhasa): {name: (.lh5 bytes, .lzh path or None)}."""
    if not (shutil.which("jlha") and shutil.which("lhasa")):
        print("make_seeds: jlha or lhasa missing, -lh5- seeds from archives left out", file=sys.stderr)
        return {}
    out = work / "lzh"
    run(["bash", str(source / "fixtures/lzh/make_fixtures.sh"), str(out)])
    streams = {}
    for lh5 in sorted(out.glob("*.lh5")):
        archive = lh5.with_suffix(".lzh")
        streams[lh5.stem] = (lh5.read_bytes(), archive if archive.exists() else None)
    return streams


def short_stream(lh5: bytes) -> bytes:
    """A long stream cut to its first bytes, its header naming what is kept."""
    stream = lh5[8:8 + MAX_LZH_SEED]
    original = min(struct.unpack_from("<I", lh5, 4)[0], MAX_LZH_OUTPUT)
    return struct.pack("<II", len(stream) + 8, original) + stream


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--shared", type=Path)
    parser.add_argument("out", type=Path)
    args = parser.parse_args()
    build, source = args.build.resolve(), args.source.resolve()
    mkboard, quillon, uaf = build / "mkboard", build / "quillon", build / "uaf"
    out = args.out.resolve()
    shutil.rmtree(out, ignore_errors=True)
    seeds = Seeds(out)

    with tempfile.TemporaryDirectory(dir=build) as tmp:
        work = Path(tmp)

        # Boards: the sample and one per real table (its store is the dump).
        boards = {}
        run([str(mkboard), "--sample", str(work / "sample")])
        boards["sample"] = work / "sample"
        dumps = sorted((args.shared / "smbios-dumps").glob("*.bin")) if args.shared else []
        if not dumps:
            print("make_seeds: no real SMBIOS tables (--shared), the sample board's only", file=sys.stderr)
        for dump in dumps:
            run([str(mkboard), "--dump", str(dump), str(work / dump.stem)])
            boards[dump.stem] = work / dump.stem

        # SMBIOS tables: the walk, the dump and the firmware model.
        for name, board in boards.items():
            ep, whole_table = split_dump((board / "smbios.bin").read_bytes())
            for w, table in enumerate(windows(whole_table)):
                for selection in (0x00, 0x8E):
                    seeds.add("smbios_walk_fuzz", f"{name}-{w}-{selection:02x}", bytes([selection]) + ep + table)
                seeds.add("smbios_walk_fuzz", f"{name}-{w}-table", b"\0" + table)
                seeds.add("dump_fuzz", f"{name}-{w}", b"\x01" + ep[:31].ljust(31, b"\0") + table)
                seeds.add("dump_fuzz", f"{name}-{w}-types", b"\x03" + ep[:31].ljust(31, b"\0") + bytes([3, 0, 4, 17]) + table)
                seeds.add("firmware_dmi_fuzz", f"{name}-{w}", struct.pack("<H", len(table)) + table)
                for i, req in enumerate(set_structure_requests(table)[:3]):
                    seeds.add("firmware_dmi_fuzz", f"{name}-{w}-set{i}", struct.pack("<H", len(table)) + table + req)
            for w, table in enumerate(windows(whole_table, JSON_TABLE_WINDOW)):
                seeds.add("dump_json_fuzz", f"{name}-{w}", b"\x01" + ep[:31].ljust(31, b"\0") + table)
                seeds.add("dump_json_fuzz", f"{name}-{w}-types", b"\x03" + ep[:31].ljust(31, b"\0") + bytes([3, 0, 4, 17]) + table)
            # One structure of each type and length with its version, offset and sink room.
            version = ep_version(ep)
            kinds = set()
            for at, stype, length, _, whole in structures(whole_table):
                if (stype, length) in kinds or at > 0xFFFF:
                    continue
                kinds.add((stype, length))
                room = 0 if len(kinds) % 2 else 16  # the sink's whole room, or 16 bytes at a time
                seeds.add("dump_json_structure_fuzz", f"{name}-{at:05x}",
                          bytes(version) + struct.pack("<HB", at, room) + whole_table[at:at + whole][:JSON_STRUCTURE_WINDOW])
        seeds.add("smbios_walk_fuzz", "efi-systab", b"\0SMBIOS3=0x7ff0b000\nSMBIOS=0xf0000\nACPI20=0x7ff7e014\n")

        # Configuration files as /DMS writes them.
        for name, board in boards.items():
            cwd = work / f"dms-{name}"
            cwd.mkdir()
            run([str(quillon), f"--board={board}", "/DMS", "seed.dms"], cwd=cwd)
            seeds.add("config_fuzz", f"{name}.dms", (cwd / "seed.dms").read_bytes())

        # FADTs of the sample board: ACPI 2.0, 1.0 and another SMI port.
        fadt = "root/sys/firmware/acpi/tables/FACP"
        seeds.add("acpi_fadt_fuzz", "sample-244", (boards["sample"] / fadt).read_bytes())
        for setting in ("fadt=116", "smi_port=0xB0"):
            board = work / f"fadt-{setting}"
            run([str(mkboard), "--sample", str(board), "--set", setting])
            seeds.add("acpi_fadt_fuzz", f"sample-{setting.replace('=', '-')}", (board / fadt).read_bytes())

        # The test BIOS libraries and their patched copies.
        for dll in sorted((build / "fixtures").glob("*.dll")):
            seeds.add("pe_loader_fuzz", dll.name, dll.read_bytes())

        # -lh5- streams: the archivers' and one written here.
        streams = lzh_streams(source, work)
        for name, (lh5, _) in streams.items():
            seeds.add("lzh_fuzz", f"{name}.lh5", lh5 if len(lh5) <= MAX_LZH_SEED + 8 else short_stream(lh5))
        seeds.add("lzh_fuzz", "single-code.lh5", single_code_stream(300))

        # Auxiliary-file areas: quillon's own, then stored and compressed records added.
        image = quillon.read_bytes()
        tail = len(image) - 4096 & ~15
        seeds.add("uaf_fuzz", "quillon-tail", image[tail:])
        base = work / "uaf-base"
        base.write_bytes(b"\x90" * 256)
        run([str(uaf), "stamp", str(base)])
        seeds.add("uaf_fuzz", "stamped", base.read_bytes())
        (work / "data.txt").write_bytes(b"stored record data\n")
        run([str(uaf), "add", str(base), "DATA", str(work / "data.txt")])
        seeds.add("uaf_fuzz", "stored", base.read_bytes())
        for name in ("single", "period", "tiny"):
            if name in streams and streams[name][1] is not None:
                run([str(uaf), "add-lh5", str(base), name[:4].upper(), str(streams[name][1])])
                seeds.add("uaf_fuzz", f"stored-{name}", base.read_bytes())

    targets = sorted(p.name[:-len(".cpp")] for p in (source / "fuzz").glob("*_fuzz.cpp"))
    empty = [t for t in targets if seeds.counts.get(t, 0) == 0]
    for t in targets:
        print(f"make_seeds: {t}: {seeds.counts.get(t, 0)} seeds")
    if empty:
        print(f"make_seeds: no seeds for {' '.join(empty)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except subprocess.CalledProcessError as e:
        print(f"make_seeds: {' '.join(e.cmd)} failed: {e.stderr.decode(errors='replace').strip()}", file=sys.stderr)
        sys.exit(1)
