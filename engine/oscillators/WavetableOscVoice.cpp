#include "engine/oscillators/WavetableOscVoice.h"

#include "engine/oscillators/WavetableRenderKernels.h"
#include "kernel/TuningScale.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Znt::Osc
{
namespace
{
/** Zeroes [p, p + n): one frame (a host's one-frame call) without a library call. */
inline void clearFrames(float* p, int n) noexcept
{
    if (n == 1)
        p[0] = 0.0f;
    else
        std::fill_n(p, n, 0.0f);
}

/** Highest step in cycles per table read. The kernels wrap a lane's phase once per read, so a
    lane's step (this times its detune ratio, at most 1.0253) must stay under one table length:
    past it the phase climbs without bound and, near 2^31, the interpolation weight explodes
    (a note pitched above the rate rendered 1e10 within seconds). Below it nothing changes. */
constexpr float maxNormalizedIncrement = 0.95f;
} // namespace

WavetableOsc::Voice::Voice(WavetableOsc* owner)
    : OscVoice(owner), wavetableOsc(owner), players{std::make_unique<WavetablePlayer>(owner->getSampleRate()),
                                                    std::make_unique<WavetablePlayer>(owner->getSampleRate())},
      current(players[0].get()), incoming(players[1].get()), heldPair(std::make_unique<float[]>(2 * kHeldFrames))
{
}

WavetableOsc::Voice::~Voice() = default;

void WavetableOsc::Voice::loadPlayer(WavetablePlayer& player, int frame) noexcept
{
    const WavetableDefinition* definition = frameList != nullptr ? frameList->frameAt(frame) : nullptr;
    player.load(definition, key, normalizedIncrement);
}

void WavetableOsc::Voice::swapPlayers() noexcept
{
    // The dezipper pairs stay: both members moved in step through the cross-fade.
    std::swap(current, incoming);
}

//==============================================================================
void WavetableOsc::Voice::startVoice() noexcept
{
    heldEpoch = 0;
    // A voice from the pool starts as a new one would: its lane levels and phase offsets glide
    // in from 0 and its players glide from the same increment, whatever its previous note
    // left there (a reused voice would start at full level, mid-way into the wave).
    for (int m = 0; m < 2; ++m)
    {
        levelLeft[m] = LaneDezipper{};
        levelRight[m] = LaneDezipper{};
        phaseShift[m] = LaneDezipper{};
    }
    for (WavetablePlayer* player : {current, incoming})
        player->restart();
    normalizedIncrement = 1.0f;
    pitchChanged = false;
    currentFrame = -1;
    crossfadeRemaining = 0;
    crossfadeStep = 0.0f;
    const int factor = wavetableOsc->getOversamplingFactor();
    oversampling = factor > 0 ? factor : 1;
    inverseOversampling = 1.0f / static_cast<float>(oversampling);
    levelsDirty = true;
    phaseDirty = true;
    OscVoice::startVoice();
}

void WavetableOsc::Voice::noteOn(std::uint8_t channelNumber, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    OscVoice::noteOn(channelNumber, newKey, newVelocity);
    heldEpoch = 0;
    {
        WavetableSlot::ScopedReader reader(wavetableOsc->getSlot());
        // Always: a voice taken over without going back to the pool still holds its old frame.
        attachFrameList(reader.get());
    }
    Tolvane::IVoiceWithFadeout::resetFade();

    // Settings outside the kernel family play silence rather than a kernel for another rate.
    const auto& settings = wavetableOsc->getSamplePlayerSettings();
    const int factor = settings.getOversamplingFactor();
    const int interpolation = static_cast<int>(settings.interpolation);
    WavetablePlayer::RenderKernel kernel = WavetableRenderKernels::select(interpolation, factor);
    WavetablePlayer::RenderKernel settled = WavetableRenderKernels::variant(interpolation, factor, true, true);
    heldSpanKernel = WavetableRenderKernels::heldSpan(interpolation, factor);
    if (settings.interpolation < 0 || settings.interpolation > 2 || kernel == nullptr || settled == nullptr)
    {
        kernel = settled = &WavetableRenderKernels::silent;
        heldSpanKernel = nullptr;
    }
    for (WavetablePlayer* player : {current, incoming})
    {
        player->kernel = kernel;
        player->settledKernel = settled;
    }
}

void WavetableOsc::Voice::detachFromOwner() noexcept
{
    OscVoice::detachFromOwner();
    heldEpoch = 0;
    frameList = nullptr;
    frameListVersion = 0;
}

void WavetableOsc::Voice::sampleRateChanged(float sampleRate) noexcept
{
    current->setIncrementSmoothing(sampleRate);
    incoming->setIncrementSmoothing(sampleRate);
    OscVoice::sampleRateChanged(sampleRate);
}

void WavetableOsc::Voice::applyInitialModulation() noexcept
{
    OscVoice::applyInitialModulation();
    if (crossfadeRemaining != 0)
    {
        swapPlayers();
        crossfadeRemaining = 0;
        crossfadeStep = 0.0f;
        if (requestedFrame != currentFrame)
        {
            // A request made during the cut-short cross-fade is taken at once.
            WavetableSlot::ScopedReader reader(wavetableOsc->getSlot());
            if (isOtherList(reader.get()))
                attachFrameList(reader.get());
            loadPlayer(*current, requestedFrame);
        }
        currentFrame = requestedFrame;
    }
    clearState();
}

void WavetableOsc::Voice::clearState() noexcept
{
    heldEpoch = 0;
    const float rate = wavetableOsc->getSampleRate();
    const float levelCoefficient = LaneDezipper::coefficientFor(wavetableOsc->getLevelsDezipTimeMillis(), rate);
    const float phaseCoefficient = LaneDezipper::coefficientFor(wavetableOsc->getPhaseDezipTimeMillis(), rate);
    for (int m = 0; m < 2; ++m)
    {
        levelLeft[m].coefficient = levelCoefficient;
        levelRight[m].coefficient = levelCoefficient;
        phaseShift[m].coefficient = phaseCoefficient;
        levelLeft[m].snapToTarget();
        levelRight[m].snapToTarget();
        phaseShift[m].snapToTarget();
    }
}

void WavetableOsc::Voice::setNote(float note) noexcept
{
    heldEpoch = 0;
    const float frequency = getTuningScale().noteToFrequency(note + glideOffset + getChannelPitchBend());
    const float step = frequency * totalRatio * wavetableOsc->getSamplePeriod() * inverseOversampling;
    normalizedIncrement = std::isfinite(step) ? std::clamp(step, 0.0f, maxNormalizedIncrement) : 0.0f;
    pitchChanged = true;
}

//==============================================================================
void WavetableOsc::Voice::setParameter(int index, float value, float previousValue) noexcept
{
    // Parameters reach voices at ticks and events, which move the epoch; the hold ends here too.
    heldEpoch = 0;
    if (index < kNumOscParameters)
    {
        if (index == kLevel || index == kPan)
            levelsDirty = true;
        OscVoice::setParameter(index, value, previousValue);
        return;
    }
    if (index == kIndex)
    {
        const float position = value * static_cast<float>(wavetableOsc->getNumWavetables() - 1) + 0.5f;
        selectFrame(position > 0.0f && position < 1.0e6f ? static_cast<int>(position) : 0);
    }
    else if (index >= kDetune1 && index < kDetune1 + 4)
    {
        const float d = 2.0f * value - 1.0f;
        detune[index - kDetune1] = 1.0f + 0.025f * d + 0.0003125f * d * d;
    }
    else if (index >= kPan1 && index < kPan1 + 4)
    {
        wavetableOsc->computePanGains(value, panLeft[index - kPan1], panRight[index - kPan1]);
        levelsDirty = true;
    }
    else if (index >= kVolume1 && index < kVolume1 + 4)
    {
        volume[index - kVolume1] = 0.25f * value;
        levelsDirty = true;
    }
    else if (index == kXFade)
    {
        const float samples = std::max(0.001f, 0.1f * value * value) * wavetableOsc->getSampleRate();
        // At least one sample, so a cross-fade always ends and hands over to the new frame.
        crossfadeLength = samples >= 1.0f && samples < 1.0e9f ? static_cast<int>(samples) : 1;
    }
    else if (index >= kPhase1 && index < kPhase1 + 4)
    {
        phaseOffset[index - kPhase1] = value;
        phaseDirty = true;
    }
}

//==============================================================================
void WavetableOsc::Voice::selectFrame(int frame) noexcept
{
    heldEpoch = 0;
    if (currentFrame == -1)
    {
        currentFrame = requestedFrame = frame;
        return;
    }
    if (crossfadeRemaining != 0)
    {
        requestedFrame = frame;
        return;
    }
    if (frame == currentFrame)
        return;

    WavetableSlot::ScopedReader reader(wavetableOsc->getSlot());
    if (isOtherList(reader.get()))
        attachFrameList(reader.get());
    if (frameList == nullptr)
        return;

    loadPlayer(*incoming, frame);
    const WavetableDefinition::Table* in = incoming->getTable();
    const WavetableDefinition::Table* out = current->getTable();
    const float ratio = in != nullptr && out != nullptr ? static_cast<float>(in->length) / static_cast<float>(out->length) : 0.0f;
    for (int lane = 0; lane < 4; ++lane)
        incoming->phase[lane] = ratio * current->phase[lane];
    // The incoming frame starts at the pitch that sounds, not at whatever its player last
    // played: otherwise it glides in off pitch and beats against the outgoing frame.
    if (ratio > 0.0f)
        incoming->smoothedIncrement = ratio * current->smoothedIncrement;

    // The incoming player's smoothers start where the sounding ones are; left alone they would
    // resume from wherever they stopped (0 for a first cross-fade) and dip the new frame.
    levelLeft[1] = levelLeft[0];
    levelRight[1] = levelRight[0];
    phaseShift[1] = phaseShift[0];

    crossfadeRemaining = crossfadeLength;
    crossfadeStep = crossfadeLength != 0 ? -1.0f / static_cast<float>(crossfadeLength) : 0.0f;
    currentFrame = frame;
    requestedFrame = frame;
}

void WavetableOsc::Voice::attachFrameList(const WavetableFrameList* list) noexcept
{
    heldEpoch = 0;
    frameList = list;
    frameListVersion = list != nullptr ? list->getVersion() : 0;
    crossfadeRemaining = 0;
    crossfadeStep = 0.0f;
    current->unload();
    incoming->unload();
    if (list != nullptr)
        loadPlayer(*current, currentFrame);
}

//==============================================================================
void WavetableOsc::Voice::renderCrossfade(float* left, float* right, int count) noexcept
{
    Tolvane::IBlockSizeBuffers& scratch = wavetableOsc->getCrossfadeBuffers();
    float* outLeft = scratch.getChannel(0);
    float* outRight = scratch.getChannel(1);
    float* inLeft = scratch.getChannel(2);
    float* inRight = scratch.getChannel(3);
    std::fill_n(outLeft, count, 0.0f);
    std::fill_n(outRight, count, 0.0f);
    std::fill_n(inLeft, count, 0.0f);
    std::fill_n(inRight, count, 0.0f);

    const WavetablePlayer::LaneValues lanes{detune[0], detune[1], detune[2], detune[3]};
    current->render(outLeft, outRight, levelLeft[0], levelRight[0], phaseShift[0], lanes, count);
    incoming->render(inLeft, inRight, levelLeft[1], levelRight[1], phaseShift[1], lanes, count);

    for (int k = 0; k < count; ++k)
    {
        const float g = -crossfadeStep * static_cast<float>(crossfadeRemaining - 1 - k);
        left[k] += outLeft[k] * g + inLeft[k] * (1.0f - g);
        right[k] += outRight[k] * g + inRight[k] * (1.0f - g);
    }
    crossfadeRemaining -= count;
}

inline bool WavetableOsc::Voice::renderHeld(float* left, float* right, int count) noexcept
{
    // Lists are swapped in off the audio thread, outside any epoch: compared as in every span.
    WavetableSlot::ScopedReader reader(wavetableOsc->getSlot());
    if (isOtherList(reader.get()))
        return false;
    if (count > 0)
        heldKernel(*current, left, right, levelLeft[0], levelRight[0], phaseShift[0],
                   WavetablePlayer::LaneValues{detune[0], detune[1], detune[2], detune[3]}, count);
    return true;
}

bool WavetableOsc::Voice::render(float** /*inputs*/, float** outputs, int offset, int count) noexcept
{
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    const std::uint64_t epoch = renderEpoch();
    if (epoch != 0 && epoch == heldEpoch && renderHeld(left, right, count))
        return true;
    renderFull(left, right, count, epoch);
    return true;
}

void WavetableOsc::Voice::renderHeldPair(int count) noexcept
{
    float* left = heldPair.get();
    float* right = left + kHeldFrames;
    clearFrames(left, count);
    clearFrames(right, count);
    heldKernel(*current, left, right, levelLeft[0], levelRight[0], phaseShift[0],
               WavetablePlayer::LaneValues{detune[0], detune[1], detune[2], detune[3]}, count);
}

void WavetableOsc::Voice::renderHeldBatch(void* context, int count) noexcept
{
    WavetableOsc::HeldBatch& batch = *static_cast<WavetableOsc::HeldBatch*>(context);
    if (batch.size == 0 || count <= 0)
        return;
    count = std::min(count, kHeldFrames); // the plan's spans fit (maxFrames)
    WavetableSlot::ScopedReader reader(batch.voices[0]->wavetableOsc->getSlot());
    const WavetableFrameList* list = reader.get();
    if (batch.sorted && list == batch.sortedList && (list == nullptr || list->getVersion() == batch.sortedVersion))
    {
        if (batch.readySize > 0)
            batch.readyKernel(batch.ready.data(), batch.readySize, count);
        for (int i = 0; i < batch.restSize; ++i)
            batch.rest[static_cast<std::size_t>(i)]->renderHeldPair(count);
        return;
    }

    // Voice by voice, sorting them for the next spans. The plan runs in the epoch it was made
    // in: a voice holds, unless a list published since ended its hold (its full render then
    // takes the list up, as the layer voice's would, and the next span sorts again).
    batch.sorted = true;
    batch.sortedList = list;
    batch.sortedVersion = list != nullptr ? list->getVersion() : 0;
    batch.readySize = 0;
    batch.restSize = 0;
    batch.readyKernel = nullptr;
    for (int i = 0; i < batch.size; ++i)
    {
        Voice& voice = *batch.voices[static_cast<std::size_t>(i)];
        if (voice.heldEpoch == 0 || voice.isOtherList(list))
        {
            batch.sorted = false;
            float* left = voice.heldPair.get();
            clearFrames(left, count);
            clearFrames(left + kHeldFrames, count);
            voice.renderFull(left, left + kHeldFrames, count, voice.renderEpoch());
            continue;
        }
        if (voice.heldSpanStale)
            voice.prepareHeldSpan();
        if (voice.heldSpanReady && (batch.readyKernel == nullptr || batch.readyKernel == voice.heldSpanKernel))
        {
            batch.readyKernel = voice.heldSpanKernel;
            batch.ready[static_cast<std::size_t>(batch.readySize++)] = &voice.heldSpan;
            continue;
        }
        batch.rest[static_cast<std::size_t>(batch.restSize++)] = &voice;
        voice.renderHeldPair(count);
    }
    if (batch.readySize > 0)
        batch.readyKernel(batch.ready.data(), batch.readySize, count);
}

bool WavetableOsc::Voice::planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept
{
    if (epoch == 0 || heldEpoch != epoch)
        return false;
    WavetableOsc::HeldBatch& batch = wavetableOsc->getHeldBatch();
    if (batch.sources != &sources || batch.serial != sources.getSerial())
    {
        if (!sources.add(&renderHeldBatch, &batch))
            return false;
        batch.sources = &sources;
        batch.serial = sources.getSerial();
        batch.size = 0;
        batch.sorted = false;
    }
    if (batch.size == static_cast<int>(batch.voices.size()))
        return false;
    batch.voices[static_cast<std::size_t>(batch.size++)] = this;
    out.mono = nullptr;
    out.left = heldPair.get();
    out.right = heldPair.get() + kHeldFrames;
    out.maxFrames = kHeldFrames;
    return true;
}

void WavetableOsc::Voice::renderFull(float* left, float* right, int count, std::uint64_t epoch) noexcept
{
    heldEpoch = 0;
    if (levelsDirty)
    {
        levelsDirty = false;
        float gainLeft = 0.0f;
        float gainRight = 0.0f;
        computeOutputGains(gainLeft, gainRight);
        float targetsLeft[4];
        float targetsRight[4];
        for (int i = 0; i < 4; ++i)
        {
            targetsLeft[i] = gainLeft * panLeft[i] * volume[i];
            targetsRight[i] = gainRight * panRight[i] * volume[i];
        }
        levelLeft[0].setTargets(targetsLeft);
        levelRight[0].setTargets(targetsRight);
        levelLeft[1] = levelLeft[0];
        levelRight[1] = levelRight[0];
    }
    if (phaseDirty)
    {
        phaseDirty = false;
        phaseShift[0].setTargets(phaseOffset);
        phaseShift[1] = phaseShift[0];
    }
    // A voice nobody pitches (no layer voice above it) follows its own key.
    const bool parented = getParentVoice() != nullptr;
    if (!parented)
        applyPendingNote(std::min<std::uint8_t>(key, 127));
    const WavetablePlayer::LaneValues lanes{detune[0], detune[1], detune[2], detune[3]};

    WavetableSlot::ScopedReader reader(wavetableOsc->getSlot());
    if (isOtherList(reader.get()))
        attachFrameList(reader.get());
    if (pitchChanged)
    {
        pitchChanged = false;
        current->setNormalizedIncrement(normalizedIncrement);
        incoming->setNormalizedIncrement(normalizedIncrement);
    }

    const int scratchSize = wavetableOsc->getCrossfadeBuffers().getBlockSize();
    while (count > 0)
    {
        if (crossfadeRemaining == 0)
        {
            current->render(left, right, levelLeft[0], levelRight[0], phaseShift[0], lanes, count);
            break;
        }
        if (scratchSize <= 0)
        {
            // No scratch to mix in: the incoming frame takes over at once.
            crossfadeRemaining = 0;
            crossfadeStep = 0.0f;
            swapPlayers();
            continue;
        }
        const int n = std::min({count, crossfadeRemaining, scratchSize});
        renderCrossfade(left, right, n);
        left += n;
        right += n;
        count -= n;
        if (crossfadeRemaining == 0)
        {
            swapPlayers();
            selectFrame(requestedFrame);
        }
    }

    // Steady for the rest of the epoch: no cross-fade to run or hand over. The lane values, the
    // pitch and the kernel change only with parameters and events, which move the epoch; the
    // dezippers still glide in the kernel, exactly as here.
    if (epoch != 0 && parented && crossfadeRemaining == 0)
    {
        heldEpoch = epoch;
        const bool settled = levelLeft[0].settled && levelRight[0].settled && phaseShift[0].settled;
        heldKernel = settled ? current->settledKernel : current->kernel;
        heldSpanStale = true;
    }
}

void WavetableOsc::Voice::prepareHeldSpan() noexcept
{
    // Settled dezippers stay so for the rest of the hold (only a full render sets targets): the
    // hold's kernel renders the settled variant from here on, as heldSpanKernel does.
    heldSpanStale = false;
    heldSpanReady = heldSpanKernel != nullptr && levelLeft[0].settled && levelRight[0].settled && phaseShift[0].settled
                    && WavetableRenderKernels::prepareHeldSpan(heldSpan, *current, levelLeft[0], levelRight[0], phaseShift[0],
                                                               WavetablePlayer::LaneValues{detune[0], detune[1], detune[2], detune[3]},
                                                               heldPair.get(), heldPair.get() + kHeldFrames);
}
} // namespace Znt::Osc
