// Proves that processBlock never allocates, frees or takes a lock: the C
// library's allocation functions and the mutex lock are replaced here by
// counting versions, armed only around processBlock on the test's thread.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
// When the address sanitizer is active, it supplies the allocator, so the counting replacements
// are compiled out and both tests skip.
#define OVALMERE_COUNTING_ALLOCATOR 0
#else
#define OVALMERE_COUNTING_ALLOCATOR 1
#endif

namespace
{
// Per thread, so allocations or locks made by other threads while processBlock runs are never
// counted.
thread_local bool armed = false;
// A single counter that tests reset to 0 before arming and read afterwards; relaxed ordering
// suffices since only the total matters.
std::atomic<long> events { 0 };

[[maybe_unused]] void note() noexcept
{
    if (armed)
        events.fetch_add (1, std::memory_order_relaxed);
}

// Scoped guard: arming ends at the closing brace, so setup and checks outside the guarded scope
// are not counted.
struct Armed
{
    Armed() { armed = true; }
    ~Armed() { armed = false; }
};
} // namespace

#if OVALMERE_COUNTING_ALLOCATOR
extern "C"
{
    // The C library's internal entry points; each replacement notes the event and forwards to
    // them, so the real allocator still does the work.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
    void* memalign (size_t, size_t); // declared only by <malloc.h>

    void* malloc (size_t size)
    {
        note();
        return __libc_malloc (size);
    }
    void* calloc (size_t count, size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        note();
        // Takes the same aligned path as memalign, passing alignment and size through unchanged.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        note();
        *out = __libc_memalign (alignment, size);
        // posix_memalign reports failure through its return value rather than errno, so a null
        // result becomes a nonzero code and success becomes 0.
        return *out != nullptr ? 0 : 12;
    }

    void free (void* p)
    {
        // Freeing null does nothing, so it is not counted as an event.
        if (p != nullptr)
            note();
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        // The next definition of the lock is looked up once, on the first call, and reused by
        // every later lock.
        static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        note();
        return next (mutex);
    }
}
#endif

TEST (RealtimeSafety, CountingHooksSeeAllocationsAndLocks)
{
#if OVALMERE_COUNTING_ALLOCATOR
    events = 0;
    {
        Armed a;
        // Through a volatile pointer: a compiler may drop a new whose
        // result goes unused (Clang does), and the hooks would see nothing.
        static std::vector<int>* volatile escaped = nullptr;
        escaped = new std::vector<int> (100);
        delete escaped;
        std::mutex m;
        m.lock();
        m.unlock();
    }
    // The new vector brings two allocations, the object and its element buffer; the delete adds
    // their two frees, and the mutex lock adds one more, giving at least five.
    EXPECT_GE (events.load(), 5);
#else
    GTEST_SKIP() << "the address sanitizer owns the allocator";
#endif
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
#if ! OVALMERE_COUNTING_ALLOCATOR
    GTEST_SKIP() << "the address sanitizer owns the allocator";
#endif
    struct Mode
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        int channels;
    };
    const Mode modes[] = {
        { "defaults", {}, 2 },
        { "forward only", { { "GRANULAR", 0.0f }, { "REVERB", 0.0f } }, 2 },
        { "reverse", { { "REVERSE", 1.0f } }, 2 },
        { "freeze", { { "FREEZE", 1.0f }, { "FEEDBACK", 0.3f } }, 2 },
        { "granular freeze reverse", { { "FREEZE", 1.0f }, { "REVERSE", 1.0f }, { "FEEDBACK", 0.2f } }, 2 },
        { "free time, bypassed", { { "SYNC", 0.0f }, { "ONOFF", 0.0f } }, 2 },
        { "mono", {}, 1 },
    };

    for (const auto& mode : modes)
    {
        // Sizes run from a single sample up to 5000, which is past the 4096 samples a block
        // processes.
        for (const int blockSize : { 1, 64, 512, 4096, 5000 })
        {
            SCOPED_TRACE (std::string (mode.name) + ", block " + std::to_string (blockSize));
            // A fresh harness for each mode and block size, so every run starts from the same
            // state.
            Harness h (48000.0, mode.channels);
            for (const auto& [id, value] : mode.settings)
                h.set (id, value);

            juce::AudioBuffer<float> buffer (mode.channels, blockSize);
            juce::MidiBuffer midi;
            const auto noise = makeNoise (blockSize, 5);
            // At least 40 blocks, and about one second of audio at 48 kHz for small blocks, so
            // state that evolves over time is exercised while armed.
            const auto blocks = juce::jmax (40, 48000 / blockSize);

            // Reset after construction and parameter setup, which may allocate, so only the
            // processBlock calls below are counted.
            events = 0;
            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < mode.channels; ++ch)
                    buffer.copyFrom (ch, 0, noise.data(), blockSize);

                // Switching modes mid-stream must be allocation-free too.
                if (b == blocks / 2)
                    h.set ("REVERSE", 1.0f);

                // Armed only around processBlock: copying the noise in and setting REVERSE stay
                // outside the count.
                Armed a;
                h.processor->processBlock (buffer, midi);
            }
            EXPECT_EQ (events.load(), 0);
        }
    }
}
