// Buses worked out from the engine's pins and speaker arrangements, and the layouts accepted later.
#include "plugin/bridge/ZNTVSTPluginInstance.h"

#include "plugin/bridge/SpeakerArrangements.h"

namespace juce
{
namespace
{
pointer_sized_int callEngine(AEffect* effect, int32 opcode, int32 index, pointer_sized_int value, void* ptr) noexcept
{
    try
    {
        return effect->dispatcher != nullptr ? effect->dispatcher(effect, opcode, index, value, ptr, 0.0f) : 0;
    }
    catch (...)
    {
        return 0;
    }
}

bool readPin(AEffect* effect, bool isInput, int index, VstPinProperties& pin) noexcept
{
    pin = VstPinProperties{};
    return callEngine(effect, isInput ? effGetInputProperties : effGetOutputProperties, index, 0, &pin) != 0;
}

String pinLabel(const VstPinProperties& pin)
{
    return String::fromUTF8(pin.label, static_cast<int>(strnlen(pin.label, sizeof(pin.label))));
}

struct Arrangements
{
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
};

/** effGetSpeakerArrangement; both set only when the engine answers non-zero with both. */
Arrangements getArrangements(AEffect* effect) noexcept
{
    Arrangements a;
    if (callEngine(effect, effGetSpeakerArrangement, 0, reinterpret_cast<pointer_sized_int>(&a.input), &a.output) != 0
        && a.input != nullptr && a.output != nullptr)
        return a;
    return {};
}

/** Whether the engine already reports a layout of its own (arrangements or speaker pins). */
bool reportsDefaultLayout(AEffect* effect)
{
    if (effect->numInputs > 0 && getArrangements(effect).input != nullptr)
        return true;
    for (const bool isInput : {true, false})
    {
        const int numChannels = isInput ? effect->numInputs : effect->numOutputs;
        for (int index = 0; index < numChannels;)
        {
            VstPinProperties pin;
            if (!readPin(effect, isInput, index, pin))
                return false;
            if ((pin.flags & kVstPinUseSpeaker) != 0)
                return true;
            index += (pin.flags & kVstPinIsStereo) != 0 ? 2 : 1;
        }
    }
    return false;
}

// A template so that it can fill the processor's (protected) bus-properties type.
template <typename BusesProperties>
void addBusesOf(AEffect* effect, bool isInput, const VstSpeakerArrangement* arrangement, BusesProperties& buses)
{
    const int numChannels = isInput ? effect->numInputs : effect->numOutputs;
    auto& list = isInput ? buses.inputLayouts : buses.outputLayouts;
    const int busesBefore = list.size();

    for (int index = 0, channels = 0; channels < numChannels;)
    {
        VstPinProperties pin;
        if (!readPin(effect, isInput, index, pin))
            break;

        AudioChannelSet layout;
        const bool usesSpeaker = (pin.flags & kVstPinUseSpeaker) != 0;
        if (arrangement != nullptr || usesSpeaker)
        {
            if (!usesSpeaker)
                break;
            layout = ZntBridge::channelSetForArrangement(pin.arrangementType, 0);
            if (layout.size() == 0)
                break;
        }
        else
            layout = (pin.flags & kVstPinIsStereo) != 0 ? AudioChannelSet::stereo() : AudioChannelSet::mono();

        buses.addBus(isInput, pinLabel(pin), layout, true);
        index += layout.size();
        channels += layout.size();
    }

    if (list.size() == busesBefore && numChannels > 0)
    {
        VstPinProperties pin;
        const String busName = readPin(effect, isInput, 0, pin) ? pinLabel(pin) : String(isInput ? "Input" : "Output");
        const auto layout = arrangement != nullptr
                                ? ZntBridge::channelSetForArrangement(arrangement->type, arrangement->numChannels)
                                : ZntBridge::canonicalChannelSet(numChannels);
        buses.addBus(isInput, busName, layout, true);
    }
}
} // namespace

AudioProcessor::BusesProperties ZNTVSTPluginInstance::queryBusesLayout(AEffect* effect)
{
    BusesProperties buses;
    if (effect->numInputs <= 0 && effect->numOutputs <= 0)
        return buses;

    if (!reportsDefaultLayout(effect))
    {
        ZntBridge::SpeakerArrangementRecord input(ZntBridge::canonicalChannelSet(effect->numInputs));
        ZntBridge::SpeakerArrangementRecord output(ZntBridge::canonicalChannelSet(effect->numOutputs));
        callEngine(effect, effSetSpeakerArrangement, 0, reinterpret_cast<pointer_sized_int>(input.get()), output.get());
    }

    const auto arrangements = effect->numInputs > 0 ? getArrangements(effect) : Arrangements{};
    addBusesOf(effect, true, arrangements.input, buses);
    addBusesOf(effect, false, arrangements.output, buses);
    return buses;
}

bool ZNTVSTPluginInstance::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() > 1 || layouts.outputBuses.size() > 1)
        return layouts == getBusesLayout();
    const int numInputs = vstEffect != nullptr ? vstEffect->numInputs : 0;
    const int numOutputs = vstEffect != nullptr ? vstEffect->numOutputs : 0;
    return layouts.getMainInputChannels() <= numInputs && layouts.getMainOutputChannels() <= numOutputs;
}

bool ZNTVSTPluginInstance::pinProperties(bool isInput, int index, VstPinProperties& pin) const
{
    pin = VstPinProperties{};
    return dispatchToEngine(isInput ? effGetInputProperties : effGetOutputProperties, index, 0, &pin, 0.0f) != 0;
}

const String ZNTVSTPluginInstance::getInputChannelName(int index) const
{
    VstPinProperties pin;
    if (index >= 0 && index < getTotalNumInputChannels() && pinProperties(true, index, pin))
        return pinLabel(pin);
    return {};
}

const String ZNTVSTPluginInstance::getOutputChannelName(int index) const
{
    VstPinProperties pin;
    if (index >= 0 && index < getTotalNumOutputChannels() && pinProperties(false, index, pin))
        return pinLabel(pin);
    return {};
}

bool ZNTVSTPluginInstance::isInputChannelStereoPair(int index) const
{
    if (index < 0 || index >= getTotalNumInputChannels())
        return false;
    VstPinProperties pin;
    return !pinProperties(true, index, pin) || (pin.flags & kVstPinIsStereo) != 0;
}

bool ZNTVSTPluginInstance::isOutputChannelStereoPair(int index) const
{
    if (index < 0 || index >= getTotalNumOutputChannels())
        return false;
    VstPinProperties pin;
    return !pinProperties(false, index, pin) || (pin.flags & kVstPinIsStereo) != 0;
}
} // namespace juce
