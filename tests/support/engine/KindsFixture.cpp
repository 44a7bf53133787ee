#include "tests/support/engine/KindsFixture.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/IVoiceManager.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace V3Test
{
const Znt::ZntPluginInfo KindsLfo::info{"kLfo", "Kinds LFO", "Tests", 0x0018, 0, 0.5f};
const Znt::ZntPluginInfo KindsSineOsc::info{"kSine", "Kinds Sine", "Tests", 0x0008, 0, 0.5f};
const Znt::ZntPluginInfo KindsEffect::info{"kFx", "Kinds Effect", "Tests", 0x0018, 0, 0.5f};
const Znt::ZntPluginInfo KindsMidiPlayer::info{"kPlayer", "Kinds Player", "Tests", 0x0010, 0, 0.1f};
const Znt::ZntPluginInfo KindsUtility::info{"kUtil", "Kinds Utility", "Tests", 0x0010, 0, 0.1f};
const Znt::ZntPluginInfo KindsWrapper::info{"kWrap", "Kinds Wrapper", "Tests", 0x0018, 0, 0.5f};

int FakeVstEffect::alive = 0;

// Instrument and layer -------------------------------------------------------------------------

KindsInstrument::KindsInstrument()
{
    linkAnswers.subscribe(hub.linkRequested, [this](Znt::ZntModulator* modulator, Znt::ZntPlugin* target, int parameter, int output) {
        if (primary && modulator != nullptr)
            modulator->addModulationLink(target, parameter, output);
    });
    linkAnswers.subscribe(hub.linkRecordRequested, [this](const Tolvane::ModulationLinkModel& record) {
        if (!primary)
            return;
        if (auto* modulator = dynamic_cast<Znt::ZntModulator*>(registry.findPlugin(record.secondText)))
            modulator->addModulationLinkFromModel(record);
    });
    linkAnswers.subscribe(hub.linkRemovalRequested, [this](Znt::ZntModulator* modulator, int index) {
        if (primary && modulator != nullptr)
            modulator->removeModulationLink(index);
    });
    linkAnswers.subscribe(hub.linkRemoved, [this](Znt::ZntModulator*, int) { ++linkRemovedEvents; });
    linkAnswers.subscribe(hub.linkRangeChanged, [this](Znt::ZntModulator* modulator, int index) {
        ++linkRangeEvents;
        if (primary && modulator != nullptr)
            modulator->onLinkRangeChanged(index);
    });
}

KindsLayer::KindsLayer(Znt::IModuleHost* host)
{
    // A fixed uid each: generated ones wait for the clock to move on.
    static int count = 0;
    module = makeModule(host, "tGlobal", "kindsLayer" + std::to_string(++count), 1);
}

KindsLayer::~KindsLayer() { module->destroy(); }

// LFO ------------------------------------------------------------------------------------------

void KindsLfo::Voice::notifyHook()
{
    ++steps;
    phase += getModulatedValue(kRate);
    if (phase >= 1.0f)
        phase -= 1.0f;
}

std::unique_ptr<Tolvane::IVoiceManager> KindsLfo::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getMaxVoices());
}

KindsLfo::Voice* KindsLfo::voice(int i)
{
    auto manager = readVoiceManager();
    return manager ? static_cast<Voice*>(manager->getVoice(i)) : nullptr;
}

// Sine oscillator ------------------------------------------------------------------------------

void KindsSineOsc::Voice::setNote(float newNote) noexcept
{
    ++setNoteCalls;
    note = newNote;
    frequency = getTuningScale().noteToFrequency(std::clamp(note + glideOffset + getChannelPitchBend(), 0.0f, 127.0f)) * totalRatio;
}

bool KindsSineOsc::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    float left = 0.0f;
    float right = 0.0f;
    computeOutputGains(left, right);
    const double step = static_cast<double>(frequency) / static_cast<double>(getOsc()->getSampleRate());
    for (int i = offset; i < offset + count; ++i)
    {
        const auto s = static_cast<float>(std::sin(6.283185307179586 * phase));
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
        outputs[0][i] += s * left;
        outputs[1][i] += s * right;
    }
    return !isFinished();
}

std::unique_ptr<Tolvane::IVoiceManager> KindsSineOsc::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
}

KindsSineOsc::Voice* KindsSineOsc::voice(int i)
{
    auto manager = readVoiceManager();
    return manager ? static_cast<Voice*>(manager->getVoice(i)) : nullptr;
}

// Effect ---------------------------------------------------------------------------------------

KindsEffect::Voice::Voice(KindsEffect* owner) : VoiceWithDryWetDezipper<ZntVoice>(owner), effect(owner)
{
    dezipper.setSmoothingTime(20.0f, owner->getSampleRate());
}

