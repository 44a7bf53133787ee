#pragma once

#include "engine/filters/KeptKernels.h"
#include "platform/base/FastPathCheck.h"

#include <cstdint>

namespace Znt::Filter
{
/** The side-by-side render every lane family shares (HeldFilterLoop.h); filter voices make it a
    friend. */
struct SideBySide;

/** A filter voice's membership of its module's kept lane sets, and the state they may keep:
    State holds what a lane record carries back into the voice (the core's and the blocker's
    states, a line's write position, a noise generator) and what the record takes from the voice
    alone (a noise level, a feedback, mix weights), so that nothing reaches it but these
    accessors. laneState() takes it back from the lanes first, written once for every family:
    whatever reads or changes the state, or what the lanes hold of the voice's parameters (a
    parameter change), takes it there; ownState() is the voice's own renders' and lane records'
    (they run only where the voice holds it, checked in debug builds). Only the sets join a voice
    to one (KeptLaneSets::formGroup) and take it back. Voice gives keptSets(), the sets of its
    module. */
template <typename Voice, typename State>
class KeptLaneMember
{
public:
    /** The voice's kept state, back from the lanes that keep it from call to call where they do:
        whatever reads or writes it outside the voice's own renders comes through here. */
    [[nodiscard]] State& laneState() noexcept
    {
        if (keptGroup >= 0)
            static_cast<Voice*>(this)->keptSets().leave(keptGroup);
        return state;
    }
    /** Whether the lanes keep the voice's state now. For tests. */
    [[nodiscard]] bool inKeptLanes() const noexcept { return keptGroup >= 0; }

protected:
    KeptLaneMember() = default;
    /** A voice that goes leaves its set (the others of the set go back into their voices). */
    ~KeptLaneMember()
    {
        if (keptGroup >= 0)
            keptDrop(keptIn, keptGroup, keptIndex);
    }
    KeptLaneMember(const KeptLaneMember&) = delete;
    KeptLaneMember& operator=(const KeptLaneMember&) = delete;

    /** The kept state inside the voice's own renders, which took it back at their start
        (laneState), and in its lane records. */
    [[nodiscard]] State& ownState() noexcept
    {
        V3_FAST_PATH_EXPECTS(keptGroup < 0);
        return state;
    }
    [[nodiscard]] const State& ownState() const noexcept
    {
        V3_FAST_PATH_EXPECTS(keptGroup < 0);
        return state;
    }
    /** The kept state as the voice last held it, without taking it back: its settings (the
        coefficients, the rate band, a line's length, the weights), which no lane render changes,
        are current; its running values may lag the lanes'. For a new choice of the held loop,
        which reads the settings to tell whether the lanes may go on. */
    [[nodiscard]] const State& stateSettings() const noexcept { return state; }
    /** A new choice of the held loop was made: lanes that keep the voice hold the last one, and
        go on holding it only where it holds the same (sameAsKept: the same side-by-side loop and
        mix, bit for bit); else the state comes back. */
    void keepLanesIf(bool sameAsKept) noexcept
    {
        if (!sameAsKept)
            (void)laneState();
    }
    /** The new choice goes into held (a HeldLoop: hold(epoch, choice...)); lanes that keep the
        voice go on holding it only where its side-by-side loop and mix stay as they were. */
    template <typename Held, typename... Choice>
    void holdKeepingLanes(Held& held, std::uint64_t epoch, Choice... choice) noexcept
    {
        const auto keptLoop = held.lanes;
        const float keptMix = held.mix;
        held.hold(epoch, choice...);
        keepLanesIf(held.keepsLanes(keptLoop, keptMix));
    }

private:
    template <typename>
    friend struct KeptLaneSets;

