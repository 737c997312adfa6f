#pragma once

#include "OnePoleSmoother.h"
#include "StereoFrame.h"

// What the Sustain compressor is asked to do, in the units of its controls. A default-constructed
// record holds the values the compressor falls back to when a setting is not a finite number.
struct SustainSettings
{
    float amount = 35.0f;     // percent, 0..100: moves threshold, ratio and make-up together
    float attackMs = 18.0f;   // 2..60
    float releaseMs = 240.0f; // 60..800
    float blend = 85.0f;      // percent of the compressed copy in the parallel mix, 0..100
    float makeupDb = 0.0f;    // fixed make-up after the blend, -18..6
    float detectorHz = 90.0f; // low cut of the detector path, 30..200
};

// Sustain: a stereo-linked, feed-forward RMS compressor with an 8 dB soft knee, automatic make-up
// and a parallel blend, run per frame at the host rate (8 kHz to 384 kHz; other rates are clamped
// into that range, NaN counts as 48 kHz).
//
// One amount moves threshold (-16 to -36 dB), ratio (1:1 to 4:1) and make-up (0 to 6 dB). The
// detector listens through a one-pole high-pass so that low strings pump the gain less. The dry and
// compressed copies share one gain, so the compressor adds no latency and no phase difference.
//
// Contract: prepare() before process(); setTargets() once per block, whose settings glide in with a
// 25 ms one-pole in single precision and land exactly on their targets once within 1e-4 of them, or
// at the first step that would no longer change the float: any change across a setting's range lands
// within 23 time constants (0.57 s), after which the frames no longer step the settings. Inputs are sanitised on entry: non-finite samples become 0, the rest is clipped to
// +-16 before detector and output; non-finite settings take their fallbacks, the rest is clamped.
// Recursive states snap to 0 below tiny thresholds so they never turn subnormal. Values derived
// from the settings (filter and ballistics coefficients, threshold, slope, make-up) are refreshed
// only when the smoothed setting moves, with the same result as evaluating them every frame.
// Plain value type: never allocates, locks, logs or makes a system call; copyable.
//
// One path: processBlock() works in runs of frames, taking the levels (log10) and the gains (10^x) of
// a run at once with the vector functions of VectorMath.h (their gains within 2e-14, relative, of
// log10 and pow); settings glide per frame inside a run. process() is that run on one frame. The two
// give the same samples to the bit on every instruction set.
class SustainCompressor
{
public:
    // Non-finite fields take their fallbacks (a default SustainSettings); the rest is clamped.
    static SustainSettings sanitise (SustainSettings settings) noexcept;

    // The soft-knee gain computer: wanted gain reduction in dB for a level overDb above the
    // threshold at the given slope (1 - 1/ratio). Quadratic across +-4 dB, straight above.
    static double kneeReductionDb (double overDb, double slope) noexcept;

    void prepare (double sampleRate, const SustainSettings& settings) noexcept;
    void setTargets (const SustainSettings& settings) noexcept;
    StereoFrame process (StereoFrame input) noexcept;

    // In place, frame by frame as process would; right may be the same array as left (mono).
    void processBlock (float* left, float* right, int numFrames) noexcept;

    double getSampleRate() const noexcept { return rate; }
    double getSettingsPole() const noexcept { return settingsPole; }
    double getDetectorPole() const noexcept { return detectorPole; }
    double getDetectorPower() const noexcept { return detectorPower; }
    double getGainReductionDb() const noexcept { return gainReduction; }
    double getDetectorFilterState (int channel) const noexcept { return filterOutput[channel == 0 ? 0 : 1]; }
    SustainSettings getCurrentSettings() const noexcept;
    SustainSettings getTargetSettings() const noexcept;

private:
    void smoothSettings() noexcept;
    void updateAmountTerms() noexcept;
    void updateDetectorFilter() noexcept;
    void updateAttack() noexcept;
    void updateRelease() noexcept;
    void updateBlend() noexcept;
    void updateMakeup() noexcept;
    void updateAllTerms() noexcept;
    bool settingsResting() const noexcept;
    void processRun (float* left, float* right, int numFrames) noexcept;

    double rate = 48000.0;
    double settingsPole = 0.0;
    double detectorPole = 0.0;
    double detectorPower = 0.0;
    double gainReduction = 0.0;
    // The six settings, smoothed with the settings pole and kept in single precision.
    dsp::OnePoleSmoother<float> amount { 35.0f }, attackMs { 18.0f }, releaseMs { 240.0f }, blend { 85.0f }, makeupDb { 0.0f }, detectorHz { 90.0f };
    double previousInput[2] = { 0.0, 0.0 };
    double filterOutput[2] = { 0.0, 0.0 };

    double detectorStep = 0.0; // 1 - detector pole

    // Derived from the rate and the current settings; refreshed only when one of those moves. No
    // default values: a run keeps an uninitialised array of them for its gliding frames.
    struct Terms
    {
        double detectorK;
        double attackCoefficient;
        double attackStep;
        double releaseCoefficient;
        double releaseStep;
        double threshold;
        double slope;
        double autoMakeupDb;
        double blendAmount;
        double dryShare; // 1 - blend amount
        double fixedMakeup;
    };

    Terms terms {};

    void detectRun (const float* left, const float* right, int numFrames, Terms* glidingTerms, double* inputs, double* powers) noexcept;

    struct Ballistics
    {
        double attackCoefficient;
        double attackStep;
        double releaseCoefficient;
        double releaseStep;
    };

    static Ballistics ballisticsOf (const Terms& t) noexcept;
    static double followReduction (double reduction, double wanted, Ballistics b) noexcept;
};
