#!/usr/bin/env python3
"""Measures what decoding costs per byte, for each coding method, on the data that makes it slowest.

Usage: bench/decoder_bounds.py --bin DIR [--mib N] [--work DIR] [--out FILE]

For each codec (0 to 6, 8, 9) it compresses inputs of N MiB (zeros, a short cycle, text, random
bytes, x86-like code) with `lzpack`, restores each with `lzunpack`, and records the wall time and
the peak anonymous memory of the decoding process (RssAnon, sampled from /proc every 10 ms: the
heap, not the mapped input and output). It also decodes payloads made by hand to be slow: a bzip3
block whose context model must restore the whole claim from as few bytes as the decoder accepts,
and a PPMd block of random bytes at the highest order, which the model must follow symbol by
symbol. Those fail their checksum at the end, as a hostile file does; what counts is the work
before. The report gives, per method, the largest time per byte of raw length plus payload
length, and the largest anonymous memory per raw byte: the constants of the decoder's bound.
Then `decoder_cost` (built beside the programs) gives the same for payloads of nothing but tiny
blocks, where each block's own decoder state sets the work per byte of payload.
"""

import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

CODECS = {0: "none", 1: "lz4", 2: "zstd", 3: "brotli", 4: "lzma", 5: "bzip3", 6: "lzma-x86", 8: "ppmd",
          9: "lzma-bcj2"}
# The level each codec is measured at: its strongest for the context models (their decoders' work
# grows with the order and the block), a middle one for the LZ coders, whose decoders run alike at
# every level and whose strongest encoders would take most of the run.
LEVELS = {0: 9, 1: 9, 2: 9, 3: 6, 4: 6, 5: 9, 6: 6, 8: 9, 9: 6}
BZIP3_MOST_PER_CODED_BYTE = 16384
PPMD_METHOD = 9


def make_inputs(mib):
    size = mib << 20
    rng = random.Random(1)
    words = [b"the ", b"block ", b"coder ", b"of ", b"a ", b"match ", b"window ", b"and ", b"sorted ",
             b"bytes ", b"file ", b"tables ", b"which ", b"\n", b"restores ", b"context "]
    text = bytearray()
    while len(text) < size:
        text += b"".join(rng.choice(words) for _ in range(4096))
    code = bytearray()
    while len(code) < size:
        for _ in range(4096):
            code += bytes([0x55, 0x48, 0x89, 0xE5, 0xE8]) + struct.pack("<i", rng.randrange(-65536, 65536))
            code += rng.randbytes(rng.randrange(0, 12)) + b"\xc3"
    return {
        "zeros": bytes(size),
        "cycle": bytes(i % 3 for i in range(size)),
        "text": bytes(text[:size]),
        "random": rng.randbytes(size),
        "code": bytes(code[:size]),
    }


