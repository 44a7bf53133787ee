#include "kernel/VstPlugin.h"

#include "kernel/AlertBoxes.h"
#include "kernel/Configuration.h"
#include "kernel/Executionner.h"
#include "kernel/InternalPlugin.h"
#include "kernel/LocalEvents.h"
#include "kernel/MidiEventsProcessor.h"
#include "kernel/NumberText.h"
#include "kernel/ParametersDescription.h"
#include "kernel/Paths.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstInstancesTracker.h"
#include "platform/os/DisplayInfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// The plug-in object's structure: construction, the dispatcher, suspend and resume, names and
// capabilities, and the main thread's idle call. Block processing, parameters and state live in
// the sibling files VstPluginProcessing.cpp, VstPluginParameters.cpp and VstPluginState.cpp.

namespace Tolvane
{
namespace
{
std::atomic<VstPlugin::UiScalingHandler> uiScalingHandler{nullptr};

// The editor's scales: past 4 the window and its buffered images grow past what a frame can
// draw in time (at 100 the first paint ran for minutes and took 4 GB), below 1/4 nothing in it
// can be read or pressed.
constexpr double kMinUiScale = 0.25, kMaxUiScale = 4.0;

bool usableUiScale(double s) noexcept { return s >= kMinUiScale && s <= kMaxUiScale; }

VstInt32 fourCharacterId(const std::string& text) noexcept
{
    if (text.size() < 4)
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    return static_cast<VstInt32>((b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3));
}

int descriptionInputs(const PluginDescription* d)
{
    return d != nullptr ? std::clamp(d->getNumInputs(), 0, 64) : 0;
}

int descriptionOutputs(const PluginDescription* d)
{
    return d != nullptr ? std::clamp(d->getNumOutputs(), 0, 64) : 2;
}
} // namespace

//==============================================================================
VstPlugin::VstPlugin(audioMasterCallback host, LocalEvents* events, PluginDescription* description,
                     ParametersDescription* parameters, InternalPlugin* plugin)
    : AudioEffectX(host, description != nullptr ? description->getNumPrograms() : 1,
                   parameters != nullptr ? parameters->getNumParameters() : 0),
      mainTimer(0), globalEventsQueue(&mainTimer), internalPlugin(plugin), midiAggregator(3), eventsHub(events),
      parametersDescription(parameters), pluginDescription(description),
      outputMeter(descriptionOutputs(description)), inputMeter(descriptionInputs(description)),
      lastChunkTime(mainTimer.now())
{
    if (eventsHub != nullptr)
    {
        eventsHub->setThreadQueues(&mainThreadQueue, &audioThreadQueue);
        midiActivityEvent = &eventsHub->midiActivity;
    }
    setMainThread();
    blockRate.store(sampleRate, std::memory_order_relaxed);
    cEffect.setParameter = &VstPlugin::hostSetParameter;

    char vendor[kVstMaxVendorStrLen] = {};
    getHostVendorString(vendor);
    hostIsVst2Aax = std::strcmp(vendor, "VST2AAX") == 0;

    // Buffers for the default block size, so that a block before setBlockSize is still safe.
    heldEvents = allocateVstEvents(heldEventsCapacity);
    heldEventStore.resize(static_cast<std::size_t>(heldEventsCapacity));
    layOutRenderSetup();

    if (pluginDescription == nullptr || pluginDescription->getName().empty())
        return;

    const int outputs = descriptionOutputs(pluginDescription);
    const int inputs = descriptionInputs(pluginDescription);
    setNumDecimators(pluginDescription->getNumDecimators());

    (void)Executionner<VstInstancesTracker>::instance();

    const std::string folder = getDataPath();
    configuration = Configuration::forFolder(folder);
    if (configuration == nullptr)
        showAlert("Zintra Engine", "Unable to load configuration in " + folder + "!", 0, false);
    else
        chooseUiScale();

    Executionner<VstInstancesTracker>::instance()->insert(this);

    setUniqueID(fourCharacterId(pluginDescription->getVstId()));
    setNumInputs(inputs);
    setNumOutputs(outputs);
    isSynth(pluginDescription->isSynth());
    noTail(pluginDescription->getTailSize() < 2);
    canProcessReplacing(true);
    programsAreChunks(true);
    layOutRenderSetup(); // for the channel counts just set

    midiAggregator.addSource();
    if (pluginDescription->hasMidiOut())
    {
        midiAggregator.addSource();
        midiAggregator.addSource();
        engineGenerator = std::make_unique<MidiEventsGenerator>(256);
        toHostGenerator = std::make_unique<MidiEventsGenerator>(256);
    }

    sampleRate = 0.0f;
    setSampleRate(44100.0f);

    if (hosted() != nullptr)
    {
        hosted()->volume(0, 1.0f);
        hosted()->pan(0, 0.5f);
        hosted()->pitchBend(0, 0.5f);
    }

    hostSendsTimeInfo = canHostDo("sendVstTimeInfo") == 1;
    float t = 120.0f;
    if (hostSendsTimeInfo)
    {
        const VstTimeInfo* ti = getTimeInfo(kVstTempoValid);
        t = (ti != nullptr && (ti->flags & kVstTempoValid) != 0) ? static_cast<float>(ti->tempo) : 120.0f;
        if (!(t >= 20.0f && t < 1000.0f))
            t = 120.0f;
    }
    // One below, so that the first block reading a valid host tempo reports a change (a block
    // that reads none takes t itself).
    initialTempo = t;
    tempo.store(t - 1.0f);
    inverseTempo.store(1.0f / (t - 1.0f));

    suspend();

    if (eventsHub != nullptr)
    {
        subscribe(eventsHub->loadStateFromFile, [this](const std::string& path) { loadStateFromFile(path); });
        subscribe(eventsHub->saveStateToFile, [this](const std::string& path) { saveStateToFile(path); });
        subscribe(eventsHub->getDataPath, [this](std::string& out) { out = getDataPath(); });
        subscribe(eventsHub->sendNoteOn,
                  [this](unsigned char key, unsigned char velocity, unsigned char channel, bool toHost) {
                      if (channel == 255)
                          channel = static_cast<unsigned char>(getDefaultMidiChannel());
                      if (channel > 15)
                          return;
                      sendMidi(toHost, static_cast<std::uint8_t>(0x90 | channel), key & 0x7F, velocity & 0x7F);
                  });
        subscribe(eventsHub->sendControlChange,
                  [this](unsigned char controller, unsigned char value, unsigned char channel, bool toHost) {
                      if (channel == 255)
                          channel = static_cast<unsigned char>(getDefaultMidiChannel());
                      if (channel > 15)
                          return;
                      sendMidi(toHost, static_cast<std::uint8_t>(0xB0 | channel), controller & 0x7F, value & 0x7F);
                  });
        subscribe(eventsHub->sendPitchBend, [this](float bend, unsigned char channel, bool toHost) {
            if (channel == 255)
                channel = static_cast<unsigned char>(getDefaultMidiChannel());
            if (channel > 15)
                return;
            const int v = MidiEventsProcessor::pitchBendBits(bend);
            sendMidi(toHost, static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(v & 0x7F),
                     static_cast<std::uint8_t>(v >> 7));
        });
    }
}

VstPlugin::~VstPlugin()
{
    closing.store(true, std::memory_order_release);

    releasePendingChunk();

    outputMeter.setActive(false);
    inputMeter.setActive(false);

    idleCall.cancel();
    queueDrainCall.cancel();

    delete editor;
    editor = nullptr;
    cEffect.flags &= ~effFlagsHasEditor;

    engineGenerator.reset();
    toHostGenerator.reset();

    auto* tracker = Executionner<VstInstancesTracker>::instance();
    tracker->erase(this);
    if (tracker->size() == 0)
        IExecutionner::releaseAll();
    configuration = nullptr;

    unsubscribeAll();
    if (eventsHub != nullptr)
        eventsHub->setThreadQueues(nullptr, nullptr);
    delete eventsHub;
    eventsHub = nullptr;
}

//==============================================================================
VstIntPtr VstPlugin::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effClose:
        prepareForClose();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt); // deletes this
    case effEditOpen:
    {
        const int result = openEditor(ptr);
        startIdleTimer();
        return result;
    }
    case effEditClose:
        stopIdleTimer();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    default:
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
}

