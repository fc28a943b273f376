#!/usr/bin/env python3
"""Recomputes turvek's cross-validation and bootstrap figures the plain way
and compares them with the program's tables to the printed digits.

On a subset of the North American pollen set (every 16th modern sample and
the first 20 samples of its 200-sample subset as the fossil core, both from
the shared data folder) it runs turvek with --cv loo, --cv hblock:100,
--cv group:Biome and --k best --bootstrap 50, and recomputes every figure
of the evaluation and reconstruction tables from scratch: all pair
distances, the exclusions of each scheme, the k nearest others in the
program's order (distance, then position), the bootstrap's draws from
std::mt19937_64, Welford's running figures in cycle order.

    check_errors.py TURVEK [DATA_FOLDER...]

The first DATA_FOLDER that holds NAPollen and NAPollenSub200 is used
(default: shared/data beside the source tree); with none, the check is
skipped (exit status 77). Needs numpy.
"""

import math
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("numpy is not installed; skipped")
    sys.exit(77)

MISSING = -999.0
VARIABLES = ["tjul", "annp"]
CLOSEST = 10
CYCLES, SEED = 50, 3


def read_tab(path):
    with open(path, encoding="utf-8") as handle:
        lines = [line.rstrip("\n").split("\t") for line in handle if line.strip()]
    return lines[0], lines[1:]


def write_tab(path, header, rows):
    with open(path, "w", encoding="utf-8") as handle:
        for row in [header] + rows:
            handle.write("\t".join(row) + "\n")


def number(text):
    """A meta value as the program reads a figure: a decimal number other than -999."""
    try:
        value = float(text)
    except ValueError:
        return math.nan
    return math.nan if value == MISSING or not math.isfinite(value) else value


class MT19937_64:
    """std::mt19937_64, word for word."""

    def __init__(self, seed):
        self.state = [seed & (2**64 - 1)]
        for i in range(1, 312):
            previous = self.state[-1]
            self.state.append((6364136223846793005 * (previous ^ (previous >> 62)) + i) & (2**64 - 1))
        self.index = 312

    def __call__(self):
        if self.index >= 312:
            for i in range(312):
                x = (self.state[i] & 0xFFFFFFFF80000000) | (self.state[(i + 1) % 312] & 0x7FFFFFFF)
                self.state[i] = self.state[(i + 156) % 312] ^ (x >> 1) ^ (0xB5026F5AA96619E9 if x & 1 else 0)
            self.index = 0
        y = self.state[self.index]
        self.index += 1
        y ^= (y >> 29) & 0x5555555555555555
        y ^= (y << 17) & 0x71D67FFFEDA60000
        y ^= (y << 37) & 0xFFF7EEE000000000
        y ^= y >> 43
        return y


def squared_chord(rows, modern):
    """Every pair's distance, its terms added one by one in sorted taxon order,
    a missing value leaving its taxon out."""
    distances = np.empty((len(rows), len(modern)))
    root_modern = np.sqrt(np.where(modern == MISSING, 0.0, modern))
    for i, row in enumerate(rows):
        terms = (np.sqrt(np.where(row == MISSING, 0.0, row)) - root_modern) ** 2
        terms[(modern == MISSING) | (row == MISSING)] = 0.0
        distances[i] = np.cumsum(terms, axis=1)[:, -1]  # left to right, as the program adds
    return distances


def haversine_km(a, b):
    radians = math.pi / 180
    half_dphi = math.sin((b[0] - a[0]) * radians / 2)
    half_dlambda = math.sin((b[1] - a[1]) * radians / 2)
    h = half_dphi * half_dphi + math.cos(a[0] * radians) * math.cos(b[0] * radians) * (half_dlambda * half_dlambda)
    return 2 * 6371 * math.asin(math.sqrt(min(1.0, h)))


def weight(distance):
    return 1.0 / max(distance, 1e-6)


class Sums:
    """The running sums of one sample's analogs, closest first."""

    def __init__(self):
        self.count, self.total, self.weights, self.weighted = 0, 0.0, 0.0, 0.0

    def add(self, value, w):
        if math.isnan(value):
            return
        self.count += 1
        self.total += value
        if w > 0:
            self.weights += w
            self.weighted += w * value

    def estimates(self):
        return (self.total / self.count if self.count else math.nan,
                self.weighted / self.weights if self.weights > 0 else math.nan)


