#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double semitone = 1.0594630943592953; // 2^(1/12)

    // Open E tuning and the notes the lick uses, in Hz.
    constexpr double e2 = 82.41, b2 = 123.47, e3 = 164.81, gSharp3 = 207.65, b3 = 246.94, e4 = 329.63;
    constexpr double g3 = 196.00, d4 = 293.66, g4 = 392.00, a4 = 440.00;

    // Loop low-pass y = a x + (1 - a) y[n-1]: how much treble a trip along the string keeps.
    // Its delay at low frequencies, (1 - a) / a samples, is taken off the loop length to stay in tune.
    constexpr double loopLowPass = 0.92;
    constexpr double loopFilterDelay = (1.0 - loopLowPass) / loopLowPass;

    constexpr double vibratoHz = 5.3;
    constexpr double vibratoFadeSeconds = 0.5;
    constexpr long long controlInterval = 16;

    // A string is left out once it has rung for this many ring times (90 dB down).
    constexpr double audibleRingTimes = 1.5;

    // A small linear congruential generator: the same pluck noise on every machine and run.
    class PluckNoise
    {
    public:
        explicit PluckNoise (std::uint32_t seed)
            : state (seed)
        {
        }

        double next() noexcept
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<double> (state >> 8) / 8388608.0 - 1.0; // -1 .. 1
        }

    private:
        std::uint32_t state;
    };

    // Catmull-Rom read between four neighbouring samples; smooth enough for a moving read position.
    double interpolate (double y0, double y1, double y2, double y3, double t) noexcept
    {
        const auto c1 = 0.5 * (y2 - y0);
        const auto c2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
        const auto c3 = 0.5 * (y3 - y0) + 1.5 * (y1 - y2);
        return ((c3 * t + c2) * t + c1) * t + y1;
    }

    class PluckedString
    {
    public:
        PluckedString (const DemoPhrase::Note& noteToPlay, double sampleRate, std::uint32_t seed)
            : note (noteToPlay)
            , rate (sampleRate)
        {
            const auto lowestHz = std::min ({ note.startHz, note.targetHz }) / semitone;
            const auto needed = static_cast<size_t> (std::ceil (rate / lowestHz)) + 8;
            size_t size = 16;

            while (size < needed)
                size *= 2;

            line.assign (size, 0.0); // a power of two, so positions wrap with a mask
            mask = size - 1;
            makeExcitation (seed);
        }

        // One output sample at the given number of samples since the pluck.
        double tick (long long sampleSincePluck) noexcept
        {
            // Pitch and loss change slowly: work them out every few samples only.
            if (sampleSincePluck % controlInterval == 0)
            {
                const auto hz = DemoPhrase::frequencyAt (note, static_cast<double> (sampleSincePluck) / rate);
                loopLength = std::clamp (rate / hz - loopFilterDelay, 2.0, static_cast<double> (line.size() - 8));

                // Loss per trip from the ring time: -60 dB after ringSeconds, whatever the pitch.
                lossPerTrip = std::exp (-6.907755278982137 / (note.ringSeconds * hz));
            }

            auto readPosition = static_cast<double> (write) - loopLength;

            if (readPosition < 0.0)
                readPosition += static_cast<double> (line.size());

            const auto whole = static_cast<size_t> (readPosition);
            const auto fraction = readPosition - static_cast<double> (whole);
            const auto before = whole + mask; // one sample earlier, wrapped by the mask below
            const auto delayed = interpolate (line[before & mask],
                                              line[(before + 1) & mask],
                                              line[(before + 2) & mask],
                                              line[(before + 3) & mask],
                                              fraction);

            lowPass = loopLowPass * delayed + (1.0 - loopLowPass) * lowPass;

            const auto index = static_cast<size_t> (sampleSincePluck);
            const auto input = index < excitation.size() ? excitation[index] : 0.0;
            const auto value = input + lossPerTrip * lowPass;

            line[write] = value;
            write = (write + 1) & mask;
            return value;
        }

    private:
        void makeExcitation (std::uint32_t seed)
        {
            // A noise burst one period long, softened by the velocity (a gentle pick is darker) and
            // combed at a fifth of the string, where the pick strikes.
            PluckNoise noise (seed);
            const auto period = static_cast<size_t> (rate / note.startHz);
            const auto softness = 0.55 - 0.35 * note.velocity;
            std::vector<double> burst (period, 0.0);
            double smoothed = 0.0;

            for (auto& sample : burst)
            {
                smoothed += (noise.next() - smoothed) * (1.0 - softness);
                sample = smoothed;
            }

            const auto pickOffset = std::max<size_t> (1, period / 5);
            excitation.assign (period, 0.0);

            for (size_t i = 0; i < period; ++i)
                excitation[i] = note.velocity * (burst[i] - (i >= pickOffset ? burst[i - pickOffset] : 0.0));
        }

        DemoPhrase::Note note;
        double rate;
        std::vector<double> line;
        std::vector<double> excitation;
        size_t mask = 0;
        size_t write = 0;
        double lowPass = 0.0;
        double loopLength = 2.0;
        double lossPerTrip = 0.0;
    };
} // namespace

