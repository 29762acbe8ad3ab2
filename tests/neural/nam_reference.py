#!/usr/bin/env python3
"""Independent reference for the model DSP, in numpy, and the generator of random-weight
".nam" fixtures the agreement tests use.

  nam_reference.py fixture ARCH SEED OUT.nam [--config JSON] [--sample-rate R]
  nam_reference.py render MODEL.nam IN OUT [--max-block N] [--no-prewarm] [--fast-tanh]
                          [--lut NAME:MIN:MAX:SIZE ...] [--size S]

IN and OUT are raw little-endian float64 mono samples. The reference computes in float64
from float32 weights and inputs; prewarming is modelled as silence of the model's prewarm
length rounded up to whole blocks of N frames, run before the input.

With --size, a "SlimmableContainer" plays the submodel the size selects and a WaveNet whose
layer arrays carry "slimmable" objects plays the narrower WaveNet cut from its weights (both
rebuilt here from the rules, not from the C++ code).
"""
import argparse
import json
import math
import sys

import numpy as np

# ---------------------------------------------------------------- activations

FAST_TANH_CLAMP = 1.0e6


def fast_tanh(x):
    # (np.minimum and np.maximum: the same values as np.clip, at a fraction of its overhead)
    x = np.minimum(np.maximum(np.asarray(x, dtype=np.float64), -FAST_TANH_CLAMP), FAST_TANH_CLAMP)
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
    """Front-to-back reader of a model's flat weight list."""

    def __init__(self, values):
        self.values = np.asarray(values, dtype=np.float32).astype(np.float64)
        self.pos = 0

    def take(self, n, fan=None, center=0.0):
        """fan and center describe the values a fixture generator would draw."""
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
    # The gates' values in one go: sigmoids of the input, forget and output gates, and the tanh
    # of the cell gate (at index 2 of the second array).
    if acts.fast:
        tanh = fast_tanh
        halves = np.full(4 * hs, 0.5)
        halves[2 * hs:3 * hs] = 1.0

        def gate_values(g):
            f = fast_tanh(g * halves)
            return 0.5 * (f + 1.0), f
    else:
        tanh = np.tanh

        def gate_values(g):
            return 1.0 / (1.0 + np.exp(-g)), np.tanh(g)
    # Layer by layer over the whole signal: each layer's input part of the gates is one product.
    seq = np.zeros((len(x), isz))
    seq[:, 0] = x
    with np.errstate(over="ignore"):
        for W, b, h, c in cells:
            gates = seq @ W[:, :seq.shape[1]].T + b
            recurrent = W[:, seq.shape[1]:]
            seq = np.empty((len(x), hs))
            for t in range(len(x)):
                g = gates[t] + recurrent @ h
                s, tanhs = gate_values(g)
                c = s[hs:2 * hs] * c + s[:hs] * tanhs[2 * hs:3 * hs]
                h = s[3 * hs:] * tanh(c)
                seq[t] = h
    return seq @ head[0] + hb[0] if layers > 0 else seq[:, 0]


# ---------------------------------------------------------------- WaveNet


def conv_params(w, cin, cout, k, groups, bias, bias_center=0.0):
    """Taps (k, cout, cin) of a grouped convolution: per group, out row, in column, tap."""
    taps = np.zeros((k, cout, cin))
    opg, ipg = cout // groups, cin // groups
    for g in range(groups):
        block = w.take(opg * ipg * k, fan=ipg * k).reshape(opg, ipg, k)
        for t in range(k):
            taps[t, g * opg:(g + 1) * opg, g * ipg:(g + 1) * ipg] = block[:, :, t]
    b = w.take(cout, center=bias_center) if bias else np.zeros(cout)
    return taps, b


def causal_conv(taps, b, x, dilation):
    k = taps.shape[0]
    y = np.zeros((taps.shape[1], x.shape[1])) + b[:, None]
    for t in range(k):
        shift = dilation * (k - 1 - t)
        if shift >= x.shape[1]:
            continue
        xs = np.zeros_like(x)
        xs[:, shift:] = x[:, :x.shape[1] - shift]
        y += taps[t] @ xs
    return y


def film_params(w, cond, dim, spec):
    rows = 2 * dim if spec["shift"] else dim
    taps = np.zeros((1, rows, cond))
    groups = spec["groups"]
    opg, ipg = rows // groups, cond // groups
    for g in range(groups):
        taps[0, g * opg:(g + 1) * opg, g * ipg:(g + 1) * ipg] = w.take(opg * ipg, fan=ipg).reshape(opg, ipg)
    # Scales near one keep fixture signals alive through many modulated layers.
    b = np.concatenate([w.take(dim, center=1.0), w.take(rows - dim)]) if spec["shift"] else w.take(dim, center=1.0)
    return taps, b, spec["shift"], dim


