#!/usr/bin/env python3
"""Turns the measurements of a benchmark run into results.csv, RESULTS.md and two plots.

Usage: bench/report.py RUNS META RESULTS_DIR [CALIBRATION]

RUNS is the tab-separated file that bench.sh writes: a header line, then a line per compression
of every file of a category with one setting, and its decompression:

  category_index    the category's place in the run (the order of the tables)
  category          the category's folder name
  setting_index     the setting's place in settings.txt (the order of the rows)
  setting           the setting's name
  round             1, 2, ...: the rounds of that setting on that category
  repeat            1 for the compression and the decompression after it; 2, 3, ... for a
                    decompression that ran again at once in the same round, after a slow
                    compression (its compression columns then hold "-")
  files             how many files the category holds
  original_bytes    their size in all
  compressed_bytes  the size of their compressed files in all
  compress_wall_s, compress_user_s, compress_sys_s
                    seconds to compress every file: wall clock, user and system CPU
  compress_peak_kib the largest resident set of any one process, in KiB ("-": not measured)
  decompress_wall_s, decompress_user_s, decompress_sys_s, decompress_peak_kib
                    the same for decompressing
  round_trip        1 if every file came back whole, 0 if not

META holds "key<TAB>value" lines about the run: mode, date, started (in seconds since 1970),
revision, cores, cpu, memory, runs (the rounds asked for), load_before, load_after, minutes,
manifest (the corpus's MANIFEST.txt, if any), corpus (the folder measured, listed when there is no
manifest), slice (how quick mode cut the corpus), and category and tool, once per category in the
run's order and once per peer's version.

CALIBRATION, when given, holds "method<TAB>table_ns_per_byte<TAB>measured_ns_per_byte<TAB>bytes"
lines: the nanoseconds per raw byte that auto's policy table assumes a method takes to decode on one
thread, what the run measured, and over how many bytes. The report then shows the two side by side.

A figure of a setting on a category is the median over its rounds; a decompression that ran
several times in one round counts as the median of those runs. The total sums the categories'
medians over every category but the small-file ones (named small-*, which measure starting a
program more than compressing) and the large file (which only some settings run), for the
settings that ran on all of them.
"""

import csv
import os
import shutil
import subprocess
import sys
import textwrap
from dataclasses import dataclass, field

DEFAULT = "lzpack default"
AUTO_PREFIX = "lzpack 7:auto "
# The categories on which no threshold of auto's was tuned. The targets are shown on them apart
# from the tuning ones, so that a default fitted to the files it was tuned on cannot pass for one
# that holds on files it has never seen. A category moves here only if no tuning looked at it; one
# that did not run is simply missing from its side.
HELD_OUT = ["structured", "tarball", "compressed", "artwork", "small-held-out"]

# The default's times are held to those of the setting people pick for the fewest bytes.
XZ = "xz -9e"
# On a total the default must give clearly fewer bytes than any one peer setting, not just as few.
SIZE_SHARE = 0.97
# The default must compress the large file this many times as fast as xz -9e does, within this
# much memory. xz -9e's speed on the large file itself is the bound; a run that did not give it
# the large file has its speed over the total stand in.
LARGE_SPEEDUP = 2
LARGE_PEAK_KIB = 1024 * 1024

CSV_HEADER = ["date", "cores", "category", "setting", "files", "original_bytes",
              "compressed_bytes", "ratio", "compress_wall_s", "compress_cpu_s",
              "decompress_wall_s", "decompress_cpu_s", "compress_mb_s", "decompress_mb_s",
              "compress_peak_mib", "decompress_peak_mib", "runs", "round_trip"]


# Archivers that spend any time for the fewest bytes. The default, which must restore fast, is held
# to the other peers; the max codec is held to these.
ARCHIVERS = ["zpaq -m5"]
# The max codec (codec 10, the smallest file whatever it costs) at its strongest level, and the
# strongest settings of the compressors people use, which it must beat by SIZE_SHARE in every
# category; against an archiver it must give no more bytes in total and decode the total at least
# MAX_DECODE_SPEEDUP times as fast, within MAX_PEAK_KIB either way.
MAX = "lzpack 10:max 9"
STRONG_PEERS = ["xz -9e", "7zz -mx9", "brotli -q 11 -w 30", "brotli -q 11", "zstd -22 --long=27",
                "bzip3 -b max"]
MAX_DECODE_SPEEDUP = 2
MAX_PEAK_KIB = 2 * 1024 * 1024


def is_ours(setting):
    return setting.startswith("lzpack")


