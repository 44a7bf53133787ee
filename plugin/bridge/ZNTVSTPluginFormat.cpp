#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace juce
{
namespace
{
/** Entries of a shell's list read at most: a shell that never ends its list stops here. */
constexpr int maxShellPlugins = 4096;

/** Links the instance to its engine and holds the second half of the opening conversation;
    null when the instance has no engine. */
std::unique_ptr<ZNTVSTPluginInstance> linkAndInitialise(std::unique_ptr<ZNTVSTPluginInstance> instance,
                                                        double sampleRate, int blockSize)
{
    if (instance == nullptr || instance->getEngine() == nullptr)
        return nullptr;
    // From here on the engine's host calls are answered by this instance.
    instance->getEngine()->resvd2 = reinterpret_cast<VstIntPtr>(instance.get());
    instance->initialiseEngine(sampleRate, blockSize);
    return instance;
}

ZNTVSTPluginInstance* asBridge(AudioPluginInstance* instance)
{
    return dynamic_cast<ZNTVSTPluginInstance*>(instance);
}
} // namespace

std::unique_ptr<ZNTVSTPluginInstance> ZNTVSTPluginFormat::createInstanceFromEntryFunction(
    VstPluginEntryProc entry, int initialBlockSize, const Array<int>& metaParameterIndices, const String& pluginCode,
    double initialSampleRate)
{
    // The engine is built and opened as the main thread's work, never beside another
    // instance's timers.
    const ZNTVSTPluginInstance::MessageThreadScope messageThread;
    ModuleHandle::Ptr module(new ModuleHandle(File(), entry));
    String error;
    if (!module->load(error))
        return nullptr;
    return linkAndInitialise(ZNTVSTPluginInstance::createFromModule(module, initialBlockSize, metaParameterIndices,
                                                                    pluginCode, initialSampleRate),
                             initialSampleRate, initialBlockSize);
}

// Loading from disk ---------------------------------------------------------------------------

std::unique_ptr<ZNTVSTPluginInstance> ZNTVSTPluginFormat::createInstanceFromFile(const PluginDescription& description,
                                                                                 double sampleRate, int blockSize,
                                                                                 String& error)
{
    std::unique_ptr<ZNTVSTPluginInstance> instance;
    String why;
    const File file(File::isAbsolutePath(description.fileOrIdentifier)
                        ? File(description.fileOrIdentifier)
                        : File::getCurrentWorkingDirectory().getChildFile(description.fileOrIdentifier));
    {
        // Modules may look for their files relative to their own folder while they start.
        const File previous = File::getCurrentWorkingDirectory();
        file.getParentDirectory().setAsCurrentWorkingDirectory();
        if (auto module = ModuleHandle::findOrLoad(file, why))
        {
            ModuleHandle::shellId() = description.deprecatedUid != 0 ? description.deprecatedUid : description.uniqueId;
            instance = linkAndInitialise(ZNTVSTPluginInstance::createFromModule(module, blockSize, {}, {}, sampleRate),
                                         sampleRate, blockSize);
            // the id answers audioMasterCurrentId only while the shell makes this plug-in
            ModuleHandle::shellId() = 0;
            if (instance == nullptr)
                why = "\"" + file.getFullPathName() +
                      "\" made no VST 2.4 effect (its entry function answered null, threw, or gave a record "
                      "that is not a VST 2.4 effect)";
        }
        previous.setAsCurrentWorkingDirectory();
    }
    error = instance != nullptr ? String() : TRANS("Unable to load XXX plug-in file").replace("XXX", "VST-2") + ": " + why;
    return instance;
}

void ZNTVSTPluginFormat::createPluginInstance(const PluginDescription& description, double initialSampleRate,
                                              int initialBufferSize, PluginCreationCallback callback)
{
    String error;
    std::unique_ptr<AudioPluginInstance> instance = createInstanceFromFile(description, initialSampleRate,
                                                                           initialBufferSize, error);
    callback(std::move(instance), error);
}

void ZNTVSTPluginFormat::findAllTypesForFile(OwnedArray<PluginDescription>& results, const String& fileOrIdentifier)
{
    if (!fileMightContainThisPluginType(fileOrIdentifier))
        return;
    PluginDescription description;
    description.fileOrIdentifier = fileOrIdentifier;
    description.uniqueId = description.deprecatedUid = 0;

    String error;
    auto instance = createInstanceFromFile(description, 44100.0, 512, error);
    if (instance == nullptr)
    {
        Logger::writeToLog(error);
        return;
    }
    instance->fillInPluginDescription(description);

    if (instance->dispatchToEngine(effGetPlugCategory, 0, 0, nullptr, 0.0f) != kPlugCategShell)
    {
        results.add(new PluginDescription(description));
        instance->dispatchToEngine(effOpen, 0, 0, nullptr, 0.0f);
        return;
    }

    // A shell lists its plug-ins one by one; each is made once to check that it loads.
    std::set<int> seen;
    for (int listed = 0; listed < maxShellPlugins; ++listed)
    {
        char shellEffectName[256] = {};
        const auto uid = static_cast<int>(
            instance->dispatchToEngine(effShellGetNextPlugin, 0, 0, shellEffectName, 0.0f));
        if (uid == 0)
            break;
        if (!seen.insert(uid).second)
            continue; // listed before: made and described once
        shellEffectName[sizeof(shellEffectName) - 1] = 0;
        description.uniqueId = description.deprecatedUid = uid;
        description.name = String::fromUTF8(shellEffectName);
        aboutToScanVSTShellPlugin(description);

        if (createInstanceFromFile(description, 44100.0, 512, error) == nullptr)
        {
            Logger::writeToLog(error);
            continue;
        }
        auto found = std::make_unique<PluginDescription>(description);
        found->hasSharedContainer = true;
        found->name = String::fromUTF8(shellEffectName);
        const bool known = std::any_of(results.begin(), results.end(),
                                       [&](const PluginDescription* d) { return d->isDuplicateOf(*found); });
        if (!known)
            results.add(found.release());
    }
}

bool ZNTVSTPluginFormat::fileMightContainThisPluginType(const String& fileOrIdentifier)
{
    return ZntBridge::SharedObjectModule::mightBeModule(fileOrIdentifier.toStdString());
}

bool ZNTVSTPluginFormat::pluginNeedsRescanning(const PluginDescription& description)
{
    return File(description.fileOrIdentifier).getLastModificationTime() != description.lastFileModTime;
}

bool ZNTVSTPluginFormat::doesPluginStillExist(const PluginDescription& description)
{
    return File::isAbsolutePath(description.fileOrIdentifier) && File(description.fileOrIdentifier).exists();
}

StringArray ZNTVSTPluginFormat::searchPathsForPlugins(const FileSearchPath& folders, bool recursive, bool)
{
    std::vector<std::string> paths;
    for (int i = 0; i < folders.getNumPaths(); ++i)
        paths.push_back(folders[i].getFullPathName().toStdString());
    StringArray found;
    for (const std::string& path : ZntBridge::findModuleFiles(paths, recursive))
        found.add(String::fromUTF8(path.c_str()));
    return found;
}

FileSearchPath ZNTVSTPluginFormat::getDefaultLocationsToSearch()
{
    if (const char* fromEnvironment = std::getenv("VST_PATH"); fromEnvironment != nullptr && *fromEnvironment != 0)
        return FileSearchPath(String::fromUTF8(fromEnvironment).replaceCharacter(':', ';'));
    return FileSearchPath("~/.vst;/usr/lib/vst;/usr/local/lib/vst");
}

// Operations on any instance ----------------------------------------------------------------

const VSTXMLInfo* ZNTVSTPluginFormat::getVSTXML(AudioPluginInstance* instance)
{
    auto* bridge = asBridge(instance);
    return bridge != nullptr && bridge->vstModule != nullptr ? bridge->vstModule->getParameterDescription() : nullptr;
}

bool ZNTVSTPluginFormat::loadFromFXBFile(AudioPluginInstance* instance, const void* data, size_t dataSize)
{
    auto* bridge = asBridge(instance);
    return bridge != nullptr && data != nullptr && bridge->loadStateRecord(data, dataSize);
}

bool ZNTVSTPluginFormat::saveToFXBFile(AudioPluginInstance* instance, MemoryBlock& result, bool isBank)
{
    auto* bridge = asBridge(instance);
    if (bridge == nullptr)
        return false;
    const auto record = bridge->saveStateRecord(isBank);
    result.replaceAll(record.data(), record.size());
    return !record.empty();
}

bool ZNTVSTPluginFormat::getChunkData(AudioPluginInstance* instance, MemoryBlock& result, bool isPreset)
{
    auto* bridge = asBridge(instance);
    if (bridge == nullptr)
        return false;
    const auto chunk = bridge->readEngineChunk(isPreset);
    result.replaceAll(chunk.data(), chunk.size());
    return !chunk.empty();
}

bool ZNTVSTPluginFormat::setChunkData(AudioPluginInstance* instance, const void* data, int size, bool isPreset)
{
    auto* bridge = asBridge(instance);
    if (bridge == nullptr || data == nullptr || size <= 0 || !bridge->usesChunks())
        return false;
    bridge->dispatchToEngine(effSetChunk, isPreset ? 1 : 0, size, const_cast<void*>(data), 0.0f);
    if (!isPreset)
        bridge->updateStoredProgramNames();
    return true;
}

AudioPluginInstance* ZNTVSTPluginFormat::getPluginInstanceFromEngine(AEffect* engine)
{
    return engine != nullptr ? reinterpret_cast<ZNTVSTPluginInstance*>(engine->resvd2) : nullptr;
}

pointer_sized_int ZNTVSTPluginFormat::dispatcher(AudioPluginInstance* instance, int32 opcode, int32 index,
                                                 pointer_sized_int value, void* ptr, float opt)
{
    auto* bridge = asBridge(instance);
    return bridge != nullptr ? bridge->dispatchToEngine(opcode, index, value, ptr, opt) : 0;
}
} // namespace juce