def run_sampled(command):
    """Runs `command`; returns (exit status, CPU seconds, peak RssAnon in bytes). CPU time (user
    and system, all threads) rather than wall time: it is the work, and a busy machine changes it
    far less."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    status_path = f"/proc/{process.pid}/status"
    while True:
        try:
            with open(status_path) as status:
                for line in status:
                    if line.startswith("RssAnon:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
        pid, wait_status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            return os.waitstatus_to_exitcode(wait_status), usage.ru_utime + usage.ru_stime, peak
        time.sleep(0.01)


def hand_made(mib, work):
    """Payloads made to be slow, as files with their 8-byte length header."""
    raw = mib << 20
    rng = random.Random(2)
    files = {}
    # bzip3, version 1 (no end mark): CRC, primary index, model byte 0 (no stage before the
    # model), then the fewest model bytes the decoder accepts for the claim.
    model = raw // BZIP3_MOST_PER_CODED_BYTE + 1
    block = struct.pack("<Ii", 0x12345678, 100) + b"\x00" + rng.randbytes(model)
    payload = bytes([0xB7, 1, 0x80 | 5]) + struct.pack("<I", 0) + block
    files[(5, "claim at the limit")] = (raw, payload)
    # PPMd at order 64 with the largest model the block may have, over random bytes (after the
    # range coder's first byte, which is always 0): compact layout, one byte less than the claim.
    memory_mib = min(16 * mib, 256)
    stream = b"\x00" + rng.randbytes(raw - 2)
    payload = bytes([0xC0 | PPMD_METHOD, 64, memory_mib - 1]) + struct.pack("<I", 0) + stream
    files[(8, "random stream, order 64")] = (raw, payload)
    paths = {}
    for key, (length, payload) in files.items():
        path = work / f"hand-{key[0]}.lzp"
        path.write_bytes(struct.pack("<q", length) + payload)
        paths[key] = path
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, type=Path)
    parser.add_argument("--mib", type=int, default=32)
    parser.add_argument("--work", type=Path)
    parser.add_argument("--out", type=Path)
    args = parser.parse_args()
    lzpack, lzunpack = args.bin / "lzpack", args.bin / "lzunpack"
    work = args.work or Path(tempfile.mkdtemp(prefix="decoder-bounds."))
    work.mkdir(parents=True, exist_ok=True)

    rows = []
    for name, data in make_inputs(args.mib).items():
        source = work / f"{name}.raw"
        source.write_bytes(data)
        for codec in CODECS:
            packed = work / f"{name}.{codec}.lzp"
            subprocess.run([lzpack, source, packed, str(codec), str(LEVELS[codec])], check=True,
                           stdout=subprocess.DEVNULL)
            restored = work / "restored"
            status, seconds, peak = run_sampled([lzunpack, packed, restored])
            whole = status == 0 and restored.read_bytes() == data
            rows.append((codec, name, len(data), packed.stat().st_size - 8, seconds, peak, whole))
            restored.unlink(missing_ok=True)
            packed.unlink()
        source.unlink()
    for (codec, name), path in hand_made(args.mib, work).items():
        restored = work / "restored"
        status, seconds, peak = run_sampled([lzunpack, path, restored])
        rows.append((codec, name, args.mib << 20, path.stat().st_size - 8, seconds, peak, status == 0))
        path.unlink()

    revision = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                              cwd=Path(__file__).parent).stdout.strip() or "?"
    lines = [f"Decoding cost per method at {revision}, {time.strftime('%Y-%m-%d')}: inputs of {args.mib} MiB, "
             f"one process each, load {os.getloadavg()[0]:.2f} at the end.", "",
             "| codec | input | raw bytes | payload bytes | restored | CPU seconds | ns per byte | RssAnon MiB | per raw byte |",
             "|---|---|---:|---:|---|---:|---:|---:|---:|"]
    worst = {}
    for codec, name, raw, payload, seconds, peak, whole in rows:
        per_byte = seconds * 1e9 / (raw + payload)
        per_raw = peak / raw
        lines.append(f"| {codec} {CODECS[codec]} | {name} | {raw:,} | {payload:,} | {'yes' if whole else 'no'} "
                     f"| {seconds:.2f} | {per_byte:.1f} | {peak / 2**20:.1f} | {per_raw:.2f} |")
        time_worst, memory_worst = worst.get(codec, (0.0, 0.0))
        worst[codec] = (max(time_worst, per_byte), max(memory_worst, per_raw))
    lines += ["", "| codec | most ns per byte (raw + payload) | most anonymous memory per raw byte |", "|---|---:|---:|"]
    for codec, (per_byte, per_raw) in sorted(worst.items()):
        lines.append(f"| {codec} {CODECS[codec]} | {per_byte:.1f} | {per_raw:.2f} |")
    report = "\n".join(lines) + "\n"
    small_blocks = subprocess.run([args.bin / "decoder_cost"], check=True, capture_output=True, text=True)
    report += "\n" + small_blocks.stdout
    if args.out:
        args.out.write_text(report)
    sys.stdout.write(report)


if __name__ == "__main__":
    main()
