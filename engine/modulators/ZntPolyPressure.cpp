#include "engine/modulators/ZntPolyPressure.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/MidiEventsProcessor.h"
#include "kernel/VoiceManager.h"

namespace Znt
{
const ZntPluginInfo ZntPolyPressure::info{"nPAft", "Poly Pressure", "MIDI", 0x004a, 0, 0.1f};

bool ZntPolyPressure::registerType() { return registerModuleType<ZntModulator, ZntPolyPressure>(info); }

void ZntPolyPressure::PolyPressureSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["mMono"] = picojson::value(mMono.load());
    out = picojson::value(std::move(o));
}

bool ZntPolyPressure::PolyPressureSettings::setState(const picojson::value& value)
{
    mMono = Tolvane::Json::getBool(value, "mMono", false);
    return true;
}

void ZntPolyPressure::Voice::setParameter(int index, float, float) noexcept
{
    if (index == kMin || index == kMax || index == kShape)
        refreshOutput();
}

void ZntPolyPressure::Voice::polyPressure(std::uint8_t, std::uint8_t, std::uint8_t pressure) noexcept
{
    takeInput(Tolvane::MidiEventsProcessor::dataValue(pressure));
}

ZntPolyPressure::ZntPolyPressure(IModuleHost* host, const std::string& uid) : ZntMidiModulator(host, uid)
{
    midiSettings.subclassSettings = &pressureSettings;
}

ZntPolyPressure::~ZntPolyPressure() { midiSettings.subclassSettings = nullptr; }

std::unique_ptr<Tolvane::IVoiceManager> ZntPolyPressure::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}

void ZntPolyPressure::polyPressure(std::uint8_t channel, std::uint8_t key, std::uint8_t pressure) noexcept
{
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
    {
        Tolvane::IVoice* v = manager->getVoice(i);
        if (v != nullptr && v->getKey() == key && static_cast<std::uint8_t>(v->getChannel()) == channel)
            static_cast<Voice*>(v)->polyPressure(channel, key, pressure);
    }
}

void ZntPolyPressure::channelPressure(std::uint8_t channel, std::uint8_t pressure) noexcept
{
    if (!pressureSettings.mMono.load(std::memory_order_relaxed))
        return;
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        if (Tolvane::IVoice* v = manager->getVoice(i))
            static_cast<Voice*>(v)->polyPressure(channel, v->getKey(), pressure);
}
} // namespace Znt
