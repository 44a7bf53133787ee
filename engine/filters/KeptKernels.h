#pragma once

namespace Znt::Filter
{
/** Most voices a kept set holds: one AVX vector of them. */
inline constexpr int keptSetVoices = 8;
/** One frame of a kept set's voices, each channel a vector: x[0][v] and x[1][v] are voice v's
    left and right (lanes past the set's voices hold 0). 32-byte aligned where it is declared. */
using KeptFrame = float[2][keptSetVoices];

/** A lane family's kernels for a set of voices kept in lane form across calls, in AVX (call only
    where the processor runs AVX): keep takes n (1..maxVoices) voices into kept; frame renders
    one frame of them in x, in place (a mono family's output goes to both channels); span renders
    count frames over their pairs (pairs[v][0..1][0, count), in the order kept); leave writes
    what the frames changed back into the voices. */
template <typename Voice, typename Kept>
struct KeptKernelsOf
{
    void (*keep)(const Voice* voices, int n, Kept& kept) noexcept = nullptr;
    void (*frame)(Kept& kept, KeptFrame& x) noexcept = nullptr;
    void (*span)(Kept& kept, float** const* pairs, int n, int count) noexcept = nullptr;
    void (*leave)(const Kept& kept, Voice* voices, int n) noexcept = nullptr;
};
} // namespace Znt::Filter