def film_apply(film, x, c):
    taps, b, shift, dim = film
    m = taps[0] @ c + b[:, None]
    return x * m[:dim] + m[dim:] if shift else x * m


FILM_KEYS = ["conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
             "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"]


def film_spec(layer, key):
    v = layer.get(key, False)
    if v is False:
        return None
    if not isinstance(v, dict):
        raise ValueError("bad FiLM " + key)
    if not v.get("active", True):
        return None
    return {"shift": v.get("shift", True), "groups": v.get("groups", 1)}


def layer_array_specs(la):
    n = len(la["dilations"])
    kernels = la["kernel_sizes"] if "kernel_sizes" in la else [la["kernel_size"]] * n
    acts = la["activation"] if isinstance(la["activation"], list) else [la["activation"]] * n
    sec = la.get("secondary_activation", "Sigmoid")
    if "gating_mode" in la:
        modes = la["gating_mode"] if isinstance(la["gating_mode"], list) else [la["gating_mode"]] * n
        secs = sec if isinstance(sec, list) else [sec] * n
    else:
        modes = ["gated" if la.get("gated", False) else "none"] * n
        secs = ["Sigmoid"] * n
    if isinstance(la.get("head"), dict):
        head = (la["head"]["out_channels"], la["head"]["kernel_size"], la["head"]["bias"])
    else:
        head = (la["head_size"], 1, la["head_bias"])
    return kernels, acts, modes, secs, head


def wavenet_prewarm(cfg, sample_rate):
    total = 1
    if cfg.get("condition_dsp") is not None:
        inner = cfg["condition_dsp"]
        total = ARCHITECTURES[inner["architecture"]][1](inner["config"], inner.get("sample_rate", -1.0))
    for la in cfg["layers"]:
        kernels, _, _, _, head = layer_array_specs(la)
        total += sum((k - 1) * d for k, d in zip(kernels, la["dilations"])) + head[1] - 1
    if cfg.get("head") is not None:
        total += sum(k - 1 for k in cfg["head"]["kernel_sizes"])
    return total


def run_model_channels(model, x, acts):
    """All output channels of a nested model fed x on its first input channel, silence on the rest."""
    if model["architecture"] == "WaveNet":
        return wavenet_channels(model["config"], model["weights"], x, acts)
    return ARCHITECTURES[model["architecture"]][0](model["config"], model["weights"], x, acts)[None, :]


def wavenet_layer(w, la, j, kernels, acts_specs, modes, secs, x, c, acts):
    ch, cond = la["channels"], la["condition_size"]
    bn = la.get("bottleneck", ch)
    gated = modes[j] != "none"
    wd = 2 * bn if gated else bn
    l1 = la.get("layer1x1", {"active": True, "groups": 1})
    h1 = la.get("head1x1", {"active": False, "out_channels": ch, "groups": 1})
    conv = conv_params(w, ch, wd, kernels[j], la.get("groups_input", 1), True)
    mix = conv_params(w, cond, wd, 1, la.get("groups_input_mixin", 1), False)
    l1p = conv_params(w, bn, ch, 1, l1["groups"], True) if l1["active"] else None
    h1p = conv_params(w, bn, h1["out_channels"], 1, h1["groups"], True) if h1["active"] else None
    widths = [ch, wd, cond, wd, wd, bn, ch, h1["out_channels"]]
    films = {}
    for key, dim in zip(FILM_KEYS, widths):
        spec = film_spec(la, key)
        if spec is None or (key == "layer1x1_post_film" and l1p is None) or (key == "head1x1_post_film" and h1p is None):
            continue
        films[key] = film_params(w, cond, dim, spec)

    def mod(key, s):
        return film_apply(films[key], s, c) if key in films else s

    z = mod("conv_post_film", causal_conv(*conv, mod("conv_pre_film", x), la["dilations"][j]))
    z = z + mod("input_mixin_post_film", causal_conv(*mix, mod("input_mixin_pre_film", c), 1))
    z = mod("activation_pre_film", z)
    act = acts.get(acts_specs[j])
    if modes[j] == "none":
        a = act(z)
    elif modes[j] == "gated":
        a = act(z[:bn]) * acts.get(secs[j])(z[bn:])
    else:
        alpha = acts.get(secs[j])(z[bn:])
        a = alpha * act(z[:bn]) + (1.0 - alpha) * z[:bn]
    a = mod("activation_post_film", a)
    out = x + mod("layer1x1_post_film", causal_conv(*l1p, a, 1)) if l1p is not None else x
    head = mod("head1x1_post_film", causal_conv(*h1p, a, 1)) if h1p is not None else a
    return out, head


