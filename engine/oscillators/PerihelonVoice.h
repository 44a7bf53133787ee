#pragma once

#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/PerihelonRenderKernels.h"

#include <cstdint>
#include <memory>

namespace Znt::Osc
{
/** One note of the Perihelon oscillator. Its signal path is a Perihelon::RenderState (two
    oscillators, noise, decimators, filters and mixers, with one render routine per kernel quality
    and oversampling factor, chosen at note-on); the voice feeds it from its parameter values and
    its pitch.

    Pitch: the key-tracked note plus the glide offset and the channel's pitch bend, through the
    voice's tuning scale, times the base voice's pitch ratio, gives the note's frequency; each
    oscillator plays it times its own "Semitones"/"Cents"/"Fine" ratio. Key 69 sounds at 440 Hz
    at every oversampling factor.

    The oscillator base's "Fadein" ramp scales the output while it runs. The voice never ends by
    itself; the layer voice that owns it ends it. Audio thread; nothing allocates. */
class PerihelonOsc::Voice : public ZntOsc::OscVoice
{
public:
    explicit Voice(PerihelonOsc* owner);
    /** Hands the state of a batch it belongs to back to the batch's other voices. */
    ~Voice() override;

    /** Adds count samples to outputs[0] and [1] from offset. True until a fade-out ended it. */
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    void setParameter(int index, float value, float previousValue) noexcept override;
    /** Takes the module's quality and oversampling, clears the decimators, then the base start
        (which applies every parameter). */
    void startVoice() noexcept override;
    /** The base note-on, then oscillators reset, routine chosen, smoothers snapped. */
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    /** New rate: feedback coefficient, filters reset, parameters re-applied. */
    void sampleRateChanged(float sampleRate) noexcept override;
    /** The key-tracked note: new base increments and increment targets. */
    void setNote(float note) noexcept override;
    /** A voice that led a held batch in this epoch adds the batch's render as a source; one of
        its voices (the leader's source already in the plan) takes it too. Alone, or fading in:
        false. */
    bool planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept override;

    /** The signal path, for inspection (its carried state taken back from a batch's lanes first). */
    [[nodiscard]] const Perihelon::RenderState& getRenderState() const noexcept
    {
        takeScalarState();
        return state;
    }
    /** Whether its last render took what another module's batch rendered ahead for it (for tests). */
    [[nodiscard]] bool rendersInOtherModulesBatch() const noexcept { return heldWay == HeldWay::foreign; }
    /** Whether another module's batch rendered it ahead for a span still to come (for tests). */
    [[nodiscard]] bool waitsForForeignSpan() const noexcept { return isForeignPending(); }
    /** Frequency of the note (before the oscillators' own ratios), in cycles per sample. */
    [[nodiscard]] float getBaseIncrement() const noexcept { return baseIncrement; }
    /** Frequency ratio of oscillator 0 or 1 from its tuning parameters. */
    [[nodiscard]] float getPitchRatio(int oscillator) const noexcept { return pitchRatio[oscillator & 1]; }

