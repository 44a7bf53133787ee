#pragma once

#include <cstdint>

namespace Znt
{
/** The sources of a layer's held-span plan. In a held span (a span of a render epoch in which
    every voice goes the way its full render went; see ILayerHost::getRenderEpoch) the layer
    skips the walk through its voices and their sub-voices: it runs these sources, each of which
    renders the samples of one or more voices into the voices' own buffers, in the order the
    voices rendered, then mixes the buffers itself.

    Filled by the layer right after a full span, from the voices (which add a source unless
    another voice's source renders their samples). Audio thread; fixed capacity, nothing
    allocates. */
class HeldSpanSources
{
public:
    using Render = void (*)(void* context, int count) noexcept;
    static constexpr int kCapacity = 256;

    /** Starts a new plan, with a new serial (a voice tells by it whether it added its source to
        the plan being built). */
    void reset() noexcept
    {
        size = 0;
        ++serial;
    }
    [[nodiscard]] std::uint64_t getSerial() const noexcept { return serial; }
    /** The number of sources added so far. */
    [[nodiscard]] int getSize() const noexcept { return size; }
    /** Appends a source; false when the plan is full. */
    bool add(Render render, void* context) noexcept
    {
        if (size == kCapacity)
            return false;
        entries[size++] = {render, context};
        return true;
    }
    /** Runs every source for count frames, in order. */
    void run(int count) const noexcept
    {
        for (int i = 0; i < size; ++i)
            entries[i].render(entries[i].context, count);
    }

private:
    struct Entry
    {
        Render render;
        void* context;
    };
    Entry entries[kCapacity];
    int size = 0;
    std::uint64_t serial = 0;
};

/** What an oscillator voice renders in a held span, once the plan's sources ran, for spans of
    up to maxFrames. Either mono: its count mono samples, which render would add to the voice's
    cleared mix pair as left += gainLeft × mono, right += gainRight × mono; or (mono null) left
    and right: the pair itself, as render would leave the cleared pair (the source clears them
    and adds to them as render adds to the pair). */
struct HeldSpanOutput
{
    const float* mono = nullptr;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    const float* left = nullptr;
    const float* right = nullptr;
    int maxFrames = 0;
};
} // namespace Znt
