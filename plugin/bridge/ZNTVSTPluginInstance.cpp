#include "plugin/bridge/ZNTVSTPluginInstance.h"

#include "plugin/bridge/VST2BypassParameter.h"
#include "plugin/bridge/VSTParameter.h"
#include "plugin/bridge/VSTPluginWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace juce
{
namespace
{
std::atomic<int> nestedCallCount{0};
std::atomic<bool> serialiseWithMessageThread{false};

ZNTVSTPluginInstance::TelemetryFactory& telemetryFactory()
{
    static ZNTVSTPluginInstance::TelemetryFactory factory;
    return factory;
}

/** A dispatcher call that bypasses the wrapper (creation and teardown); 0 when the engine throws. */
pointer_sized_int callEngineDirectly(AEffect* effect, int32 opcode, int32 index = 0, pointer_sized_int value = 0,
                                     void* ptr = nullptr, float opt = 0.0f) noexcept
{
    try
    {
        return effect->dispatcher != nullptr ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
    }
    catch (...)
    {
        return 0;
    }
}

const char* categoryText(int category) noexcept
{
    static const char* const texts[] = {"Unknown", "Effect", "Synth", "Analysis", "Mastering", "Spacial",
                                        "Reverb", "Surround", "Restoration", "Offline Process", "Shell",
                                        "Tone generation"};
    return category >= 0 && category < static_cast<int>(std::size(texts)) ? texts[category] : "";
}
} // namespace

ZNTVSTPluginInstance::NestedCallScope::NestedCallScope() noexcept
    : counted(MessageManager::existsAndIsCurrentThread())
{
    if (counted)
        ++nestedCallCount;
}

ZNTVSTPluginInstance::NestedCallScope::~NestedCallScope()
{
    if (counted)
        --nestedCallCount;
}

// Creation ------------------------------------------------------------------------------

void ZNTVSTPluginInstance::setTelemetryFactory(TelemetryFactory factory)
{
    telemetryFactory() = std::move(factory);
}

void ZNTVSTPluginInstance::setSerialiseWithMessageThread(bool on) noexcept
{
    serialiseWithMessageThread.store(on, std::memory_order_relaxed);
}

ZNTVSTPluginInstance::MessageThreadScope::MessageThreadScope()
{
    if (!serialiseWithMessageThread.load(std::memory_order_relaxed) || ZntBridge::isInsideAudioBlock())
        return;
    auto* messages = MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && !messages->currentThreadHasLockedMessageManager())
        lock = std::make_unique<MessageManagerLock>();
}

ZNTVSTPluginInstance::MessageThreadScope::~MessageThreadScope() = default;

int ZNTVSTPluginInstance::getNestedCallCount() noexcept
{
    return nestedCallCount.load();
}

AEffect* ZNTVSTPluginInstance::constructEngine(const ModuleHandle::Ptr& module)
{
    const NestedCallScope scope;
    Logger::writeToLog("Creating VST instance: " + module->pluginName);

    AEffect* effect = nullptr;
    try
    {
        if (module->moduleMain != nullptr)
            effect = module->moduleMain(&hostCallback);
    }
    catch (...)
    {
        effect = nullptr;
    }
    return effect != nullptr && effect->magic == kEffectMagic ? effect : nullptr;
}

std::unique_ptr<ZNTVSTPluginInstance> ZNTVSTPluginInstance::createFromModule(const ModuleHandle::Ptr& module,
                                                                             int initialBlockSize,
                                                                             const Array<int>& metaParameterIndices,
                                                                             const String& pluginCode,
                                                                             double initialSampleRate)
{
    AEffect* effect = constructEngine(module);
    if (effect == nullptr)
        return nullptr;

    // Unlinked until the instance exists: every host query meanwhile gets the general answers.
    effect->resvd2 = 0;
    const int blockSize = std::max(32, initialBlockSize);
    callEngineDirectly(effect, effIdentify);
    callEngineDirectly(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(initialSampleRate));
    callEngineDirectly(effect, effSetBlockSize, 0, blockSize);
    callEngineDirectly(effect, effOpen);
    const auto buses = queryBusesLayout(effect);

    // No effClose: the engine stays open and initialisation opens it a second time.
    return std::unique_ptr<ZNTVSTPluginInstance>(new ZNTVSTPluginInstance(
        module, buses, effect, initialSampleRate, blockSize, metaParameterIndices, pluginCode));
}