def is_peer_of_default(setting):
    return not is_ours(setting) and setting not in ARCHIVERS


def in_total(category):
    return category != "large" and not category.startswith("small-")


def number(text):
    return None if text in ("-", "") else float(text)


def median(values):
    """The middle value, or the mean of the two middle ones; None when a value is unknown."""
    if not values or any(v is None for v in values):
        return None
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def mb_per_s(original_bytes, seconds):
    # A run too quick for the clock counts as 5 ms rather than dividing by zero.
    return original_bytes / 1e6 / (seconds if seconds > 0 else 0.005)


@dataclass
class Row:
    """A setting's figures on a category, or on the total."""
    category: str
    setting: str
    files: int
    original: int
    compressed: int
    compress_wall: float
    compress_cpu: float
    decompress_wall: float
    decompress_cpu: float
    compress_peak_kib: object  # float, or None when not measured
    decompress_peak_kib: object
    runs: int
    ok: bool
    order: tuple = field(default=(0, 0), compare=False)

    @property
    def ratio(self):
        return self.original / self.compressed if self.compressed > 0 else 0.0

    @property
    def compress_speed(self):
        return mb_per_s(self.original, self.compress_wall)

    @property
    def decompress_speed(self):
        return mb_per_s(self.original, self.decompress_wall)