class DrawnWeights:
    """Stands in for Weights while generating a fixture: draws what each read asks for."""

    def __init__(self, rng):
        self.rng = rng
        self.values = []

    def take(self, n, fan=None, center=0.0):
        out = self.rng.normal(center, 0.3 / math.sqrt(fan) if fan else 0.1, n).astype(np.float32).astype(np.float64)
        self.values += [float(v) for v in out]
        return out

    def done(self):
        pass


def wavenet_channels(cfg, weights, x, acts):
    w = weights if isinstance(weights, DrawnWeights) else Weights(weights)
    in_ch = cfg.get("in_channels", 1)
    signal = np.zeros((in_ch, len(x)))
    signal[0] = x
    if cfg.get("condition_dsp") is not None:
        c = run_model_channels(cfg["condition_dsp"], x, acts)
    else:
        c = signal
    head_sum = None
    for la in cfg["layers"]:
        kernels, acts_specs, modes, secs, head = layer_array_specs(la)
        x = causal_conv(conv_params(w, la["input_size"], la["channels"], 1, 1, False)[0], np.zeros(la["channels"]),
                        x if head_sum is not None else signal, 1)
        total = head_sum.copy() if head_sum is not None else 0.0
        for j in range(len(la["dilations"])):
            x, contribution = wavenet_layer(w, la, j, kernels, acts_specs, modes, secs, x, c, acts)
            total = total + contribution
        rechannel = conv_params(w, total.shape[0], head[0], head[1], 1, head[2])
        head_sum = causal_conv(*rechannel, total, 1)
    y = head_sum
    if cfg.get("head") is not None:
        hd = cfg["head"]
        convs = []
        for i, k in enumerate(hd["kernel_sizes"]):
            cin = y.shape[0] if i == 0 else hd["channels"]
            cout = hd["out_channels"] if i == len(hd["kernel_sizes"]) - 1 else hd["channels"]
            convs.append(conv_params(w, cin, cout, k, 1, True))
        scale = w.take(1, center=1.0)[0]
        y = y * scale
        for taps, b in convs:
            y = causal_conv(taps, b, acts.get(hd["activation"])(y), 1)
    else:
        y = y * w.take(1, center=1.0)[0]
    w.done()
    return y


def run_wavenet(cfg, weights, x, acts):
    return wavenet_channels(cfg, weights, x, acts)[0]


# ---------------------------------------------------------------- slimmable models


def allowed_channels(la):
    slim = la.get("slimmable")
    if not isinstance(slim, dict):
        return None
    kwargs = slim.get("kwargs", {})
    if "allowed_channels" in kwargs:
        return [int(c) for c in kwargs["allowed_channels"]]
    return list(range(1, la["channels"] + 1))


def slim_channels(cfg, size):
    """Channels per layer array for a size: entry min(L - 1, floor(L * size)) of each list."""
    chosen = []
    for la in cfg["layers"]:
        allowed = allowed_channels(la)
        if allowed is None:
            chosen.append(la["channels"])
        elif math.isnan(size):
            chosen.append(allowed[-1])
        else:
            chosen.append(allowed[max(0, min(len(allowed) - 1, math.floor(len(allowed) * size)))])
    return chosen


def slim_keep(w, out, rows, per_row, keep_rows, keep_per_row, bias):
    """A block of rows x per_row weights (and rows biases): the leading part of the leading rows."""
    block = w.take(rows * per_row).reshape(rows, per_row)
    out.extend(float(v) for v in block[:keep_rows, :keep_per_row].ravel())
    if bias:
        out.extend(float(v) for v in w.take(rows)[:keep_rows])