ZNTVSTPluginInstance::ZNTVSTPluginInstance(const ModuleHandle::Ptr& module, const BusesProperties& buses,
                                           AEffect* effect, double sampleRate, int blockSize,
                                           const Array<int>& metaIndices, const String& pluginCode)
    : AudioPluginInstance(buses),
      vstEffect(effect),
      vstModule(module),
      name(module->pluginName),
      metaParameterIndices(metaIndices)
{
    bypassParam = std::make_unique<VST2BypassParameter>(*this);
    refreshParameterList();
    vstSupportsBypass = engineCanDo("bypass");
    setRateAndBufferSizeDetails(sampleRate, blockSize);

    if (auto& factory = telemetryFactory())
        telemetry = factory(pluginCode);
}

void ZNTVSTPluginInstance::initialiseEngine(double initialSampleRate, int initialBlockSize)
{
    if (initialised || vstEffect == nullptr)
        return;

    Logger::writeToLog("Initialising VST: " + name + " (" + getVersion() + ")");
    initialised = true;
    setRateAndBufferSizeDetails(initialSampleRate, initialBlockSize);

    dispatchToEngine(effIdentify, 0, 0, nullptr, 0.0f);
    if (getSampleRate() > 0.0)
        dispatchToEngine(effSetSampleRate, 0, 0, nullptr, static_cast<float>(getSampleRate()));
    if (getBlockSize() > 0)
        dispatchToEngine(effSetBlockSize, 0, std::max(32, getBlockSize()), nullptr, 0.0f);
    dispatchToEngine(effOpen, 0, 0, nullptr, 0.0f);
    setRateAndBufferSizeDetails(getSampleRate(), getBlockSize());

    if (getNumPrograms() > 1)
    {
        if (dispatchToEngine(effGetProgram, 0, 0, nullptr, 0.0f) != 0)
            dispatchToEngine(effSetProgram, 0, 0, nullptr, 0.0f);
    }
    else
        dispatchToEngine(effSetProgram, 0, 0, nullptr, 0.0f);

    for (int i = vstEffect->numInputs; --i >= 0;)
        dispatchToEngine(effConnectInput, i, 1, nullptr, 0.0f);
    for (int i = vstEffect->numOutputs; --i >= 0;)
        dispatchToEngine(effConnectOutput, i, 1, nullptr, 0.0f);

    if (dispatchToEngine(effGetPlugCategory, 0, 0, nullptr, 0.0f) != kPlugCategShell)
        updateStoredProgramNames();

    // A request the engine made through audioMasterWantMidi during open is kept.
    wantsMidi = wantsMidi || engineCanDo("receiveVstMidiEvent") || isSynth();
    setLatencySamples(vstEffect->initialDelay);
}

// The wrapper -----------------------------------------------------------------------------

pointer_sized_int ZNTVSTPluginInstance::dispatchToEngine(int32 opcode, int32 index, pointer_sized_int value,
                                                         void* ptr, float opt) const
{
    if (vstEffect == nullptr)
        return 0;
    const MessageThreadScope messageThread;
    const std::lock_guard<ZntBridge::RecursivePriorityMutex> guard(lock);
    const NestedCallScope scope;
    // Resource files do not exist here, so nothing is switched around the call.
    try
    {
        return vstEffect->dispatcher != nullptr ? vstEffect->dispatcher(vstEffect, opcode, index, value, ptr, opt) : 0;
    }
    catch (...)
    {
        return 0;
    }
}

bool ZNTVSTPluginInstance::engineCanDo(const char* text) const
{
    return dispatchToEngine(effCanDo, 0, 0, const_cast<char*>(text), 0.0f) > 0;
}

