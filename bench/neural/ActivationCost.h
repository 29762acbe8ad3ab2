#pragma once
// What one packet of tanh costs in multiply-add time on this core, measured in the run that
// uses it: a layer's tanh evaluations are work the efficiency figures do not count, and narrow
// networks do more of them per multiply-add.

namespace neural::bench {

// Seconds of one packet of the widest tanh the model DSP runs (16 lanes with AVX-512, 8 with
// AVX) over the seconds of one packet-wide multiply-add at this core's peak. Best of several
// thread-time runs over a buffer that stays in the first-level cache. 0 without AVX.
double TanhPacketInMultiplyAdds();

}  // namespace neural::bench
