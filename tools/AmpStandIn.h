#pragma once

// What the amplifier stand-in is set to. A default-constructed record is a mildly driven amp.
struct AmpStandInSettings
{
    float driveDb = 18.0f;  // gain into the curve, 0..40 dB
    float toneHz = 4000.0f; // corner of the speaker-like low-pass after the curve, 1 kHz..12 kHz
    float levelDb = -6.0f;  // output level, -24..0 dB
};

// A guitar amplifier reduced to what the split chain needs between its two plug-in instances: a
// static waveshaper with a tone filter, run per stereo frame at the host rate, channels independent.
//
//   x  -> 90 Hz one-pole high-pass (tightens the lows before the curve, as an input stage does)
//      -> y = tanh (d x + 0.2) - tanh (0.2), d = 10^(driveDb / 20)
//         (the 0.2 bias makes the curve asymmetric, so it adds even harmonics like a triode;
//         subtracting tanh (0.2) keeps silence at exactly 0 and the output free of a DC step)
//      -> 20 Hz one-pole high-pass (the coupling capacitors and output transformer: the biased
//         curve shifts its average with the note's level, and this takes the slow offset out)
//      -> two cascaded one-pole low-passes at toneHz (a 12 dB/octave roll-off, the speaker's top end)
//      -> times 10^(levelDb / 20).
//
// The curve is memoryless and saturates within +-(1 + tanh 0.2); the coupling high-pass can at most
// double a sudden swing of that, so the output never exceeds 2 (1 + tanh 0.2) x level whatever
// the input. No latency.
//
// Contract: prepare() before process(); setTargets() applies at once (a stand-in for a fixed amp
// does not glide). Settings are sanitised: non-finite fields take the defaults above, the rest is
// clamped to the ranges above. Non-finite samples are treated as 0, and filter states snap to 0
// below 1e-30 so they never turn subnormal. Plain value type: never allocates, locks, logs or
// makes a system call.
class AmpStandIn
{
public:
    static constexpr float bias = 0.2f;

    static AmpStandInSettings sanitise (AmpStandInSettings settings) noexcept;

    void prepare (double sampleRate, const AmpStandInSettings& settings) noexcept;
    void setTargets (const AmpStandInSettings& settings) noexcept;
    void process (float& left, float& right) noexcept;

    const AmpStandInSettings& getSettings() const noexcept { return settings; }

private:
    float processChannel (float x, int channel) noexcept;

    AmpStandInSettings settings;
    double rate = 48000.0;
    double drive = 1.0;
    double level = 1.0;
    double restingOutput = 0.0;
    double highPassCoefficient = 0.0;
    double couplingCoefficient = 0.0;
    double lowPassCoefficient = 1.0;

    struct ChannelState
    {
        double highPassInput = 0.0;
        double highPassOutput = 0.0;
        double couplingInput = 0.0;
        double couplingOutput = 0.0;
        double lowPass1 = 0.0;
        double lowPass2 = 0.0;
    };

    ChannelState state[2];
};
