#!/usr/bin/env python3
"""Independent reference for the model DSP, in numpy, and the generator of random-weight
".nam" fixtures the agreement tests use.

  nam_reference.py fixture ARCH SEED OUT.nam [--config JSON] [--sample-rate R]
  nam_reference.py render MODEL.nam IN OUT [--max-block N] [--no-prewarm] [--fast-tanh]
                          [--lut NAME:MIN:MAX:SIZE ...]

IN and OUT are raw little-endian float64 mono samples. The reference computes in float64
from float32 weights and inputs; prewarming is modelled as silence of the model's prewarm
length rounded up to whole blocks of N frames, run before the input.
"""
import argparse
import json
import math
import sys

import numpy as np

# ---------------------------------------------------------------- activations

FAST_TANH_CLAMP = 1.0e6


def fast_tanh(x):
    x = np.clip(np.asarray(x, dtype=np.float64), -FAST_TANH_CLAMP, FAST_TANH_CLAMP)
    a = np.abs(x)
    s = x * x
    num = x * ((a * 0.82122666 + 0.89322984) * s + (a * 2.4555075 + 2.4555075))
    den = np.abs(x * 0.8146427 * a + x) * (s + 2.4450665) + 2.4450665
    return num / den


def sigmoid(x):
    with np.errstate(over="ignore"):
        return 1.0 / (1.0 + np.exp(-x))


def make_lut(fn, lo, hi, size):
    lo = np.float32(lo)
    hi = np.float32(hi)
    step = np.float32((hi - lo) / np.float32(size - 1))
    inv = np.float32(1.0) / step
    table = fn((np.arange(size, dtype=np.float32) * step + lo).astype(np.float64))

    def apply(x):
        c = np.where(x < lo, lo, np.where(x <= hi, x, hi)).astype(np.float64)
        t = (c - lo) * inv
        i = np.floor(t).astype(np.int64)
        top = i >= size - 1
        i = np.minimum(i, size - 2)
        y = table[i] + (table[i + 1] - table[i]) * (t - i)
        return np.where(top, table[size - 1], y)

    return apply


class Activations:
    def __init__(self, fast_tanh_on, luts):
        self.fast = fast_tanh_on
        self.luts = {}
        plain = {"Tanh": np.tanh, "Sigmoid": sigmoid, "SiLU": lambda x: x * sigmoid(x)}
        for name, lo, hi, size in luts:
            self.luts[name] = make_lut(plain[name], lo, hi, size)

    def tanh(self, x):
        # The switches apply in the order the tests use: a table replaces whatever Tanh was.
        if "Tanh" in self.luts:
            return self.luts["Tanh"](x)
        return fast_tanh(x) if self.fast else np.tanh(x)

    def get(self, spec):
        if isinstance(spec, str):
            spec = {"type": spec}
        kind = spec["type"]
        if kind == "Tanh":
            return self.tanh
        if kind == "Fasttanh":
            return fast_tanh
        if kind == "Hardtanh":
            return lambda x: np.clip(x, -1.0, 1.0)
        if kind == "ReLU":
            return lambda x: np.where(x > 0, x, 0.0)
        if kind == "LeakyReLU":
            slope = spec.get("negative_slope", 0.01)
            return lambda x: np.where(x > 0, x, slope * x)
        if kind == "PReLU":
            if "negative_slope" in spec:
                slopes = np.array([spec["negative_slope"]])
            else:
                slopes = np.array(spec.get("negative_slopes", [0.01]))
            return lambda x: np.where(x > 0, x, slopes[np.arange(x.shape[0]) % len(slopes)][:, None] * x)
        if kind == "Sigmoid":
            return self.luts.get("Sigmoid", sigmoid)
        if kind == "SiLU":
            return self.luts.get("SiLU", lambda x: x * sigmoid(x))
        if kind == "Hardswish":
            return lambda x: np.where(x + 3 < 0, 0.0, x * np.minimum(6.0, x + 3) / 6.0)
        if kind in ("LeakyHardtanh", "LeakyHardTanh"):
            lo, hi = spec.get("min_val", -1.0), spec.get("max_val", 1.0)
            ls, hs = spec.get("min_slope", 0.01), spec.get("max_slope", 0.01)
            return lambda x: np.where(x < lo, (x - lo) * ls + lo, np.where(x > hi, (x - hi) * hs + hi, x))
        if kind == "Softsign":
            return lambda x: x / (1.0 + np.abs(x))
        raise ValueError("unknown activation " + kind)


# ---------------------------------------------------------------- architectures


class Weights:
    def __init__(self, values):
        self.values = np.asarray(values, dtype=np.float32).astype(np.float64)
        self.pos = 0

    def take(self, n):
        out = self.values[self.pos:self.pos + n]
        if len(out) != n:
            raise ValueError("not enough weights")
        self.pos += n
        return out

    def done(self):
        if self.pos != len(self.values):
            raise ValueError("unused weights")