class Running:
    """Welford's mean and spread, in cycle order."""

    def __init__(self):
        self.count, self.mean, self.squares = 0, 0.0, 0.0

    def add(self, value):
        self.count += 1
        delta = value - self.mean
        self.mean += delta / self.count
        self.squares += delta * (value - self.mean)

    def average(self):
        return self.mean if self.count else math.nan

    def deviation(self):
        return math.sqrt(self.squares / (self.count - 1)) if self.count > 1 else math.nan


def error_figures(pairs):
    """RMSEP, R squared, mean bias, maximum bias (ten intervals of the observed
    range, as R's cut) and n of (predicted, observed) pairs."""
    n = len(pairs)
    if n == 0:
        return [math.nan] * 4 + [0]
    mean_p = sum(p for p, _ in pairs) / n
    mean_o = sum(o for _, o in pairs) / n
    low, high = min(o for _, o in pairs), max(o for _, o in pairs)
    pp = sum((p - mean_p) ** 2 for p, _ in pairs)
    oo = sum((o - mean_o) ** 2 for _, o in pairs)
    po = sum((p - mean_p) * (o - mean_o) for p, o in pairs)
    width = (high - low) / 10
    interval_error, interval_n = [0.0] * 10, [0] * 10
    for p, o in pairs:
        interval = next((i for i in range(9) if o <= low + (i + 1) * width), 9)
        interval_error[interval] += p - o
        interval_n[interval] += 1
    biases = [interval_error[i] / interval_n[i] for i in range(10) if interval_n[i]]
    maximum = biases[0]
    for bias in biases[1:]:
        if abs(bias) > abs(maximum):
            maximum = bias
    r_squared = po * po / (pp * oo) if n >= 2 and pp > 0 and oo > 0 else math.nan
    return [math.sqrt(sum((p - o) ** 2 for p, o in pairs) / n), r_squared, sum(p - o for p, o in pairs) / n,
            maximum, n]


def field(value):
    return "" if isinstance(value, float) and math.isnan(value) else ("%.6f" % value if isinstance(value, float)
                                                                       else str(value))


def best_flags(rmseps):
    best = None
    for k, value in enumerate(rmseps):
        if not math.isnan(value) and (best is None or value < rmseps[best]):
            best = k
    return ["yes" if k == best else "no" for k in range(len(rmseps))]


def cross_validation_rows(figures, ranked, kept, scheme, depth):
    """The evaluation rows of one scheme: kept(i) the others sample i may take
    (None: i is not predicted)."""
    rows = {}
    for v, name in enumerate(VARIABLES):
        y = figures[:, v]
        pairs = [[[] for _ in range(depth)] for _ in range(2)]
        for i in range(len(y)):
            others = kept(i)
            if math.isnan(y[i]) or others is None:
                continue
            sums = Sums()
            for r, j in enumerate([j for j in ranked[i] if j in others][:depth]):
                sums.add(y[j], weight(distances[i, j]))
                for e, predicted in enumerate(sums.estimates()):
                    if not math.isnan(predicted):
                        pairs[e][r].append((predicted, y[i]))
        for e, estimator in enumerate(["mean", "weighted mean"]):
            block = [error_figures(pairs[e][r]) for r in range(depth)]
            for k, (row, best) in enumerate(zip(block, best_flags([row[0] for row in block])), start=1):
                rows[(name, estimator, scheme, k)] = [field(x) for x in row] + [best]
    return rows


def drawn_places(ranking, counts, k):
    places, filled = [], 0
    for j in ranking:
        if filled == k:
            break
        copies = min(counts[j], k - filled)
        if copies:
            places.append((j, copies))
            filled += copies
    return places