def read_runs(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def summarise(lines):
    """One Row per category and setting, in the run's order of categories and settings."""
    rounds = {}
    for line in lines:
        key = (int(line["category_index"]), int(line["setting_index"]))
        rounds.setdefault(key, {}).setdefault(int(line["round"]), []).append(line)
    rows = []
    for key in sorted(rounds):
        per_round = [rounds[key][r] for r in sorted(rounds[key])]
        first = per_round[0][0]
        figures = {name: [] for name in ("cw", "cc", "cm", "dw", "dc", "dm")}
        ok = True
        for repeats in per_round:
            repeats = sorted(repeats, key=lambda line: int(line["repeat"]))
            c = repeats[0]
            figures["cw"].append(number(c["compress_wall_s"]))
            figures["cc"].append(number(c["compress_user_s"]) + number(c["compress_sys_s"]))
            figures["cm"].append(number(c["compress_peak_kib"]))
            d = {column: median([number(line[column]) for line in repeats])
                 for column in ("decompress_wall_s", "decompress_user_s", "decompress_sys_s",
                                "decompress_peak_kib")}
            figures["dw"].append(d["decompress_wall_s"])
            figures["dc"].append(d["decompress_user_s"] + d["decompress_sys_s"])
            figures["dm"].append(d["decompress_peak_kib"])
            ok = ok and all(line["round_trip"] == "1" for line in repeats)
        m = {name: median(values) for name, values in figures.items()}
        rows.append(Row(first["category"], first["setting"], int(first["files"]),
                        int(first["original_bytes"]), int(first["compressed_bytes"]),
                        m["cw"], m["cc"], m["dw"], m["dc"], m["cm"], m["dm"],
                        len(per_round), ok, key))
    return rows


def totals(rows, least=2):
    """A total Row per setting that ran on every category of the total, if it has `least` or more
    (a total of one category is only that category, except as a part of the corpus)."""
    counted = [row for row in rows if in_total(row.category)]
    categories = {row.category for row in counted}
    by_setting = {}
    for row in counted:  # in the run's order, so the first category's settings come first
        by_setting.setdefault(row.setting, []).append(row)
    result = []
    if len(categories) < least:
        return result
    for setting, parts in by_setting.items():
        if len(parts) != len(categories):
            continue
        peaks = {}
        for side in ("compress_peak_kib", "decompress_peak_kib"):
            values = [getattr(p, side) for p in parts]
            peaks[side] = None if any(v is None for v in values) else max(values)
        result.append(Row("total", setting, sum(p.files for p in parts),
                          sum(p.original for p in parts), sum(p.compressed for p in parts),
                          sum(p.compress_wall for p in parts), sum(p.compress_cpu for p in parts),
                          sum(p.decompress_wall for p in parts),
                          sum(p.decompress_cpu for p in parts),
                          peaks["compress_peak_kib"], peaks["decompress_peak_kib"],
                          max(p.runs for p in parts), all(p.ok for p in parts), parts[0].order))
    return result


def speed_text(v):
    return "%.2f" % v if v < 10 else "%.1f" % v if v < 100 else "%.0f" % v


def mib_text(kib):
    return "-" if kib is None else "%.1f" % (kib / 1024)


def gib_text(kib):
    return "%g GiB" % (kib / 1024 ** 2)


def csv_fields(row, date, cores):
    return [date, cores, row.category, row.setting, str(row.files), str(row.original),
            str(row.compressed), "%.3f" % row.ratio if row.compressed > 0 else "0",
            "%.3f" % row.compress_wall, "%.3f" % row.compress_cpu,
            "%.3f" % row.decompress_wall, "%.3f" % row.decompress_cpu,
            speed_text(row.compress_speed), speed_text(row.decompress_speed),
            mib_text(row.compress_peak_kib), mib_text(row.decompress_peak_kib),
            str(row.runs), "ok" if row.ok else "FAILED"]


def write_csv(path, rows, date, cores):
    with open(path, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(CSV_HEADER)
        for row in rows:
            out.writerow(csv_fields(row, date, cores))


# The targets: what the run says of the default and the auto levels against the peers.

def grouped(number_value):
    return "{:,}".format(number_value)


def seconds(value):
    return "%.3f" % value


def quotient(ours, theirs):
    return "%.2f" % (ours / theirs) if theirs > 0 else "-"


def named(rows, setting):
    return next((row for row in rows if row.setting == setting), None)


def in_category(rows, category):
    return [row for row in rows if row.category == category]


def splits(categories):
    """The run's tuning and held-out categories, in its order; the large file has targets of its
    own and is in neither."""
    return (("tuning", [c for c in categories if c not in HELD_OUT and c != "large"]),
            ("held-out", [c for c in categories if c in HELD_OUT]))


SUBTOTAL = "sub-total"


def subtotal(rows, categories):
    """The total over these categories alone, by the total's rule; None when none of them counts
    in a total."""
    counted = [c for c in categories if in_total(c)]
    if not counted:
        return None
    return totals([row for row in rows if row.category in counted], least=1)


@dataclass
class Check:
    """A target on one category or on a total: the figures shown, and whether the default met it."""
    where: str
    cells: list
    met: bool


def time_checks(rows, categories, total, side, limits):
    """The default's wall seconds on one side (compress_wall or decompress_wall) against xz -9e's:
    met on a category at most limits[0] times as long, on the total at most limits[1]. Also the
    places where either did not run."""
    places = [(c, in_category(rows, c), limits[0]) for c in categories]
    if total is not None:
        places.append((SUBTOTAL, total, limits[1]))
    checks, left_out = [], []
    for where, here, limit in places:
        default, xz = named(here, DEFAULT), named(here, XZ)
        if not (default and xz):
            left_out.append(where)
            continue
        ours, theirs = getattr(default, side), getattr(xz, side)
        checks.append(Check(where, [seconds(ours), seconds(theirs), quotient(ours, theirs),
                                    "%g" % limit], ours <= limit * theirs))
    return checks, left_out


def size_checks(rows, categories, total):
    """Met on a category where no peer setting gives fewer bytes and decodes at least as fast as the
    default; on the total, where the default's bytes are at most SIZE_SHARE of the fewest that any
    one peer setting gives. Also the places where the default or every peer did not run."""
    places = [(c, in_category(rows, c)) for c in categories]
    if total is not None:
        places.append((SUBTOTAL, total))
    checks, left_out = [], []
    for where, here in places:
        default = named(here, DEFAULT)
        peers = sorted((row for row in here if is_peer_of_default(row.setting)),
                       key=lambda row: (row.compressed, row.order))
        if not (default and peers):
            left_out.append(where)
            continue
        figures = [grouped(default.compressed), seconds(default.decompress_wall)]
        if where == SUBTOTAL:
            fewest = peers[0]
            checks.append(Check(where, figures + ["%.4f of %s's %s, at most %g" % (
                default.compressed / fewest.compressed, fewest.setting, grouped(fewest.compressed),
                SIZE_SHARE)], default.compressed <= SIZE_SHARE * fewest.compressed))
            continue
        beaten = [p for p in peers if p.compressed < default.compressed and
                  p.decompress_wall <= default.decompress_wall]
        checks.append(Check(where, figures + [
            "beaten by " + ", ".join("%s (%s, %s s)" % (p.setting, grouped(p.compressed),
                                                         seconds(p.decompress_wall))
                                     for p in beaten) if beaten else "none beats it"],
            not beaten))
    return checks, left_out


def check_table(columns, checks):
    """columns: (name, "l" or "r") for each column but the last, which gives met or missed."""
    out = ["| " + " | ".join(name for name, _ in columns) + " | Target |",
           "|" + "|".join("---:" if align == "r" else "---" for _, align in columns) + "|---|"]
    for check in checks:
        out.append("| " + " | ".join([check.where] + check.cells +
                                     ["met" if check.met else "missed"]) + " |")
    return out


def verdict(checks):
    places = [c for c in checks if c.where != SUBTOTAL]
    text = "Met on %d of %d categories" % (sum(c.met for c in places), len(places))
    total = next((c for c in checks if c.where == SUBTOTAL), None)
    if total:
        text += ", %s on their sub-total" % ("and met" if total.met else "missed")
    return text + "."


AGAINST_XZ = [("Category", "l"), ("Default, s", "r"), ("%s, s" % XZ, "r"),
              ("Default / %s" % XZ, "r"), ("At most", "r")]
# Each target shown on both splits: heading, the rule, the checks, the table's columns and what a
# place needs to be compared.
SPLIT_TARGETS = [
    ("Decoding",
     "The default's decoding time against `%s`'s: met on a category where it is no longer, and on "
     "a total where it is at most half as long." % XZ,
     lambda rows, categories, total: time_checks(rows, categories, total, "decompress_wall",
                                                 (1, 0.5)),
     AGAINST_XZ, "the default or of `%s`" % XZ),
    ("Size",
     "Met on a category where no peer setting (any but ours and the archivers') gives fewer bytes "
     "and decodes at "
     "least as fast as the default; those that do are named, with their bytes and decoding time. "
     "Met on a total where the default's bytes are at most %g of the fewest that any one peer "
     "setting gives there." % SIZE_SHARE,
     size_checks,
     [("Category", "l"), ("Default bytes", "r"), ("Default decoding, s", "r"),
      ("Against the peers", "l")],
     "the default or of any peer"),
    ("Compression",
     "The default's compression time against `%s`'s: met on a category where it is at most twice "
     "as long, and on a total where it is no longer." % XZ,
     lambda rows, categories, total: time_checks(rows, categories, total, "compress_wall", (2, 1)),
     AGAINST_XZ, "the default or of `%s`" % XZ),
]


def split_targets(rows, categories):
    parts = [(name, members, subtotal(rows, members)) for name, members in splits(categories)]
    out = []
    for heading, rule, build, columns, wanting in SPLIT_TARGETS:
        out += ["### %s" % heading, ""] + para(rule) + [""]
        for name, members, total in parts:
            out += ["#### On the %s categories" % name, ""]
            if not members:
                out += ["No %s category ran." % name, ""]
                continue
            checks, left_out = build(rows, members, total)
            if checks:
                out += check_table(columns, checks) + [""] + para(verdict(checks)) + [""]
            if left_out:
                out += para("Not compared, for want of %s: %s." % (wanting, join_words(left_out)))
                out.append("")
    return out


def anon_peaks_of(meta, category):
    """Setting -> (compressing, decoding) anonymous peaks in KiB that bench.sh sampled on
    `category`."""
    peaks = {}
    for value in meta.get("anon_peak", []):
        fields = value.split("\t")
        if len(fields) == 4 and fields[0] == category:
            peaks[fields[1]] = (float(fields[2]), float(fields[3]))
    return peaks


def large_checks(rows, total_rows, anon_peaks):
    """The default on the large file: its compression speed against LARGE_SPEEDUP times xz -9e's
    on the large file (over the total where xz -9e did not run there), and its anonymous memory
    compressing (`anon_peaks`, anon_peaks_of) against LARGE_PEAK_KIB; and a sentence for each that
    cannot be made, or that says where the bound comes from. None when the default did not run
    there."""
    large = in_category(rows, "large")
    default = named(large, DEFAULT)
    if not default:
        return None
    checks, notes = [], []
    xz, where = named(large, XZ), "on the large file"
    if not xz:
        xz, where = named(total_rows, XZ), "over the total"
        if xz:
            notes.append("`%s` did not run on the large file: its compression speed over the total "
                         "stands in for it." % XZ)
    if xz:
        bound = LARGE_SPEEDUP * xz.compress_speed
        checks.append(Check("compression speed", [
            "%s MB/s" % speed_text(default.compress_speed),
            "at least %g × %s's %s MB/s %s = %s MB/s" % (
                LARGE_SPEEDUP, XZ, speed_text(xz.compress_speed), where, speed_text(bound))],
            default.compress_speed >= bound))
    else:
        notes.append("Speed not compared: `%s` ran neither on the large file nor on the total." % XZ)
    anon = anon_peaks.get(DEFAULT)
    if anon is not None:
        checks.append(Check("anonymous memory compressing", [
            "%s MiB" % mib_text(anon[0]), "at most %s" % gib_text(LARGE_PEAK_KIB)],
            anon[0] <= LARGE_PEAK_KIB))
        resident = ""
        if default.compress_peak_kib is not None:
            resident = (" Its largest resident set, the mapped input and output included, was %s "
                        "MiB." % mib_text(default.compress_peak_kib))
        notes.append("Anonymous memory is heap and stacks, sampled every 0.2 s; decoding, it peaked "
                     "at %s MiB.%s" % (mib_text(anon[1]), resident))
    else:
        notes.append("Memory not compared: the default's anonymous memory was not sampled.")
    return checks, notes


def large_section(rows, total_rows, anon_peaks):
    out = ["### The large file", ""]
    found = large_checks(rows, total_rows, anon_peaks)
    if found is None:
        return out + para("The default did not run on the large file: only a full run measures "
                          "it.") + [""]
    checks, notes = found
    out += para("Met where the default compresses the large file at least %g times as fast as "
                "`%s`, with at most %s of anonymous memory." % (
                    LARGE_SPEEDUP, XZ, gib_text(LARGE_PEAK_KIB))) + [""]
    if checks:
        out += check_table([("What", "l"), ("Default", "r"), ("Bound", "l")], checks) + [""]
    for note in notes:
        out += para(note) + [""]
    return out


def auto_level(setting):
    """The auto level a setting runs, or None: the default is auto at level 9."""
    if setting == DEFAULT:
        return 9
    if setting.startswith(AUTO_PREFIX) and setting[len(AUTO_PREFIX):].isdigit():
        return int(setting[len(AUTO_PREFIX):])
    return None


def level_name(setting):
    return "default (auto 9)" if setting == DEFAULT else "auto %d" % auto_level(setting)


AXES = (("ratio", "ratio"), ("compress_speed", "compression"),
        ("decompress_speed", "decompression"))


def margins(ours, peer):
    """Ours over the peer on each axis, as a fraction: positive where ours is better."""
    return [getattr(ours, a) / getattr(peer, a) - 1 if getattr(peer, a) > 0 else 0.0
            for a, _ in AXES]


@dataclass
class FrontierEntry:
    peer: Row
    level: Row
    margins: list
    dominated: bool

    @property
    def lost_axes(self):
        return [name for (_, name), m in zip(AXES, self.margins) if m < 0]


def frontier(total_rows):
    """For each peer setting in the total, the auto level that dominates it (at least as good on
    ratio, compression and decompression speed; of several, the one with the highest ratio), or
    the nearest one: the fewest axes lost, then the smallest worst loss."""
    levels = [row for row in total_rows if auto_level(row.setting) is not None]
    entries = []
    for peer in (row for row in total_rows if is_peer_of_default(row.setting)):
        if not levels:
            break
        scored = [(level, margins(level, peer)) for level in levels]
        winners = [(level, m) for level, m in scored if all(x >= 0 for x in m)]
        if winners:
            level, m = max(winners, key=lambda w: (w[0].ratio, w[0].compress_speed,
                                                   w[0].decompress_speed))
            entries.append(FrontierEntry(peer, level, m, True))
        else:
            level, m = min(scored, key=lambda s: (sum(x < 0 for x in s[1]),
                                                  -min(s[1]), auto_level(s[0].setting)))
            entries.append(FrontierEntry(peer, level, m, False))
    return entries


def join_words(words):
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def percent(fraction, digits):
    return "%+.*f %%" % (digits, fraction * 100)


def para(text):
    return textwrap.wrap(text, width=100, break_on_hyphens=False)


def targets_section(rows, total_rows, categories, anon_peaks):
    out = ["## Targets", ""]
    tuning, held_out = (members for _, members in splits(categories))
    out += para("Computed from this run's figures. The default is `%s` (auto at level 9). Times "
                "are wall seconds summed over a category's files. The first three targets are "
                "shown twice: on the held-out categories, on which no threshold of auto's was "
                "tuned (HELD_OUT in bench/report.py; in this run: %s), and on the tuning "
                "categories, the others but the large file (%s). So the default is seen on files "
                "nothing was fitted to. Each has its own total, over its categories but the "
                "small-file ones, as in the total over the categories below." % (
                    DEFAULT, join_words(held_out) if held_out else "none",
                    join_words(tuning) if tuning else "none")) + [""]
    out += split_targets(rows, categories)

    out += ["### The frontier", ""]
    out += para("For each peer setting in the total but the archivers', the auto level (`%s0` "
                "to `8`, and the default as level 9) that is at least as good on all three axes: ratio, "
                "compression MB/s and decompression MB/s; of several, the one with the highest "
                "ratio. Where none is, the nearest level: the one that loses on the fewest axes, "
                "then by the smallest worst loss. A margin is the level's figure over the peer's, "
                "in percent: positive where the level is better." % AUTO_PREFIX)
    out.append("")
    entries = frontier(total_rows)
    if entries:
        out += ["| Peer setting | Ratio, MB/s c / d | Auto level | Ratio, MB/s c / d | Ratio margin"
                " | Compression margin | Decompression margin | Dominated |",
                "|---|---|---|---|---:|---:|---:|---|"]
        for e in entries:
            figures = ["%.3f, %s / %s" % (r.ratio, speed_text(r.compress_speed),
                                          speed_text(r.decompress_speed))
                       for r in (e.peer, e.level)]
            verdict = "yes" if e.dominated else "no: loses on " + join_words(e.lost_axes)
            out.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                e.peer.setting, figures[0], level_name(e.level.setting), figures[1],
                percent(e.margins[0], 2), percent(e.margins[1], 1), percent(e.margins[2], 1),
                verdict))
        out += ["", "Dominated: %d of %d peer settings." % (sum(e.dominated for e in entries),
                                                             len(entries)), ""]
    else:
        out += para("No frontier: it needs an auto level and a peer in the total.") + [""]
    return out + large_section(rows, total_rows, anon_peaks) + max_section(rows, total_rows, categories)


