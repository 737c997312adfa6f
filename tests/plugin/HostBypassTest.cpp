// The host's bypass switch (the wrapper's "Bypass" parameter, which makes the host call
// processBlockBypassed) and what reaches the host when the input is not a number.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
    // Plays a host that picks processBlock or processBlockBypassed for each block of 256 and
    // checks what comes back. `prepared` builds a processor whose settings clearly change the
    // sound, `render` runs a signal through it with optional parameter changes between blocks, and
    // the small helpers measure the result. Bypass is held against two references, the delayed
    // input and the power switch, and it must fade no more harshly than the latter. The last test
    // sends non-finite and huge values through placements, channel counts and switching states,
    // and expects finite output that recovers.
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    // Processes `signal` in host blocks; `bypassedAt` says for each block's first sample whether the
    // host has the effect bypassed, `beforeBlock` may change parameters first.
    juce::AudioBuffer<float> render (SuiteProcessor& processor,
                                     const juce::AudioBuffer<float>& signal,
                                     const std::function<bool (int)>& bypassedAt,
                                     const std::function<void (int)>& beforeBlock = {})
    {
        // The output starts as a copy of the input and is processed in place. `view` points into
        // its memory, so each block writes its result straight into `out`.
        juce::AudioBuffer<float> out (signal);
        juce::MidiBuffer midi;

        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            // The last block may be short: 48000 samples are 187 blocks of 256 and one of 128.
            const auto n = std::min (block, out.getNumSamples() - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);

            // Calling an empty std::function throws, so the default is tested first. The parameter
            // change comes before the bypass decision and therefore applies to this same block.
            if (beforeBlock)
                beforeBlock (start);

            if (bypassedAt (start))
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
        }

        return out;
    }

    // Lift and the 4 dB output make the processed sound differ from the plain delayed input, so a
    // bypass that did nothing could not pass. Parameters are set before preparing.
    std::unique_ptr<SuiteProcessor> prepared (int stage, int channels = 2)
    {
        auto processor = std::make_unique<SuiteProcessor>();
        harness::set (*processor, "stage", static_cast<float> (stage));
        harness::set (*processor, "group", 6.0f);
        harness::set (*processor, "liftOn", 1.0f);
        harness::set (*processor, "liftBody", 60.0f);
        harness::set (*processor, "output", 4.0f);
        harness::prepare (*processor, rate, block, channels, channels);
        return processor;
    }

    // Returns the largest jump between neighbouring samples, a simple measure of a click. It reads
    // sample i - 1, so it starts at 1 at the earliest, and `to` must not exceed the buffer length.
    float largestStep (const juce::AudioBuffer<float>& out, int from, int to)
    {
        float step = 0.0f;

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = std::max (from, 1); i < to; ++i)
                step = std::max (step, std::abs (out.getSample (c, i) - out.getSample (c, i - 1)));

        return step;
    }

    int nonFiniteSamples (const juce::AudioBuffer<float>& out)
    {
        int count = 0;

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                count += std::isfinite (out.getSample (c, i)) ? 0 : 1;

        return count;
    }

    // Bit for bit the same samples from `from` on.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
    {
        // The length is in bytes, as memcmp needs. Comparing bytes is stricter than comparing
        // floats: 0.0 and -0.0 count as different.
        const auto length = static_cast<size_t> (a.getNumSamples() - from) * sizeof (float);

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c, from), b.getReadPointer (c, from), length) != 0)
                return false;

        return a.getNumSamples() == b.getNumSamples() && a.getNumChannels() == b.getNumChannels();
    }
} // namespace

TEST (HostBypass, KeepsTheLatencyAndIsBitForBitTheDelayedInputInEveryPlacement)
{
    const auto in = harness::pluckedSignal (2, 48000, rate);

    for (int stage = 0; stage < 4; ++stage)
    {
        SCOPED_TRACE (stage);
        auto bypassed = prepared (stage);
        const auto latency = bypassed->getLatencySamples();
        ASSERT_GT (latency, 0);
        const auto out = render (*bypassed, in, [] (int)
                                 { return true; });

        for (int c = 0; c < 2; ++c)
        {
            // The delay starts empty, so the output must be silent until the first input sample
            // has passed through it.
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (out.getSample (c, i), 0.0f);

            for (int i = latency; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), in.getSample (c, i - latency)) << "channel " << c << " sample " << i;
        }

        // The same as switching the suite off.
        auto off = prepared (stage);
        harness::set (*off, "power", 0.0f);
        // Power was changed after `prepared` had already prepared the processor. Preparing again
        // starts the render settled in the off state; the comparison begins at sample 0 and would
        // catch a fade.
        off->prepareToPlay (rate, block);
        EXPECT_TRUE (sameSamples (render (*off, in, [] (int)
                                          { return false; }),
                                  out,
                                  0));
    }
}