void VstPlugin::suspend()
{
    suspended.store(true, std::memory_order_relaxed);
    if (hosted() != nullptr)
        hosted()->suspend();
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->pluginSuspended();
    queueDrainCall.cancel();
}

void VstPlugin::resume()
{
    wantEvents(1);
    AudioEffectX::resume();
    if (hosted() != nullptr)
        hosted()->resume();
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->pluginResumed();
    queueDrainCall = mainTimer.addCall([this](void*& data) { return drainMainThreadQueue(data); }, 0);
    suspended.store(false, std::memory_order_relaxed);
}

//==============================================================================
// Programs, names and capabilities

void VstPlugin::setProgramName(const char* name)
{
    if (hosted() == nullptr)
        return;
    // The host's buffer holds kVstMaxProgNameLen bytes; do not read past it.
    const std::size_t length = name != nullptr ? strnlen(name, kVstMaxProgNameLen - 1) : 0;
    hosted()->setName(std::string(name != nullptr ? name : "", length));
}

void VstPlugin::getProgramName(char* name)
{
    const std::string text = hosted() != nullptr ? hosted()->getName() : std::string();
    vstCopyText(name, text.c_str(), kVstMaxProgNameLen);
}

bool VstPlugin::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
{
    if (index != 0)
        return false;
    getProgramName(text);
    return true;
}

