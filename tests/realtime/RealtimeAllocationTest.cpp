// The audio thread never touches the heap: every global allocation function is replaced here and
// counts calls made while processBlock runs, for every placement, with parameters moving between
// blocks and linked instances reading their controller.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace
{
    // Only the thread that runs processBlock is watched; the framework's own threads may allocate.
    thread_local bool counting = false;
    // Relaxed order is enough for this counter: the test thread that raises it also reads it, and
    // no other data depends on it. It is constant-initialised, so static constructors elsewhere
    // may allocate before main.
    std::atomic<int> allocations { 0 };

    // Shared by the plain and nothrow forms of new. It counts before asking for memory, so a
    // failed attempt is counted too.
    void* allocate (std::size_t size)
    {
        if (counting)
            allocations.fetch_add (1, std::memory_order_relaxed);

        // new must return a non-null pointer even for size 0, while malloc (0) may return null,
        // which would end in bad_alloc here.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (counting)
            allocations.fetch_add (1, std::memory_order_relaxed);

        const auto align = static_cast<std::size_t> (alignment);
        // Rounds the size up to a whole multiple of the alignment, as aligned_alloc expects: 100
        // bytes at 64 become (100 + 63) / 64 * 64 = 128. Taking the maximum first turns size 0
        // into one full unit.
        const auto rounded = (std::max (size, align) + align - 1) / align * align;

#if defined(_WIN32)
        // Windows' C runtimes (Microsoft's, and MinGW's msvcrt) have no aligned_alloc; their aligned
        // blocks come from _aligned_malloc and go back through _aligned_free.
        if (auto* p = _aligned_malloc (rounded, align))
            return p;
#else
        if (auto* p = std::aligned_alloc (align, rounded))
            return p;
#endif

        throw std::bad_alloc();
    }

    // Has to stay on the same platform branch as allocateAligned, because a block from
    // _aligned_malloc must not go to free.
    void releaseAligned (void* p) noexcept
    {
#if defined(_WIN32)
        _aligned_free (p);
#else
        std::free (p);
#endif
    }
} // namespace

// Replaces the global operator for the whole test program, so framework code linked into it is
// counted as well.
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
// Uses the same counted path and turns bad_alloc into null. An exception leaving this noexcept
// function would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
// The size is ignored, since free finds the block from its pointer alone.
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
// Memory from the aligned forms of new comes back here, never through the plain delete, which
// would use the wrong release call on Windows.
void operator delete (void* p, std::align_val_t) noexcept
{
    releaseAligned (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    releaseAligned (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    releaseAligned (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    releaseAligned (p);
}

namespace
{
    // Counts one processBlock call and nothing around it: the MIDI buffer is built before counting
    // starts, and the result is read after it stops.
    int allocationsDuring (SuiteProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        allocations = 0;
        counting = true;
        processor.processBlock (buffer, midi);
        counting = false;
        return allocations.load();
    }
} // namespace

// Shows that the replaced operators are really in use. Without this, a zero in the test below
// could simply mean that nothing was being counted.
TEST (RealtimeAllocation, TheCounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    auto* p = new int (3);
    counting = false;
    delete p;
    EXPECT_EQ (allocations.load(), 1);
}

TEST (RealtimeAllocation, ProcessBlockNeverAllocatesInAnyPlacement)
{
    // Stays on pair index 2 for the whole test, so the linked placements always have a controller
    // to read.
    auto controller = std::make_unique<SuiteProcessor>();
    harness::set (*controller, "stage", 1.0f);
    harness::set (*controller, "group", 2.0f);
    harness::prepare (*controller, 44100.0, 512);

    for (int stage = 0; stage < 4; ++stage)
    {
        for (const auto& [ins, outs] : { std::pair { 2, 2 }, std::pair { 1, 2 }, std::pair { 1, 1 } })
        {
            SCOPED_TRACE (juce::String (stage) + " " + juce::String (ins) + "->" + juce::String (outs));
            SuiteProcessor processor;
            harness::set (processor, "stage", static_cast<float> (stage));
            // Index 2 already has its controller, so a second before-amp instance goes to index 3,
            // where it can claim the pair instead of being refused.
            harness::set (processor, "group", stage == 1 ? 3.0f : 2.0f);
            harness::prepare (processor, 44100.0, 512, ins, outs);

            auto signal = harness::pluckedSignal (2, 2048, 44100.0);
            // A fixed seed makes each run repeatable. The two mono-input cases of a stage share
            // one, since the output count is not part of it.
            juce::Random random (stage * 7 + ins);

            for (int round = 0; round < 12; ++round)
            {
                // Move sound parameters, placement-independent switches and Lift between blocks.
                for (const auto* id : { "feel", "sustain", "tape", "width", "output", "lag", "drift", "liftBoost", "liftBody", "liftCharacter", "doubleBlend", "detector" })
                    processor.parameters.getParameter (id)->setValueNotifyingHost (random.nextFloat());

                // The three switches use different periods so that their states mix over 12
                // rounds: Lift is on in even rounds, its destination is 1 in rounds 0, 3, 6 and 9,
                // and power is off in rounds 4 and 9.
                harness::set (processor, "liftOn", round % 2 == 0 ? 1.0f : 0.0f);
                harness::set (processor, "liftDestination", round % 3 == 0 ? 1.0f : 0.0f);
                harness::set (processor, "power", round % 5 == 4 ? 0.0f : 1.0f);

                // A host block longer than prepared, then a short one.
                juce::AudioBuffer<float> longBlock (signal.getArrayOfWritePointers(), 2, 0, 1100);
                // Starts where the long block ends. The buffers refer to signal without copying,
                // so a later round processes what earlier ones left there.
                juce::AudioBuffer<float> shortBlock (signal.getArrayOfWritePointers(), 2, 1100, 37);
                EXPECT_EQ (allocationsDuring (processor, longBlock), 0) << "round " << round;
                EXPECT_EQ (allocationsDuring (processor, shortBlock), 0) << "round " << round;

                // The controller runs in every round as well, so publishing is held to the same
                // zero count as reading.
                juce::AudioBuffer<float> controllerBlock (signal.getArrayOfWritePointers(), 2, 1200, 512);
                EXPECT_EQ (allocationsDuring (*controller, controllerBlock), 0);
            }

            // Switching placement and pair mid-stream re-registers without allocating.
            harness::set (processor, "stage", static_cast<float> ((stage + 1) % 4));
            // No other instance in this test uses index 4, so stage 0, which becomes before-amp
            // here, finds its new pair free.
            harness::set (processor, "group", 4.0f);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, 0, 512);
            EXPECT_EQ (allocationsDuring (processor, block), 0);
        }
    }
}
