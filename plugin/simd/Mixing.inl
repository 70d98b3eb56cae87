// The staged path's element-wise passes, written once for every lane width:
// included (deliberately without a guard) into a namespace that names Lanes,
// IntLanes and Mask of one width. See KernelSet.inl.

// The input as the lines take it: a sample that is not finite counts as
// silence. Whole groups only; returns how many samples it did.
int finiteInputs (const float* input, float* x, int count) noexcept
{
    int k = 0;

    for (; k + Lanes::size <= count; k += Lanes::size)
    {
        const auto v = Lanes::load (input + k);
        Mask::finite (v).select (v, Lanes::fill (0.0f)).store (x + k);
    }

    return k;
}

// The output mix of a run and the peaks the editor and the ducking read.
// Whole groups only; returns how many samples it did.
int mixOutput (const MixJob& job, RunPeaks& peaks) noexcept
{
    auto inMax = Lanes::fill (peaks.input), outMax = Lanes::fill (peaks.output);
    const auto dry = Lanes::fill (job.dryGain), wetGain = Lanes::fill (job.wetGain);
    int i = 0;

    for (; i + Lanes::size <= job.count; i += Lanes::size)
    {
        const auto xi = Lanes::load (job.x + i);
        inMax = Lanes::largerOf (abs (xi), inMax);

        auto out = Lanes::load (job.samples + i);

        if (job.onOff)
        {
            out = xi * dry + Lanes::load (job.y + i) * (wetGain * Lanes::load (job.duck + i));
            out.store (job.samples + i);
        }

        outMax = Lanes::largerOf (abs (out), outMax);
    }

    for (int k = 0; k < Lanes::size; ++k)
    {
        peaks.input = peaks.input < inMax[k] ? inMax[k] : peaks.input;
        peaks.output = peaks.output < outMax[k] ? outMax[k] : peaks.output;
    }

    return i;
}
