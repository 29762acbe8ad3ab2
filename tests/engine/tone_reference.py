#!/usr/bin/env python3
"""Independent reference for the pedal's tone stages, in numpy single precision.

  tone_reference.py SPEC.json IN OUT

SPEC holds "sampleRate", "positions" (the eight knob positions 0..1) and "knobs", each with
"parameterIndex", "min", "max", "default", "logarithmic" and "kind" (0 level, 1 tone, 2 bass,
3 middle, 4 presence, 5 dry/wet). IN is the dry signal and OUT the result, both raw
little-endian float32. The wet signal entering the stages is the dry one. Every knob keeps
its own filter memories.
"""
import json
import sys

import numpy as np

f32 = np.float32


def one_pole(x, a, s):
    k = f32(1) - a
    y = np.empty_like(x)
    for i in range(len(x)):
        s = f32(s + (x[i] - s) * k)
        y[i] = s
    return y


def stages(spec, dry):
    rate = f32(spec["sampleRate"])
    positions = [f32(p) for p in spec["positions"]]
    wet = dry.copy()
    mix = f32(1)
    for knob in spec["knobs"]:
        p = positions[knob["parameterIndex"]]
        if knob["logarithmic"]:
            p = f32(p * p)
        lo, hi = f32(knob["min"]), f32(knob["max"])
        v = f32(lo + f32(hi - lo) * p)
        kind = knob["kind"]
        if kind == 1:
            cut = f32(f32(f32(np.power(f32(50), f32(v / f32(12)))) * f32(400)) * f32(-6.2831855))
            a = f32(np.exp(f32(cut / rate)))
            wet = one_pole(wet, a, f32(0))
        elif kind == 2:
            a = f32(np.exp(f32(f32(-1130.9734) / rate)))
            g = f32(np.power(f32(10), f32(v / f32(20))) - f32(1))
            low = one_pole(wet, a, f32(0))
            wet = (wet + low * g).astype(f32)
        elif kind == 3:
            a1 = f32(np.exp(f32(f32(-2199.115) / rate)))
            a2 = f32(np.exp(f32(f32(-10053.097) / rate)))
            g = f32(np.power(f32(10), f32(v / f32(20))) - f32(1))
            low = one_pole(wet, a1, f32(0))
            high = one_pole(wet, a2, f32(0))
            wet = (wet + (high - low) * g).astype(f32)
        elif kind == 4:
            a = f32(np.exp(f32(f32(-17592.92) / rate)))
            h = f32(0) if v < 0 else f32(f32(min(v, f32(1)) * f32(1.5) + f32(1)) - f32(1))
            low = one_pole(wet, a, f32(0))
            wet = (wet + (wet - low) * h).astype(f32)
        elif kind == 5:
            mix = f32(0) if v < 0 else min(v, f32(1))
        else:
            d = f32(knob["default"])
            gain = f32(v / d) if d > 0 else f32(1)
            wet = (wet * gain).astype(f32)
    if len(wet) > 0 and mix < f32(0.999):
        wet = (dry * (f32(1) - mix) + wet * mix).astype(f32)
    return wet


def main(argv):
    with open(argv[0]) as f:
        spec = json.load(f)
    dry = np.fromfile(argv[1], dtype="<f4").astype(f32)
    stages(spec, dry).astype("<f4").tofile(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