def max_checks(rows, total_rows, categories):
    """The max codec against the strongest peers in each category, and against the archivers on the
    total: its bytes, its decoding time and its peak memory. Also the places it could not be
    compared."""
    checks, left_out = [], []
    for category in categories:
        here = in_category(rows, category)
        ours = named(here, MAX)
        strong = sorted((row for row in here if row.setting in STRONG_PEERS),
                        key=lambda row: (row.compressed, row.order))
        if not (ours and strong):
            left_out.append(category)
            continue
        best = strong[0]
        checks.append(Check(category, [grouped(ours.compressed), "%.4f of %s's %s, at most %g" % (
            ours.compressed / best.compressed, best.setting, grouped(best.compressed), SIZE_SHARE)],
            ours.compressed <= SIZE_SHARE * best.compressed))
    ours = named(total_rows, MAX)
    for archiver in ARCHIVERS:
        theirs = named(total_rows, archiver)
        if not (ours and theirs):
            left_out.append("the total against `%s`" % archiver)
            continue
        checks.append(Check("total bytes", [grouped(ours.compressed), "%.4f of %s's %s, at most 1" % (
            ours.compressed / theirs.compressed, archiver, grouped(theirs.compressed))],
            ours.compressed <= theirs.compressed))
        checks.append(Check("total decoding", [seconds(ours.decompress_wall) + " s",
                                               "%s of %s's %s s, at most %g" % (
            quotient(ours.decompress_wall, theirs.decompress_wall), archiver,
            seconds(theirs.decompress_wall), 1 / MAX_DECODE_SPEEDUP)],
            ours.decompress_wall * MAX_DECODE_SPEEDUP <= theirs.decompress_wall))
    mine = [row for row in rows if row.setting == MAX]
    for side, name in (("compress_peak_kib", "peak memory compressing"),
                       ("decompress_peak_kib", "peak memory decoding")):
        peaks = [getattr(row, side) for row in mine]
        if peaks and all(p is not None for p in peaks):
            checks.append(Check(name, ["%s MiB" % mib_text(max(peaks)),
                                       "at most %s" % gib_text(MAX_PEAK_KIB)],
                                max(peaks) <= MAX_PEAK_KIB))
    return checks, left_out