bool ZNTVSTPluginInstance::isSynth() const noexcept
{
    return vstEffect != nullptr && (vstEffect->flags & effFlagsIsSynth) != 0;
}

bool ZNTVSTPluginInstance::hasEditor() const
{
    return vstEffect != nullptr && (vstEffect->flags & effFlagsHasEditor) != 0;
}

AudioProcessorEditor* ZNTVSTPluginInstance::createEditor()
{
    return hasEditor() ? new VSTPluginWindow(*this) : nullptr;
}

String ZNTVSTPluginInstance::getTextFromEngine(int32 opcode, int32 index, int bufferSize) const
{
    HeapBlock<char> buffer(static_cast<size_t>(bufferSize), true);
    if (dispatchToEngine(opcode, index, 0, buffer.get(), 0.0f) == 0)
        return {};
    buffer[bufferSize - 1] = 0; // an engine that fills the whole buffer still gives a terminated text
    return String::fromUTF8(buffer.get());
}

// Teardown --------------------------------------------------------------------------------

void ZNTVSTPluginInstance::closeEngine()
{
    const MessageThreadScope messageThread;
    stopTimer();
    cancelPendingUpdate();
    callEngineDirectly(vstEffect, effClose);
    vstModule = nullptr;
    vstEffect = nullptr;
}

ZNTVSTPluginInstance::~ZNTVSTPluginInstance()
{
    if (vstEffect != nullptr && vstEffect->magic == kEffectMagic)
    {
        // Inside the VST3 client on Linux the plug-in's message thread only runs from the host's
        // run loop, on the very thread that destroys the plug-in: waiting for it would never
        // return. VST3 hosts destroy plug-ins on their UI thread, so close right here.
        if (MessageManager::existsAndIsCurrentThread() || wrapperType == wrapperType_VST3)
            closeEngine();
        else if (auto* messageManager = MessageManager::getInstanceWithoutCreating())
            messageManager->callFunctionOnMessageThread(
                [](void* instance) -> void* {
                    static_cast<ZNTVSTPluginInstance*>(instance)->closeEngine();
                    return nullptr;
                },
                this);
        else
            closeEngine(); // no message thread exists to close it on
    }
    // callFunctionOnMessageThread gives up when the message loop has quit: close here then.
    if (vstEffect != nullptr && vstEffect->magic == kEffectMagic)
        closeEngine();

    telemetry.reset();
    midiEventsToSend.freeEvents();
    vstModule = nullptr;
    stopTimer();
    cancelPendingUpdate();
}

// Identity --------------------------------------------------------------------------------

const String ZNTVSTPluginInstance::getName() const
{
    if (vstEffect != nullptr)
    {
        const auto product = getTextFromEngine(effGetProductString, 0, 512);
        if (product.isNotEmpty())
            return product;
    }
    return name;
}

String ZNTVSTPluginInstance::versionTextFor(uint32 v, int32 versionField)
{
    if (v == 0 || v == 0xffffffffu)
        v = static_cast<uint32>(versionField);
    if (v == 0)
        return {};

    uint32 major = 0, minor = 0, revision = 0, build = 0;
    if (v < 10)
        major = v;
    else if (v < 10000)
    {
        major = v / 1000;
        minor = (v % 1000) / 100;
        revision = (v % 100) / 10;
        build = v % 10;
    }
    else if (v < 65536)
    {
        major = v / 10000;
        minor = (v % 10000) / 1000;
        revision = (v % 1000) / 100;
        build = (v % 100) / 10;
    }
    else if (v <= 0x64ffff)
    {
        major = (v >> 16) & 0xff;
        minor = (v >> 8) & 0xff;
        revision = v & 0xff;
    }
    else
    {
        major = v / 10000000;
        minor = (v % 10000000) / 100000;
        revision = (v % 100000) / 1000;
        build = v % 1000;
    }
    return String(major) + "." + String(minor) + "." + String(revision) + "." + String(build);
}

String ZNTVSTPluginInstance::getVersion() const
{
    if (vstEffect == nullptr)
        return {};
    const auto vendorVersion = static_cast<uint32>(dispatchToEngine(effGetVendorVersion, 0, 0, nullptr, 0.0f));
    return versionTextFor(vendorVersion, vstEffect->version);
}

