#!/usr/bin/env python3
"""The exact statistics of the total when every BE takes one shared draw.

    shared_draw_reference.py MCSQ CUTSET_FILE [--error-factor EF] [--mcs-limit N]

For the `shared` file of uncertainty_cases.py (every BE at one point value
m, every BE the very draw X of one lognormal of mean m and error factor EF)
the total is g(X), with g the point run's total at every BE set to X (X
above 1 taken as 1, as the sampling clips it). g grows with X, so the
total's percentiles are g at X's percentiles; its mean and standard
deviation are integrals over ln X, by the trapezoid rule on 161 points from
-8 to 8 standard deviations (the integrand is smooth and its weight
Gaussian, so they hold to about 1e-13, relative, far below any sampling's
standard error). Each g(X) is one point run of
MCSQ (every cut set in the BDD unless --mcs-limit says otherwise), read from
its results table. Prints one line per statistic, full precision, to hold
against the console of a run with the shared file. Standard library only.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

Z95 = 1.6448536269514722  # the standard normal's 95th percentile
STEP, REACH = 0.1, 80     # the trapezoid's grid: STEP * i for |i| <= REACH


def fail(message):
    sys.exit(f"shared_draw_reference.py: {message}")


def total_at(mcsq, model, value, mcs_limit, scratch):
    """The point run's total with every BE at `value`."""
    model = dict(model)
    model["be_data"] = {name: value for name in model["be_data"]}
    path = os.path.join(scratch, "model.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(model, f, ensure_ascii=False)
    out = os.path.join(scratch, "model.out")
    run = subprocess.run([mcsq, "--json_file", path, "--mcs_limit", str(mcs_limit),
                          "--output_filename", out, "--results-table", "--no-progress"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"{mcsq} stopped with status {run.returncode}: {run.stderr.strip()}")
    with open(out + ".results.csv", encoding="utf-8") as f:
        last = f.read().splitlines()[-1].split(",")
    if last[0] != "Total":
        fail(f"{out}.results.csv: no Total row")
    return float(last[6])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mcsq")
    parser.add_argument("cutset_file")
    parser.add_argument("--error-factor", type=float, default=3.0)
    parser.add_argument("--mcs-limit", default="100000000")
    args = parser.parse_args()
    if not args.error_factor > 1.0 or not math.isfinite(args.error_factor):
        fail(f"--error-factor {args.error_factor:g}: must be a finite number above 1")
    try:
        with open(args.cutset_file, encoding="utf-8") as f:
            model = json.load(f)
        values = {float(v) for v in model["be_data"].values()}
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
        fail(f"{args.cutset_file}: {e}")
    if len(values) != 1 or not 0.0 < min(values) < 1.0:
        fail(f"{args.cutset_file}: the BEs must share one point value in (0, 1)")
    mean = values.pop()
    sigma = math.log(args.error_factor) / Z95
    mu = math.log(mean) - sigma * sigma / 2.0
    with tempfile.TemporaryDirectory(prefix="shared_draw_") as scratch:
        def g(t):
            return total_at(args.mcsq, model, min(math.exp(mu + sigma * t), 1.0),
                            args.mcs_limit, scratch)
        grid = [STEP * i for i in range(-REACH, REACH + 1)]
        weights = [math.exp(-t * t / 2.0) for t in grid]
        whole = math.fsum(weights)
        values = [g(t) for t in grid]
        average = math.fsum(w * v for w, v in zip(weights, values)) / whole
        spread = math.fsum(w * (v - average) ** 2 for w, v in zip(weights, values)) / whole
        figures = [("point estimate", total_at(args.mcsq, model, mean, args.mcs_limit, scratch)),
                   ("mean", average),
                   ("standard deviation", math.sqrt(spread)),
                   ("5th percentile", g(-Z95)),
                   ("median", g(0.0)),
                   ("95th percentile", g(Z95))]
    for name, value in figures:
        print(f"  {name:<19} {value!r}")


if __name__ == "__main__":
    main()
