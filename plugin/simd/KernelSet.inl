// Every kernel of one lane width, and their table: included (deliberately
// without a guard) into an unnamed namespace that names Lanes, IntLanes and
// Mask of that width, once per width, each in its own translation unit with
// its own compiler flags. Everything here then has internal linkage or a
// name of its width's own, so no function compiled for a wider processor can
// stand in for one the baseline code calls.

#include "simd/GrainSchedule.inl"
#include "simd/LoopReads.inl"
#include "simd/Mixing.inl"
#include "simd/ReverbKernels.inl"
#include "simd/WetReads.inl"

constexpr Kernels table { Lanes::size, &scheduleGrains, &readWet, &readLoop, &finiteInputs, &mixOutput, &processReverb };