const std::vector<DemoPhrase::Note>& DemoPhrase::notes()
{
    // start, from, to, glide delay, glide time, velocity, ring time, vibrato
    static const std::vector<Note> phrase {
        { 0.00, e2, e2, 0.0, 0.0, 0.60, 6.0, 0.0 },          // low E drone
        { 0.05, d4, e4, 0.08, 0.22, 0.90, 4.0, 14.0 },       // slide up into the root
        { 1.20, b3, b3, 0.0, 0.0, 0.75, 4.0, 12.0 },         // fifth
        { 1.70, g3, gSharp3, 0.05, 0.15, 0.80, 4.0, 12.0 },  // minor to major third
        { 2.40, e3, e3, 0.0, 0.0, 0.80, 4.5, 16.0 },         // root, held with vibrato
        { 3.40, e2, e2, 0.0, 0.0, 0.55, 6.0, 0.0 },          // drone again
        { 3.45, d4, e4, 0.06, 0.18, 0.90, 4.0, 14.0 },       // the opening slide once more
        { 4.30, g4, a4, 0.04, 0.15, 0.85, 3.5, 12.0 },       // up to the fourth
        { 5.10, a4, g4, 0.10, 0.30, 0.70, 3.5, 10.0 },       // and slide back down
        { 5.80, e4, d4 * 0.98, 0.15, 0.45, 0.75, 3.5, 0.0 }, // a long fall off the note
        { 6.60, e2, e2, 0.0, 0.0, 0.55, 6.0, 0.0 },          // drone
        { 6.62, b3, b3, 0.0, 0.0, 0.80, 4.0, 15.0 },         // fifth with wide vibrato
        // The last chord, strummed down the six open strings with the slide at the first fret,
        // then slid down into open E; six strings at once, so each is played softer.
        { 7.60, e2 * semitone, e2, 0.10, 0.35, 0.45, 5.0, 8.0 },
        { 7.61, b2 * semitone, b2, 0.09, 0.35, 0.45, 4.5, 8.0 },
        { 7.62, e3 * semitone, e3, 0.08, 0.35, 0.45, 4.0, 8.0 },
        { 7.63, gSharp3 * semitone, gSharp3, 0.07, 0.35, 0.45, 3.5, 8.0 },
        { 7.64, b3 * semitone, b3, 0.06, 0.35, 0.45, 3.5, 8.0 },
        { 7.65, e4 * semitone, e4, 0.05, 0.35, 0.50, 3.0, 8.0 },
    };
    return phrase;
}

double DemoPhrase::frequencyAt (const Note& note, double secondsSincePluck)
{
    const auto glideEnd = note.glideDelaySeconds + note.glideSeconds;

    if (secondsSincePluck <= note.glideDelaySeconds)
        return note.startHz;

    if (secondsSincePluck < glideEnd && note.glideSeconds > 0.0)
    {
        // Ease in and out, as a hand accelerates the slide and settles it on the fret.
        const auto u = (secondsSincePluck - note.glideDelaySeconds) / note.glideSeconds;
        const auto eased = u * u * (3.0 - 2.0 * u);
        return note.startHz * std::pow (note.targetHz / note.startHz, eased);
    }

    const auto settled = secondsSincePluck - glideEnd;
    const auto depth = note.vibratoCents * std::min (1.0, settled / vibratoFadeSeconds);
    const auto cents = depth * std::sin (2.0 * pi * vibratoHz * settled);
    return note.targetHz * std::pow (2.0, cents / 1200.0);
}

std::vector<float> DemoPhrase::render (double sampleRate)
{
    const auto rate = std::clamp (std::isfinite (sampleRate) ? sampleRate : 48000.0, 8000.0, 384000.0);
    const auto length = static_cast<size_t> (std::llround (lengthSeconds * rate));
    std::vector<double> mix (length, 0.0);
    std::uint32_t seed = 0x5eed;

    for (const auto& note : notes())
    {
        PluckedString string (note, rate, seed++);
        const auto first = static_cast<size_t> (std::llround (note.startSeconds * rate));
        const auto audible = static_cast<size_t> (audibleRingTimes * note.ringSeconds * rate);
        const auto last = std::min (length, first + audible);

        for (size_t i = first; i < last; ++i)
            mix[i] += string.tick (static_cast<long long> (i - first));
    }

    // The pickup and cable: a DC blocker at 40 Hz and a gentle 6 dB/octave roll-off from 5 kHz.
    const auto highPass = std::exp (-2.0 * pi * 40.0 / rate);
    const auto lowPass = 1.0 - std::exp (-2.0 * pi * 5000.0 / rate);
    double previousInput = 0.0, highPassed = 0.0, lowPassed = 0.0, peak = 0.0;

    for (auto& sample : mix)
    {
        highPassed = highPass * (highPassed + sample - previousInput);
        previousInput = sample;
        lowPassed += (highPassed - lowPassed) * lowPass;
        sample = lowPassed;
        peak = std::max (peak, std::abs (sample));
    }

    const auto scale = peak > 0.0 ? std::pow (10.0, 0.05 * peakDbfs) / peak : 0.0;
    std::vector<float> samples (length);

    for (size_t i = 0; i < length; ++i)
        samples[i] = static_cast<float> (mix[i] * scale);

    return samples;
}
