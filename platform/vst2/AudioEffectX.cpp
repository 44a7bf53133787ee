#include "platform/vst2/AudioEffectX.h"

AudioEffectX::AudioEffectX(audioMasterCallback host, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(host, numPrograms, numParams)
{
}

AudioEffectX::~AudioEffectX() = default;

VstPlugCategory AudioEffectX::getPlugCategory()
{
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return (index >= 0 && index < numParams && canParameterBeAutomated(index)) ? 1 : 0;
    case effString2Parameter:
        return (index >= 0 && index < numParams && ptr != nullptr
                && string2parameter(index, static_cast<const char*>(ptr)))
                   ? 1
                   : 0;
    case effGetProgramNameIndexed:
        return (ptr != nullptr && getProgramNameIndexed(static_cast<VstInt32>(value), index, static_cast<char*>(ptr)))
                   ? 1
                   : 0;
    case effConnectInput:
    case effConnectOutput:
        return 1;
    case effGetInputProperties:
        return (ptr != nullptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr))) ? 1 : 0;
    case effGetOutputProperties:
        return (ptr != nullptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr))) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement:
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return (ptr != nullptr && getEffectName(static_cast<char*>(ptr))) ? 1 : 0;
    case effGetVendorString:
        return (ptr != nullptr && getVendorString(static_cast<char*>(ptr))) ? 1 : 0;
    case effGetProductString:
        return (ptr != nullptr && getProductString(static_cast<char*>(ptr))) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return ptr != nullptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        return (index >= 0 && index < numParams && ptr != nullptr
                && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)))
                   ? 1
                   : 0;
    case effKeysRequired:
        return 0;
    case effGetVstVersion:
        return getVstVersion();
    case effShellGetNextPlugin:
        return 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstInt32 AudioEffectX::canHostDo(const char* text) const
{
    return static_cast<VstInt32>(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) const
{
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) const
{
    return events != nullptr && callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::updateDisplay() const
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::ioChanged() const
{
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) const
{
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::beginEdit(VstInt32 index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

namespace
{
// The host writes into a scratch buffer larger than the limit; only a bounded copy reaches the caller.
bool askHostText(const AudioEffectX& fx, VstInt32 opcode, char* text, int limit)
{
    if (text == nullptr)
        return false;
    char scratch[256] = {};
    const bool ok = fx.callHost(opcode, 0, 0, scratch) != 0;
    scratch[sizeof(scratch) - 1] = 0;
    vstCopyText(text, ok ? scratch : "", limit);
    return ok;
}
} // namespace

bool AudioEffectX::getHostVendorString(char* text) const
{
    return askHostText(*this, audioMasterGetVendorString, text, kVstMaxVendorStrLen);
}

bool AudioEffectX::getHostProductString(char* text) const
{
    return askHostText(*this, audioMasterGetProductString, text, kVstMaxProductStrLen);
}

VstInt32 AudioEffectX::getHostVendorVersion() const
{
    return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion));
}

VstIntPtr AudioEffectX::hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    return callHost(audioMasterVendorSpecific, index, value, ptr, opt);
}

VstInt32 AudioEffectX::getCurrentProcessLevel() const
{
    return static_cast<VstInt32>(callHost(audioMasterGetCurrentProcessLevel));
}

VstInt32 AudioEffectX::getAutomationState() const
{
    return static_cast<VstInt32>(callHost(audioMasterGetAutomationState));
}

void AudioEffectX::wantEvents(VstInt32 filter) const
{
    callHost(audioMasterWantMidi, 0, filter);
}

bool AudioEffectX::needIdle() const
{
    return callHost(audioMasterNeedIdle) != 0;
}

float AudioEffectX::updateSampleRate()
{
    const auto rate = callHost(audioMasterGetSampleRate);
    if (rate > 0)
        sampleRate = static_cast<float>(rate);
    return sampleRate;
}

VstInt32 AudioEffectX::updateBlockSize()
{
    const auto size = callHost(audioMasterGetBlockSize);
    if (size > 0)
        blockSize = static_cast<VstInt32>(size);
    return blockSize;
}
