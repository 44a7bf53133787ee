#include "engine/modules/ZntMidiPlayer.h"

#include "kernel/IVoiceManager.h"

namespace Znt
{
ZntMidiPlayer::ZntMidiPlayer(IModuleHost* host, const std::string& uid)
    : ZntPlugin(host, uid), Tolvane::MidiEventsScheduler(kSchedulerCapacity)
{
    setProcessingLevel(1);
}

std::string ZntMidiPlayer::getParameterName(int index)
{
    if (index >= kNumBaseParameters && index < kNumPlayerParameters)
        return "unused";
    return ZntPlugin::getParameterName(index);
}

float ZntMidiPlayer::getParameterDefaultValue(int index)
{
    return index < kNumBaseParameters ? ZntPlugin::getParameterDefaultValue(index) : 0.0f;
}

std::string ZntMidiPlayer::parameterValueToText(int index, float value)
{
    if (index < kNumBaseParameters)
        return ZntPlugin::parameterValueToText(index, value);
    return Tolvane::InternalPlugin::parameterValueToText(index, value);
}

void ZntMidiPlayer::notifyVoicesBypass() noexcept
{
    if (!isBypassed())
        clearScheduledEvents();
}

bool ZntMidiPlayer::processMidiEvent(const VstMidiEvent& event) noexcept
{
    auto manager = readVoiceManager();
    Tolvane::IVoice* voice = manager ? manager->getVoice(0) : nullptr;
    // Before activation there is no voice to ask: the event keeps flowing.
    if (voice == nullptr)
        return true;
    return static_cast<MidiPlayerVoice*>(voice)->processMidiEvent(event);
}

void ZntMidiPlayer::clearScheduledEvents() noexcept
{
    while (hasEvents())
        popEvent();
}
} // namespace Znt
