#include "engine/instrument/LayerGlobalOscParameters.h"

#include "engine/modules/PluginEvents.h"
#include "kernel/NumberText.h"
#include "kernel/VoiceManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Znt
{
using GlobalOsc = ZntLayer::LayerGlobalOscParameters;

const ZntPluginInfo& GlobalOsc::info() noexcept
{
    static const ZntPluginInfo descriptor{"@LayerGlobalOscParameters", "GlobalOsc", "", 10, 0, 0.0f};
    return descriptor;
}

GlobalOsc::LayerGlobalOscParameters(IModuleHost* host, ZntLayer* layer)
    : ZntOsc(host, layer->getUid() + kUidSuffix), owner(layer)
{
    setLayer(layer);
    takeRanges(layer->getLayerSettings());
    setProcessingLevel(0);
}

void GlobalOsc::start()
{
    ZntOsc::start();
    if (PluginEvents* hub = getEventHub())
        subscribe(hub->uidChanged, [this](const std::string& oldUid, const std::string& newUid) { onUidChanged(oldUid, newUid); });
}

void GlobalOsc::stop()
{
    unsubscribeAll();
    ZntOsc::stop();
}

std::string GlobalOsc::parameterValueToText(int index, float value)
{
    if (index == kTune)
    {
        const float range = owner->getLayerSettings().fineTuneRange50 ? 50.0f : 100.0f;
        return fmt::format("{}", static_cast<int>((2.0f * value - 1.0f) * range));
    }
    return ZntOsc::parameterValueToText(index, value);
}

float GlobalOsc::textToParameterValue(int index, const std::string& text)
{
    if (index == kTune)
    {
        // The inverse of the text above: cents over the layer's range, centred on 0.5.
        double cents = 0.0;
        if (Tolvane::parseDoublePrefix(text, cents) == 0 || !std::isfinite(cents))
            return 0.5f;
        const double range = owner->getLayerSettings().fineTuneRange50 ? 50.0 : 100.0;
        return static_cast<float>(std::clamp(0.5 * (cents / range + 1.0), 0.0, 1.0));
    }
    return ZntOsc::textToParameterValue(index, text);
}

std::unique_ptr<Tolvane::IVoiceManager> GlobalOsc::createVoiceManager()
{
    return makeVoicePool<LayerGlobalOscVoice>(this, 2);
}

void GlobalOsc::takeRanges(const LayerSettings& settings) noexcept
{
    OscSettings& s = getOscSettings();
    s.transposeMin = -settings.globalTransposeRange;
    s.transposeMax = settings.globalTransposeRange;
    s.pitchMin = -settings.globalPitchShiftRange;
    s.pitchMax = settings.globalPitchShiftRange;
}

void GlobalOsc::onUidChanged(const std::string& oldUid, const std::string& newUid)
{
    if (oldUid != owner->getUid())
        return;
    const std::string previous = getUid();
    // assignUid leaves the old registry entry and registers the new uid (renamed when taken).
    assignUid(newUid + kUidSuffix);
    if (PluginEvents* hub = getEventHub())
        hub->uidChanged(previous, getUid());
}

// Voice ----------------------------------------------------------------------------------------------

GlobalOsc::LayerGlobalOscVoice::LayerGlobalOscVoice(LayerGlobalOscParameters* owner) : OscVoice(owner), global(owner)
{
    oscParentSide = this;
}

bool GlobalOsc::LayerGlobalOscVoice::render(float**, float**, int, int) noexcept
{
    return getGate() || getPendingReleaseVelocity() != 0;
}

void GlobalOsc::LayerGlobalOscVoice::noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    Tolvane::IVoice::noteOn(channel, key, velocity);
}

void GlobalOsc::LayerGlobalOscVoice::setParameter(int index, float value, float previousValue) noexcept
{
    OscVoice::setParameter(index, value, previousValue);
    if (index != kPitch && index != kTune && index != kPitchShift)
        return;
    const ZntVoice* parent = getParentModuleVoice();
    if (IGlobalPitchListener* listener = parent != nullptr ? parent->getGlobalPitchListener() : nullptr)
    {
        if (index == kPitchShift)
            listener->globalPitchShiftChanged();
        else
            listener->globalPitchChanged();
    }
}

float GlobalOsc::LayerGlobalOscVoice::value(int index) const noexcept
{
    // Without a value yet (no note started) the offsets are 0.
    auto* self = const_cast<LayerGlobalOscVoice*>(this);
    return self->getNumValues() > index ? self->getModulatedValue(index) : 0.5f;
}

float GlobalOsc::LayerGlobalOscVoice::getGlobalTranspose() const noexcept
{
    return global->owner->getLayerSettings().globalTranspose(value(kPitch));
}

float GlobalOsc::LayerGlobalOscVoice::getGlobalTuneOffset() const noexcept
{
    return global->owner->getLayerSettings().globalFineTune(value(kTune));
}

float GlobalOsc::LayerGlobalOscVoice::getGlobalPitchShiftOffset() const noexcept
{
    return global->owner->getLayerSettings().globalPitchShift(value(kPitchShift));
}
} // namespace Znt