def bootstrap(modern_figures, ranked_modern, fossil_ranked, fossil_distances, ks, depth):
    n = len(modern_figures)
    most = max(depth, max(max(pair) for pair in ks))
    modern_running = [[[[Running() for _ in range(most)] for _ in range(2)] for _ in VARIABLES] for _ in range(n)]
    fossil_running = [[[Running() for _ in range(2)] for _ in VARIABLES] for _ in fossil_ranked]
    random = MT19937_64(SEED)
    for _ in range(CYCLES):
        counts = [0] * n
        for _ in range(n):
            counts[(random() * n) >> 64] += 1
        targets = [(t, ranked_modern[t], distances[t], True) for t in range(n) if counts[t] == 0]
        targets += [(t, fossil_ranked[t], fossil_distances[t], False) for t in range(len(fossil_ranked))]
        for t, ranking, d, is_modern in targets:
            places = drawn_places(ranking, counts, most)
            for v in range(len(VARIABLES)):
                sums, taken = Sums(), 0
                for j, copies in places:
                    for _ in range(copies):
                        sums.add(modern_figures[j, v], weight(d[j]))
                        taken += 1
                        for e, predicted in enumerate(sums.estimates()):
                            if math.isnan(predicted):
                                continue
                            if is_modern:
                                modern_running[t][v][e][taken - 1].add(predicted)
                            elif taken == ks[v][e]:
                                fossil_running[t][v][e].add(predicted)
    rows, s2_of = {}, {}
    for v, name in enumerate(VARIABLES):
        y = modern_figures[:, v]
        for e, estimator in enumerate(["mean", "weighted mean"]):
            block = []
            for k in range(1, most + 1):
                figures = [modern_running[j][v][e][k - 1] for j in range(n)]
                pairs = [(f.average(), y[j]) for j, f in enumerate(figures) if f.count and not math.isnan(y[j])]
                s1_squares = [f.deviation() ** 2 for f in figures if f.count > 1]
                row = error_figures(pairs)
                s2 = row[0]
                s1 = math.sqrt(sum(s1_squares) / len(s1_squares)) if s1_squares else math.nan
                s2_of[(v, e, k)] = s2
                row[0] = math.sqrt(s1 * s1 + s2 * s2)
                block.append(row + [s1, s2])
            block = block[:depth]
            for k, (row, best) in enumerate(zip(block, best_flags([row[0] for row in block])), start=1):
                rows[(name, estimator, "bootstrap", k)] = [field(x) for x in row[:5]] + [best] + [
                    field(x) for x in row[5:]]
    estimates = []
    for t in range(len(fossil_ranked)):
        line = []
        for v in range(len(VARIABLES)):
            for e in range(2):
                f = fossil_running[t][v][e]
                s1 = f.deviation()
                s2 = s2_of[(v, e, ks[v][e])]
                line += [field(f.average()), field(s1), field(math.sqrt(s1 * s1 + s2 * s2))]
        estimates.append(line)
    return rows, estimates


def run_turvek(turvek, folder, arguments):
    result = subprocess.run([turvek, "--quiet"] + arguments + ["run.txt"], cwd=folder, capture_output=True,
                            text=True)
    if result.returncode != 0:
        sys.exit("turvek failed: " + result.stdout + result.stderr)


