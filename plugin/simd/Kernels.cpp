/*
 * Builds the one-lane table, and the four-lane table where the baseline has one, by compiling the
 * same KernelSet.inl inside namespaces that bring different lane types into scope. It also picks
 * the widest table this processor can run. Each pass wrapper lets a wide kernel do its whole
 * groups, then hands the rest to the one-lane table. Before that hand-off it moves every pointer
 * and write position forward by the count the wide kernel returned.
 */
#include "simd/Kernels.h"

#include "simd/Cpu.h"
#include "simd/Lanes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace simd
{
namespace
{
namespace one
{
using namespace lanes::one;
#include "simd/KernelSet.inl"
} // namespace one

#if OVALMERE_FOUR_LANES
namespace four
{
using namespace lanes::four;
#include "simd/KernelSet.inl"
} // namespace four
#endif
} // namespace

const Kernels& oneLaneKernels() noexcept { return one::table; }

const Kernels* fourLaneKernels() noexcept
{
#if OVALMERE_FOUR_LANES
    return &four::table;
#else
    return nullptr;
#endif
}

const Kernels* eightLaneKernels() noexcept
{
#if OVALMERE_EIGHT_LANES
    // The processor is asked once, on the first call, and later calls reuse the answer.
    static const bool haveAvx2 = cpu::hasAvx2();
    return haveAvx2 ? &avx2KernelTable() : nullptr;
#else
    return nullptr;
#endif
}

// Eight lanes come first, then four, then one, so the result always refers to a table.
const Kernels& widestKernels() noexcept
{
    if (const auto* eight = eightLaneKernels())
        return *eight;

    if (const auto* four = fourLaneKernels())
        return *four;

    return oneLaneKernels();
}

void stepOneGrain (GrainCloud& cloud, int g, float d, const GrainCloud::Settings& s, GrainRandom& random, float& gain,
                   float& delay) noexcept
{
    cloud.stepGrain (g, d, s, random, gain, delay);
}

namespace
{
// Gives the ring position `steps` samples later. For example, index 95, steps 8 and length 100
// give 103, which folds to 3. One subtraction is enough only while index is below length.
int32_t movedOn (int32_t index, int steps, int32_t length) noexcept
{
    const auto moved = index + steps % length;
    return moved >= length ? moved - length : moved;
}
} // namespace

void readWet (const Kernels& k, const WetReadJob& job) noexcept
{
    const auto done = k.readWet (job);

    if (done == job.count)
        return;

    // Both lines' write positions and every per-sample array move on by `done`, so the one-lane
    // pass starts exactly where the wide one stopped.
    auto rest = job;
    rest.mainLine.writeIndex = movedOn (job.mainLine.writeIndex, done, job.mainLine.length);
    rest.dualLine.writeIndex = movedOn (job.dualLine.writeIndex, done, job.dualLine.length);
    rest.sampleDelays += done;
    rest.grainGains += done;
    rest.grainDelays += done;
    rest.count -= done;
    rest.wet += done;
    (void) oneLaneKernels().readWet (rest);
}

void readLoop (const Kernels& k, const LoopReadJob& job) noexcept
{
    const auto done = k.readLoop (job);

    if (done == job.count)
        return;

    auto rest = job;
    rest.mainDelays += done;
    rest.dualDelays += done;
    rest.mainGains += done;
    rest.dualGains += done;
    rest.grainGains += done;
    rest.grainDelays += done;
    rest.mainWrites += done;
    rest.dualWrites += done;
    rest.count -= done;
    rest.wet += done;
    (void) oneLaneKernels().readLoop (rest);
}

void finiteInputs (const Kernels& k, const float* input, float* x, int count) noexcept
{
    const auto done = k.finiteInputs (input, x, count);
    (void) oneLaneKernels().finiteInputs (input + done, x + done, count - done);
}

void mixOutput (const Kernels& k, const MixJob& job, RunPeaks& peaks) noexcept
{
    // Unlike the other wrappers, this one always calls the one-lane kernel, with a count of zero
    // when nothing is left. The same peaks object collects across both calls.
    const auto done = k.mixOutput (job, peaks);
    auto rest = job;
    rest.x += done;
    rest.y += done;
    rest.duck += done;
    rest.samples += done;
    rest.count -= done;
    (void) oneLaneKernels().mixOutput (rest, peaks);
}
} // namespace simd
