#pragma once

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
