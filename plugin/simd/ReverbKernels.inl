// The output reverb's kernel for one lane width, in the width's table (see
// KernelSet.inl): included (deliberately without a guard) into an unnamed
// namespace that names Lanes, IntLanes and Mask of that width, once per
// width, each in its own translation unit with its own compiler flags.
// Everything here has internal linkage, so no function compiled for a wider processor can stand in for
// one the baseline code calls; for the same reason the samples after the
// last whole group are done here on plain floats rather than through
// another width's lanes.

constexpr int numCombs = ReverbScratch::numCombs;
constexpr int numAllPasses = OutputReverb::numAllPasses;
constexpr int numLines = numCombs + numAllPasses;
constexpr int capacity = ReverbScratch::capacity;
constexpr int width = Lanes::size;
constexpr int combGroups = numCombs / width;
static_assert (numCombs % width == 0 && capacity % width == 0);

// The same steps on a group of samples and on a single one.
template <typename V>
V loadAt (const float* p) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return *p;
    else
        return V::load (p);
}

template <typename V>
V splat (float x) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return x;
    else
        return V::fill (x);
}

void storeAt (float x, float* p) noexcept { *p = x; }
void storeAt (Lanes x, float* p) noexcept { x.store (p); }

// The framework's x86 rounding step, both operations kept (see OutputReverb).
template <typename V>
V undenormalised (V x) noexcept
{
    x = x + splat<V> (0.1f);
    return x - splat<V> (0.1f);
}

// Calls step (k, Lanes) for each whole group from k = 0, then step (k, float)
// for each sample left.
template <typename Step>
void overSamples (const int count, Step&& step) noexcept
{
    int k = 0;

    for (; k + width <= count; k += width)
        step (k, Lanes {});

    for (; k < count; ++k)
        step (k, 0.0f);
}

// A run's stretch of one line, taken straight through the line's end into
// the room after it (OutputReverb::lineOverhang): the samples that belong
// at the line's start are copied there before the run and back after it.
struct Span
{
    float* line = nullptr;
    int size = 0, wrapped = 0;

    // Returns where the run starts; moves the line's index past the run.
    float* open (float* lineToUse, const int sizeOfLine, int& index, const int count) noexcept
    {
        line = lineToUse;
        size = sizeOfLine;
        float* const at = line + index;
        wrapped = index + count - size; // count <= size: at most one wrap
        index = wrapped >= 0 ? wrapped : index + count;

        if (wrapped > 0)
            std::memcpy (line + size, line, sizeof (float) * (size_t) wrapped);

        return at;
    }

    void close() const noexcept
    {
        if (wrapped > 0)
            std::memcpy (line, line + size, sizeof (float) * (size_t) wrapped);
    }
};

// The first pass over a group of samples from k on, `samples` of them real:
// what each comb reads; the sum of those, comb 0 first as the framework adds
// them; the all-passes in turn; and the combs' filters, whose states alone
// run from sample to sample. The rest is free to overlap those chains, and
// the chains carry nothing but the states: what the combs write back is
// computed from them in the second pass.
//
// A group that runs past the run's end reads, and later writes back, lines
// beyond it: the combs put back what they read there, the all-passes keep
// those samples masked.
template <int numChannels>
forcedinline void filterGroup (ReverbScratch& s, float* const (*combs)[numCombs], float* const (*allPasses)[numAllPasses],
                               Lanes (*last)[combGroups], const int start, const int k, const int samples) noexcept
{
    Lanes values[(size_t) numChannels][(size_t) combGroups][(size_t) width];

    for (int c = 0; c < numChannels; ++c)
    {
        auto x = Lanes::fill (0.0f);

        for (int j = 0; j < numCombs; ++j)
            x = x + Lanes::load (combs[c][j] + k);

        for (int g = 0; g < combGroups; ++g)
        {
            float* rows[(size_t) width];

            for (int i = 0; i < width; ++i)
                rows[i] = combs[c][g * width + i] + k;

            loadTransposed (rows, values[c][g]);
        }

        const auto real = Mask::less (IntLanes::ramp (0), IntLanes::fill (samples));

        for (int a = 0; a < numAllPasses; ++a)
        {
            float* const at = allPasses[c][a] + k;
            const auto buffered = Lanes::load (at);
            const auto written = undenormalised (x + (buffered * Lanes::fill (0.5f)));
            (samples == width ? written : real.select (written, buffered)).store (at);
            x = buffered - x;
        }

        x.store (s.wet[c] + start + k);
    }

    const auto filter = [&] (const int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto keep = Lanes::fill (s.damping[start + k + i]);
            const auto take = Lanes::fill (s.oneMinusDamping[start + k + i]);

            for (int c = 0; c < numChannels; ++c)
            {
                for (int g = 0; g < combGroups; ++g)
                {
                    last[c][g] = undenormalised ((values[c][g][i] * take) + (last[c][g] * keep));
                    last[c][g].store (s.last[c] + (k + i) * numCombs + g * width);
                }
            }
        }
    };

    // A constant count for whole groups, so the chains are unrolled.
    if (samples == width)
        filter (width);
    else
        filter (samples);
}