def run_linear(cfg, weights, x, acts):
    rf = cfg["receptive_field"]
    w = Weights(weights)
    h = w.take(rf)
    bias = w.take(1)[0] if cfg["bias"] else 0.0
    w.done()
    return np.convolve(x, h)[:len(x)] + bias


def linear_prewarm(cfg, sample_rate):
    return 0


def convnet_prewarm(cfg, sample_rate):
    return 1 + sum(cfg["dilations"])


def run_convnet(cfg, weights, x, acts):
    ch = cfg["channels"]
    groups = cfg.get("groups", 1)
    in_ch = cfg.get("in_channels", 1)
    out_ch = cfg.get("out_channels", 1)
    bn = cfg["batchnorm"]
    act = acts.get(cfg["activation"])
    w = Weights(weights)
    signal = np.zeros((in_ch, len(x)))
    signal[0] = x
    for b, d in enumerate(cfg["dilations"]):
        cin = in_ch if b == 0 else ch
        # taps[k] is out x in, filled group by group: out row, in column, tap innermost
        taps = np.zeros((2, ch, cin))
        opg, ipg = ch // groups, cin // groups
        for g in range(groups):
            block = w.take(opg * ipg * 2).reshape(opg, ipg, 2)
            for k in range(2):
                taps[k, g * opg:(g + 1) * opg, g * ipg:(g + 1) * ipg] = block[:, :, k]
        delayed = np.zeros_like(signal)
        if d < signal.shape[1]:
            delayed[:, d:] = signal[:, :-d]
        y = taps[1] @ signal + taps[0] @ delayed
        if bn:
            mean, var, gain, beta = w.take(ch), w.take(ch), w.take(ch), w.take(ch)
            eps = w.take(1)[0]
            scale = gain / np.sqrt(var + eps)
            y = y * scale[:, None] + (beta - scale * mean)[:, None]
        else:
            y = y + w.take(ch)[:, None]
        signal = act(y)
    head = w.take(out_ch * ch).reshape(out_ch, ch)
    hb = w.take(out_ch)
    w.done()
    return (head @ signal + hb[:, None])[0]


def lstm_prewarm(cfg, sample_rate):
    n = int(sample_rate * 0.5)
    return n if n >= 2 else 1


def run_lstm(cfg, weights, x, acts):
    layers = cfg["num_layers"]
    isz = cfg["input_size"]
    hs = cfg["hidden_size"]
    out_ch = cfg.get("out_channels", 1)
    w = Weights(weights)
    cells = []
    for layer in range(layers):
        i = isz if layer == 0 else hs
        W = w.take(4 * hs * (i + hs)).reshape(4 * hs, i + hs)
        b = w.take(4 * hs)
        h0 = w.take(hs).copy()
        c0 = w.take(hs).copy()
        cells.append([W, b, h0, c0])
    head = w.take(out_ch * hs).reshape(out_ch, hs)
    hb = w.take(out_ch)
    w.done()
    if acts.fast:
        tanh = fast_tanh
        sig = lambda v: 0.5 * (fast_tanh(0.5 * v) + 1.0)
    else:
        tanh = np.tanh
        sig = sigmoid
    y = np.zeros(len(x))
    inp = np.zeros(isz)
    for t in range(len(x)):
        inp[0] = x[t]
        v = inp
        for cell in cells:
            W, b, h, c = cell
            g = W @ np.concatenate([v, h]) + b
            ig, fg, cg, og = sig(g[:hs]), sig(g[hs:2 * hs]), tanh(g[2 * hs:3 * hs]), sig(g[3 * hs:])
            c = fg * c + ig * cg
            h = og * tanh(c)
            cell[2], cell[3] = h, c
            v = h
        y[t] = (head @ v + hb)[0] if layers > 0 else v[0]
    return y


ARCHITECTURES = {
    "Linear": (run_linear, linear_prewarm),
    "ConvNet": (run_convnet, convnet_prewarm),
    "LSTM": (run_lstm, lstm_prewarm),
}