bool KindsEffect::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    // Separate input and output buffers: the input stays the dry signal.
    for (int c = 0; c < 2; ++c)
        for (int i = offset; i < offset + count; ++i)
            outputs[c][i] = inputs[c][i] * 0.5f;
    const Znt::ZntEffect::BypassFader* fader = effect->usesBypassFade() ? &effect->getBypassFader() : nullptr;
    dezipper.mix(inputs, outputs, offset, count, fader);
    return true;
}

std::unique_ptr<Tolvane::IVoiceManager> KindsEffect::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
}

KindsEffect::Voice* KindsEffect::voice(int i)
{
    auto manager = readVoiceManager();
    return manager ? static_cast<Voice*>(manager->getVoice(i)) : nullptr;
}

// MIDI player and utility ----------------------------------------------------------------------

bool KindsMidiPlayer::Voice::processMidiEvent(const VstMidiEvent& event) noexcept
{
    if (player->seen.size() < player->seen.capacity())
        player->seen.push_back(event);
    const bool noteOn = (static_cast<unsigned char>(event.midiData[0]) & 0xF0) == 0x90 && event.midiData[2] != 0;
    return !(noteOn && player->swallowNoteOn);
}

std::unique_ptr<Tolvane::IVoiceManager> KindsMidiPlayer::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 0, 1);
}

std::unique_ptr<Tolvane::IVoiceManager> KindsUtility::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 0, 1);
}

// Fake hosted effect and wrapper ---------------------------------------------------------------

FakeVstEffect::FakeVstEffect(int numParams) : AudioEffectX(nullptr, 1, numParams), values(static_cast<std::size_t>(numParams), 0.25f)
{
    ++alive;
    setNumInputs(2);
    setNumOutputs(2);
}

void FakeVstEffect::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    const float gain = values.empty() ? 1.0f : values[0] * 2.0f;
    for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[c][i] = inputs[c][i] * gain;
}

VstInt32 FakeVstEffect::processEvents(VstEvents* events)
{
    midiEvents += events->numEvents;
    return 1;
}

void FakeVstEffect::setParameter(VstInt32 index, float value)
{
    if (index >= 0 && static_cast<std::size_t>(index) < values.size())
        values[static_cast<std::size_t>(index)] = value;
}

float FakeVstEffect::getParameter(VstInt32 index)
{
    return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[static_cast<std::size_t>(index)] : 0.0f;
}

void FakeVstEffect::getParameterName(VstInt32 index, char* text)
{
    std::snprintf(text, kVstMaxParamStrLen, "P%d", static_cast<int>(index));
}

void FakeVstEffect::getParameterDisplay(VstInt32 index, char* text)
{
    std::snprintf(text, kVstMaxParamStrLen, "%d%%", static_cast<int>(std::lround(getParameter(index) * 100.0f)));
}

VstInt32 FakeVstEffect::getChunk(void** data, bool)
{
    chunk = values;
    *data = chunk.data();
    return static_cast<VstInt32>(chunk.size() * sizeof(float));
}

VstInt32 FakeVstEffect::setChunk(void* data, VstInt32 byteSize, bool)
{
    if (byteSize != static_cast<VstInt32>(values.size() * sizeof(float)))
        return 0;
    std::memcpy(values.data(), data, static_cast<std::size_t>(byteSize));
    return 1;
}

picojson::value fakeDescription(int params)
{
    picojson::object o;
    o["name"] = picojson::value(std::string("fake"));
    o["params"] = picojson::value(static_cast<std::int64_t>(params));
    return picojson::value(std::move(o));
}

std::unique_ptr<Znt::HostedPlugin> KindsWrapper::createWrappedPlugin(const picojson::value& description)
{
    if (Tolvane::Json::getString(description, "name", "") != "fake")
        return nullptr;
    const auto params = static_cast<int>(Tolvane::Json::getInt(description, "params", 0));
    auto* effect = new FakeVstEffect(params);
    ++created;
    lastFake = effect;
    return std::make_unique<Znt::AEffectHostedPlugin>(effect->getAeffect(), description);
}

void registerKindsModules()
{
    Znt::registerModuleType<Znt::ZntModulator, KindsLfo>(KindsLfo::info);
    Znt::registerModuleType<Znt::ZntOsc, KindsSineOsc>(KindsSineOsc::info);
    Znt::registerModuleType<Znt::ZntEffect, KindsEffect>(KindsEffect::info);
    Znt::registerModuleType<Znt::ZntEffect, KindsWrapper>(KindsWrapper::info);
    Znt::registerModuleType<Znt::ZntMidiPlayer, KindsMidiPlayer>(KindsMidiPlayer::info);
    Znt::registerModuleType<Znt::ZntUtility, KindsUtility>(KindsUtility::info);
}
} // namespace V3Test