def compare(what, expected, actual, counts):
    counts[0] += 1
    if expected != actual:
        counts[1] += 1
        if counts[1] <= 20:
            print("differs: %s: recomputed %s, turvek %s" % (what, expected, actual))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    turvek = os.path.abspath(sys.argv[1])
    folders = sys.argv[2:] or [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data")]
    data = next((f for f in folders if os.path.isdir(os.path.join(f, "NAPollen"))
                 and os.path.isdir(os.path.join(f, "NAPollenSub200"))), None)
    if data is None:
        print("no NAPollen data folder; skipped")
        sys.exit(77)

    raw_header, raw_rows = read_tab(os.path.join(data, "NAPollen", "raw.tsv"))
    meta_header, meta_rows = read_tab(os.path.join(data, "NAPollen", "meta.tsv"))
    fossil_header, fossil_rows = read_tab(os.path.join(data, "NAPollenSub200", "raw.tsv"))
    raw_rows, meta_rows, fossil_rows = raw_rows[::16], meta_rows[::16], fossil_rows[:20]
    global distances
    with tempfile.TemporaryDirectory() as folder:
        write_tab(os.path.join(folder, "modern.txt"), raw_header, raw_rows)
        write_tab(os.path.join(folder, "modern_meta.txt"), meta_header, meta_rows)
        write_tab(os.path.join(folder, "core.txt"), fossil_header, fossil_rows)
        with open(os.path.join(folder, "run.txt"), "w") as handle:
            handle.write("basis { data modern.txt meta modern_meta.txt }\nsample { data core.txt }\n"
                         "report { name report.txt closest %d meta tjul meta annp }\n" % CLOSEST)
        runs = {"loo": ["--cv", "loo"], "hblock:100": ["--cv", "hblock:100"], "group:Biome": ["--cv", "group:Biome"],
                "bootstrap": ["--k", "best", "--bootstrap", str(CYCLES), "--seed", str(SEED), "--reconstruct",
                              "recon.txt"]}
        for name, arguments in runs.items():
            run_turvek(turvek, folder, arguments + ["--evaluate", name.replace(":", "_") + ".txt"])
        tables = {name: read_tab(os.path.join(folder, name.replace(":", "_") + ".txt")) for name in runs}
        _, recon_rows = read_tab(os.path.join(folder, "recon.txt"))

    # The working variables in sorted order, as the program sorts them.
    order = sorted(range(1, len(raw_header)), key=lambda c: raw_header[c].encode())
    modern = np.array([[float(row[c]) for c in order] for row in raw_rows])
    fossil = np.array([[float(row[fossil_header.index(raw_header[c])]) for c in order] for row in fossil_rows])
    distances = squared_chord(modern, modern)
    fossil_distances = squared_chord(fossil, modern)
    n = len(modern)
    figures = np.array([[number(row[meta_header.index(v)]) for v in VARIABLES] for row in meta_rows])
    # Every other sample in rank order: distance, then position.
    ranked = [[j for j in np.argsort(distances[i], kind="stable") if j != i] for i in range(n)]
    fossil_ranked = [list(np.argsort(fossil_distances[t], kind="stable")) for t in range(len(fossil))]
    depth = min(CLOSEST, n - 1)

    everyone = set(range(n))
    places = [(number(row[meta_header.index("Latitude")]), number(row[meta_header.index("Longitude")]))
              for row in meta_rows]
    placed = {i for i, (lat, lon) in enumerate(places) if abs(lat) <= 90 and abs(lon) <= 180}
    sites = [row[meta_header.index("Biome")] for row in meta_rows]
    schemes = {
        "loo": lambda i: everyone - {i},
        "hblock:100": lambda i: None if i not in placed else {
            j for j in placed if haversine_km(places[i], places[j]) > 100},
        "group:Biome": lambda i: None if sites[i] in ("", "-999") else {
            j for j in range(n) if sites[j] not in ("", "-999", sites[i])},
    }
    counts = [0, 0]
    expected = {}
    for scheme, kept in schemes.items():
        expected.update(cross_validation_rows(figures, ranked, kept, scheme, depth))
    # --k best: each variable and estimator's lowest leave-one-out RMSEP.
    ks = [[next(k for k in range(1, depth + 1) if expected[(v, e, "loo", k)][5] == "yes")
           for e in ["mean", "weighted mean"]] for v in VARIABLES]
    bootstrap_rows, estimates = bootstrap(figures, ranked, fossil_ranked, fossil_distances, ks, depth)
    expected.update(bootstrap_rows)

    for name, (header, rows) in tables.items():
        for row in rows:
            key = (row[0], row[1], row[2], int(row[3]))
            want = list(expected[key])
            if name == "bootstrap" and key[2] != "bootstrap":
                want += ["", ""]  # s1 and s2 only on the bootstrap rows
            compare("%s %s %s k %d" % key, want, row[4:], counts)
    # The reconstruction: each figure from its own k, the bootstrap's too.
    for t, row in enumerate(recon_rows):
        line = []
        for v in range(len(VARIABLES)):
            analogs = fossil_ranked[t]
            k_mean, k_weighted = ks[v]
            sums_mean, sums_weighted, values = Sums(), Sums(), []
            for r, j in enumerate(analogs[:max(k_mean, k_weighted)]):
                if r < k_mean:
                    sums_mean.add(figures[j, v], weight(fossil_distances[t, j]))
                if r < k_weighted:
                    sums_weighted.add(figures[j, v], weight(fossil_distances[t, j]))
                    values.append(figures[j, v])
            values = [x for x in values if not math.isnan(x)]
            mean_w = sums_weighted.estimates()[0]
            sd = math.sqrt(sum((x - mean_w) ** 2 for x in values) / (len(values) - 1)) if len(values) > 1 else math.nan
            line += [field(sums_mean.estimates()[0]), str(k_mean), field(sums_weighted.estimates()[1]),
                     str(k_weighted), field(sd)] + estimates[t][6 * v:6 * v + 6]
        compare("reconstruction of %s" % row[0], line, row[4:], counts)

    print("%d of %d rows recomputed differ (%d modern, %d fossil samples, %d bootstrap cycles)" %
          (counts[1], counts[0], n, len(fossil), CYCLES))
    for scheme in schemes:
        print("tjul weighted mean %s k %d: RMSEP %s" % (scheme, depth, expected[("tjul", "weighted mean", scheme,
                                                                                   depth)][0]))
    sys.exit(1 if counts[1] else 0)


if __name__ == "__main__":
    main()
