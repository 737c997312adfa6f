#pragma once

// Runs work on a thread with a small stack, and waits for it: what a damaged state would exhaust
// first. 512 KB is half of Windows' main-thread default, the product's own platform.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>

inline void onSmallStack (std::function<void()> work, size_t stackBytes = 512 * 1024)
{
    struct SmallStackThread : juce::Thread
    {
        SmallStackThread (std::function<void()> w, size_t bytes) : juce::Thread ("small stack", bytes), job (std::move (w)) {}
        void run() override { job(); }
        std::function<void()> job;
    } thread (std::move (work), stackBytes);

    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
}