def max_section(rows, total_rows, categories):
    out = ["### The smallest file: `%s`" % MAX, ""]
    out += para("Met in a category where its bytes are at most %g of the fewest that any of the "
                "strongest peer settings gives (%s); on the total where it gives no more bytes "
                "than %s and decodes at least %g times as fast; and where no file took more than "
                "%s to compress or to restore." % (
                    SIZE_SHARE, join_words(["`%s`" % s for s in STRONG_PEERS]),
                    join_words(["`%s`" % s for s in ARCHIVERS]), MAX_DECODE_SPEEDUP,
                    gib_text(MAX_PEAK_KIB))) + [""]
    checks, left_out = max_checks(rows, total_rows, categories)
    if checks:
        out += check_table([("Where", "l"), ("Max", "r"), ("Against", "l")], checks) + [""]
    if left_out:
        out += para("Not compared, for want of `%s` or of the peers: %s." % (
            MAX, join_words(left_out))) + [""]
    return out


def read_calibration(path):
    """The file's lines as (method, assumed, measured, bytes), and how many could not be read; a
    header naming the columns is passed over."""
    entries, unread = [], 0
    with open(path) as f:
        for text in f:
            fields = text.rstrip("\n").split("\t")
            if not text.strip() or fields[0] == "method":
                continue
            try:
                method, assumed, measured, size = fields
                entries.append((method, float(assumed), float(measured), int(size)))
            except ValueError:
                unread += 1
    return entries, unread


