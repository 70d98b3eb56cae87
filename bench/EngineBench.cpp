// Cost of the engine per stereo frame and of its stages on their own.
//
//   cmake -S . -B build -DOVALMERE_BUILD_BENCH=ON && cmake --build build --target plugin_bench
//   build/plugin_bench

#include "PluginProcessor.h"
#include "engine/ChannelPair.h"
#include "simd/Kernels.h"
#include "simd/Lanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>

namespace
{
// A parameter ID and the value processBlockBench sets on it after its own SYNC and TIME, so a
// scenario's entry for either ID overrides them.
struct Setting
{
    const char* id;
    float value;
};

// Writes by ID through p.parameters, so the value reaches the engine by the processor's own route
// rather than being set on the engine directly.
void set (QuelmarAudioProcessor& p, const char* id, float value) { setPlainValue (p.parameters, id, value); }

// Shared setup for the ladder benches: the spec {48000, 512, 1}, then fixed cutoff, resonance and
// drive, so each bench times the same filter.
void prepareLadder (MoogFilter<float>& filter)
{
    filter.prepare ({ 48000.0, 512, 1 });
    filter.setCutoffFrequency (2000.0f);
    filter.setResonance (0.5f);
    filter.setDrive (2.0f);
}

// Reports the time per stereo frame beside the time per iteration.
void countFrames (benchmark::State& state, int framesPerIteration)
{
    // kIsRate divides the count by the elapsed time and kInvert turns that over, so the counter
    // reads seconds per frame: 1000 iterations of 512 frames in 10 ms give 10 ms / 512000, about
    // 19.5 ns.
    state.counters["per_stereo_frame"] = benchmark::Counter ((double) state.iterations() * framesPerIteration,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One scenario: a mode (a set of parameters) at a short or a long delay.
void processBlockBench (benchmark::State& state, std::vector<Setting> settings)
{
    // range (0) is the block size, range (1) the long-delay flag and range (2) the index into
    // paths, in the order blockArgs passes them.
    const auto blockSize = (int) state.range (0);
    const auto longDelay = state.range (1) != 0;
    const DelayEngine::Path paths[] = { DelayEngine::Path::automatic, DelayEngine::Path::fourLanes,
                                        DelayEngine::Path::oneLane, DelayEngine::Path::reference };

    // A fresh processor per run, so no state carries over from one scenario or argument set to the
    // next.
    auto processor = std::make_unique<QuelmarAudioProcessor>();
    processor->setEnginePath (paths[state.range (2)]);
    // SYNC and TIME go first so the scenario's settings can override them; TIME is 0.95 for the
    // long delay and 0.05 for the short one.
    set (*processor, "SYNC", 0.0f);
    set (*processor, "TIME", longDelay ? 0.95f : 0.05f);
    for (const auto& s : settings)
        set (*processor, s.id, s.value);

    // Prepared only after every parameter is set, at 48 kHz and the block size under test.
    processor->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Fixed seed: every run processes the same second of noise in the range -0.3 to 0.3 on each
    // channel.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    juce::AudioBuffer<float> input (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            input.setSample (ch, i, noise (rng));

    // A couple of seconds first, so the lines, grains and smoothers are busy.
    int position = 0;
    // processBlock writes its output into buffer, so the input is copied back in before every
    // block and the read position moves on.
    auto next = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, position, blockSize);
        // Wraps modulo 48000 - blockSize so a block never runs past the noise: at 4096 the
        // position stays below 43904, and 43903 + 4096 = 47999.
        position = (position + blockSize) % (48000 - blockSize);
        processor->processBlock (buffer, midi);
    };

    // 2 * 48000 / blockSize blocks: 187 at 512 (about 1.99 s) and 23 at 4096 (about 1.96 s).
    for (int i = 0; i < 2 * 48000 / blockSize; ++i)
        next();

    for (auto _ : state)
    {
        // The copy into buffer is timed together with processBlock.
        next();
        // Keeps the output observable, so the processing cannot be dropped as unused.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Items are samples per channel, so the reported item rate is stereo frames per second.
    state.SetItemsProcessed (state.iterations() * blockSize);
    countFrames (state, blockSize);
}

// Blocks of 64, 512 and 4096 at a short and a long delay, on the path the
// processor picks (0), four lanes (1), one lane (2) and the reference (3).
void blockArgs (benchmark::internal::Benchmark* b)
{
    // 4 paths times 3 sizes times 2 delays gives 24 runs per scenario; the order inside Args must
    // match the range indices processBlockBench reads.
    for (const int engine : { 0, 1, 2, 3 })
        for (const int block : { 64, 512, 4096 })
            for (const int longDelay : { 0, 1 })
                b->Args ({ block, longDelay, engine });
    b->ArgNames ({ "block", "long", "engine" });
    b->Unit (benchmark::kMicrosecond);
}

void delayLineBench (benchmark::State& state)
{
    // A fresh line with length set to 384000; pop, push and advance then run at a fixed delay of
    // 12345.6, one sample per iteration.
    auto line = std::make_unique<CircularBuffer>();
    line->length = 384000;
    float x = 0.1f, sum = 0.0f;
    for (auto _ : state)
    {
        // sum collects every read and goes to DoNotOptimize after the loop, so the reads cannot be
        // dropped; x flips sign each sample so the input keeps changing.
        sum += line->pop (12345.6f, false, false);
        line->push (x);
        line->advance (12345.6f);
        x = -x;
    }
    benchmark::DoNotOptimize (sum);
}

void ladderBench (benchmark::State& state)
{
    // The same setup as prepareLadder, for a single filter.
    MoogFilter<float> filter;
    filter.prepare ({ 48000.0, 512, 1 });
    filter.setCutoffFrequency (2000.0f);
    filter.setResonance (0.5f);
    filter.setDrive (2.0f);
    float x = 0.3f, sum = 0.0f;
    for (auto _ : state)
    {
        // The smoothers are updated every sample, so their cost is part of the time.
        filter.updateSmoothers();
        sum += filter.processSample (x, 0);
        x = -x;
    }
    benchmark::DoNotOptimize (sum);
}

// The two channels' ladders side by side, as the serial loop runs them: per
// stereo frame, bound by the longer of the two chains when they overlap.
void ladderPairBench (benchmark::State& state)
{
    MoogFilter<float> left, right;
    for (auto* filter : { &left, &right })
        prepareLadder (*filter);
    float x = 0.3f, sum = 0.0f;
    for (auto _ : state)
    {
        left.updateSmoothers();
        right.updateSmoothers();
        // The right filter gets the negated input and both outputs feed one sum, so each iteration
        // pays for both chains unless the processor overlaps them.
        sum += left.processSample (x, 0) + right.processSample (-x, 0);
        x = -x;
    }
    benchmark::DoNotOptimize (sum);
}
// The stages of a staged block, each on its own, on lines and grains as a
// second of the default settings leaves them: per stereo frame of a
// 512-sample block (both channels' worth of work).
struct Stages
{
    // The engine whose lines and grains the stage benches read; the constructor runs it for about
    // a second first.
    std::unique_ptr<DelayEngine> engine = std::make_unique<DelayEngine>();
    static constexpr int n = 512;
    // Every sample of the block asks for a delay of 15000 samples, 0.3125 s at 48 kHz.
    std::vector<float> sampleDelays = std::vector<float> (n, 15000.0f);
    // numGrains rows of n samples, one row per grain, matching the stride n passed to each
    // schedule call.
    std::vector<float> gains = std::vector<float> ((size_t) (GrainCloud::numGrains * n));
    std::vector<float> delays = std::vector<float> ((size_t) (GrainCloud::numGrains * n));
    std::vector<float> wet = std::vector<float> (n);
    // Settings given positionally to every schedule call; frozenGrainSumsBench copies them and
    // changes freeze and pull.
    GrainCloud::Settings settings { false, 0.75f, 0.5f, 5.0e-11f, 0.6f, 0.84f, 192000 };

    Stages()
    {
        engine->prepare (48000.0, n);
        std::vector<float> left ((size_t) n), right ((size_t) n);
        float* channels[2] = { left.data(), right.data() };
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

        // 48000 / 512 = 93 blocks, 47616 samples of fresh noise per channel at default
        // EngineSettings.
        for (int block = 0; block < 48000 / n; ++block)
        {
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = noise (rng);
                right[(size_t) i] = noise (rng);
            }
            engine->process (channels, 2, n, EngineSettings {}, 120.0f);
        }
    }
};

// Falls back to what this build and processor offer: 8 gets eight lanes only if eightLaneKernels
// is present, else four; 4 gets four if present; anything else, or no lanes at all, gets one lane.
// So the lanes argument can name a width that does not actually run.
const simd::Kernels& kernelsOfWidth (int lanes)
{
    if (lanes == 8 && simd::eightLaneKernels() != nullptr)
        return *simd::eightLaneKernels();
    if (lanes >= 4 && simd::fourLaneKernels() != nullptr)
        return *simd::fourLaneKernels();
    return simd::oneLaneKernels();
}

void grainScheduleBench (benchmark::State& state)
{
    Stages stages;
    GrainRandom random;
    // These are copies of the engine's two clouds, so scheduling advances the copies, iteration
    // after iteration, and leaves the engine's own clouds as the constructor left them.
    GrainCloud clouds[2] = { stages.engine->grainCloud (0), stages.engine->grainCloud (1) };
    const auto& kernels = kernelsOfWidth ((int) state.range (0));
    // Both channels each iteration, each scheduling n = 512 samples, so the time is divided over
    // 512 stereo frames.
    for (auto _ : state)
        for (auto& cloud : clouds)
            benchmark::DoNotOptimize (kernels.scheduleGrains ({ &cloud, &stages.settings, &random, stages.gains.data(),
                                                                stages.delays.data(), Stages::n, &simd::stepOneGrain },
                                                              stages.sampleDelays.data(), Stages::n));
    countFrames (state, Stages::n);
}

// The taps' and grains' reads and the ordered sums of one run.
void grainSumsBench (benchmark::State& state)
{
    Stages stages;
    GrainRandom random;
    // One untimed schedule with the one-lane kernels fills gains and delays for the reads below,
    // so every width reads the same data.
    auto cloud = stages.engine->grainCloud (0);
    (void) simd::oneLaneKernels().scheduleGrains ({ &cloud, &stages.settings, &random, stages.gains.data(),
                                                    stages.delays.data(), Stages::n, &simd::stepOneGrain },
                                                  stages.sampleDelays.data(), Stages::n);

    const auto& main = stages.engine->mainLine (0);
    const auto& dual = stages.engine->dualLine (0);
    // Reads channel 0's main and dual lines at their current write positions; the values after the
    // two counts are fixed weights and flags given positionally.
    const simd::WetReadJob job { { main.samples, main.length, main.writeIndex }, { dual.samples, dual.length, dual.writeIndex },
                                 stages.sampleDelays.data(), stages.gains.data(), stages.delays.data(), Stages::n, Stages::n,
                                 1.0f, 0.3f, 0.5f, 1.0f, 0.75f, true, stages.wet.data() };
    const auto& kernels = kernelsOfWidth ((int) state.range (0));
    // The same job runs twice per iteration to count two channels' reads per stereo frame.
    for (auto _ : state)
        for (int ch = 0; ch < 2; ++ch)
            simd::readWet (kernels, job);
    countFrames (state, Stages::n);
}

// The same reads from lines frozen on a loop of the delay's length, with
// the write positions cycling over it, as a frozen block plans them.
void frozenGrainSumsBench (benchmark::State& state)
{
    Stages stages;
    GrainRandom random;
    auto cloud = stages.engine->grainCloud (0);
    // A frozen copy with pull 0.3, scheduled once untimed, so gains and delays come out as a
    // frozen block would leave them.
    auto settings = stages.settings;
    settings.freeze = true;
    settings.pull = 0.3f;
    (void) simd::oneLaneKernels().scheduleGrains ({ &cloud, &settings, &random, stages.gains.data(),
                                                    stages.delays.data(), Stages::n, &simd::stepOneGrain },
                                                  stages.sampleDelays.data(), Stages::n);

    const auto& main = stages.engine->mainLine (0);
    const auto& dual = stages.engine->dualLine (0);
    // A loop of 15000 samples, the delay every sample asks for, starting at write position 100000;
    // the dual line loops over half of it, 7500.
    const auto loop = 15000, start = 100000;
    std::vector<int32_t> mainWrites (Stages::n), dualWrites (Stages::n);
    std::vector<float> dualDelays (Stages::n), ones (Stages::n, 1.0f);
    for (int i = 0; i < Stages::n; ++i)
    {
        // With n = 512 below both loop lengths, i % loop is i itself, so both write runs go from
        // 100000 to 100511.
        mainWrites[(size_t) i] = start + i % loop;
        dualWrites[(size_t) i] = start + i % (loop / 2);
        // The dual line reads at half the main delay, 7500 samples, in line with dualRatio 0.5.
        dualDelays[(size_t) i] = 0.5f * stages.sampleDelays[(size_t) i];
    }

    // Zeroed flags, one per line, whose addresses the two line descriptions carry.
    bool seamRead[2] = {};
    // Value-initialised, so every field not set below is zero.
    simd::LoopReadJob job {};
    job.mainLine = { main.samples, main.crossfade, main.length, start, loop, true, &seamRead[0] };
    job.dualLine = { dual.samples, dual.crossfade, dual.length, start, loop / 2, true, &seamRead[1] };
    job.mainWrites = mainWrites.data();
    job.dualWrites = dualWrites.data();
    job.mainDelays = stages.sampleDelays.data();
    job.dualDelays = dualDelays.data();
    // Both taps share one vector of unit gains.
    job.mainGains = ones.data();
    job.dualGains = ones.data();
    job.grainGains = stages.gains.data();
    job.grainDelays = stages.delays.data();
    job.stride = Stages::n;
    job.count = Stages::n;
    job.dualRatio = 0.5f;
    job.tapScale = 0.7f;
    job.dualWeight = 0.75f;
    job.granularOn = true;
    job.wet = stages.wet.data();

    const auto& kernels = kernelsOfWidth ((int) state.range (0));
    // Two reads of channel 0's job per iteration, as in grainSumsBench.
    for (auto _ : state)
        for (int ch = 0; ch < 2; ++ch)
            simd::readLoop (kernels, job);
    countFrames (state, Stages::n);
}

#if OVALMERE_FOUR_LANES
// The serial loop's two ladders in lanes, as the staged path runs them.
void ladderPairLanesBench (benchmark::State& state)
{
    using Four = lanes::four::Lanes;
    MoogFilter<float> left, right;
    for (auto* filter : { &left, &right })
        prepareLadder (*filter);
    ChannelPair::Ladders<Four> ladders (left, right);
    auto x = Four::pair (0.3f, -0.3f);
    for (auto _ : state)
    {
        // Each output feeds the next input, negated and offset by 0.1, so every sample waits on
        // the last: the time is the latency of one step through both ladders rather than
        // throughput.
        x = ladders.process (x * Four::fill (-1.0f) + Four::fill (0.1f));
        benchmark::DoNotOptimize (x.v);
    }
}
#endif

void reverbBench (benchmark::State& state)
{
    OutputReverb reverb;
    reverb.setSampleRate (48000.0);
    OutputReverb::Parameters parameters;
    parameters.roomSize = 0.9f;
    parameters.damping = 0.6f;
    parameters.wetLevel = 0.06f;
    parameters.dryLevel = 0.44f;
    reverb.setParameters (parameters);
    juce::AudioBuffer<float> buffer (2, Stages::n);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    for (auto _ : state)
    {
        // processStereo writes over its input, so each iteration refills the block with fresh
        // noise while the clock is paused and only the reverb is timed.
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < Stages::n; ++i)
                buffer.setSample (ch, i, noise (rng));
        state.ResumeTiming();
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), Stages::n);
    }
    countFrames (state, Stages::n);
}
} // namespace

