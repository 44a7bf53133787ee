#include "engine/oscillators/PerihelonVoice.h"

#include "kernel/TuningScale.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace Znt::Osc
{
namespace
{
/** A new batch id: unique among the batches of every voice (the ids of two voices' batches
    never match, even where one voice takes the other's place in memory). */
std::uint64_t nextBatchId() noexcept
{
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace

PerihelonOsc::Voice::Voice(PerihelonOsc* owner)
    : OscVoice(owner), perihelon(owner), state(owner->getSampleRate()), batchOutput(std::make_unique<float[]>(kBatchFrames)),
      lanes(std::make_unique<Perihelon::BatchLanes>()), before(std::make_unique<Perihelon::CarriedRows>())
{
}

PerihelonOsc::Voice::~Voice()
{
    // The other voices of its batch live on (the first voice of a batch to go breaks it up); a
    // leader that goes leaves its layer's epoch to the change that removes it.
    if (laneHolder != nullptr)
        laneHolder->releaseLanes(laneHolder != this);
}

void PerihelonOsc::Voice::releaseLanes(bool moveEpoch) noexcept
{
    if (heldCount == 0)
        return;
    putBackPending();
    beforeValid = false;
    Perihelon::scatterBatchLanes(*lanes);
    for (int i = 0; i < heldCount; ++i)
        heldVoices[i]->laneHolder = nullptr;
    heldCount = 0;
    batchId = 0;
    // This layer's held-span plan renders the batch as it was: it must not run again.
    if (heldForeign != 0 && moveEpoch)
        if (ILayerHost* layer = perihelon->getLayer())
            layer->sharedSourceBroken();
    heldForeign = 0;
    heldForeignLayer = nullptr;
    aheadAllSpan = 0;
}

void PerihelonOsc::Voice::renderLanesAhead(int count) noexcept
{
    // a render ahead that no span took: back to where its voice stands
    if (aheadForeign != 0)
        putBackPending();
    if (!beforeValid || framesSinceBefore > kReplayFrames - count)
    {
        // every lane where its voice stands: the rows a put-back starts from
        Perihelon::saveCarried(*lanes, *before);
        std::fill(std::begin(laneFramesMissed), std::end(laneFramesMissed), 0);
        framesSinceBefore = 0;
        beforeValid = true;
    }
    Perihelon::renderBatchHeld(*lanes, count);
    framesSinceBefore += count;
    aheadCount = count;
    if (heldForeignLayer != nullptr && heldForeignLayer->getRenderEpoch() == heldForeignEpoch)
    {
        // the loop below when every foreign member is of one layer, in one epoch
        aheadForeign |= heldForeign;
        aheadAllSpan = heldForeignLayer->getSpanSerial() + 1;
        return;
    }
    aheadAllSpan = 0;
    const ILayerHost* layer = nullptr;
    std::uint64_t epoch = 0;
    std::uint64_t nextSpan = 0;
    for (std::uint32_t rest = heldForeign; rest != 0; rest &= rest - 1)
    {
        const int i = std::countr_zero(rest);
        if (heldForeignLayers[i] != layer)
        {
            layer = heldForeignLayers[i];
            epoch = layer->getRenderEpoch();
            nextSpan = layer->getSpanSerial() + 1;
        }
        if (epoch == heldForeignEpochs[i])
        {
            // its layer renders after this one: its next span takes these samples
            aheadForeign |= 1u << i;
            aheadSpans[i] = nextSpan;
        }
        else
            putBack(i, count);
    }
}

void PerihelonOsc::Voice::putBackPending() noexcept
{
    for (std::uint32_t rest = aheadForeign; rest != 0; rest &= rest - 1)
        putBack(std::countr_zero(rest), aheadCount);
    aheadForeign = 0;
}

void PerihelonOsc::Voice::startVoice() noexcept
{
    takeScalarState();
    const PerihelonSettings& s = perihelon->getPerihelonSettings();
    state.start(s.hiq, s.oversampleAmount);
    baseIncrement = 0.0f;
    oscillatorPitchDirty[0] = oscillatorPitchDirty[1] = true;
    levelsValid = false;
    renderedSpan = 0;
    pendingSpan = 0;
    OscVoice::startVoice();
}

void PerihelonOsc::Voice::noteOn(std::uint8_t channel, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    takeScalarState();
    OscVoice::noteOn(channel, newKey, newVelocity);
    const PerihelonSettings& s = perihelon->getPerihelonSettings();
    state.noteOn(s.frequencySmoothingTimeMs, s.levelSmoothingTimeMs);
    // Each note start draws noise of its own: not what the last note of the key drew, and the
    // same whatever else plays and however the host cuts its blocks.
    IModuleHost* host = perihelon->getInstrument();
    state.noise.generator = Tolvane::Dsp::FastRandom::forNote(newKey, channel, host != nullptr ? host->nextNoteStart() : 0);
}

void PerihelonOsc::Voice::sampleRateChanged(float sampleRate) noexcept
{
    takeScalarState();
    state.setSampleRate(sampleRate);
    OscVoice::sampleRateChanged(sampleRate);
    // The increment is per sample: the note's frequency needs the new period.
    invalidatePitch();
}

void PerihelonOsc::Voice::setParameter(int index, float value, float previousValue) noexcept
{
    if (index < kNumOscParameters)
    {
        OscVoice::setParameter(index, value, previousValue);
        return;
    }
    switch (index)
    {
    case kSemitones1:
    case kCents1:
    case kFine1: oscillatorPitchDirty[0] = true; break;
    case kSemitones2:
    case kCents2:
    case kFine2: oscillatorPitchDirty[1] = true; break;
    case kCutoff1:
    case kCutoff2:
        // Cutoffs span the notes 0..127 of the default scale (up to 12544 Hz); the filters keep
        // them below 0.49 × the sample rate, so low host rates stay stable.
        state.setFilterCutoff(index == kCutoff1 ? 0 : 1, Tolvane::TuningScale::getDefault().noteToFrequency(127.0f * value));
        break;
    default: state.setParameter(index, value); break;
    }
}

void PerihelonOsc::Voice::setNote(float note) noexcept
{
    const float frequency = getTuningScale().noteToFrequency(note + glideOffset + getChannelPitchBend()) * totalRatio;
    baseIncrement = frequency * perihelon->getSamplePeriod();
    for (int k = 0; k < 2; ++k)
        state.setIncrementTarget(k, pitchRatio[k] * baseIncrement);
}

void PerihelonOsc::Voice::applyOscillatorOffsets() noexcept
{
    static constexpr int firstTuning[2] = {kSemitones1, kSemitones2};
    for (int k = 0; k < 2; ++k)
    {
        if (!oscillatorPitchDirty[k])
            continue;
        oscillatorPitchDirty[k] = false;
        const float semitones = getModulatedValue(firstTuning[k]);
        const float cents = getModulatedValue(firstTuning[k] + 1);
        const float fine = getModulatedValue(firstTuning[k] + 2);
        const float steps = (cents - 0.5f) * 2.0f + (semitones - 0.5f) * 120.0f + (fine - 0.5f) * 0.02f;
        pitchRatio[k] = Tolvane::TuningScale::getDefault().intervalToRatio(steps);
        state.setIncrementTarget(k, pitchRatio[k] * baseIncrement);
    }
}

void PerihelonOsc::Voice::prepareBlock() noexcept
{
    if (oscillatorPitchDirty[0] || oscillatorPitchDirty[1])
        applyOscillatorOffsets();
    // The block's mixer levels change only with the values they come from: compare those and
    // recompute only on a change (a bitwise compare, so a NaN that stays counts as unchanged).
    constexpr int first = Perihelon::Parameter::sqrLevel1;
    constexpr int count = Perihelon::Parameter::numParameters - first;
    const float* values = getModulatedValues();
    float padded[Perihelon::Parameter::numParameters];
    if (getNumValues() < Perihelon::Parameter::numParameters)
    {
        // fewer values than parameters: the missing ones read 0
        std::fill(std::begin(padded), std::end(padded), 0.0f);
        std::copy_n(values, std::max(getNumValues(), 0), padded);
        values = padded;
    }
    // every word compared, without an early exit, so the compare runs in vectors
    std::uint32_t difference = levelsValid ? 0u : 1u;
    for (int i = 0; i < count; ++i)
        difference |= std::bit_cast<std::uint32_t>(levelValues[i]) ^ std::bit_cast<std::uint32_t>(values[first + i]);
    if (difference != 0)
    {
        std::copy_n(values + first, count, levelValues);
        levels = Perihelon::MixLevels::fromParameters(values);
        levelsValid = true;
    }
}

bool PerihelonOsc::Voice::renderHeld(float* left, float* right, std::uint64_t span, int count) noexcept
{
    if (heldWay == HeldWay::foreign || isForeignPending())
    {
        // Another module's batch rendered this span ahead; otherwise the full render puts that
        // back and renders.
        if (!takesForeign(count))
            return false;
        takeForeign(span);
        heldWay = HeldWay::foreign;
        addBatchOutput(left, right, heldGains[0], heldGains[1], count);
        return true;
    }
    if (pendingSpan == span && pendingCount == count)
    {
        // Another voice of this span rendered this one's samples along with its own: from now on
        // it belongs to that batch, whichever way it went before.
        pendingSpan = 0;
        heldWay = HeldWay::member;
        addBatchOutput(left, right, heldGains[0], heldGains[1], count);
        return true;
    }
    if (heldWay == HeldWay::leader)
    {
        // The batch of the full render, with its carried state and block values in the lanes
        // (anything that touched a voice's state since broke it up: heldCount 0).
        // (a foreign member whose span did not come: the full render forms the batch without it)
        if (heldCount < 2 || count > kBatchFrames || heldVoices[0] != this || aheadForeign != 0)
            return false;
        // a foreign member whose layer took an event since: the full render takes its values
        for (int i = 1; i < heldCount; ++i)
            if ((heldForeign >> i & 1u) != 0 && heldForeignLayers[i]->getRenderEpoch() != heldForeignEpochs[i])
                return false;
        pendingSpan = 0;
        renderedSpan = span;
        renderLanes(count);
        for (int i = 1; i < heldCount; ++i)
        {
            if ((heldForeign >> i & 1u) != 0)
                continue;
            Voice& member = *heldVoices[i];
            member.renderedSpan = span;
            member.pendingSpan = span;
            member.pendingCount = count;
        }
        addBatchOutput(left, right, heldGains[0], heldGains[1], count);
        return true;
    }
    if (heldWay == HeldWay::alone)
    {
        takeScalarState();
        // A block that could not render in a batch at the full render (smoothers gliding) and
        // now can: the full render, which may take it into one.
        if (heldJoinsWhenBatchable && span != 0 && count <= kBatchFrames && getVoicesSideBySide()
            && Perihelon::canRenderInBatch(state, Perihelon::planBlock(state, levels)))
            return false;
        pendingSpan = 0;
        renderedSpan = span;
        markBlockEnd(count);
        if (rampsOutput())
            renderFadingIn(levels, left, right, heldGains[0], heldGains[1], count);
        else
            state.render(levels, left, right, heldGains[0], heldGains[1], count);
        return true;
    }
    return false;
}

void PerihelonOsc::Voice::renderHeldBatch(void* leader, int count) noexcept
{
    static_cast<Voice*>(leader)->renderLanes(count);
}

void PerihelonOsc::Voice::renderForeign(void* voice, int count) noexcept
{
    Voice& self = *static_cast<Voice*>(voice);
    const ILayerHost* layer = self.perihelon->getLayer();
    if (self.takesForeign(count))
    {
        self.takeForeign(layer->getSpanSerial());
        return;
    }
    // No batch rendered it ahead: alone, as render adds its samples into the cleared mono buffer
    // (0 + 1 × x; the mix forms 0 + gain × that, as render's cleared pair holds 0 + gain × x).
    self.takeScalarState();
    float* mono = self.batchOutput.get();
    if (count == 1)
        mono[0] = 0.0f;
    else
        std::fill(mono, mono + count, 0.0f);
    self.pendingSpan = 0;
    self.renderedSpan = layer != nullptr ? layer->getSpanSerial() : 0;
    self.markBlockEnd(count);
    self.state.render(self.levels, mono, mono, 1.0f, 0.0f, count);
}

void PerihelonOsc::Voice::renderForeignGroup(void* first, int count) noexcept
{
    const Voice& group = *static_cast<Voice*>(first);
    const ILayerHost* layer = group.perihelon->getLayer();
    // The common case: the batch of the first member marked all its foreign members of this
    // layer ahead for this span at once; each member it still holds takes that render
    // (takesForeign, with the span and epoch shared).
    Voice* leader = group.foreignGroup[0]->laneHolder;
    const bool all = layer != nullptr && leader != nullptr && leader->aheadAllSpan != 0 && leader->heldForeignLayer == layer
                     && count == leader->aheadCount && layer->getSpanSerial() == leader->aheadAllSpan
                     && layer->getRenderEpoch() == leader->heldForeignEpoch;
    const std::uint32_t lanes = group.foreignGroupLanes;
    if (all && leader == group.foreignGroupLeader && leader->batchId == group.foreignGroupBatch && (leader->aheadForeign & lanes) == lanes)
    {
        // ... and still holds every member in the lanes it held them in when the group formed
        // (the same batch): they take it at once.
        leader->aheadForeign &= ~lanes;
        for (int i = 0; i < group.foreignGroupSize; ++i)
        {
            group.foreignGroup[i]->pendingSpan = 0;
            group.foreignGroup[i]->renderedSpan = leader->aheadAllSpan;
        }
        return;
    }
    for (int i = 0; i < group.foreignGroupSize; ++i)
    {
        Voice& member = *group.foreignGroup[i];
        if (all && member.laneHolder == leader && (leader->aheadForeign >> member.heldLane & 1u) != 0)
            member.takeForeign(leader->aheadAllSpan);
        else
            renderForeign(&member, count);
    }
}

bool PerihelonOsc::Voice::addForeignSource(HeldSpanSources& sources) noexcept
{
    Voice* leader = laneHolder;
    if (leader != nullptr && leader->foreignGroupFirst != nullptr && leader->foreignGroupPlan == &sources
        && leader->foreignGroupSerial == sources.getSerial() && leader->foreignGroupEnd == sources.getSize())
    {
        Voice& first = *leader->foreignGroupFirst;
        if (first.foreignGroupSize < Perihelon::batchLanes)
        {
            first.foreignGroup[first.foreignGroupSize++] = this;
            if (first.foreignGroupLeader == leader)
                first.foreignGroupLanes |= 1u << heldLane;
            else
                first.foreignGroupLeader = nullptr;
            return true;
        }
    }
    if (!sources.add(&renderForeignGroup, this))
        return false;
    foreignGroup[0] = this;
    foreignGroupSize = 1;
    foreignGroupLeader = leader;
    foreignGroupBatch = leader != nullptr ? leader->batchId : 0;
    foreignGroupLanes = leader != nullptr ? 1u << heldLane : 0u;
    if (leader != nullptr)
    {
        leader->foreignGroupFirst = this;
        leader->foreignGroupPlan = &sources;
        leader->foreignGroupSerial = sources.getSerial();
        leader->foreignGroupEnd = sources.getSize();
    }
    return true;
}

void PerihelonOsc::Voice::renderAlone(void* voice, int count) noexcept
{
    // As render adds a voice rendered alone into its cleared mix pair.
    Voice& self = *static_cast<Voice*>(voice);
    float* left = self.batchOutput.get();
    float* right = left + kAloneFrames;
    // a one-frame span (a host's smallest blocks) clears its two samples without a call
    if (count == 1)
        left[0] = right[0] = 0.0f;
    else
    {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
    }
    self.takeScalarState();
    self.markBlockEnd(count);
    if (self.rampsOutput())
        self.renderFadingIn(self.levels, left, right, self.heldGains[0], self.heldGains[1], count);
    else
        self.state.render(self.levels, left, right, self.heldGains[0], self.heldGains[1], count);
}

bool PerihelonOsc::Voice::planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept
{
    if (epoch == 0 || heldEpoch != epoch)
        return false;
    if (heldWay == HeldWay::alone)
    {
        // Alone for the whole epoch (noise, a plan no other voice shares), with its state its
        // own: its own pair, in voice order. A voice alone only while its levels glide is left
        // to its layer voice, whose held render takes it into a batch once they settle.
        if (laneHolder != nullptr || heldJoinsWhenBatchable || !sources.add(&renderAlone, this))
            return false;
        out.mono = nullptr;
        out.left = batchOutput.get();
        out.right = batchOutput.get() + kAloneFrames;
        out.maxFrames = kAloneFrames;
        return true;
    }
    if (rampsOutput())
        return false;
    if (heldWay == HeldWay::foreign)
    {
        if (!addForeignSource(sources))
            return false;
    }
    else if (heldWay == HeldWay::leader)
    {
        if (heldCount < 2 || heldVoices[0] != this || !sources.add(&renderHeldBatch, this))
            return false;
        plannedIn = sources.getSerial();
    }
    else if (heldWay == HeldWay::member)
    {
        // Its samples come from the batch that holds its state, rendered by a source of this plan.
        const Voice* leader = laneHolder;
        if (leader == nullptr || leader->plannedIn != sources.getSerial() || leader->heldEpoch != epoch
            || leader->heldWay != HeldWay::leader)
            return false;
    }
    else
        return false;
    out.mono = batchOutput.get();
    out.gainLeft = heldGains[0];
    out.gainRight = heldGains[1];
    out.maxFrames = kBatchFrames;
    return true;
}

bool PerihelonOsc::Voice::render(float** /*inputs*/, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return !isFinished();
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    const ILayerHost* layer = perihelon->getLayer();
    const std::uint64_t epoch = layer != nullptr ? layer->getRenderEpoch() : 0;
    const std::uint64_t span = layer != nullptr ? layer->getSpanSerial() : 0;
    // In the epoch of the last full render the note, the gains, the block values and the way
    // (alone, or the batch this voice leads or belongs to) are those it found.
    if (epoch != 0 && epoch == heldEpoch && renderHeld(left, right, span, count))
        return !isFinished();
    heldEpoch = 0;

    // Outside a layer nobody hands over the note: take it here.
    applyPendingNote(key);

    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    computeOutputGains(gainLeft, gainRight);
    followOutputGains(gainLeft, gainRight);
    heldGains[0] = gainLeft;
    heldGains[1] = gainRight;

    if (isForeignPending())
    {
        if (takesForeign(count))
        {
            // Another module's batch rendered this span ahead (its layer renders before this one).
            takeForeign(span);
            addBatchOutput(left, right, gainLeft, gainRight, count);
            heldEpoch = epoch;
            heldWay = HeldWay::foreign;
            return !isFinished();
        }
        // rendered ahead for a span that did not come: put back, then rendered here
        laneHolder->releaseLanes();
    }
    if (span != 0 && pendingSpan == span && pendingCount == count)
    {
        // Another voice of this span rendered this one's samples along with its own.
        pendingSpan = 0;
        addBatchOutput(left, right, gainLeft, gainRight, count);
        heldEpoch = epoch;
        heldWay = HeldWay::member;
        return !isFinished();
    }
    pendingSpan = 0;
    renderedSpan = span;

    prepareBlock();
    bool batchable = false;
    if (span != 0 && getVoicesSideBySide() && renderWithOthers(span, count, batchable))
    {
        addBatchOutput(left, right, gainLeft, gainRight, count);
        heldEpoch = epoch;
        heldWay = HeldWay::leader;
        return !isFinished();
    }
    takeScalarState();
    markBlockEnd(count);
    if (rampsOutput())
        renderFadingIn(levels, left, right, gainLeft, gainRight, count);
    else
        state.render(levels, left, right, gainLeft, gainRight, count);
    heldEpoch = epoch;
    heldWay = HeldWay::alone;
    heldJoinsWhenBatchable = !batchable;
    return !isFinished();
}

void PerihelonOsc::Voice::collectForeign(void* context, ZntOsc& module) noexcept
{
    auto& batch = *static_cast<ForeignBatch*>(context);
    Voice& lead = *batch.lead;
    if (batch.n >= batch.width || &module.getPluginInfo() != &PerihelonOsc::info || &module == lead.perihelon || module.isBypassed())
        return;
    auto& owner = static_cast<PerihelonOsc&>(module);
    ILayerHost* layer = owner.getLayer();
    if (layer == nullptr || layer->getRenderEpoch() == 0 || layer == lead.perihelon->getLayer())
        return;
    auto manager = owner.readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, active = manager->getNumActiveVoices(); i < active && batch.n < batch.width; ++i)
    {
        auto* other = static_cast<Voice*>(manager->getVoice(i));
        // Voices in no other batch (or in this one), still to render in the span. One that
        // renders alone through this epoch of its layer stays so until its layer's next tick.
        if (other == nullptr || other->isFinished() || other->isForeignPending() || (other->laneHolder != nullptr && other->laneHolder != &lead)
            || (other->heldWay == HeldWay::alone && other->heldEpoch == layer->getRenderEpoch())
            || other->putBackAtSpan == layer->getSpanSerial())
            continue;
        if (!other->canJoinBatchOf(lead, batch.plan))
            continue;
        batch.layers[batch.n] = layer;
        batch.epochs[batch.n] = layer->getRenderEpoch();
        batch.mask |= 1u << batch.n;
        batch.members[batch.n++] = other;
    }
}

bool PerihelonOsc::Voice::canJoinBatchOf(const Voice& lead, const Perihelon::BlockPlan& plan) noexcept
{
    const Tolvane::IVoice* parent = getParentVoice();
    if (parent == nullptr || parent->isFinished() || parent->isMarkedFinished() || canSkipRendering())
        return false;
    applyPendingNote(getKey());
    prepareBlock();
    const Perihelon::BlockPlan own = Perihelon::planBlock(state, levels);
    return Perihelon::canRenderInBatch(state, own) && Perihelon::canShareBatch(lead.state, plan, state, own);
}

bool PerihelonOsc::Voice::renderWithOthers(std::uint64_t span, int count, bool& batchable) noexcept
{
    if (count > kBatchFrames)
        return false;
    const Perihelon::BlockPlan plan = Perihelon::planBlock(state, levels);
    batchable = Perihelon::canRenderInBatch(state, plan);
    if (!batchable)
        return false;
    Voice* members[Perihelon::batchLanes] = {this};
    int n = 1;
    // The others: voices of this module that have not rendered in this span yet and will (their
    // layer voice still plays and does not skip them), with the same routine and plan.
    auto manager = perihelon->readVoiceManager();
    if (!manager)
        return false;
    const int width = Perihelon::batchWidth();
    for (int i = 0, active = manager->getNumActiveVoices(); i < active && n < width; ++i)
    {
        auto* other = static_cast<Voice*>(manager->getVoice(i));
        // (one that another module's batch rendered ahead renders from that)
        if (other == nullptr || other == this || other->renderedSpan == span || other->isFinished() || other->isForeignPending())
            continue;
        if (!other->canJoinBatchOf(*this, plan))
            continue;
        members[n++] = other;
    }
    // Then the voices of the modules of the layers that render after this one in the span.
    ForeignBatch foreign{this, plan, members, n, width};
    if (n < width && getVoicesSideBySide() && perihelon->getLayer() != nullptr && perihelon->getInstrument() != nullptr)
        perihelon->getInstrument()->visitLaterOscillators(perihelon->getLayer(), &collectForeign, &foreign);
    n = foreign.n;
    // (a lone voice's one-sample render is cheaper in its own routine)
    if (n < 2 && !(count > 1 && Perihelon::rendersAloneInBatch(plan)))
        return false;
    Perihelon::BatchVoice batch[Perihelon::batchLanes];
    for (int i = 0; i < n; ++i)
        batch[i] = {&members[i]->state, &members[i]->levels, members[i]->batchOutput.get()};
    // The batch of the last block, unchanged: its carried state is still in the lanes. Anything
    // that touched a voice's carried state since broke the batch up (heldCount 0).
    bool held = heldCount == n && Perihelon::samePaths(plan, lanes->plan);
    for (int i = 0; held && i < n; ++i)
        held = heldVoices[i] == members[i];
    if (!held)
    {
        // (this layer renders in full now: its plan is made afresh after it)
        releaseLanes(false);
        foreignGroupFirst = nullptr;
        for (int i = 0; i < n; ++i)
            members[i]->takeScalarState();
        Perihelon::gatherBatchLanes(batch, n, plan, *lanes);
        for (int i = 0; i < n; ++i)
        {
            heldVoices[i] = members[i];
            members[i]->laneHolder = this;
            members[i]->heldLane = i;
        }
        heldCount = n;
        batchId = nextBatchId();
        heldForeign = foreign.mask;
        beforeValid = false;
    }
    for (int i = 0; i < n; ++i)
    {
        heldForeignLayers[i] = foreign.layers[i];
        heldForeignEpochs[i] = foreign.epochs[i];
    }
    heldForeignLayer = nullptr;
    for (std::uint32_t rest = heldForeign; rest != 0; rest &= rest - 1)
    {
        const int i = std::countr_zero(rest);
        if (rest == heldForeign)
        {
            heldForeignLayer = heldForeignLayers[i];
            heldForeignEpoch = heldForeignEpochs[i];
        }
        else if (heldForeignLayers[i] != heldForeignLayer || heldForeignEpochs[i] != heldForeignEpoch)
        {
            heldForeignLayer = nullptr;
            break;
        }
    }
    // the block's values again when a voice's changed (planBlock moved its serial)
    bool inputsHeld = held;
    for (int i = 0; i < n; ++i)
    {
        inputsHeld = inputsHeld && heldSerials[i] == members[i]->state.inputSerial;
        heldSerials[i] = members[i]->state.inputSerial;
    }
    if (!inputsHeld)
    {
        // (no member's render ahead is pending: a pending one is no member, so the batch broke up)
        Perihelon::gatherBatchInputs(batch, n, *lanes);
        beforeValid = false;
    }
    renderLanes(count);
    for (int i = 1; i < n; ++i)
    {
        if ((heldForeign >> i & 1u) != 0)
            continue;
        members[i]->renderedSpan = span;
        members[i]->pendingSpan = span;
        members[i]->pendingCount = count;
    }
    return true;
}

void PerihelonOsc::Voice::addBatchOutput(float* left, float* right, float gainLeft, float gainRight, int count) noexcept
{
    const float* mono = batchOutput.get();
    if (rampsOutput())
    {
        addWithFadeIn(mono, left, right, gainLeft, gainRight, count);
        return;
    }
    if (HeldSpanOutput* handOver = getMonoHandOver())
    {
        handOver->mono = mono;
        handOver->gainLeft = gainLeft;
        handOver->gainRight = gainRight;
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        left[i] += gainLeft * mono[i];
        right[i] += gainRight * mono[i];
    }
}

void PerihelonOsc::Voice::markBlockEnd(int count) noexcept
{
    state.renderEndsBlock = spanEndsAtTick(*perihelon, count);
}

void PerihelonOsc::Voice::renderFadingIn(const Perihelon::MixLevels& levels, float* left, float* right, float gainLeft,
                                         float gainRight, int count) noexcept
{
    // The ramp lasts at most 100 ms: render in short chunks into a local mono buffer and scale.
    constexpr int chunk = 64;
    float mono[chunk];
    const bool endsBlock = state.renderEndsBlock;
    for (int done = 0; done < count;)
    {
        const int n = std::min(chunk, count - done);
        std::fill(mono, mono + n, 0.0f);
        state.renderEndsBlock = endsBlock && done + n == count;
        state.render(levels, mono, mono, 1.0f, 0.0f, n);
        addWithFadeIn(mono, left + done, right + done, gainLeft, gainRight, n);
        done += n;
    }
}
} // namespace Znt::Osc
