#pragma once

#include <cstdint>

/*  The costly functions of the effect stages, evaluated over arrays, as wide as the machine allows.

    Each call picks, at run time, the widest instruction set that the processor supports among
    those compiled in (on x64: AVX-512, AVX2, SSE4, SSSE3 and a portable two-lane fallback), so a
    build for any x64 processor runs on every one and still uses the wide registers where they exist.
    The functions are lane-wise: a value gives the same result wherever it sits in the array and
    however long the array is, so a stage that works in runs of frames and one that works a frame
    at a time produce the same bits on the same machine.

    Accuracy, over the arguments the stages use (the figures are those of the maintained library
    underneath, and the tests check them on every instruction set the machine supports):
    - tanh (double and float): within 4 ulp of the exact tanh; +-1 for |x| beyond 18.7.
    - sine (double): within 3 ulp of the exact sine for |x| <= 39000.
    - powerToDecibels: 10 log10 (max (1e-20, p)), within 2 ulp of the exact log10 before the
      scaling, so within 1e-13 dB over the levels a compressor sees (down to the -200 dB floor).
    - decibelsToGain: 10^(0.05 dB), within 1 ulp of exp plus the rounding of 0.05 ln 10 x dB, so
      within 4e-15 relative for |dB| < 100.

    No call allocates, locks or throws; any count >= 0; input and output may be the same array.
*/
namespace dsp::vectorMath
{
    void tanh (const double* x, double* out, int count) noexcept;
    void tanh (const float* x, float* out, int count) noexcept;
    void sine (const double* x, double* out, int count) noexcept;
    void powerToDecibels (const double* power, double* out, int count) noexcept;
    void decibelsToGain (const double* decibels, double* out, int count) noexcept;

    // The instruction set that the calls above use now (a HWY_* target bit), for tests and diagnostics.
    std::int64_t activeTarget() noexcept;

    /*  Settles the instruction set of every vector function of the stages (these and the tape
        kernels share one choice), so that no audio call has to find out what the processor
        supports: the stages call it from prepare. Without it the first call would do that. */
    void chooseTarget() noexcept;
} // namespace dsp::vectorMath