// A plug-in is judged by its worst block as much as by its mean: each mode
// runs for a minute of 48 kHz stereo in blocks of 512, every block timed on
// its own, with its switches (FREEZE, REVERSE) turned off for a second
// every four, so that the engaging, thawing and switching blocks are among
// them, as are the grains' restarts. Reports the median and the worst
// block, per stereo frame, in the time the thread ran.
struct ModeRun
{
    // Shown after blockTimes/ in the benchmark's name.
    const char* name;
    EngineSettings settings;
    // Which of the two switches blockTimesBench turns off in every fourth second.
    bool switchesFreeze, switchesReverse;
};

// Starts from default EngineSettings: reverb true keeps the default amount and false sets it to
// zero, and feedback left out stays the default.
EngineSettings modeSettings (bool granular, bool reverb, bool reverse, bool freeze, float feedback = EngineSettings {}.feedback)
{
    EngineSettings s;
    s.granular = granular;
    s.reverb = reverb ? s.reverb : 0.0f;
    s.reverse = reverse;
    s.freeze = freeze;
    s.feedback = feedback;
    return s;
}

// The time this thread has run: on a shared machine, wall time would count
// the moments the scheduler gives the processor to someone else.
double threadNanoseconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
#else
    // Without a thread clock this falls back to the steady clock, which also counts time the
    // thread spent waiting.
    return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