def slim_cut(cfg, weights, chosen):
    """The configuration and weights of the WaveNet whose array i has chosen[i] channels."""
    w = Weights(weights)
    out = []
    layers = []
    for i, la in enumerate(cfg["layers"]):
        kernels, _, modes, _, head = layer_array_specs(la)
        C, c = la["channels"], chosen[i]
        B = la.get("bottleneck", C)
        S = la["condition_size"]
        l1 = la.get("layer1x1", {"active": True, "groups": 1})["active"]
        h1 = la.get("head1x1", {"active": False, "out_channels": C, "groups": 1})
        H = h1["out_channels"]
        b = max(1, c * B // C) if l1 else c
        prev = la["input_size"] if i == 0 else chosen[i - 1]
        nxt = chosen[i + 1] if i + 1 < len(chosen) else head[0]
        slim_keep(w, out, C, la["input_size"], c, prev, False)
        for j in range(len(la["dilations"])):
            g = 1 if modes[j] == "none" else 2
            k = kernels[j]
            slim_keep(w, out, g * B, C * k, g * b, c * k, True)
            slim_keep(w, out, g * B, S, g * b, S, False)
            if l1:
                slim_keep(w, out, C, B, c, b, True)
            if h1["active"]:
                slim_keep(w, out, H, B, H, b, True)
            widths = [(C, c), (g * B, g * b), (S, S), (g * B, g * b), (g * B, g * b), (B, b), (C, c), (H, H)]
            for key, (full, kept) in zip(FILM_KEYS, widths):
                spec = film_spec(la, key)
                if spec is None or (key == "layer1x1_post_film" and not l1) or \
                        (key == "head1x1_post_film" and not h1["active"]):
                    continue
                f = 2 if spec["shift"] else 1
                slim_keep(w, out, full * f, S, kept * f, S, True)
        head_in = H if h1["active"] else B
        slim_keep(w, out, head[0], head_in, nxt, H if h1["active"] else b, head[2])
        narrow = {key: value for key, value in la.items() if key not in ("slimmable", "head")}
        narrow.update({"input_size": prev, "channels": c, "bottleneck": b, "head_size": nxt, "head_bias": head[2]})
        layers.append(narrow)
    out.extend(float(v) for v in w.take(1))
    w.done()
    narrow_cfg = dict(cfg)
    narrow_cfg["layers"] = layers
    return narrow_cfg, out


def sized_model(model, size):
    """The plain model a slimmable one plays at this size (NaN: the full one); a container passes
    no size on to its submodels."""
    if model["architecture"] == "SlimmableContainer":
        subs = model["config"]["submodels"]
        for sub in subs:
            if sub["max_value"] > size:
                return sub["model"]
        return subs[-1]["model"]
    if model["architecture"] == "WaveNet" and any(allowed_channels(la) for la in model["config"]["layers"]):
        cfg, weights = slim_cut(model["config"], model["weights"], slim_channels(model["config"], size))
        return dict(model, config=cfg, weights=weights)
    return model


ARCHITECTURES = {
    "Linear": (run_linear, linear_prewarm),
    "ConvNet": (run_convnet, convnet_prewarm),
    "LSTM": (run_lstm, lstm_prewarm),
    "WaveNet": (run_wavenet, wavenet_prewarm),
}


def render(model, x, max_block, prewarm, acts, size=1.0):
    model = sized_model(model, size)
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


def wavenet_fixture_weights(cfg, rng):
    drawn = DrawnWeights(rng)
    wavenet_channels(cfg, drawn, np.zeros(1), Activations(False, []))
    return drawn.values


DEFAULT_CONFIGS = {
    "WaveNet": {"layers": [{"input_size": 1, "condition_size": 1, "channels": 4, "head_size": 1, "head_bias": True,
                            "kernel_size": 3, "dilations": [1, 2], "activation": "Tanh"}], "head_scale": 0.02},
    "Linear": {"receptive_field": 64, "bias": True},
    "ConvNet": {"channels": 4, "dilations": [1, 2, 4, 8], "batchnorm": True, "activation": "Tanh"},
    "LSTM": {"num_layers": 1, "input_size": 1, "hidden_size": 8},
}


def make_fixture(arch, seed, config, sample_rate):
    if arch == "SlimmableContainer":
        subs = [{"max_value": sub["max_value"],
                 "model": make_fixture(sub["architecture"], seed + 1 + i, sub.get("config", {}), sample_rate)}
                for i, sub in enumerate(config["submodels"])]
        model = {"version": "0.5.4", "architecture": arch, "config": {"submodels": subs}, "weights": []}
        if sample_rate is not None:
            model["sample_rate"] = sample_rate
        return model
    rng = np.random.default_rng(seed)
    cfg = dict(DEFAULT_CONFIGS[arch])
    cfg.update(config)
    if arch == "WaveNet":
        inner = cfg.get("condition_dsp")
        if inner is not None and "weights" not in inner:
            cfg["condition_dsp"] = make_fixture(inner["architecture"], seed + 1, inner.get("config", {}), sample_rate)
        weights = wavenet_fixture_weights(cfg, rng)
    else:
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
    rd.add_argument("--size", type=float, default=1.0)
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
    y = render(model, x, args.max_block, not args.no_prewarm, acts, args.size)
    y.astype("<f8").tofile(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
