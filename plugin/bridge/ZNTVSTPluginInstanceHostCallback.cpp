// The engine's calls to its host (audioMasterCallback) and the idle, timer and display answers.
#include "plugin/bridge/ZNTVSTPluginInstance.h"
#include "plugin/bridge/VSTPluginWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace juce
{
namespace
{
// The capabilities the bridge reports, matched byte for byte.
const char* const hostCapabilities[] = {"supplyIdle",         "sendVstEvents",       "sendVstMidiEvent",
                                        "sendVstTimeInfo",    "receiveVstEvents",    "receiveVstMidiEvent",
                                        "supportShell",       "sizeWindow",          "shellCategory"};

pointer_sized_int canHostDo(const void* ptr) noexcept
{
    if (ptr == nullptr)
        return 0;
    const auto* text = static_cast<const char*>(ptr);
    for (const char* capability : hostCapabilities)
        if (std::strcmp(text, capability) == 0)
            return 1;
    return 0;
}

/** Adds the engine's MIDI and SysEx events to a buffer; null and other events are skipped. */
void appendEngineEvents(MidiBuffer& out, const VstEvents& events)
{
    for (int i = 0; i < events.numEvents; ++i)
    {
        const VstEvent* e = events.events[i];
        if (e == nullptr)
            continue;
        if (e->type == kVstSysExType)
        {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(e);
            if (sysex->sysexDump != nullptr && sysex->dumpBytes > 0)
                out.addEvent(sysex->sysexDump, sysex->dumpBytes, e->deltaFrames);
        }
        else if (e->type == kVstMidiType)
        {
            // The buffer keeps the length the status byte implies (2 bytes for a program change).
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            out.addEvent(midi->midiData, 4, e->deltaFrames);
        }
    }
}

pointer_sized_int writeHostName(void* ptr)
{
    String hostName("Juce VST Host");
    if (auto* app = JUCEApplicationBase::getInstance())
        hostName = app->getApplicationName();
    if (ptr != nullptr)
        hostName.copyToUTF8(static_cast<char*>(ptr), 63); // at most 62 bytes of text and a zero
    return 1;
}

/** The answers given while no instance is linked to the engine. */
pointer_sized_int generalAnswer(int32 opcode, void* ptr)
{
    switch (opcode)
    {
        case audioMasterVersion: return kVstVersion;
        case audioMasterCurrentId: return ModuleHandle::shellId(); // set only while a shell's plug-in is made
        case audioMasterGetSampleRate: return 44100;
        case audioMasterGetBlockSize: return 512;
        case audioMasterGetAutomationState: return 1;
        case audioMasterGetVendorString:
        case audioMasterGetProductString: return writeHostName(ptr);
        case audioMasterGetVendorVersion: return 0x0101;
        case audioMasterCanDo: return canHostDo(ptr);
        default: return 0;
    }
}
} // namespace

VstIntPtr ZNTVSTPluginInstance::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                             void* ptr, float opt)
{
    try
    {
        if (effect != nullptr && effect->resvd2 != 0)
            return reinterpret_cast<ZNTVSTPluginInstance*>(effect->resvd2)->handleCallback(opcode, index, value, ptr, opt);
        return generalAnswer(opcode, ptr);
    }
    catch (...)
    {
        return 0;
    }
}