TEST (HostBypass, SwitchingInAndOutGlidesLikeThePowerSwitchAndReturnsToTheProcessedSound)
{
    const auto in = harness::pluckedSignal (2, 4 * 48000, rate);
    // Sample 10240 and sample 98048 are both multiples of 256. Bypass is decided once per block,
    // so this puts each switch exactly on a block start.
    const auto switchIn = 40 * block, switchOut = 2 * 48000 + 8 * block;
    const auto bypassedBetween = [=] (int start)
    { return start >= switchIn && start < switchOut; };

    for (int stage : { 0, 2 })
    {
        SCOPED_TRACE (stage);
        auto reference = prepared (stage);
        const auto processed = render (*reference, in, [] (int)
                                       { return false; });

        auto viaBypass = prepared (stage);
        const auto bypassRender = render (*viaBypass, in, bypassedBetween);

        auto viaPower = prepared (stage);
        // Power is set just before the same blocks at which the other render enters and leaves
        // bypass, so the two fades can be compared window by window.
        const auto powerRender = render (
            *viaPower,
            in,
            [] (int)
            { return false; },
            [&] (int start)
            { harness::set (*viaPower, "power", bypassedBetween (start) ? 0.0f : 1.0f); });

        // No harsher than the power switch at the same moments.
        for (const auto at : { switchIn, switchOut })
        {
            // The window runs from one block before the switch to 200 ms after it, so it holds the
            // switch itself and the fade.
            const auto bypassStep = largestStep (bypassRender, at - block, at + 9600);
            const auto powerStep = largestStep (powerRender, at - block, at + 9600);
            // Guards against a silent window, where the limit below would say nothing about the
            // fade.
            EXPECT_GT (powerStep, 0.0f);
            EXPECT_LE (bypassStep, powerStep * 1.0001f + 1.0e-7f) << "switch at " << at;
        }

        // Settled in bypass: the delayed input exactly; settled back: the processed sound exactly,
        // since the chain kept running underneath.
        const auto latency = viaBypass->getLatencySamples();

        // One second is allowed for the fade, so exact equality is expected from sample 58240
        // until bypass ends.
        for (int c = 0; c < 2; ++c)
            for (int i = switchIn + 48000; i < switchOut; ++i)
                ASSERT_EQ (bypassRender.getSample (c, i), in.getSample (c, i - latency)) << i;

        // The tail starts one second after bypass ends, at sample 146048, and is 45952 samples
        // long. A match with the render that was never bypassed shows that filters, envelopes and
        // smoothers kept the same state throughout.
        juce::AudioBuffer<float> tail (2, in.getNumSamples() - switchOut - 48000);

        for (int c = 0; c < 2; ++c)
            tail.copyFrom (c, 0, bypassRender, c, switchOut + 48000, tail.getNumSamples());

        juce::AudioBuffer<float> processedTail (2, tail.getNumSamples());

        for (int c = 0; c < 2; ++c)
            processedTail.copyFrom (c, 0, processed, c, switchOut + 48000, tail.getNumSamples());

        EXPECT_TRUE (sameSamples (tail, processedTail, 0));
    }
}

TEST (SafeOutput, NothingNonFiniteReachesTheHostWhateverTheInput)
{
    // A phrase with a burst of 100 frames of NaN, infinities and huge values in the middle.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1.0e30f,
                          -1.0e30f,
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max() };

    // The processor is passed in as an argument because the table is built before any processor
    // exists. An empty `beforeBlock` means that no parameter changes.
    struct Case
    {
        const char* name;
        std::function<bool (int)> bypassedAt;
        std::function<void (SuiteProcessor&, int)> beforeBlock;
    };

    // Switching cases change at the first block start from 23488 on, which is 23552. That is 448
    // samples, about 9 ms, before the burst, so the bad values arrive while the fade is still
    // running and both paths are heard.
    const auto burst = 24000;
    const Case cases[] = {
        { "power on", [] (int)
          { return false; },
          {} },
        { "power off", [] (int)
          { return false; },
          [] (SuiteProcessor& p, int)
          { harness::set (p, "power", 0.0f); } },
        { "power switching", [] (int)
          { return false; },
          [=] (SuiteProcessor& p, int start)
          { harness::set (p, "power", start < burst - 512 ? 1.0f : 0.0f); } },
        { "bypassed", [] (int)
          { return true; },
          {} },
        { "bypass switching", [=] (int start)
          { return start >= burst - 512; },
          {} },
    };

    for (int channels : { 1, 2 })
    {
        for (int stage = 0; stage < 4; ++stage)
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.name) + ", stage " + juce::String (stage) + ", channels " + juce::String (channels));
                // A fresh processor for each combination keeps the burst of one case out of the
                // next.
                auto processor = prepared (stage, channels);
                auto in = harness::pluckedSignal (channels, 48000, rate);

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 100; ++i)
                        in.setSample (ch, burst + i, bad[(i + ch) % 7]);

                // The channel offset puts different bad values in one frame: frame 0 has NaN on
                // the left and infinity on the right. In 100 frames each of the seven values
                // occurs at least 14 times per channel.
                const auto out = render (*processor, in, c.bypassedAt, [&] (int start)
                                         { if (c.beforeBlock) c.beforeBlock (*processor, start); });
                // Counts over the whole render, the burst included, not just the recovery.
                EXPECT_EQ (nonFiniteSamples (out), 0);

                // It recovers: the end of the phrase is audible, finite sound again.
                EXPECT_GT (out.getMagnitude (40000, 8000), 1.0e-3f);
                // The upper limit catches a filter or gain that stays finite but has blown up. The
                // window starts about 330 ms after the burst ends.
                EXPECT_LT (out.getMagnitude (40000, 8000), 10.0f);
            }
        }
    }
}
