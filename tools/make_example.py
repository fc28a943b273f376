#!/usr/bin/env python3
"""Writes the bundled example data bases under examples/.

A synthetic North Atlantic training set of planktonic foraminifera
(modern.txt, modern_meta.txt) and one sediment core (core.txt,
core_meta.txt), all in the tab-delimited format. Each taxon has a unimodal
(Gaussian) response to August sea-surface temperature; the stations lie
along a south-north temperature gradient, and the core runs from a cold
glacial at its base to a warm top, so the core's analogs move from northern
to southern stations up the core.

The output is the same on every run (fixed seed, Python standard library
only), so the committed files can be regenerated and compared.

Usage: python3 tools/make_example.py
"""

import math
import pathlib
import random

SEED = 20050420
MODERN_COUNT = 60
CORE_COUNT = 25

# Name, optimum and tolerance (degrees C of August temperature), and the
# largest share the taxon reaches at its optimum.
TAXA = [
    ("Neogloboquadrina pachyderma sin", 4.0, 2.5, 95.0),
    ("Turborotalita quinqueloba", 7.5, 2.5, 35.0),
    ("Neogloboquadrina pachyderma dex", 10.0, 3.0, 55.0),
    ("Globigerina bulloides", 12.5, 3.5, 45.0),
    ("Globigerinita glutinata", 15.0, 4.5, 20.0),
    ("Globorotalia inflata", 16.0, 2.5, 30.0),
    ("Orbulina universa", 20.0, 3.0, 8.0),
    ("Globorotalia truncatulinoides", 19.0, 2.5, 15.0),
    ("Neogloboquadrina dutertrei", 24.0, 2.5, 12.0),
    ("Globigerinoides ruber", 25.0, 3.0, 50.0),
    ("Globigerinoides sacculifer", 26.5, 2.0, 25.0),
    ("Globorotalia menardii", 27.0, 1.8, 10.0),
    ("Pulleniatina obliquiloculata", 27.5, 1.5, 6.0),
]

# Shares below this many percent are not found in a count of a few hundred
# tests and are written as 0.
DETECTION_LIMIT = 1.0


def noise(rng, spread):
    """A normally distributed number (Box-Muller from rng.random)."""
    u = 1.0 - rng.random()
    v = rng.random()
    return spread * math.sqrt(-2.0 * math.log(u)) * math.cos(2.0 * math.pi * v)


def assemblage(rng, temperature):
    """Percentages of every taxon at this temperature, rounded to 0.1."""
    shares = []
    for _, optimum, tolerance, peak in TAXA:
        expected = peak * math.exp(-((temperature - optimum) ** 2) / (2.0 * tolerance**2))
        share = expected * math.exp(noise(rng, 0.35))
        shares.append(share if share >= DETECTION_LIMIT else 0.0)
    total = sum(shares)
    return [round(100.0 * share / total, 1) for share in shares]


def write_table(path, header, rows):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\t".join(header) + "\n")
        for row in rows:
            out.write("\t".join(row) + "\n")


def modern_stations(rng):
    """Stations from 25 to 75 degrees north, sorted from south to north."""
    stations = []
    latitudes = sorted(25.0 + 50.0 * rng.random() for _ in range(MODERN_COUNT))
    for number, latitude in enumerate(latitudes, start=1):
        longitude = -45.0 + 40.0 * rng.random()
        depth = int(round(800.0 + 3800.0 * rng.random(), -1))
        august = 29.0 - 0.52 * (latitude - 25.0) + noise(rng, 0.6)
        august = max(august, 0.5)
        february = august - 3.0 - 0.06 * (latitude - 25.0) + noise(rng, 0.4)
        february = max(february, -1.8)
        stations.append(("M%03d" % number, latitude, longitude, depth, august, february))
    return stations


def core_temperature(depth):
    """August temperature at a core depth (cm): a warm top, a deglaciation
    between 100 and 160 cm, a cold glacial below."""
    warm, cold = 16.5, 5.0
    step = 1.0 / (1.0 + math.exp(-(depth - 130.0) / 12.0))
    return warm - (warm - cold) * step + 0.8 * math.sin(depth / 23.0)


def main():
    rng = random.Random(SEED)
    examples = pathlib.Path(__file__).resolve().parent.parent / "examples"
    examples.mkdir(exist_ok=True)
    taxa = [name for name, _, _, _ in TAXA]

    stations = modern_stations(rng)
    write_table(
        examples / "modern.txt",
        ["Station"] + taxa,
        [[s[0]] + ["%.1f" % p for p in assemblage(rng, s[4])] for s in stations],
    )
    write_table(
        examples / "modern_meta.txt",
        ["Station", "Latitude", "Longitude", "Water Depth", "SST August", "SST February"],
        [[s[0], "%.2f" % s[1], "%.2f" % s[2], "%d" % s[3], "%.1f" % s[4], "%.1f" % s[5]] for s in stations],
    )

    depths = [10 * k + 5 for k in range(CORE_COUNT)]
    core = [("K12-%03d" % depth, depth) for depth in depths]
    write_table(
        examples / "core.txt",
        ["Sample"] + taxa,
        [[name] + ["%.1f" % p for p in assemblage(rng, core_temperature(depth))] for name, depth in core],
    )
    write_table(examples / "core_meta.txt", ["Sample", "Depth"], [[name, "%d" % depth] for name, depth in core])


if __name__ == "__main__":
    main()