    State state{};
    /** The set of the module's kept lanes that holds the voice's state, or −1: the voice holds
        it; its place in the set, the sets, and how a voice that goes leaves them. */
    int keptGroup = -1;
    int keptIndex = 0;
    void* keptIn = nullptr;
    void (*keptDrop)(void* sets, int group, int index) noexcept = nullptr;
};

/** The lane family (KeptLaneSets' Lanes) of kernels whose kept frames store all they move: the
    lane record Record, the Kept lanes, the kept Kernels and maxVoices; settle has nothing to do. */
template <typename Record_, typename Kept_, typename Kernels_, int MaxVoices>
struct StoredKeptFamily
{
    using Record = Record_;
    using Kept = Kept_;
    using Kernels = Kernels_;
    static constexpr int maxVoices = MaxVoices;
    static void settle(Record*, int, std::uint64_t) noexcept {}
};

/** The longest span a kept set renders. A longer one (a whole control block, rendered once in
    its epoch) gains nothing from staying in the lanes: it gathers and scatters its voices once. */
inline constexpr int keptSpanFrames = 64;

/** Sets of filter voices whose states stay in the AVX lanes between the calls of their
    side-by-side render, so the layer's short spans (one frame, or the few of a small host block)
    pay their frames' arithmetic only, not a gather and a scatter each. A voice belongs to one set
    at most; its state goes back to it (leave) before anything else reads or writes it, and
    before it chooses its held loop again (which may change what the set holds of it). Audio thread, or the main thread while
    renders are suspended.

    Lanes names a lane family: Record (a voice's state as the kernels take it), Kept, Kernels
    (keep, frame, span, leave), maxVoices, and settle(records, n, frames), which brings what the
    kept frames moved on without storing (a noise generator) up to date before states go back. */
template <typename Lanes>
struct KeptLaneSets
{
    static constexpr int groupCount = 4;
    using Record = typename Lanes::Record;
    /** Writes a record back into its voice, which leaves its set. */
    using TakeBack = void (*)(void* voice, const Record& record) noexcept;
    struct Group
    {
        typename Lanes::Kept kept;
        /** The voices' records as kept. */
        Record records[Lanes::maxVoices];
        void* voices[Lanes::maxVoices] = {};
        typename Lanes::Kernels kernels;
        TakeBack takeBack = nullptr;
        /** The side-by-side render the set was kept for. */
        const void* loop = nullptr;
        /** Frames rendered since kept. */
        std::uint64_t frames = 0;
        int n = 0;
    };

    /** Set g's states back into its voices; the set is empty after. */
    [[gnu::noinline]] void leave(int g) noexcept { leaveExcept(g, -1); }

    /** count (1 or more) frames of n (2..maxVoices) voices that all hold loop, over
        pairs[v][0..1][0, count), in the set that holds them, which forms (and the sets that held
        any of them leave) when none does: the kernels' frame for one frame, their span for more.
        False, rendering nothing, where not all hold it or one belongs to another module's sets.
        Voice (a KeptLaneMember) gives held (epoch, lanes), keptSets(), laneRecord(pair), which
        takes its state back (laneState) and returns its record, and takeLaneRecord(record);
        makeKernels() the kernels for loop. */
    template <typename Voice, typename MakeKernels>
    bool spanOf(const void* loop, void* const* contexts, float** const* pairs, int n, int count, MakeKernels makeKernels) noexcept
    {
        const int g = groupOf<Voice>(loop, contexts, pairs, n, makeKernels);
        if (g < 0)
            return false;
        Group& k = groups[g];
        V3_FAST_PATH_EXPECTS(allHold<Voice>(loop, contexts, n));
        if (count == 1)
        {
            alignas(32) KeptFrame x = {};
            for (int v = 0; v < n; ++v)
            {
                x[0][v] = pairs[v][0][0];
                x[1][v] = pairs[v][1][0];
            }
            k.kernels.frame(k.kept, x);
            for (int v = 0; v < n; ++v)
            {
                pairs[v][0][0] = x[0][v];
                pairs[v][1][0] = x[1][v];
            }
        }
        else
            k.kernels.span(k.kept, pairs, n, count);
        k.frames += static_cast<std::uint64_t>(count);
        return true;
    }

    /** One frame of n voices in x (32-byte aligned; lanes from n on hold 0), in place, where a
        set holds them as they come for loop. False, changing nothing, where none does (spanOf
        forms one). */
    template <typename Voice>
    bool frameIn(const void* loop, void* const* contexts, int n, KeptFrame& x) noexcept
    {
        const int g = holding<Voice>(loop, contexts, n);
        if (g < 0)
            return false;
        Group& k = groups[g];
        V3_FAST_PATH_EXPECTS(allHold<Voice>(loop, contexts, n));
        k.kernels.frame(k.kept, x);
        ++k.frames;
        return true;
    }
    /** The one-frame render of voices already in lanes (ZntVoice::HeldEffect::frameInLanes) of
        the voices of type Voice: frameIn of the first voice's module's sets, for its held loop. */
    template <typename Voice>
    static bool frameInLanes(void* const* contexts, int n, KeptFrame& x) noexcept
    {
        const Voice& first = *static_cast<const Voice*>(contexts[0]);
        return first.keptSets().template frameIn<Voice>(reinterpret_cast<const void*>(first.held.lanes), contexts, n, x);
    }