    /** Longest span, in frames, that voices render side by side; longer ones render alone. */
    static constexpr int kBatchFrames = 2048;

private:
    void applyOscillatorOffsets() noexcept;
    /** The block's pitch offsets and mixer levels from the modulated values. */
    void prepareBlock() noexcept;
    /** Renders this voice with up to seven other voices (three without AVX) that render later in
        the same span, into each one's batch buffer: first those of the module, then those of the
        modules of the layers that render after this one in the instrument's span (their foreign
        members). False when it renders alone; batchable tells whether its block could render in a
        batch at all. */
    bool renderWithOthers(std::uint64_t span, int count, bool& batchable) noexcept;
    /** Whether this voice renders in the span (its layer voice plays it) and, with its block
        values taken now, can share lead's batch of that plan. */
    bool canJoinBatchOf(const Voice& lead, const Perihelon::BlockPlan& plan) noexcept;
    /** Adds the batch buffer's count samples with the gains (and the fade-in ramp), or hands the
        buffer and the gains over where the layer voice asked for them (getMonoHandOver). */
    void addBatchOutput(float* left, float* right, float gainLeft, float gainRight, int count) noexcept;
    /** Tells the state whether a render of count frames now ends its layer's control block. */
    void markBlockEnd(int count) noexcept;
    void renderFadingIn(const Perihelon::MixLevels& levels, float* left, float* right, float gainLeft, float gainRight,
                        int count) noexcept;
    /** Makes state current: when a batch holds this voice's carried state in its lanes, the batch
        hands it back to all its voices and breaks up. Before anything else reads or writes it. */
    void takeScalarState() const noexcept
    {
        if (laneHolder != nullptr)
            laneHolder->releaseLanes();
    }
    /** Hands the lanes this voice holds back to the voices of its batch; a foreign member's render
        ahead that no span took yet is put back first. moveEpoch: a batch with foreign members
        moves this voice's layer's render epoch (its held-span plan renders the batch). */
    void releaseLanes(bool moveEpoch = true) noexcept;
    /** The held batch's render of count frames. A foreign member's samples are rendered ahead
        for its layer's next span, unless its layer's epoch moved since its block values were
        taken (its lane is put back: it renders itself). */
    void renderLanes(int count) noexcept
    {
        if (heldForeign == 0)
            Perihelon::renderBatchHeld(*lanes, count);
        else
            renderLanesAhead(count);
    }
    /** renderLanes of a batch with foreign members. */
    [[gnu::noinline]] void renderLanesAhead(int count) noexcept;
    /** Whether this voice's render of count frames now takes what another module's batch
        rendered ahead for it: its layer's next span after that render, in the same epoch. */
    [[nodiscard]] bool takesForeign(int count) const noexcept
    {
        if (!isForeignPending() || count != laneHolder->aheadCount)
            return false;
        const ILayerHost* layer = perihelon->getLayer();
        const std::uint64_t aheadSpan = laneHolder->aheadAllSpan != 0 ? laneHolder->aheadAllSpan : laneHolder->aheadSpans[heldLane];
        return layer->getSpanSerial() == aheadSpan && layer->getRenderEpoch() == laneHolder->heldForeignEpochs[heldLane];
    }
    /** Whether another module's batch rendered this voice ahead, for a span that has not taken it. */
    [[nodiscard]] bool isForeignPending() const noexcept
    {
        return laneHolder != nullptr && (laneHolder->aheadForeign >> heldLane & 1u) != 0;
    }
    /** Takes what another module's batch rendered ahead for this span (takesForeign). */
    void takeForeign(std::uint64_t span) noexcept
    {
        laneHolder->aheadForeign &= ~(1u << heldLane);
        pendingSpan = 0;
        renderedSpan = span;
    }
    /** A batch being formed: its leader and plan, its members so far (n of width), and which of
        them belong to other modules, with their layers' epochs. */
    struct ForeignBatch
    {
        Voice* lead;
        const Perihelon::BlockPlan& plan;
        Voice** members;
        int n;
        int width;
        std::uint32_t mask = 0;
        ILayerHost* layers[Perihelon::batchLanes] = {};
        std::uint64_t epochs[Perihelon::batchLanes] = {};
    };
    /** The visitor of IModuleHost::visitLaterOscillators: adds the voices of another module that
        can share the batch being formed. */
    static void collectForeign(void* batch, ZntOsc& module) noexcept;
    /** The held-span source of a foreign member: what the batch rendered ahead, else its render
        alone into batchOutput (mono). */
    static void renderForeign(void* voice, int count) noexcept;
    /** The held-span source of the foreign members of one batch that follow one another in a
        plan (context: the first of them): each one's renderForeign, in plan order, the common
        case (taking what the batch rendered ahead) without a call. */
    static void renderForeignGroup(void* first, int count) noexcept;
    /** Adds this foreign member to the plan: to the group of the member of its batch added just
        before it, else as the first of a new group. False when the plan is full. */
    bool addForeignSource(HeldSpanSources& sources) noexcept;
    /** The held render (see ILayerHost::getRenderEpoch): the way the last full render of this
        epoch took, with its gains. False when that way is not open (a member whose batch did
        not render it): then the full render runs. */
    bool renderHeld(float* left, float* right, std::uint64_t span, int count) noexcept;

    /** How the last full render of heldEpoch went, so the next spans of the epoch go the same way. */
    enum class HeldWay : std::uint8_t
    {
        none,
        alone,  ///< rendered alone
        leader, ///< rendered its held batch (heldVoices, heldCount)
        member, ///< added what another voice's batch rendered for it
        foreign, ///< added what another module's batch rendered ahead for it
    };
    /** The held batch's render, as a held-span source (context: the leader). */
    static void renderHeldBatch(void* leader, int count) noexcept;
    /** The render of a voice that renders alone, as a held-span source: into its pair (the two
        halves of batchOutput), cleared first. */
    static void renderAlone(void* voice, int count) noexcept;
    static constexpr int kAloneFrames = kBatchFrames / 2;
    /** The serial of the held-span plan this voice added its batch to as a source. */
    std::uint64_t plannedIn = 0;
    /** As the first foreign member of a group: the group's members, this one first, and the
        batch that held them all when the group formed (its leader, id and their lanes; null
        leader: none). */
    Voice* foreignGroup[Perihelon::batchLanes] = {};
    int foreignGroupSize = 0;
    Voice* foreignGroupLeader = nullptr;
    std::uint64_t foreignGroupBatch = 0;
    std::uint32_t foreignGroupLanes = 0;
    /** As a batch's leader: the group its foreign members last joined, the plan it is in (the
        sources and their serial) and the plan's size right after its last member. */
    Voice* foreignGroupFirst = nullptr;
    const HeldSpanSources* foreignGroupPlan = nullptr;
    std::uint64_t foreignGroupSerial = 0;
    int foreignGroupEnd = 0;
    std::uint64_t heldEpoch = 0;
    HeldWay heldWay = HeldWay::none;
    /** The full render took it alone because its block could not render in a batch: the
        epoch's spans look for the block that can, and render that one in full. */
    bool heldJoinsWhenBatchable = false;
    float heldGains[2] = {0.0f, 0.0f};