def render(model, x, max_block, prewarm, acts):
    run, prewarm_length = ARCHITECTURES[model["architecture"]]
    sample_rate = model.get("sample_rate", -1.0)
    x = np.asarray(x, dtype=np.float32).astype(np.float64)
    silence = 0
    if prewarm:
        n = prewarm_length(model["config"], sample_rate)
        if n > 0:
            silence = -(-n // max_block) * max_block
    full = np.concatenate([np.zeros(silence), x])
    return run(model["config"], model["weights"], full, acts)[silence:]


# ---------------------------------------------------------------- fixtures


def fixture_weight_count(arch, cfg):
    if arch == "Linear":
        return cfg["receptive_field"] + (1 if cfg["bias"] else 0)
    if arch == "ConvNet":
        ch, groups = cfg["channels"], cfg.get("groups", 1)
        total = 0
        for b in range(len(cfg["dilations"])):
            cin = cfg.get("in_channels", 1) if b == 0 else ch
            total += 2 * ch * cin // groups + (4 * ch + 1 if cfg["batchnorm"] else ch)
        return total + cfg.get("out_channels", 1) * ch + cfg.get("out_channels", 1)
    if arch == "LSTM":
        hs = cfg["hidden_size"]
        total = 0
        for layer in range(cfg["num_layers"]):
            i = cfg["input_size"] if layer == 0 else hs
            total += 4 * hs * (i + hs) + 4 * hs + 2 * hs
        return total + cfg.get("out_channels", 1) * (hs + 1)
    raise ValueError(arch)


def fixture_weights(arch, cfg, rng):
    """Random weights scaled about 0.3 / sqrt(fan-in), with sane batch statistics."""
    if arch == "Linear":
        rf = cfg["receptive_field"]
        w = list(rng.normal(0, 0.3 / math.sqrt(rf), rf))
        return w + ([0.05] if cfg["bias"] else [])
    if arch == "ConvNet":
        ch, groups = cfg["channels"], cfg.get("groups", 1)
        out = []
        for b in range(len(cfg["dilations"])):
            cin = cfg.get("in_channels", 1) if b == 0 else ch
            fan = 2 * cin // groups
            out += list(rng.normal(0, 0.3 / math.sqrt(fan), 2 * ch * cin // groups))
            if cfg["batchnorm"]:
                out += list(rng.normal(0, 0.1, ch)) + list(rng.uniform(0.5, 1.5, ch))
                out += list(rng.uniform(0.8, 1.2, ch)) + list(rng.normal(0, 0.1, ch)) + [1e-5]
            else:
                out += list(rng.normal(0, 0.1, ch))
        oc = cfg.get("out_channels", 1)
        return out + list(rng.normal(0, 0.3 / math.sqrt(ch), oc * ch)) + list(rng.normal(0, 0.1, oc))
    if arch == "LSTM":
        hs = cfg["hidden_size"]
        out = []
        for layer in range(cfg["num_layers"]):
            i = cfg["input_size"] if layer == 0 else hs
            out += list(rng.normal(0, 0.3 / math.sqrt(i + hs), 4 * hs * (i + hs)))
            out += list(rng.normal(0, 0.1, 4 * hs)) + list(rng.normal(0, 0.3, 2 * hs))
        oc = cfg.get("out_channels", 1)
        return out + list(rng.normal(0, 0.3 / math.sqrt(hs), oc * hs)) + list(rng.normal(0, 0.1, oc))
    raise ValueError(arch)


DEFAULT_CONFIGS = {
    "Linear": {"receptive_field": 64, "bias": True},
    "ConvNet": {"channels": 4, "dilations": [1, 2, 4, 8], "batchnorm": True, "activation": "Tanh"},
    "LSTM": {"num_layers": 1, "input_size": 1, "hidden_size": 8},
}


def make_fixture(arch, seed, config, sample_rate):
    rng = np.random.default_rng(seed)
    cfg = dict(DEFAULT_CONFIGS[arch])
    cfg.update(config)
    weights = [float(np.float32(v)) for v in fixture_weights(arch, cfg, rng)]
    assert len(weights) == fixture_weight_count(arch, cfg)
    model = {"version": "0.5.4", "architecture": arch, "config": cfg, "weights": weights,
             "metadata": {"loudness": -18.0}}
    if sample_rate is not None:
        model["sample_rate"] = sample_rate
    return model


def main(argv):
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    fx = sub.add_parser("fixture")
    fx.add_argument("arch")
    fx.add_argument("seed", type=int)
    fx.add_argument("out")
    fx.add_argument("--config", default="{}")
    fx.add_argument("--sample-rate", type=float)
    rd = sub.add_parser("render")
    rd.add_argument("model")
    rd.add_argument("input")
    rd.add_argument("output")
    rd.add_argument("--max-block", type=int, default=64)
    rd.add_argument("--no-prewarm", action="store_true")
    rd.add_argument("--fast-tanh", action="store_true")
    rd.add_argument("--lut", action="append", default=[])
    args = parser.parse_args(argv)

    if args.command == "fixture":
        model = make_fixture(args.arch, args.seed, json.loads(args.config), args.sample_rate)
        with open(args.out, "w") as f:
            json.dump(model, f)
        return 0

    with open(args.model) as f:
        model = json.load(f)
    luts = []
    for spec in args.lut:
        name, lo, hi, size = spec.split(":")
        luts.append((name, float(lo), float(hi), int(size)))
    acts = Activations(args.fast_tanh, luts)
    x = np.fromfile(args.input, dtype="<f8")
    y = render(model, x, args.max_block, not args.no_prewarm, acts)
    y.astype("<f8").tofile(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
