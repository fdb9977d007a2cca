#!/usr/bin/env python3
"""Writes the uncertainty files of the peer comparison for one cut-set file.

    uncertainty_cases.py CUTSET_FILE OUTDIR [--error-factor EF]

writes two files named after the cut-set file (das9201.json gives
OUTDIR/das9201.shared.json and OUTDIR/das9201.independent.json):

  shared       the first BE lognormal with its point value as mean and error
               factor EF, every other BE `same_as` it: one draw per sample
               for all of them (this needs every BE at one point value);
  independent  every BE lognormal with its own point value as mean and error
               factor EF, each its own draw.

A BE whose point value is not in (0, 1) keeps its point value in both (a
lognormal needs a positive mean; at 1 or above every draw clips). The IEs
keep their frequencies. EF defaults to 3. Only the standard library is used.
See doc/peer-comparison.md.
"""

import argparse
import json
import math
import os
import sys


def fail(message):
    sys.exit(f"uncertainty_cases.py: {message}")


def unique_members(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError(f'member "{key}" given twice')
        seen[key] = value
    return seen


def read_basic_events(path):
    try:
        with open(path, encoding="utf-8") as f:
            model = json.load(f, object_pairs_hook=unique_members)
    except (OSError, ValueError) as e:
        fail(f"{path}: {e}")
    if not isinstance(model, dict) or not isinstance(model.get("be_data"), dict):
        fail(f'{path}: no "be_data" object')
    events = {}
    for name, value in model["be_data"].items():
        try:
            number = float(value.strip() if isinstance(value, str) else value)
        except (TypeError, ValueError):
            number = math.nan
        if isinstance(value, bool) or not math.isfinite(number):
            fail(f'{path}: be_data "{name}": {json.dumps(value)} is not a finite number')
        events[name] = number
    return events


def lognormal(mean, error_factor):
    return {"lognormal": {"mean": mean, "error_factor": error_factor}}


def cases(events, error_factor):
    """The two uncertainty documents, or a reason the shared one cannot be made."""
    drawn = [name for name, value in events.items() if 0.0 < value < 1.0]
    independent = {"be": {name: lognormal(events[name], error_factor) for name in drawn}}
    values = {events[name] for name in drawn}
    if len(values) > 1:
        return independent, None, (f"the BEs hold {len(values)} different point values, "
                                   "so they cannot share one draw")
    shared = {"be": {}}
    if drawn:
        first = drawn[0]
        shared["be"][first] = lognormal(events[first], error_factor)
        for name in drawn[1:]:
            shared["be"][name] = {"same_as": first}
    return independent, shared, None


def write(path, document):
    # One event a line, names as the cut-set file gives them.
    lines = [f"  {json.dumps(name, ensure_ascii=False)}: {json.dumps(value)}"
             for name, value in document["be"].items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"be": {\n' + ",\n".join(lines) + "\n}}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cutset_file")
    parser.add_argument("outdir")
    parser.add_argument("--error-factor", type=float, default=3.0)
    args = parser.parse_args()
    if not args.error_factor > 1.0 or not math.isfinite(args.error_factor):
        fail(f"--error-factor {args.error_factor:g}: must be a finite number above 1")
    events = read_basic_events(args.cutset_file)
    independent, shared, why_not = cases(events, args.error_factor)
    stem = os.path.splitext(os.path.basename(args.cutset_file))[0]
    os.makedirs(args.outdir, exist_ok=True)
    kept = len(events) - len(independent["be"])
    written = [os.path.join(args.outdir, f"{stem}.independent.json")]
    write(written[0], independent)
    if shared is not None:
        written.append(os.path.join(args.outdir, f"{stem}.shared.json"))
        write(written[1], shared)
    for path in written:
        print(path)
    if kept:
        print(f"{kept} BEs outside (0, 1) keep their point value", file=sys.stderr)
    if why_not:
        print(f"no shared case: {why_not}", file=sys.stderr)


if __name__ == "__main__":
    main()
