#pragma once
// Eigen's alignment and packet types follow the instruction set: two copies of one inline
// function compiled for different sets must never meet in one program. Code that includes the
// DSP's vector headers is compiled with the DSP's own flags (it links neural_dsp_flags).
#ifndef STOMPFORGE_DSP_FLAGS
#error "This file includes the model DSP's vector code without its flags: link neural_dsp_flags"
#endif