    Group groups[groupCount];
    /** The set the next new one replaces. */
    int next = 0;

private:
    /** leave, without writing the record of member skip (a voice that goes) back. */
    void leaveExcept(int g, int skip) noexcept
    {
        Group& k = groups[g];
        if (k.n == 0)
            return;
        const int n = k.n;
        k.n = 0;
        k.kernels.leave(k.kept, k.records, n);
        Lanes::settle(k.records, n, k.frames);
        for (int v = 0; v < n; ++v)
            if (v != skip)
                k.takeBack(k.voices[v], k.records[v]);
    }
    /** KeptLaneMember's way out for a voice that goes. */
    static void dropMember(void* sets, int g, int index) noexcept { static_cast<KeptLaneSets*>(sets)->leaveExcept(g, index); }
    /** A record back into its voice (Group::takeBack), which leaves its set. */
    template <typename Voice>
    static void takeBackInto(void* voice, const Record& record) noexcept
    {
        Voice& v = *static_cast<Voice*>(voice);
        v.keptGroup = -1;
        v.takeLaneRecord(record);
    }

    /** Every one of the n voices still holds loop in a render epoch (a voice that chose again
        left its set first): what a kept set's render takes for granted. */
    template <typename Voice>
    [[nodiscard]] static bool allHold(const void* loop, void* const* contexts, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const Voice& v = *static_cast<const Voice*>(contexts[i]);
            if (v.held.epoch == 0 || reinterpret_cast<const void*>(v.held.lanes) != loop)
                return false;
        }
        return true;
    }
    /** The set that holds the n voices for loop, formed now where none does; −1 where not all
        hold loop or one belongs to another module's sets. */
    template <typename Voice, typename MakeKernels>
    int groupOf(const void* loop, void* const* contexts, float** const* pairs, int n, MakeKernels makeKernels) noexcept
    {
        const int g = holding<Voice>(loop, contexts, n);
        return g >= 0 ? g : formGroup<Voice>(loop, contexts, pairs, n, makeKernels);
    }
    /** The set that holds the n voices in this order as kept for loop, else −1. The set that
        holds the first voice holds them all so: then they still hold loop (a voice that chooses
        again leaves its set first, and a set leaves whole). */
    template <typename Voice>
    [[nodiscard]] int holding(const void* loop, void* const* contexts, int n) const noexcept
    {
        const int g = static_cast<const Voice*>(contexts[0])->keptGroup;
        if (g < 0 || groups[g].n != n || groups[g].loop != loop)
            return -1;
        // Every voice compared (no early way out), a few at a time.
        std::uintptr_t differ = 0;
        for (int i = 0; i < n; ++i)
            differ |= reinterpret_cast<std::uintptr_t>(groups[g].voices[i]) ^ reinterpret_cast<std::uintptr_t>(contexts[i]);
        return differ == 0 ? g : -1;
    }
    /** groupOf where no set holds the voices as they come: a new one. Each voice's record takes
        its state back from the set that held it (laneRecord), which no voice joined before it
        belongs to. */
    template <typename Voice, typename MakeKernels>
    [[gnu::noinline]] int formGroup(const void* loop, void* const* contexts, float** const* pairs, int n, MakeKernels makeKernels) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const Voice& v = *static_cast<const Voice*>(contexts[i]);
            if (v.held.epoch == 0 || reinterpret_cast<const void*>(v.held.lanes) != loop || &v.keptSets() != this)
                return -1;
        }
        const int g = next;
        next = (g + 1) % groupCount;
        leave(g);
        Group& k = groups[g];
        for (int i = 0; i < n; ++i)
        {
            Voice& v = *static_cast<Voice*>(contexts[i]);
            k.records[i] = v.laneRecord(pairs[i]);
            k.voices[i] = &v;
            v.keptGroup = g;
            v.keptIndex = i;
            v.keptIn = this;
            v.keptDrop = &dropMember;
        }
        k.kernels = makeKernels();
        k.kernels.keep(k.records, n, k.kept);
        k.takeBack = &takeBackInto<Voice>;
        k.loop = loop;
        k.frames = 0;
        k.n = n;
        return g;
    }
};
} // namespace Znt::Filter
