#pragma once

namespace Znt::Filter
{
/** A lane family's kernels for a set of voices kept in lane form across calls, in AVX (call only
    where the processor runs AVX): keep takes n (1..maxVoices) voices into kept; frame renders
    one frame of them over their pairs (pairs[v][0][0] and pairs[v][1][0], in the order kept),
    span count frames (pairs[v][0..1][0, count)); leave writes what the frames changed back into
    the voices. */
template <typename Voice, typename Kept>
struct KeptKernelsOf
{
    void (*keep)(const Voice* voices, int n, Kept& kept) noexcept = nullptr;
    void (*frame)(Kept& kept, float** const* pairs, int n) noexcept = nullptr;
    void (*span)(Kept& kept, float** const* pairs, int n, int count) noexcept = nullptr;
    void (*leave)(const Kept& kept, Voice* voices, int n) noexcept = nullptr;
};
} // namespace Znt::Filter
