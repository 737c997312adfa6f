#pragma once

#include <algorithm>

// One left/right pair of samples: what every effect stage takes and returns per frame.
struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

// The one or two channels of a block, read and written frame by frame. A mono block reads as the
// frame (L, L) and keeps only the left result, which is how every stage runs in mono.
struct StereoChannels
{
    float* left = nullptr;
    float* right = nullptr; // the left channel again when mono
    bool stereo = false;

    StereoFrame read (int index) const noexcept { return { left[index], right[index] }; }

    void write (int index, StereoFrame frame) const noexcept
    {
        left[index] = frame.left;

        if (stereo)
            right[index] = frame.right;
    }
};

// Processes a block of frames in place: one frame at a time through `frame` (StereoFrame in,
// StereoFrame out) while `runs` says no, and in runs of up to `runLength` frames through `run`
// (left, right, count) while it says yes. How the stages batch their costly math wherever their
// settings rest. `right` may be `left` (mono).
template <typename Runs, typename Frame, typename Run>
void processInRuns (float* left, float* right, int numFrames, int runLength, Runs&& runs, Frame&& frame, Run&& run)
{
    for (int n = 0; n < numFrames;)
    {
        if (! runs())
        {
            const auto out = frame (StereoFrame { left[n], right[n] });
            left[n] = out.left;
            right[n] = out.right;
            ++n;
            continue;
        }

        const auto count = std::min (numFrames - n, runLength);
        run (left + n, right + n, count);
        n += count;
    }
}