def calibration_section(entries, unread):
    out = ["## What decoding costs, as auto assumes and as measured", ""]
    out += para("Nanoseconds to decode a raw byte on one thread, for each method: what auto's "
                "policy table assumes, and what this run measured on the bytes given. Where the "
                "measured cost is above the assumed one, the method decodes slower than auto "
                "believes, and auto may pick it where it should not.") + [""]
    if entries:
        out += ["| Method | Assumed, ns/byte | Measured, ns/byte | Measured / assumed | Bytes |",
                "|---|---:|---:|---:|---:|"]
        for method, assumed, measured, size in entries:
            out.append("| %s | %s | %s | %s | %s |" % (method, speed_text(assumed),
                                                        speed_text(measured),
                                                        quotient(measured, assumed), grouped(size)))
        out.append("")
    if unread or not entries:
        out += para("Lines of the calibration file that could not be read: %d of %d." % (
            unread, unread + len(entries))) + [""]
    return out


def table(rows):
    if not rows:
        return ["No setting ran here."]
    out = ["| Setting | Ratio | Compress MB/s | Decompress MB/s | Compress CPU s | Decompress CPU s"
           " | Peak MiB (c/d) | Runs | Round trip |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
    for row in rows:
        f = csv_fields(row, "", "")
        name = "**%s**" % row.setting if is_ours(row.setting) else row.setting
        # Rounded as the CSV gives them, so that the two never disagree.
        out.append("| %s | %.2f | %s | %s | %.2f | %.2f | %s / %s | %s | %s |" % (
            name, float(f[7]), f[12], f[13], float(f[9]), float(f[11]), f[14], f[15], f[16],
            f[17]))
    out += ["", "%d files, %d bytes." % (rows[-1].files, rows[-1].original)]
    return out


def plot(total_rows, speed, label, path):
    """Ratio against a speed over the total, log scale, ours in red apart from the grey peers."""
    def block(rows):
        return "\n".join("%s\t%.3f\t\"%s\"" % (speed_text(getattr(r, speed)), r.ratio, r.setting)
                         for r in rows)
    ours = [r for r in total_rows if is_ours(r.setting)]
    peers = [r for r in total_rows if not is_ours(r.setting)]
    if not ours:
        return False
    items = []
    script = ['set terminal pngcairo size 1400,900 font ",10"',
              'set output "%s"' % path.replace('"', '\\"'),
              'set title "Ratio against %s speed, over the total of the categories"' % label,
              'set xlabel "%s speed, MB/s (log scale)"' % label,
              'set ylabel "Ratio (original / compressed)"',
              "set logscale x", "set grid", "set key top right",
              'set datafile separator "\\t"']
    if peers:
        script += ["$peers << EOD", block(peers), "EOD"]
        items += ['$peers using 1:2 with points pt 7 ps 1.2 lc rgb "#808080" title "other tools"',
                  '$peers using 1:2:3 with labels offset 0.8,0.4 left font ",8" tc rgb "#606060"'
                  ' notitle']
    script += ["$ours << EOD", block(ours), "EOD"]
    items += ['$ours using 1:2 with points pt 5 ps 1.4 lc rgb "#d62728" title "lzpack"',
              '$ours using 1:2:3 with labels offset 0.8,-0.5 left font ",8" tc rgb "#d62728"'
              ' notitle']
    script.append("plot " + ", \\\n     ".join(items))
    done = subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True,
                          capture_output=True)
    return done.returncode == 0 and os.path.exists(path)


