#!/usr/bin/env python3
"""bench/report.py on small hand-made measurements: medians, the total, the targets, the files."""

import csv
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import report  # noqa: E402

COLUMNS = ("category_index category setting_index setting round repeat files original_bytes "
           "compressed_bytes compress_wall_s compress_user_s compress_sys_s compress_peak_kib "
           "decompress_wall_s decompress_user_s decompress_sys_s decompress_peak_kib "
           "round_trip").split()
CATEGORIES = ["prose", "small-files", "source", "structured"]
SETTINGS = ["zstd -1", "xz -9e", "lzpack 7:auto 3", "lzpack default"]


def line(category, setting, round_, repeat, compressed, cw, dw, *, peak="2048", ok="1",
         cu="0.30", cs="0.10", du="0.20", ds="0.05", original=1000000, files=1):
    compress = [cw, cu, cs, peak] if repeat == 1 else ["-"] * 4
    return [CATEGORIES.index(category), category, SETTINGS.index(setting), setting, round_,
            repeat, files, original, compressed] + compress + [dw, du, ds, peak, ok]


def write_runs(path, lines):
    with open(path, "w", newline="") as f:
        out = csv.writer(f, delimiter="\t", lineterminator="\n")
        out.writerow(COLUMNS)
        out.writerows(lines)


def row(setting, compressed, cw, dw, category="total", order=0, peak=None):
    return report.Row(category, setting, 1, 1000, compressed, cw, 0.0, dw, 0.0, peak, None, 1,
                      True, (0, order))


