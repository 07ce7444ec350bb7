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
CATEGORIES = ["prose", "small-files", "source"]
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


def row(setting, compressed, cw, dw, category="total", order=0):
    return report.Row(category, setting, 1, 1000, compressed, cw, 0.0, dw, 0.0, None, None, 1,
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


class StrongPeer(unittest.TestCase):
    def test_best_strong_peer_per_category(self):
        rows = [row("zstd -1", 100, 1, 1, "prose", 0),      # fewer bytes, but not a strong peer
                row("xz -9e", 300, 1, 1, "prose", 1),
                row("7zz -mx9", 250, 1, 1, "prose", 2),
                row("bzip3 -b max", 250, 1, 1, "prose", 3),  # as small, but later
                row("lzpack default", 260, 1, 1, "prose", 4),
                row("zstd -1", 100, 1, 1, "large", 0),
                row("lzpack default", 90, 1, 1, "large", 4)]
        compared, left_out = report.strong_targets(rows, ["prose", "large"])
        self.assertEqual([(c, d.compressed, p.setting) for c, d, p in compared],
                         [("prose", 260, "7zz -mx9")])
        self.assertEqual(left_out, ["large"])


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
            lines = []
            for category, scale in (("prose", 1), ("small-files", 1), ("source", 2)):
                for setting, compressed, cw in (("zstd -1", 400000, "0.10"),
                                                ("xz -9e", 300000, "3.00"),
                                                ("lzpack 7:auto 3", 350000, "0.05"),
                                                ("lzpack default", 290000, "4.00")):
                    lines.append(line(category, setting, 1, 1, compressed * scale, cw, "0.10"))
            write_runs(runs, lines)
            with open(meta, "w") as f:
                f.write("mode\tfull\ndate\t2026-01-02 03:04 UTC\ncores\t2\nruns\t3\n"
                        "category\tprose\ncategory\tsmall-files\ncategory\tsource\n"
                        "tool\txz (XZ Utils) 5.4.1\n")
            with mock.patch.object(report.shutil, "which", return_value=None):
                self.assertEqual(report.main(["report.py", runs, meta, d]), 0)
            with open(os.path.join(d, "results.csv")) as f:
                table = list(csv.reader(f))
            with open(os.path.join(d, "RESULTS.md")) as f:
                text = f.read()
        self.assertEqual(table[0], report.CSV_HEADER)
        total = [r for r in table if r[2] == "total" and r[3] == "lzpack default"]
        self.assertEqual([r[4:8] for r in total], [["2", "2000000", "870000", "2.299"]])
        for expected in ("## Targets", "| source | xz -9e | 600,000 | 580,000 | 0.9667 | met |",
                         "| total | xz -9e | 900,000 | 870,000 | 0.9667 | met |",
                         "| zstd -1 | 1.667, 10.0 / 10.0 | auto 3 | 1.905, 20.0 / 10.0 | +14.29 %"
                         " | +100.0 % | +0.0 % | yes |",
                         "## small-files", "- xz (XZ Utils) 5.4.1"):
            self.assertIn(expected, text)
        self.assertNotIn("ratio-vs-compress.png", text)


if __name__ == "__main__":
    unittest.main()