def read_meta(path):
    meta = {"category": [], "tool": [], "anon_peak": []}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("\t")
            if key in ("category", "tool", "anon_peak"):
                meta[key].append(value)
            elif key:
                meta[key] = value
    return meta


def corpus_listing(meta, categories):
    manifest = meta.get("manifest", "")
    if manifest and os.path.isfile(manifest):
        with open(manifest) as f:
            lines = f.read().rstrip("\n").split("\n")
    else:
        lines = []
        corpus = meta.get("corpus", "")
        for category in categories:
            folder = os.path.join(corpus, category)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if not name.startswith(".") and os.path.isfile(path):
                    lines.append("%s\t%d\t%s" % (category, os.path.getsize(path), name))
    if meta.get("mode") == "quick" and meta.get("slice"):
        lines.append("(quick: %s)" % meta["slice"])
    return lines


def results_md(meta, rows, total_rows, categories, plotted, calibration=None):
    runs = int(meta.get("runs", "1"))
    cpu, memory = meta.get("cpu", ""), meta.get("memory", "")
    out = ["# Benchmark results", "",
           "Run (%s) on %s, on a machine with %s cores%s%s;" % (
               meta.get("mode", "?"), meta.get("date", "?"), meta.get("cores", "?"),
               " (%s)" % cpu if cpu else "", " and %s" % memory if memory else ""),
           "load average %s at the start and %s at the end; the run took about %s min." % (
               meta.get("load_before", "?"), meta.get("load_after", "?"),
               meta.get("minutes", "?")),
           "lzpack at revision %s. Made by `bench/bench.sh %s`; see [bench/README.md](../README.md)."
           % (meta.get("revision", "unknown"), meta.get("mode", "?")), ""]
    method = ("Ratio is original bytes over compressed bytes. MB/s is millions of original bytes "
              "per second of wall time, compressing or decompressing. CPU is user plus system "
              "seconds. Peak is the largest resident set of any one process, in MiB. Every round "
              "trip is compared with the original. ")
    if runs > 1:
        method += ("A setting that compresses in under a second runs %d times and reports its "
                   "medians; after a slower compression, a decompression under a second runs %d "
                   "times, each into new files. Wall times are to the millisecond, CPU times to "
                   "the hundredth of a second. " % (runs, runs))
    else:
        method += "Each setting ran once. "
    method += ("Our settings are in bold: `lzpack C:name L` is codec C at level L, "
               "`lzpack default` gives no codec argument.")
    out += para(method) + [""]
    if plotted:
        out += ["![Ratio against compression speed](ratio-vs-compress.png)", "",
                "![Ratio against decompression speed](ratio-vs-decompress.png)", ""]
    out += targets_section(rows, total_rows, categories, anon_peaks_of(meta, "large"))
    if calibration:
        out += calibration_section(*calibration)
    if total_rows:
        apart = [c for c in categories if not in_total(c)]
        small = [c for c in apart if c != "large"]
        reasons = []
        if small:
            reasons.append("%s (which measure starting a program more than compressing)"
                           % join_words(small))
        if "large" in apart:
            reasons.append("the large file (which only some settings run)")
        out += ["## Total over the categories", ""]
        out += para("The sum over every category%s." % (
            " but " + " and ".join(reasons) if reasons else "")) + [""]
        out += table(total_rows) + [""]
    for category in categories:
        out += ["## %s" % category, ""]
        out += table([row for row in rows if row.category == category]) + [""]
    out += ["## Corpus", "", "```"] + corpus_listing(meta, categories) + ["```", "",
                                                                       "## Tools", ""]
    out += ["- %s" % tool for tool in meta["tool"]]
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) not in (4, 5) or (len(argv) == 5 and not os.path.isfile(argv[4])):
        sys.stderr.write("usage: report.py RUNS META RESULTS_DIR [CALIBRATION]\n")
        return 2
    runs_path, meta_path, results = argv[1:4]
    calibration = read_calibration(argv[4]) if len(argv) == 5 else None
    meta = read_meta(meta_path)
    rows = summarise(read_runs(runs_path))
    total_rows = totals(rows)
    categories = meta["category"] or list(dict.fromkeys(row.category for row in rows))
    write_csv(os.path.join(results, "results.csv"), rows + total_rows, meta.get("date", ""),
              meta.get("cores", ""))
    plotted = False
    if total_rows and shutil.which("gnuplot"):
        plotted = (plot(total_rows, "compress_speed", "compression",
                        os.path.join(results, "ratio-vs-compress.png")) and
                   plot(total_rows, "decompress_speed", "decompression",
                        os.path.join(results, "ratio-vs-decompress.png")))
    with open(os.path.join(results, "RESULTS.md"), "w") as f:
        f.write(results_md(meta, rows, total_rows, categories, plotted, calibration))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