void blockTimesBench (benchmark::State& state, ModeRun mode)
{
    constexpr int n = 512;
    constexpr double rate = 48000.0;
    // 60 s at 48 kHz in blocks of 512: 2880000 / 512 = 5625 blocks.
    const auto blocks = (int) (60.0 * rate) / n;

    auto engine = std::make_unique<DelayEngine>();
    engine->prepare (rate, n);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    // Two seconds of noise, 96000 samples, shared by both channels.
    std::vector<float> input ((size_t) (2 * rate));
    for (auto& x : input)
        x = noise (rng);

    std::vector<float> left (n), right (n);
    float* channels[2] = { left.data(), right.data() };
    std::vector<double> perFrame ((size_t) blocks);

    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Wraps modulo 96000 - 1024 = 94976, so left takes 512 samples from offset and right
            // the next 512, both inside the input; block 186 starts at 95232 % 94976 = 256.
            const auto offset = (size_t) ((b * n) % ((int) input.size() - 2 * n));
            std::copy_n (input.begin() + (std::ptrdiff_t) offset, n, left.begin());
            std::copy_n (input.begin() + (std::ptrdiff_t) (offset + (size_t) n), n, right.begin());

            // A fresh copy each block, so switching off for one block leaves the mode's own
            // settings unchanged.
            auto settings = mode.settings;
            // The whole second in which the block starts is b * 512 / 48000, so blocks 282 to 374
            // (3.0 s to just under 4 s) are off, then again from 7 s on.
            const auto switchedOff = (b * n / (int) rate) % 4 == 3;
            if (switchedOff && mode.switchesFreeze)
                settings.freeze = false;
            if (switchedOff && mode.switchesReverse)
                settings.reverse = false;

            // Only the engine call lies between the two clock reads; the copies and settings stay
            // outside.
            const auto start = threadNanoseconds();
            engine->process (channels, 2, n, settings, 120.0f);
            const auto end = threadNanoseconds();
            benchmark::DoNotOptimize (left.data());
            // Nanoseconds per stereo frame for this block.
            perFrame[(size_t) b] = (end - start) / n;
        }
    }

    // The first block after preparing starts every grain at once.
    const auto worstAfterFirst = std::max_element (perFrame.begin() + 1, perFrame.end());
    // Block 0 is left out of this maximum only; the overall worst, median and percentile below
    // still include it.
    state.counters["worst_after_first_ns_per_frame"] = *worstAfterFirst;
    // Index to seconds: index 375 reads as 375 * 512 / 48000 = 4.0 s.
    state.counters["worst_after_first_at_s"] = (double) (worstAfterFirst - perFrame.begin()) * n / rate;
    const auto worst = std::max_element (perFrame.begin(), perFrame.end()) - perFrame.begin();
    state.counters["worst_at_s"] = (double) worst * n / rate;
    // Sorting comes after both max_element searches, which need the blocks in time order.
    std::sort (perFrame.begin(), perFrame.end());
    // With 5625 blocks the median is index 2812 and the 99th percentile index 5625 * 99 / 100 =
    // 5568.
    state.counters["median_ns_per_frame"] = perFrame[perFrame.size() / 2];
    state.counters["p99_ns_per_frame"] = perFrame[perFrame.size() * 99 / 100];
    state.counters["worst_ns_per_frame"] = perFrame.back();
}