bool VstPlugin::getInputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (pluginDescription == nullptr || properties == nullptr || index < 0
        || index >= pluginDescription->getNumInputs())
        return false;
    vstCopyText(properties->label, pluginDescription->getInputName(index).c_str(), kVstMaxLabelLen);
    properties->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return true;
}

bool VstPlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (pluginDescription == nullptr || properties == nullptr || index < 0
        || index >= pluginDescription->getNumOutputs())
        return false;
    vstCopyText(properties->label, pluginDescription->getOutputName(index).c_str(), kVstMaxLabelLen);
    properties->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return true;
}

VstInt32 VstPlugin::getNumMidiOutputChannels()
{
    return (pluginDescription != nullptr && pluginDescription->hasMidiOut()) ? 16 : 0;
}

VstInt32 VstPlugin::getGetTailSize()
{
    if (pluginDescription == nullptr)
        return 0;
    const double samples = static_cast<double>(pluginDescription->getTailSize()) * sampleRate / 44100.0;
    return static_cast<VstInt32>(std::clamp(samples, -2.0e9, 2.0e9));
}

bool VstPlugin::getEffectName(char* name)
{
    vstCopyText(name, pluginDescription != nullptr ? pluginDescription->getName().c_str() : "", kVstMaxEffectNameLen);
    return true;
}

bool VstPlugin::getVendorString(char* text)
{
    vstCopyText(text, pluginDescription != nullptr ? pluginDescription->getVendorName().c_str() : "",
                kVstMaxVendorStrLen);
    return true;
}

bool VstPlugin::getProductString(char* text)
{
    vstCopyText(text, pluginDescription != nullptr ? pluginDescription->getProductName().c_str() : "",
                kVstMaxProductStrLen);
    return true;
}

VstInt32 VstPlugin::getVendorVersion()
{
    return pluginDescription != nullptr ? pluginDescription->getVendorVersion() : 0;
}

VstIntPtr VstPlugin::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (index == kVstWheelIndex && value == kVstWheelValue && editor != nullptr)
        return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

VstInt32 VstPlugin::canDo(const char* text)
{
    if (text == nullptr || pluginDescription == nullptr)
        return 0;
    for (const auto& name : pluginDescription->getCanDos())
        if (name == text)
            return 1;
    return 0;
}

VstPlugCategory VstPlugin::getPlugCategory()
{
    return pluginDescription != nullptr ? static_cast<VstPlugCategory>(pluginDescription->getPluginCategory())
                                        : AudioEffectX::getPlugCategory();
}

//==============================================================================
// Main thread: idle call, editor, queues

void VstPlugin::prepareForClose()
{
    closing.store(true, std::memory_order_release);
    queueDrainCall.cancel();
    globalEventsQueue.flushNow();
}

void VstPlugin::startIdleTimer()
{
    if (wantsIdleTimer())
        idleCall = mainTimer.addCall([this](void*&) { return onIdle(); }, 50);
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->restoreViewState();
}

void VstPlugin::stopIdleTimer()
{
    idleCall.cancel();
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->saveViewState();
}

bool VstPlugin::onIdle()
{
    applyPendingChunk();
    reportNonFiniteOutput();
    if (displayUpdateNeeded.exchange(false, std::memory_order_relaxed))
        updateDisplay();
    if (eventsHub != nullptr)
        eventsHub->idle.fire();
    if (editor == nullptr)
        return false;
    const bool active = midiSeen.exchange(false, std::memory_order_relaxed);
    if (active != midiShown)
    {
        if (midiActivityEvent != nullptr)
            midiActivityEvent->fire(active);
        midiShown = active;
    }
    editor->idle();
    return true;
}

int VstPlugin::openEditor(void* parentWindow)
{
    return (editor != nullptr && editor->open(parentWindow)) ? 1 : 0;
}

bool VstPlugin::drainMainThreadQueue(void*& userData)
{
    mainThreadQueue.drain();
    reportNonFiniteOutput();
    return true;
}

