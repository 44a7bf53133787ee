#include "engine/oscillators/QuilloOsc.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/oscillators/OscWaveformDisplay.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Znt::Osc
{
const ZntPluginInfo QuilloOsc::info{Quillo::typeId, Quillo::displayName, Quillo::categoryPath, Quillo::pluginFlags,
                                    Quillo::panelVersion, Quillo::pluginWeight};

// Voice --------------------------------------------------------------------------------------------

void QuilloOsc::Voice::startVoice() noexcept
{
    lanes.start();
    dcBlocker.restart();
    OscVoice::startVoice();
}

void QuilloOsc::Voice::noteOn(std::uint8_t channel, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    OscVoice::noteOn(channel, newKey, newVelocity);
    onsetPending = true;
}

void QuilloOsc::Voice::lengthenOnsetFade(const Quillo::BlockValues& values) noexcept
{
    float slowest = 0.0f;
    for (int k = 0; k < Quillo::numLanes; ++k)
        if (values.level[k] != 0.0f)
        {
            const float increment = std::clamp(lanes.increment[k], 1e-6f, 0.5f);
            slowest = slowest == 0.0f ? increment : std::min(slowest, increment);
        }
    if (slowest == 0.0f)
        return;
    const float samples = std::min(0.25f / slowest, 0.02f * quillo->getSampleRate());
    const auto needed = static_cast<std::int32_t>(std::ceil(samples));
    if (fadeRemaining >= needed)
        return;
    // A shorter "Fadein" ramp (or none) gives way to this one, from silence.
    fadeTarget = 1.0f;
    fadeCurrent = 0.0f;
    fadeRemaining = needed;
    fadeIncrement = 1.0f / static_cast<float>(needed);
}

void QuilloOsc::Voice::sampleRateChanged(float sampleRate) noexcept
{
    OscVoice::sampleRateChanged(sampleRate);
    invalidatePitch();
}

void QuilloOsc::Voice::setParameter(int index, float value, float previousValue) noexcept
{
    if (index < kNumOscParameters)
    {
        OscVoice::setParameter(index, value, previousValue);
        return;
    }
    if (lanes.setParameter(index, value, [this](int i) { return valueOf(i); }, getTuningScale()))
        invalidatePitch();
}

void QuilloOsc::Voice::setNote(float note) noexcept
{
    const float frequency = Quillo::voiceFrequency(getTuningScale(), note, glideOffset, getChannelPitchBend(), totalRatio);
    lanes.setPitch(frequency, quillo->getSamplePeriod());
}

bool QuilloOsc::Voice::render(float** /*inputs*/, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return !isFinished();
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    const ILayerHost* layer = quillo->getLayer();
    const std::uint64_t epoch = layer != nullptr ? layer->getRenderEpoch() : 0;
    // In the epoch of the last full render the note, the gains, the block values and the lane
    // constants are those it found, and the phase values shift no lane.
    if (epoch != 0 && epoch == heldEpoch)
    {
        renderBlocked<true>(nullptr, left, right, heldGains[0], heldGains[1], count);
        return !isFinished();
    }
    heldEpoch = 0;

    // Outside a layer nobody hands over the note: take it here.
    applyPendingNote(key);
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    computeOutputGains(gainLeft, gainRight);
    followOutputGains(gainLeft, gainRight);
    const Quillo::BlockValues values = Quillo::BlockValues::fromVoice([this](int i) { return valueOf(i); });
    if (onsetPending)
    {
        onsetPending = false;
        lengthenOnsetFade(values);
    }
    renderBlocked<false>(&values, left, right, gainLeft, gainRight, count);
    heldGains[0] = gainLeft;
    heldGains[1] = gainRight;
    if (epoch != 0 && Quillo::VoiceLanes::phaseValuesHold(values))
        heldEpoch = epoch;
    return !isFinished();
}

template <bool Held>
void QuilloOsc::Voice::renderBlocked(const Quillo::BlockValues* values, float* left, float* right, float gainLeft,
                                     float gainRight, int count) noexcept
{
    if constexpr (!Held)
        dcBlocker.setSampleRate(quillo->getSampleRate());
    constexpr int chunk = 64;
    alignas(16) float mono[chunk];
    for (int done = 0; done < count;)
    {
        const int n = std::min(chunk, count - done);
        // A phase change shifts the lanes once: the first chunk takes it up.
        if constexpr (Held)
            lanes.renderHeld(mono, n);
        else
            lanes.render(*values, mono, n);
        dcBlocker.process(mono, n);
        addChunk(mono, left + done, right + done, gainLeft, gainRight, n);
        done += n;
    }
}

void QuilloOsc::Voice::fadeHeldSpan(void* voice, int count) noexcept
{
    Voice& self = *static_cast<Voice*>(voice);
    std::fill_n(self.heldPair[0], count, 0.0f);
    std::fill_n(self.heldPair[1], count, 0.0f);
    // in renderBlocked's chunks: the ramp's end is taken up where render takes it up
    constexpr int chunk = 64;
    for (int done = 0; done < count; done += chunk)
        self.addChunk(self.heldMono + done, self.heldPair[0] + done, self.heldPair[1] + done, self.heldGains[0], self.heldGains[1],
                      std::min(chunk, count - done));
}

bool QuilloOsc::Voice::planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept
{
    if (epoch == 0 || heldEpoch != epoch)
        return false;
    OpenHeldGroup& open = quillo->openHeldGroup;
    Voice* first = open.sources == &sources && open.serial == sources.getSerial() ? open.voice : nullptr;
    if (first != nullptr && first != this && first->heldSpan.canAdd(lanes))
    {
        // The source a voice before added renders this one beside it.
        first->heldSpan.add(lanes, dcBlocker, heldMono);
        if (first->heldSpan.numVoices == Quillo::HeldSpan::maxVoices)
            open.voice = nullptr;
    }
    else
    {
        heldSpan.start(lanes, dcBlocker, heldMono);
        if (!sources.add(heldSpan.renderer(), &heldSpan))
            return false;
        open = {&sources, sources.getSerial(), this};
    }
    out.maxFrames = kHeldFrames;
    if (rampsOutput())
    {
        // after the group's source, which renders the mono samples
        if (!sources.add(&fadeHeldSpan, this))
            return false;
        out.mono = nullptr;
        out.left = heldPair[0];
        out.right = heldPair[1];
        return true;
    }
    out.mono = heldMono;
    out.gainLeft = heldGains[0];
    out.gainRight = heldGains[1];
    return true;
}

// Display ------------------------------------------------------------------------------------------

QuilloOsc::WaveformProvider::WaveformProvider(QuilloOsc& owner, int laneIndex, int numPoints, int cycles)
    : ComputedWaveform(owner, numPoints, cycles), lane(laneIndex)
{
    refresh();
}

void QuilloOsc::WaveformProvider::computePoints()
{
    const Quillo::DisplayValues values = Quillo::DisplayValues::fromModule([this](int i) { return module.getParameterValue(i); });
    Quillo::computeDisplayWaveform(values, lane, getNumSamples(), numCycles, points.data());
}

// Module -------------------------------------------------------------------------------------------

QuilloOsc::QuilloOsc(IModuleHost* host, const std::string& uid) : ZntOsc(host, uid)
{
    // The lanes' tuning may use the process-wide scale: build it here, not on the audio thread.
    (void)Tolvane::TuningScale::getDefault();
}

QuilloOsc::~QuilloOsc()
{
    deleteVoiceManager();
}

void QuilloOsc::registerType()
{
    registerModuleType<ZntOsc, QuilloOsc>(info);
}

std::string QuilloOsc::getParameterName(int index)
{
    const char* name = Quillo::parameterName(index);
    return name != nullptr ? name : ZntOsc::getParameterName(index);
}

float QuilloOsc::getParameterDefaultValue(int index)
{
    return index >= kNumOscParameters && index < Quillo::Parameter::numParameters ? Quillo::parameterDefault(index)
                                                                                  : ZntOsc::getParameterDefaultValue(index);
}

bool QuilloOsc::isParameterBipolar(int index)
{
    return index < kNumOscParameters ? ZntOsc::isParameterBipolar(index) : Quillo::isParameterBipolar(index);
}

std::string QuilloOsc::parameterValueToText(int index, float value)
{
    std::string text;
    if (index >= kNumOscParameters && Quillo::parameterValueToText(index, value, text))
        return text;
    return ZntOsc::parameterValueToText(index, value);
}

void QuilloOsc::setParameterValue(int index, float value) noexcept
{
    ZntOsc::setParameterValue(index, value);
    if (Quillo::parameterChangesDisplay(index))
        bumpDataVersion();
}

std::unique_ptr<Tolvane::IVoiceManager> QuilloOsc::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

std::unique_ptr<QuilloOsc::WaveformProvider> QuilloOsc::makeWaveformProvider(int oscIndex, int numPoints, int numCycles)
{
    if (!Quillo::isValidDisplayRequest(oscIndex, numPoints))
        return nullptr;
    return std::make_unique<WaveformProvider>(*this, oscIndex, numPoints, numCycles);
}

std::unique_ptr<Tolvane::SampleProvider> QuilloOsc::getWaveformProvider(int oscIndex, int numPoints, int numCycles)
{
    return displayOf(makeWaveformProvider(oscIndex, numPoints, numCycles));
}
} // namespace Znt::Osc
