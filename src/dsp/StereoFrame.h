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

    StereoFrame read (int index) const noexcept
    {
        return { left[index], right[index] };
    }

    void write (int index, StereoFrame frame) const noexcept
    {
        left[index] = frame.left;

        if (stereo)
            right[index] = frame.right;
    }

    // Runs `process` (frame in, frame out) over the frames [from, to) in place.
    template <typename Process>
    void transform (int from, int to, Process&& process) const noexcept
    {
        for (int i = from; i < to; ++i)
            write (i, process (read (i)));
    }
};