void VstPlugin::reportNonFiniteOutput()
{
    // Counted on the audio thread, told here: once per instance, so a patch that keeps
    // producing it does not raise a box every tick.
    if (nonFiniteReported || nonFiniteBlocks.load(std::memory_order_relaxed) == 0)
        return;
    nonFiniteReported = true;
    showAlert("Zintra Engine",
              "The sound went out of range (not a number or infinite) and was muted. "
              "Lower the gain or resonance of the patch, or reload it.",
              0, false);
}

std::string VstPlugin::getDataPath()
{
    return pluginDescription != nullptr ? pluginDescription->getDataPath() : std::string();
}

std::string VstPlugin::getPluginDataPath(const std::string& relative)
{
    std::string folder = getDataPath();
    return relative.empty() ? folder : joinPath(folder, relative);
}

void VstPlugin::updateTempo(float bpm)
{
    tempoSet.store(true, std::memory_order_relaxed);
    if (bpm == tempo.load(std::memory_order_relaxed))
        return;
    tempo.store(bpm, std::memory_order_relaxed);
    inverseTempo.store(1.0f / bpm, std::memory_order_relaxed);
    tempoChanged.store(true, std::memory_order_relaxed);
    if (eventsHub == nullptr || !eventsHub->tempoChanged.hasSubscribers())
        return;
    // The audio thread calls this: the tempo travels in the message itself through the
    // preallocated lock-free queue (runs at once on the main thread), so nothing is allocated.
    const auto bits = static_cast<std::uintptr_t>(std::bit_cast<std::uint32_t>(bpm));
    mainThreadQueue.post(
        [](void* self, void* value) {
            auto* plugin = static_cast<VstPlugin*>(self);
            const auto tempoBits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
            if (plugin->eventsHub != nullptr)
                plugin->eventsHub->tempoChanged.fire(std::bit_cast<float>(tempoBits));
        },
        this, reinterpret_cast<void*>(bits));
}

MidiEventsGenerator* VstPlugin::generatorFor(bool toHost) const noexcept
{
    return toHost ? toHostGenerator.get() : engineGenerator.get();
}

void VstPlugin::sendMidi(bool toHost, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    if (auto* generator = generatorFor(toHost))
        generator->addMidiEvent(status, data1, data2, 0, 0);
}

VstPlugin::UiScalingHandler VstPlugin::setUiScalingHandler(UiScalingHandler handler) noexcept
{
    return uiScalingHandler.exchange(handler);
}

void VstPlugin::chooseUiScale()
{
    double s = 0.0;
    // A stored scale that is no number, or none the editor can be drawn at, counts as none: the
    // description's list chooses again.
    if (!parseDouble(configuration->getStringProperty("scaling", "0.0"), s) || !usableUiScale(s))
        s = 0.0;
    std::string folder;
    if (s != 0.0)
        folder = configuration->getStringProperty("scalingFolder", "");
    else
    {
        const auto& scales = pluginDescription->getValue("uiScales");
        const auto& folders = pluginDescription->getValue("uiScalesFolders");
        const auto display = Platform::getMainDisplaySize();
        if (display && scales.is<picojson::array>() && folders.is<picojson::array>()
            && scales.get<picojson::array>().size() == folders.get<picojson::array>().size())
        {
            const double w = pluginDescription->getEditorWidth();
            const double h = pluginDescription->getEditorHeight();
            const auto& scaleList = scales.get<picojson::array>();
            const auto& folderList = folders.get<picojson::array>();
            for (std::size_t i = 0; i < scaleList.size(); ++i)
            {
                double x = 0.0;
                if (scaleList[i].is<double>())
                    x = scaleList[i].get<double>();
                else if (scaleList[i].is<std::int64_t>())
                    x = static_cast<double>(scaleList[i].get<std::int64_t>());
                else
                    break; // not a scale: the list ends here
                if (!usableUiScale(x))
                    break;
                if (w * x >= display->width || h * x >= display->height)
                    break;
                s = x;
                folder = folderList[i].is<std::string>() ? folderList[i].get<std::string>() : std::string();
            }
        }
    }
    if (!(s > 0.0))
    {
        folder.clear();
        s = 1.0;
    }
    // Skin files are read from the skin folder only.
    if (!Tolvane::isSafeRelativePath(folder))
        folder.clear();
    uiScale = static_cast<float>(s);
    uiScaleFolder = folder;
    configuration->setStringProperty("scaling", formatFixed(s, 6));
    configuration->setStringProperty("scalingFolder", folder);
    configuration->save();
    if (auto handler = uiScalingHandler.load())
        handler(folder, uiScale);
}
} // namespace Tolvane