// The three combined modes also turn reverb on, and the two frozen grain modes pass
// EngineSettings::hundredths (30) as feedback; each mode's switch flags match the switches it
// turns on.
const ModeRun modeRuns[] = {
    { "forward_only", modeSettings (false, false, false, false), false, false },
    { "defaults", modeSettings (true, true, false, false), false, false },
    { "grains", modeSettings (true, false, false, false), false, false },
    { "reverb", modeSettings (false, true, false, false), false, false },
    { "reverse", modeSettings (false, false, true, false), false, true },
    { "freeze", modeSettings (false, false, false, true), true, false },
    { "grains_reverse", modeSettings (true, true, true, false), false, true },
    { "grains_freeze", modeSettings (true, true, false, true, EngineSettings::hundredths (30)), true, false },
    { "grains_freeze_reverse", modeSettings (true, true, true, true, EngineSettings::hundredths (30)), true, true },
};

// Each capture applies its setting list over all 24 argument sets; defaults changes nothing, and
// granular_freeze_reverse leaves GRANULAR and REVERB at their defaults.
BENCHMARK_CAPTURE (processBlockBench, defaults, std::vector<Setting> {})->Apply (blockArgs);
BENCHMARK_CAPTURE (processBlockBench, forward_only, std::vector<Setting> { { "GRANULAR", 0.0f }, { "REVERB", 0.0f } })->Apply (blockArgs);
BENCHMARK_CAPTURE (processBlockBench, reverse, std::vector<Setting> { { "GRANULAR", 0.0f }, { "REVERB", 0.0f }, { "REVERSE", 1.0f } })->Apply (blockArgs);
BENCHMARK_CAPTURE (processBlockBench, freeze, std::vector<Setting> { { "GRANULAR", 0.0f }, { "REVERB", 0.0f }, { "FREEZE", 1.0f } })->Apply (blockArgs);
BENCHMARK_CAPTURE (processBlockBench, granular_freeze_reverse,
                   std::vector<Setting> { { "FREEZE", 1.0f }, { "REVERSE", 1.0f }, { "FEEDBACK", 0.3f } })
    ->Apply (blockArgs);
BENCHMARK (delayLineBench);
BENCHMARK (ladderBench);
BENCHMARK (ladderPairBench);
#if OVALMERE_FOUR_LANES
BENCHMARK (ladderPairLanesBench);
#endif
BENCHMARK (grainScheduleBench)->Arg (1)->Arg (4)->Arg (8)->ArgName ("lanes");
BENCHMARK (grainSumsBench)->Arg (1)->Arg (4)->Arg (8)->ArgName ("lanes");
BENCHMARK (frozenGrainSumsBench)->Arg (1)->Arg (4)->Arg (8)->ArgName ("lanes");
BENCHMARK (reverbBench);

// Runs as a static initialiser before BENCHMARK_MAIN, registering one benchmark per entry of
// modeRuns, each ModeRun passed by value to blockTimesBench.
[[maybe_unused]] const auto registeredModeRuns = []
{
    for (const auto& mode : modeRuns)
        benchmark::RegisterBenchmark ((std::string ("blockTimes/") + mode.name).c_str(), blockTimesBench, mode)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    return true;
}();

BENCHMARK_MAIN();