void ZNTVSTPluginInstance::fillInPluginDescription(PluginDescription& desc) const
{
    desc.name = getName();
    const auto effectName = getTextFromEngine(effGetEffectName, 0, 512).trim();
    desc.descriptiveName = effectName.isNotEmpty() ? effectName : desc.name;
    desc.fileOrIdentifier = vstModule != nullptr ? vstModule->file.getFullPathName() : String();
    const int id = vstEffect != nullptr && vstEffect->uniqueID != 0 ? vstEffect->uniqueID
                                                                    : desc.fileOrIdentifier.hashCode();
    desc.uniqueId = desc.deprecatedUid = id;
    desc.lastFileModTime = vstModule != nullptr ? vstModule->file.getLastModificationTime() : Time();
    desc.lastInfoUpdateTime = Time::getCurrentTime();
    desc.pluginFormatName = "VST";
    desc.category = categoryText(static_cast<int>(dispatchToEngine(effGetPlugCategory, 0, 0, nullptr, 0.0f)));
    desc.manufacturerName = getTextFromEngine(effGetVendorString, 0, 512).trim();
    desc.version = getVersion();
    desc.numInputChannels = getTotalNumInputChannels();
    desc.numOutputChannels = getTotalNumOutputChannels();
    desc.isInstrument = isSynth();
}

void ZNTVSTPluginInstance::getExtensions(ExtensionsVisitor& visitor) const
{
    struct Extensions final : public ExtensionsVisitor::VSTClient
    {
        explicit Extensions(const ZNTVSTPluginInstance& i) : instance(i) {}
        AEffect* getAEffectPtr() const noexcept override { return instance.vstEffect; }
        const ZNTVSTPluginInstance& instance;
    };
    visitor.visitVSTClient(Extensions{*this});
}

void* ZNTVSTPluginInstance::getPlatformSpecificData()
{
    return vstEffect;
}

// Parameters and programs -------------------------------------------------------------------

void ZNTVSTPluginInstance::refreshParameterList()
{
    std::vector<bool> flags;
    AudioProcessorParameterGroup tree;
    const int numParams = numEngineParameters();
    flags.reserve(static_cast<size_t>(numParams));
    // A module loaded with a ".vstxml" beside it describes its parameters; the in-process
    // engine has none, and names, steps, defaults and texts come from it.
    const VSTXMLInfo* xml = vstModule != nullptr ? vstModule->getParameterDescription() : nullptr;
    for (int i = 0; i < numParams; ++i)
    {
        flags.push_back(dispatchToEngine(effCanBeAutomated, i, 0, nullptr, 0.0f) != 0);
        auto described = xml != nullptr ? VSTParameter::describeFromXml(*xml, i) : std::nullopt;
        tree.addChild(std::make_unique<VSTParameter>(*this, i, flags.back(), metaParameterIndices.contains(i),
                                                     described ? std::move(*described)
                                                               : VSTParameter::describeFromEngine(*this, i)));
    }
    automatable = std::move(flags);
    setHostedParameterTree(std::move(tree));
}

// The engine keeps its parameter values in atomic storage, so these take no lock: the host
// calls them from the audio thread, which must never wait on a state or program change.
float ZNTVSTPluginInstance::getEngineParameter(int index) const
{
    if (vstEffect == nullptr || vstEffect->getParameter == nullptr)
        return 0.0f;
    return vstEffect->getParameter(vstEffect, index);
}

void ZNTVSTPluginInstance::setEngineParameter(int index, float value)
{
    if (vstEffect == nullptr || vstEffect->setParameter == nullptr || vstEffect->getParameter == nullptr)
        return;
    const float current = vstEffect->getParameter(vstEffect, index);
    const bool same = std::isfinite(current) && std::isfinite(value)
                          ? std::abs(value - current) <= std::numeric_limits<float>::min()
                                || std::abs(value - current) <= std::ldexp(1.0f, -23) * std::max(std::abs(value), std::abs(current))
                          : value == current;
    if (!same)
        vstEffect->setParameter(vstEffect, index, value);
}