    PerihelonOsc* perihelon;
    Perihelon::RenderState state;
    float baseIncrement = 0.0f;
    float pitchRatio[2] = {1.0f, 1.0f};
    bool oscillatorPitchDirty[2] = {true, true};
    /** The mixer levels of the last block and the values they were read from. */
    Perihelon::MixLevels levels;
    float levelValues[Perihelon::Parameter::numParameters - Perihelon::Parameter::sqrLevel1] = {};
    bool levelsValid = false;
    /** The last span this voice rendered in (or was rendered for by another voice). */
    std::uint64_t renderedSpan = 0;
    /** A span whose samples another voice rendered into batchOutput, and their count. */
    std::uint64_t pendingSpan = 0;
    int pendingCount = 0;
    std::unique_ptr<float[]> batchOutput;
    /** A batch this voice renders keeps its voices' carried state in lanes from block to block
        while the same voices render with the same plan: the lanes (with the plan), and the voices
        in lane order. */
    std::unique_ptr<Perihelon::BatchLanes> lanes;
    Voice* heldVoices[Perihelon::batchLanes] = {};
    int heldCount = 0;
    /** Each held voice's RenderState::inputSerial when its block's values were last taken. */
    std::uint32_t heldSerials[Perihelon::batchLanes] = {};
    /** The voice whose lanes hold this voice's carried state (null while state is current). */
    Voice* laneHolder = nullptr;
    /** As a batch's leader: the batch's id, new at each forming and unique among all batches
        (0: it leads none). The same id tells the same voices in the same lanes. */
    std::uint64_t batchId = 0;

    /** The held voices of other modules (bit v: heldVoices[v]), their layers, and those layers'
        render epochs when the voices' block values were taken. */
    std::uint32_t heldForeign = 0;
    ILayerHost* heldForeignLayers[Perihelon::batchLanes] = {};
    std::uint64_t heldForeignEpochs[Perihelon::batchLanes] = {};
    /** Their one layer and epoch when all of them share both (else null). */
    const ILayerHost* heldForeignLayer = nullptr;
    std::uint64_t heldForeignEpoch = 0;
    /** The lanes' carried rows at some render since the block values last changed, the frames
        rendered since, and each lane's frames its voice did not take: a foreign member whose
        span does not come is put back to the frames it took past them (replayed in the module's
        scratch lanes). Renewed before a render that would take a lane more than kReplayFrames
        past them. */
    std::unique_ptr<Perihelon::CarriedRows> before;
    bool beforeValid = false;
    int framesSinceBefore = 0;
    int laneFramesMissed[Perihelon::batchLanes] = {};
    static constexpr int kReplayFrames = 1024;
    /** Puts foreign member lane back to where its voice stands, missed frames past the frames
        its voice took (a render it did not take). */
    void putBack(int lane, int missed) noexcept
    {
        laneFramesMissed[lane] += missed;
        Perihelon::replayLane(*lanes, *before, lane, framesSinceBefore - laneFramesMissed[lane], perihelon->getReplayLanes());
        Voice& member = *heldVoices[lane];
        member.putBackAtSpan = member.perihelon->getLayer()->getSpanSerial();
    }
    /** As a foreign member put back: its layer's span serial then. Until its layer renders a span
        again it joins no other module's batch (a layer the spans skip would cost a put-back each). */
    std::uint64_t putBackAtSpan = ~std::uint64_t{0};
    /** As a foreign member: its lane in laneHolder's batch. */
    int heldLane = 0;
    /** The foreign members (bit v: heldVoices[v]) whose next aheadCount frames the last render
        put into their batch buffers, for their layers' spans aheadSpans (aheadAllSpan when not
        0) in the epochs heldForeignEpochs, not taken yet. */
    std::uint32_t aheadForeign = 0;
    int aheadCount = 0;
    std::uint64_t aheadSpans[Perihelon::batchLanes] = {};
    /** The span the last render ahead marked every foreign member for at once (they are all of
        heldForeignLayer, in heldForeignEpoch); 0 when it marked them one by one. */
    std::uint64_t aheadAllSpan = 0;
    /** Puts every pending foreign member back (a render ahead that no span took). */
    void putBackPending() noexcept;
};
} // namespace Znt::Osc
