#pragma once

namespace cpu
{
// Whether this processor, and the operating system's saving of its
// registers, can run AVX2 code. Always false off x86.
bool hasAvx2() noexcept;
} // namespace cpu