int ZNTVSTPluginInstance::getNumPrograms()
{
    return vstEffect != nullptr ? std::max(0, vstEffect->numPrograms) : 0;
}

int ZNTVSTPluginInstance::getCurrentProgram()
{
    return static_cast<int>(dispatchToEngine(effGetProgram, 0, 0, nullptr, 0.0f));
}

void ZNTVSTPluginInstance::setCurrentProgram(int index)
{
    const int numPrograms = getNumPrograms();
    if (numPrograms > 0 && index != getCurrentProgram())
        dispatchToEngine(effSetProgram, 0, jlimit(0, numPrograms - 1, index), nullptr, 0.0f);
}

const String ZNTVSTPluginInstance::getProgramName(int index)
{
    if (index < 0)
        return {};
    if (index == getCurrentProgram())
        return getCurrentProgramName();
    if (vstEffect == nullptr)
        return {};
    const int numPrograms = getNumPrograms();
    if (index >= numPrograms)
        index = numPrograms - 1;
    char buffer[264] = {};
    if (dispatchToEngine(effGetProgramNameIndexed, index, -1, buffer, 0.0f) == 0)
        return {};
    buffer[sizeof(buffer) - 1] = 0;
    return String::fromUTF8(buffer).trim();
}

void ZNTVSTPluginInstance::changeProgramName(int index, const String& newName)
{
    if (index >= 0 && index == getCurrentProgram() && getNumPrograms() > 0 && newName != getCurrentProgramName())
    {
        char buffer[kVstMaxProgNameLen + 1] = {};
        newName.substring(0, 24).copyToUTF8(buffer, sizeof(buffer));
        dispatchToEngine(effSetProgramName, 0, 0, buffer, 0.0f);
    }
}

String ZNTVSTPluginInstance::getCurrentProgramName()
{
    String programName;
    if (vstEffect != nullptr)
    {
        char buffer[256] = {};
        dispatchToEngine(effGetProgramName, 0, 0, buffer, 0.0f);
        buffer[sizeof(buffer) - 1] = 0;
        programName = String::fromUTF8(buffer).trim();

        const int index = getCurrentProgram();
        if (index >= 0 && programNames[index].isEmpty())
        {
            while (programNames.size() < index)
                programNames.add({});
            programNames.set(index, programName);
        }
    }
    return programName;
}

ZNTVSTPluginInstance::TemporaryStore ZNTVSTPluginInstance::takeTemporaryStore()
{
    TemporaryStore store;
    store.programName = getCurrentProgramName();
    const int numParams = vstEffect != nullptr ? std::max(0, vstEffect->numParams) : 0;
    for (int i = 0; i < numParams; ++i)
        store.values.push_back(getEngineParameter(i));
    return store;
}

void ZNTVSTPluginInstance::restoreTemporaryStore(const TemporaryStore& store)
{
    changeProgramName(getCurrentProgram(), store.programName);
    for (size_t i = 0; i < store.values.size(); ++i)
        setEngineParameter(static_cast<int>(i), store.values[i]);
}

void ZNTVSTPluginInstance::updateStoredProgramNames()
{
    const int numPrograms = getNumPrograms();
    if (vstEffect == nullptr || numPrograms <= 0)
        return;

    char buffer[264] = {};
    if (dispatchToEngine(effGetProgramNameIndexed, 0, -1, buffer, 0.0f) != 0)
        return; // the engine names its programs by index; nothing to cache

    const int current = getCurrentProgram();
    const auto store = takeTemporaryStore();
    for (int i = 0; i < numPrograms; ++i)
    {
        if (i != getCurrentProgram())
            dispatchToEngine(effSetProgram, 0, i, nullptr, 0.0f);
        getCurrentProgramName();
    }
    if (getCurrentProgram() != current)
        dispatchToEngine(effSetProgram, 0, current, nullptr, 0.0f);
    restoreTemporaryStore(store);
}
} // namespace juce
