#pragma once

#include <vector>

// A short slide-guitar phrase for hearing the plug-in without a recording: plucked strings in open E
// tuning, synthesised with the Karplus-Strong method (a noise burst circulating in a delay line one
// period long, losing a little treble on every trip), where the delay is read at a fractional,
// moving position so that a note can glide like a bottleneck slide along the string.
//
// The phrase is a blues lick over open-string drones with slides up into notes, a slide down, slide
// vibrato on the held notes and a final strummed E chord slid down from F. It lasts lengthSeconds
// (10 s), is mono, peaks at -6 dBFS and is deterministic: the same rate always gives the same
// samples (a fixed-seed generator and plain double arithmetic).
//
// Offline only: render() allocates the result and its string delay lines.
class DemoPhrase
{
public:
    static constexpr double lengthSeconds = 10.0;
    static constexpr double peakDbfs = -6.0;

    // One plucked note: pitch starts at startHz, glides (an ease-in-out curve in log frequency) to
    // targetHz, then wobbles with slide vibrato that fades in after the note has arrived.
    struct Note
    {
        double startSeconds;
        double startHz;
        double targetHz;
        double glideDelaySeconds; // after the pluck
        double glideSeconds;
        double velocity;     // 0..1
        double ringSeconds;  // time to decay by 60 dB
        double vibratoCents; // depth once settled; 0 for open-string drones
    };

    static const std::vector<Note>& notes();

    // Mono samples at the given rate (8 kHz to 384 kHz; other rates are clamped into that range).
    static std::vector<float> render (double sampleRate);

    // The pitch of a note at a time after its pluck, in Hz.
    static double frequencyAt (const Note& note, double secondsSincePluck);
};