// The second pass: what each comb writes back in place of what it read.
template <int numChannels>
forcedinline void writeGroup (const ReverbScratch& s, float* const (*combs)[numCombs], const int start, const int k,
                              const int samples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (int g = 0; g < combGroups; ++g)
        {
            float* rows[(size_t) width];

            for (int i = 0; i < width; ++i)
                rows[i] = combs[c][g * width + i] + k;

            Lanes written[(size_t) width];

            const auto write = [&] (const int count)
            {
                for (int i = 0; i < count; ++i)
                {
                    const auto input = Lanes::fill (s.input[start + k + i]);
                    const auto feedback = Lanes::fill (s.feedback[start + k + i]);
                    const auto state = Lanes::load (s.last[c] + (k + i) * numCombs + g * width);
                    written[i] = undenormalised (input + (state * feedback));
                }
            };

            if (samples == width)
            {
                write (width);
            }
            else
            {
                loadTransposed (rows, written); // past the run's end, what the lines hold goes back
                write (samples);
            }

            storeTransposed (written, rows);
        }
    }
}

// A run no longer than any line: within it no read of a line sees a sample
// the run writes there.
template <int numChannels>
void processRun (const ReverbJob& job, const int start, const int count) noexcept
{
    auto& s = *job.scratch;
    Span spans[(size_t) numChannels][(size_t) numLines];
    float* combs[(size_t) numChannels][(size_t) numCombs];
    float* allPasses[(size_t) numChannels][(size_t) numAllPasses];
    Lanes last[(size_t) numChannels][(size_t) combGroups];

    for (int c = 0; c < numChannels; ++c)
    {
        auto& combBank = *job.combs[c];
        auto& allPassBank = *job.allPasses[c];

        for (int j = 0; j < numCombs; ++j)
            combs[c][j] = spans[c][j].open (job.lines + combBank.offset[j], combBank.size[j], combBank.index[j], count);

        for (int a = 0; a < numAllPasses; ++a)
            allPasses[c][a] = spans[c][numCombs + a].open (job.lines + allPassBank.offset[a], allPassBank.size[a],
                                                           allPassBank.index[a], count);

        for (int g = 0; g < combGroups; ++g)
            last[c][g] = Lanes::load (combBank.last + g * width);
    }

    for (int k = 0; k < count; k += width)
        filterGroup<numChannels> (s, combs, allPasses, last, start, k, std::min (width, count - k));

    for (int k = 0; k < count; k += width)
        writeGroup<numChannels> (s, combs, start, k, std::min (width, count - k));

    for (int c = 0; c < numChannels; ++c)
    {
        for (int g = 0; g < combGroups; ++g)
            last[c][g].store (job.combs[c]->last + g * width);

        for (const auto& span : spans[c])
            span.close();
    }
}

void processReverb (const ReverbJob& job) noexcept
{
    auto& s = *job.scratch;
    float* const left = job.left;
    float* const right = job.right;
    const auto gain = job.gain;

    // Runs of whole groups where the lines allow, so that only the last run
    // of a chunk can end inside a group.
    const auto longestRun = job.longestRun >= width ? job.longestRun / width * width : job.longestRun;

    if (right != nullptr)
    {
        overSamples (job.count, [=, &s] (int k, auto kind)
                     {
                         using V = decltype (kind);
                         storeAt ((loadAt<V> (left + k) + loadAt<V> (right + k)) * splat<V> (gain), s.input + k);
                     });

        for (int start = 0; start < job.count; start += longestRun)
            processRun<2> (job, start, std::min (longestRun, job.count - start));

        overSamples (job.count, [=, &s] (int k, auto kind)
                     {
                         using V = decltype (kind);
                         const auto outL = loadAt<V> (s.wet[0] + k), outR = loadAt<V> (s.wet[1] + k);
                         const auto wet1 = loadAt<V> (s.wet1 + k), wet2 = loadAt<V> (s.wet2 + k);
                         const auto dry = loadAt<V> (s.dry + k);
                         const auto l = loadAt<V> (left + k), r = loadAt<V> (right + k);
                         storeAt (outL * wet1 + outR * wet2 + l * dry, left + k);
                         storeAt (outR * wet1 + outL * wet2 + r * dry, right + k);
                     });
    }
    else
    {
        overSamples (job.count, [=, &s] (int k, auto kind)
                     {
                         using V = decltype (kind);
                         storeAt (loadAt<V> (left + k) * splat<V> (gain), s.input + k);
                     });

        for (int start = 0; start < job.count; start += longestRun)
            processRun<1> (job, start, std::min (longestRun, job.count - start));

        overSamples (job.count, [=, &s] (int k, auto kind)
                     {
                         using V = decltype (kind);
                         storeAt (loadAt<V> (s.wet[0] + k) * loadAt<V> (s.wet1 + k) + loadAt<V> (left + k) * loadAt<V> (s.dry + k),
                                  left + k);
                     });
    }
}