class Medians(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        path = os.path.join(directory.name, "runs.tsv")
        write_runs(path, [
            # Three rounds: the middle value of each figure, whatever the order they came in.
            line("prose", "zstd -1", 1, 1, 400, "0.30", "0.05", cu="0.20"),
            line("prose", "zstd -1", 2, 1, 400, "0.10", "0.07", cu="0.40"),
            line("prose", "zstd -1", 3, 1, 400, "0.20", "0.06", cu="0.30"),
            # One slow round whose decompression ran three times: the compression once, the
            # decompression the median of its runs, and one round in all.
            line("prose", "xz -9e", 1, 1, 300, "3.00", "0.50", du="0.30"),
            line("prose", "xz -9e", 1, 2, 300, "3.00", "0.30", du="0.10"),
            line("prose", "xz -9e", 1, 3, 300, "3.00", "0.40", du="0.20"),
            # Two rounds: the mean of the two; a peak not measured stays unknown.
            line("prose", "lzpack 7:auto 3", 1, 1, 350, "0.20", "0.10", peak="-"),
            line("prose", "lzpack 7:auto 3", 2, 1, 350, "0.40", "0.20", peak="-", ok="0"),
        ])
        self.rows = {r.setting: r for r in report.summarise(report.read_runs(path))}

    def test_middle_of_an_odd_count(self):
        r = self.rows["zstd -1"]
        self.assertEqual((r.compress_wall, r.decompress_wall, r.runs), (0.20, 0.06, 3))
        self.assertAlmostEqual(r.compress_cpu, 0.40)  # user 0.30 plus system 0.10

    def test_repeated_decompression_counts_as_one_round(self):
        r = self.rows["xz -9e"]
        self.assertEqual((r.compress_wall, r.decompress_wall, r.runs), (3.00, 0.40, 1))
        self.assertAlmostEqual(r.decompress_cpu, 0.25)  # median user 0.20 plus system 0.05

    def test_mean_of_an_even_count_and_unknown_peaks(self):
        r = self.rows["lzpack 7:auto 3"]
        fields = dict(zip(report.CSV_HEADER, report.csv_fields(r, "d", "2")))
        self.assertEqual((fields["compress_wall_s"], fields["decompress_wall_s"]), ("0.300", "0.150"))
        self.assertEqual((fields["compress_peak_mib"], fields["round_trip"]), ("-", "FAILED"))
        self.assertEqual(fields["compress_mb_s"], "3.33")


class Total(unittest.TestCase):
    def test_sums_the_categories_but_small_files_and_large(self):
        rows = [row("zstd -1", 400, 0.2, 0.1, "prose"), row("zstd -1", 500, 0.3, 0.1, "source"),
                row("zstd -1", 900, 9.0, 9.0, "small-mixed"), row("zstd -1", 9, 9.0, 9.0, "large"),
                row("xz -9e", 300, 2.0, 0.4, "prose")]  # not on source: no total
        totals = report.totals(rows)
        self.assertEqual([(t.setting, t.compressed, t.original) for t in totals],
                         [("zstd -1", 900, 2000)])
        self.assertAlmostEqual(totals[0].compress_wall, 0.5)


class Splits(unittest.TestCase):
    def test_held_out_apart_and_each_sub_total_by_the_total_s_rule(self):
        categories = ["prose", "structured", "small-files", "small-held-out", "large", "tarball"]
        (_, tuning), (_, held_out) = report.splits(categories)
        self.assertEqual(tuning, ["prose", "small-files"])
        self.assertEqual(held_out, ["structured", "small-held-out", "tarball"])
        rows = [row("xz -9e", compressed, 1, 1, category) for category, compressed in
                (("structured", 100), ("small-held-out", 20), ("tarball", 300), ("prose", 4))]
        (held_total,) = report.subtotal(rows, held_out)
        self.assertEqual(held_total.compressed, 400)  # neither the small files nor the tuning side
        self.assertIsNone(report.subtotal(rows, ["small-files"]))  # no category counts in a total


def verdicts(checks):
    return [(c.where, c.met) for c in checks]


class TimeTargets(unittest.TestCase):
    def test_cases(self):
        build = {t[0]: t[2] for t in report.SPLIT_TARGETS}
        cases = [
            # target, {category: (default s, xz -9e s)}, then met or missed on prose, source and
            # their sub-total; decoding holds a category to xz -9e's time and the total to half,
            # compression a category to twice and the total to once.
            ("Decoding", {"prose": (1.0, 1.0), "source": (0.2, 2.0)}, (True, True, True)),
            ("Decoding", {"prose": (1.001, 1.0), "source": (0.5, 2.0)}, (False, True, False)),
            ("Compression", {"prose": (2.0, 1.0), "source": (1.0, 2.0)}, (True, True, True)),
            ("Compression", {"prose": (2.5, 1.0), "source": (0.4, 2.0)}, (False, True, True)),
            ("Compression", {"prose": (1.0, 1.0), "source": (2.0, 1.0)}, (True, True, False)),
        ]
        for target, times, expected in cases:
            with self.subTest(target=target, times=times):
                side = 2 if target == "Decoding" else 1  # the seconds' place in row()
                rows = []
                for category, (ours, theirs) in times.items():
                    for setting, s in ((report.DEFAULT, ours), (report.XZ, theirs)):
                        figures = [1000, 0.1, 0.1]
                        figures[side] = s
                        rows.append(row(setting, *figures, category))
                checks, left_out = build[target](rows, ["prose", "source"],
                                                 report.subtotal(rows, ["prose", "source"]))
                self.assertEqual(verdicts(checks),
                                 list(zip(["prose", "source", report.SUBTOTAL], expected)))
                self.assertEqual(left_out, [])

    def test_a_category_without_xz_is_left_out_and_so_is_the_sub_total(self):
        rows = [row(report.DEFAULT, 100, 1, 1, "prose"), row(report.XZ, 100, 1, 1, "prose"),
                row(report.DEFAULT, 100, 1, 1, "source")]
        checks, left_out = report.time_checks(rows, ["prose", "source"],
                                              report.subtotal(rows, ["prose", "source"]),
                                              "decompress_wall", (1, 0.5))
        self.assertEqual((verdicts(checks), left_out), ([("prose", True)],
                                                        ["source", report.SUBTOTAL]))


class SizeTargets(unittest.TestCase):
    def test_a_category_is_missed_only_for_a_peer_smaller_and_as_fast(self):
        default = row(report.DEFAULT, 1000, 1, 1.0, "prose", 9)
        cases = [
            # peers as (setting, bytes, decoding s); the against-the-peers cell
            ([("xz -9e", 900, 1.001), ("zstd -19", 1000, 0.1)], "none beats it"),
            ([("bzip3 -b max", 900, 1.0), ("xz -6", 950, 0.5), ("lzpack 4:lzma 9", 10, 0.1)],
             "beaten by bzip3 -b max (900, 1.000 s), xz -6 (950, 0.500 s)"),
        ]
        for peers, cell in cases:
            with self.subTest(peers=peers):
                rows = [default] + [row(s, b, 1, d, "prose", i) for i, (s, b, d) in
                                    enumerate(peers)]
                (check,), left_out = report.size_checks(rows, ["prose"], None)
                self.assertEqual((check.cells[2], check.met, left_out),
                                 (cell, cell == "none beats it", []))

    def test_the_sub_total_needs_a_share_of_the_fewest_peer_bytes(self):
        for ours, met in ((970, True), (971, False)):
            with self.subTest(ours=ours):
                total = [row("7zz -mx9", 1000, 1, 9), row("xz -9e", 1200, 1, 0.1),
                         row("lzpack 7:auto 8", 900, 1, 1), row(report.DEFAULT, ours, 1, 1)]
                (check,), _ = report.size_checks([], [], total)
                self.assertEqual((check.where, check.met), (report.SUBTOTAL, met))
                self.assertIn("of 7zz -mx9's 1,000, at most 0.97", check.cells[2])


    def test_an_archiver_is_no_peer_of_the_default(self):
        rows = [row(report.DEFAULT, 1000, 1, 1.0, "prose", 9), row("zpaq -m5", 800, 9, 0.5, "prose")]
        checks, left_out = report.size_checks(rows, ["prose"], None)
        self.assertEqual((checks, left_out), ([], ["prose"]))


class MaxCodec(unittest.TestCase):
    def test_cases(self):
        cases = [
            # max's (bytes, decoding s, peak KiB), zpaq's (bytes, decoding s); checks
            ((970, 5.0, 2 * 1024 * 1024), (980, 10.0),
             [("prose", True), ("total bytes", True), ("total decoding", True),
              ("peak memory compressing", True), ("peak memory decoding", True)]),
            ((971, 5.1, 2 * 1024 * 1024 + 1), (970, 10.0),
             [("prose", False), ("total bytes", False), ("total decoding", False),
              ("peak memory compressing", False), ("peak memory decoding", False)]),
            ((900, 1.0, None), None, [("prose", True)]),  # no archiver ran; peaks not measured
        ]
        for ours, zpaq, expected in cases:
            with self.subTest(ours=ours, zpaq=zpaq):
                mine = report.Row("prose", report.MAX, 1, 1000, ours[0], 1, 0, ours[1], 0, ours[2],
                                  ours[2], 1, True, (0, 9))
                rows = [mine, row("xz -9e", 1000, 1, 0.1, "prose", 1),
                        row("zstd -19", 500, 1, 0.1, "prose", 2)]  # not among the strongest
                total = [row(report.MAX, ours[0], 1, ours[1])]
                if zpaq:
                    rows.append(row("zpaq -m5", zpaq[0], 1, zpaq[1], "prose", 3))
                    total.append(row("zpaq -m5", *(zpaq[0], 1, zpaq[1])))
                checks, left_out = report.max_checks(rows, total, ["prose"])
                self.assertEqual(verdicts(checks), expected)
                self.assertEqual(left_out, [] if zpaq else ["the total against `zpaq -m5`"])


class LargeFile(unittest.TestCase):
    def test_cases(self):
        xz_total = row(report.XZ, 250, 1.0, 1)  # 0.001 MB/s over the total's 1000 bytes
        resident = 2 * 1024 * 1024  # the mapped input counts here, and is not judged
        cases = [
            # default on large: compress s and anonymous peak KiB; where xz -9e ran: its compress s
            # on the large file, or the total's stands in, or neither; checks
            ((0.5, 1024 * 1024), "total", [("compression speed", True),
                                           ("anonymous memory compressing", True)]),
            ((0.6, 1024 * 1024 + 1), "total", [("compression speed", False),
                                               ("anonymous memory compressing", False)]),
            ((0.1, None), "total", [("compression speed", True)]),  # not sampled
            ((0.1, 2048), None, [("anonymous memory compressing", True)]),
            # on the large file xz -9e's own speed is the bound, whatever its total says
            ((0.6, 2048), 1.4, [("compression speed", True), ("anonymous memory compressing", True)]),
            ((0.5, 2048), 0.9, [("compression speed", False), ("anonymous memory compressing", True)]),
            (None, "total", None),  # the default did not run on it
        ]
        for default, xz, expected in cases:
            with self.subTest(default=default, xz=xz):
                rows = [row("zstd -1", 300, 0.1, 0.1, "large")]
                if isinstance(xz, float):
                    rows.append(row(report.XZ, 250, xz, 1, "large"))
                anon = {}
                if default:
                    rows.append(row(report.DEFAULT, 200, default[0], 1, "large", peak=resident))
                    if default[1] is not None:
                        anon[report.DEFAULT] = (default[1], 4096.0)
                found = report.large_checks(rows, [xz_total] if xz else [], anon)
                self.assertEqual(found and verdicts(found[0]), expected)
                if found:  # a note on memory, either way; one on a bound that stands in or lacks
                    self.assertEqual(len(found[1]), 1 + (not isinstance(xz, float)))
                    speed = [c for c in found[0] if c.where == "compression speed"]
                    if speed:
                        where = "on the large file" if isinstance(xz, float) else "over the total"
                        self.assertIn(where, speed[0].cells[1])

    def test_anonymous_peaks_are_read_per_category(self):
        meta = {"anon_peak": ["large\t%s\t900000\t500000" % report.DEFAULT,
                              "prose\t%s\t1\t2" % report.DEFAULT, "large\tbroken"]}
        self.assertEqual(report.anon_peaks_of(meta, "large"), {report.DEFAULT: (900000.0, 500000.0)})


class Calibration(unittest.TestCase):
    def test_read_past_the_header_counting_what_cannot_be_read(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "calibration.tsv")
            with open(path, "w") as f:
                f.write("method\ttable_ns_per_byte\tmeasured_ns_per_byte\tbytes\n"
                        "lz4\t0.5\t0.6\t1048576\n\nlzma\t12\tslow\t1048576\n"
                        "zstd\t1.25\t1.0\t65536\n")
            entries, unread = report.read_calibration(path)
            text = "\n".join(report.calibration_section(entries, unread))
        self.assertEqual(entries, [("lz4", 0.5, 0.6, 1048576), ("zstd", 1.25, 1.0, 65536)])
        self.assertEqual(unread, 1)
        for expected in ("| lz4 | 0.50 | 0.60 | 1.20 | 1,048,576 |",
                         "| zstd | 1.25 | 1.00 | 0.80 | 65,536 |", "read: 1 of 3."):
            self.assertIn(expected, text)


class Frontier(unittest.TestCase):
    # Original 1000 bytes: the ratio is 1000 / compressed, the speeds 0.001 / seconds.
    LEVELS = [row("lzpack 7:auto 1", 400, 0.5, 0.5, order=10),
              row("lzpack 7:auto 2", 300, 0.9, 0.9, order=11),
              row("lzpack default", 200, 10.0, 2.0, order=12)]

    def entry(self, peer):
        (e,) = report.frontier([peer] + self.LEVELS)
        return e, report.level_name(e.level.setting)

    def test_cases(self):
        cases = [
            # peer: (compressed, compress s, decompress s), level named, dominated, axes lost
            ((500, 1.0, 1.0), "auto 2", True, []),  # auto 1 dominates too, at a lower ratio
            ((350, 0.4, 0.6), "auto 1", False, ["ratio", "compression"]),  # two lost each; least worst
            ((390, 0.45, 0.45), "auto 2", False, ["compression", "decompression"]),  # fewest lost
            ((199, 12.0, 2.2), "default (auto 9)", False, ["ratio"]),  # each loses ratio; least
        ]
        for figures, level, dominated, lost in cases:
            with self.subTest(peer=figures):
                e, name = self.entry(row("xz -6", *figures))
                self.assertEqual((name, e.dominated, e.lost_axes), (level, dominated, lost))

    def test_margins_are_ours_over_the_peer(self):
        e, _ = self.entry(row("xz -6", 500, 1.0, 1.0))
        ratio, compress, decompress = e.margins
        self.assertAlmostEqual(ratio, 500 / 300 - 1)
        self.assertAlmostEqual(compress, 1.0 / 0.9 - 1)
        self.assertAlmostEqual(decompress, 1.0 / 0.9 - 1)


class Files(unittest.TestCase):
    def test_csv_and_results_from_a_run(self):
        with tempfile.TemporaryDirectory() as d:
            runs, meta = os.path.join(d, "runs.tsv"), os.path.join(d, "meta.tsv")
            calibration = os.path.join(d, "calibration.tsv")
            lines = []
            for category, scale in (("prose", 1), ("small-files", 1), ("source", 2),
                                    ("structured", 1)):
                for setting, compressed, cw, dw in (("zstd -1", 400000, "0.10", "0.10"),
                                                    ("xz -9e", 300000, "3.00", "0.10"),
                                                    ("lzpack 7:auto 3", 350000, "0.05", "0.10"),
                                                    ("lzpack default", 290000, "4.00", "0.04")):
                    lines.append(line(category, setting, 1, 1, compressed * scale, cw, dw))
            write_runs(runs, lines)
            with open(meta, "w") as f:
                f.write("mode\tfull\ndate\t2026-01-02 03:04 UTC\ncores\t2\nruns\t3\n"
                        "category\tprose\ncategory\tsmall-files\ncategory\tsource\n"
                        "category\tstructured\ntool\txz (XZ Utils) 5.4.1\n")
            with open(calibration, "w") as f:
                f.write("lz4\t0.5\t0.6\t1048576\n")
            texts = []
            for extra in ([], [calibration]):  # the calibration file is optional
                with mock.patch.object(report.shutil, "which", return_value=None):
                    self.assertEqual(report.main(["report.py", runs, meta, d] + extra), 0)
                with open(os.path.join(d, "RESULTS.md")) as f:
                    texts.append(f.read())
            with open(os.path.join(d, "results.csv")) as f:
                table = list(csv.reader(f))
            with mock.patch.object(report.sys, "stderr"):
                self.assertEqual(report.main(["report.py", runs, meta, d, calibration + ".gone"]),
                                 2)
        self.assertEqual(table[0], report.CSV_HEADER)
        total = [r for r in table if r[2] == "total" and r[3] == "lzpack default"]
        self.assertEqual([r[4:8] for r in total], [["3", "3000000", "1160000", "2.586"]])
        without, text = texts
        for expected in (
                # On prose and source but neither the small files nor the held-out structured:
                # decoding, size and compression.
                "| sub-total | 0.080 | 0.200 | 0.40 | 0.5 | met |",
                "| sub-total | 870,000 | 0.080 | 0.9667 of xz -9e's 900,000, at most 0.97 | met |",
                "| sub-total | 8.000 | 6.000 | 1.33 | 1 | missed |",
                # On structured alone, the held-out side.
                "#### On the held-out categories\n\n| Category | Default, s | xz -9e, s | Default /"
                " xz -9e | At most | Target |\n|---|---:|---:|---:|---:|---|\n"
                "| structured | 0.040 | 0.100 | 0.40 | 1 | met |\n"
                "| sub-total | 0.040 | 0.100 | 0.40 | 0.5 | met |",
                "| zstd -1 | 1.875, 10.00 / 10.00 | auto 3 | 2.143, 20.0 / 10.00 | +14.29 %"
                " | +100.0 % | +0.0 % | yes |",
                "The default did not run on the large file",
                "| lz4 | 0.50 | 0.60 | 1.20 | 1,048,576 |",
                "## small-files", "- xz (XZ Utils) 5.4.1"):
            self.assertIn(expected, text)
        self.assertNotIn("ratio-vs-compress.png", text)
        self.assertNotIn("What decoding costs", without)
        self.assertEqual(without, text.replace(text[text.index("## What decoding"):
                                                   text.index("## Total")], ""))


if __name__ == "__main__":
    unittest.main()