pointer_sized_int ZNTVSTPluginInstance::handleCallback(int32 opcode, int32 index, pointer_sized_int value, void* ptr,
                                                       float opt)
{
    switch (opcode)
    {
        case audioMasterAutomate:
            if (auto* parameter = index >= 0 && index < getParameters().size() ? getHostedParameter(index) : nullptr)
                parameter->sendValueChangedMessageToListeners(opt);
            return 0;

        case audioMasterVersion: return kVstVersion;
        case audioMasterCurrentId: return ModuleHandle::shellId();
        case audioMasterIdle: handleIdle(); return 0;

        case audioMasterPinConnected:
            return value == 0 ? (index >= getTotalNumInputChannels() ? 1 : 0)
                              : (index >= getTotalNumOutputChannels() ? 1 : 0);

        case audioMasterWantMidi: wantsMidi = true; return 0;
        case audioMasterGetTime: return reinterpret_cast<pointer_sized_int>(&vstHostTime);
        case audioMasterProcessEvents: handleMidiFromEngine(static_cast<const VstEvents*>(ptr)); return 0;
        case audioMasterTempoAt: return 0; // no tempo map in this host
        case audioMasterIOChanged: setLatencySamples(vstEffect != nullptr ? vstEffect->initialDelay : 0); return 0;
        case audioMasterNeedIdle: startTimer(50); return 0;
        case audioMasterSizeWindow:
            if (auto* window = dynamic_cast<VSTPluginWindow*>(getActiveEditor()))
                window->resizeFromEngine(index, static_cast<int>(value));
            return 1;

        case audioMasterGetSampleRate: return getSampleRate() > 0.0 ? static_cast<pointer_sized_int>(getSampleRate()) : 44100;
        case audioMasterGetBlockSize: return getBlockSize() > 0 ? getBlockSize() : 512;
        case audioMasterGetCurrentProcessLevel: return isNonRealtime() ? kVstProcessLevelOffline : 0;
        case audioMasterGetAutomationState: return 0;

        case audioMasterGetVendorString:
        case audioMasterGetProductString: return writeHostName(ptr);
        case audioMasterGetVendorVersion: return 0x0101;
        case audioMasterCanDo: return canHostDo(ptr);
        case audioMasterGetDirectory:
            return vstModule != nullptr ? reinterpret_cast<pointer_sized_int>(vstModule->parentDirRecord.data()) : 0;
        case audioMasterUpdateDisplay:
            displayUpdateWanted = true;
            triggerAsyncUpdate();
            return 0;

        case audioMasterBeginEdit:
        case audioMasterEndEdit:
            if (auto* parameter = index >= 0 && index < getParameters().size() ? getHostedParameter(index) : nullptr)
            {
                if (!MessageManager::existsAndIsCurrentThread())
                {
                    if (opcode == audioMasterBeginEdit)
                        parameter->beginChangeGesture();
                    else
                        parameter->endChangeGesture();
                    return 0;
                }
                const auto heard = std::find(gesturesHeard.begin(), gesturesHeard.end(), index);
                if (opcode == audioMasterBeginEdit)
                {
                    if (stateLoads == 0)
                        gesturesHeard.push_back(index);
                    parameter->beginChangeGesture();
                    return 0;
                }
                if (heard != gesturesHeard.end())
                {
                    gesturesHeard.erase(heard);
                    if (stateLoads > 0)
                    {
                        gestureEndsAfterLoad.push_back(index);
                        return 0;
                    }
                }
                parameter->endChangeGesture();
            }
            return 0;

        default: return 0; // among them the private vendor query, which this host does not know
    }
}

void ZNTVSTPluginInstance::handleMidiFromEngine(const VstEvents* events)
{
    if (events == nullptr)
        return;
    if (blockThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    {
        appendEngineEvents(engineMidiInBlock, *events);
        return;
    }
    const std::lock_guard<std::mutex> writers(engineMidiWriters);
    // Among the writers only this one holds it now, and the audio thread never leaves it null.
    MidiBuffer* target = engineMidiPending.exchange(nullptr, std::memory_order_acq_rel);
    appendEngineEvents(*target, *events);
    engineMidiPending.store(target, std::memory_order_release);
}

void ZNTVSTPluginInstance::takeEngineMidi(MidiBuffer& midi)
{
    // Copied, not swapped: the host's buffer keeps its reserved storage.
    midi.data.clearQuick();
    midi.data.addArray(engineMidiInBlock.data);
    engineMidiInBlock.clear();
    MidiBuffer* pending = engineMidiPending.load(std::memory_order_acquire);
    if (pending == nullptr || pending->isEmpty()
        || !engineMidiPending.compare_exchange_strong(pending, engineMidiSpare, std::memory_order_acq_rel))
        return;
    midi.addEvents(*pending, 0, -1, 0);
    pending->clear();
    engineMidiSpare = pending;
}

void ZNTVSTPluginInstance::handleIdle()
{
    if (getNestedCallCount() != 0 || !MessageManager::existsAndIsCurrentThread())
        return;
    const NestedCallScope scope;
    if (getActiveEditor() != nullptr)
        dispatchToEngine(effEditIdle, 0, 0, nullptr, 0.0f);
    Timer::callPendingTimersSynchronously();
    handleUpdateNowIfNeeded();
    for (int i = ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = ComponentPeer::getPeer(i))
            peer->performAnyPendingRepaintsNow();
}

void ZNTVSTPluginInstance::timerCallback()
{
    if (dispatchToEngine(effIdle, 0, 0, nullptr, 0.0f) == 0)
        stopTimer();
}

void ZNTVSTPluginInstance::endStateLoad()
{
    // The gesture ends held back by the load reach the host from the message loop.
    if (--stateLoads == 0)
        triggerAsyncUpdate();
}

void ZNTVSTPluginInstance::handleAsyncUpdate()
{
    if (stateLoads == 0)
    {
        const std::vector<int> ends = std::exchange(gestureEndsAfterLoad, {});
        for (const int index : ends)
            if (auto* parameter = index < getParameters().size() ? getHostedParameter(index) : nullptr)
                parameter->endChangeGesture();
    }
    if (displayUpdateWanted.exchange(false))
        updateHostDisplay(ChangeDetails().withProgramChanged(true).withParameterInfoChanged(true));
}
} // namespace juce
