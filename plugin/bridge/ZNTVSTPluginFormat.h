#pragma once

#include "plugin/bridge/ZNTVSTPluginInstance.h"

namespace juce
{
/** The bridge as one of the framework's plug-in formats ("VST"): it scans folders for VST 2.4
    modules (shared objects, ".so"), describes what a module holds and makes a bridge instance
    from a module on disk. The product itself never makes this object: its one instance comes
    from the engine's entry function (createInstanceFromEntryFunction). */
class ZNTVSTPluginFormat final : public AudioPluginFormat
{
public:
    ZNTVSTPluginFormat() = default;
    ~ZNTVSTPluginFormat() override = default;

    /** Wraps the entry function in a module handle with an empty path, makes and opens the
        engine, links the instance to it and initialises it. Null when the entry function gives
        no engine (null, an exception, or a record whose magic is not 'VstP'). Call on the
        thread that creates plug-ins; the caller owns the result. */
    static std::unique_ptr<ZNTVSTPluginInstance> createInstanceFromEntryFunction(VstPluginEntryProc entry,
                                                                                 int initialBlockSize,
                                                                                 const Array<int>& metaParameterIndices,
                                                                                 const String& pluginCode,
                                                                                 double initialSampleRate);

    // The framework's format interface ---------------------------------------------------------
    String getName() const override { return "VST"; }
    /** One description per plug-in of the module (each sub-plug-in of a shell). A module that
        does not load adds nothing; why is logged. */
    void findAllTypesForFile(OwnedArray<PluginDescription>& results, const String& fileOrIdentifier) override;
    /** An existing regular file with the ".so" extension (nothing is loaded). */
    bool fileMightContainThisPluginType(const String& fileOrIdentifier) override;
    String getNameOfPluginFromIdentifier(const String& fileOrIdentifier) override { return fileOrIdentifier; }
    bool pluginNeedsRescanning(const PluginDescription& description) override;
    bool doesPluginStillExist(const PluginDescription& description) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    /** The module files in the folders (and, when recursive, below them), each folder once. */
    StringArray searchPathsForPlugins(const FileSearchPath& folders, bool recursive, bool allowAsync = false) override;
    /** $VST_PATH (folders separated by ":") when set, else ~/.vst, /usr/lib/vst and
        /usr/local/lib/vst. */
    FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation(const PluginDescription&) const override { return false; }

    /** Called before each sub-plug-in of a shell is made while a module is described. */
    virtual void aboutToScanVSTShellPlugin(const PluginDescription&) {}

    /** Makes an instance from a module on disk (the description's file; for a shell, its
        unique id picks the sub-plug-in). Null, with error set to "Unable to load VST-2 plug-in
        file: " and why, when the module does not load or gives no engine. Main thread. */
    static std::unique_ptr<ZNTVSTPluginInstance> createInstanceFromFile(const PluginDescription& description,
                                                                        double sampleRate, int blockSize,
                                                                        String& error);

    // Operations on any instance; each does nothing (or answers nothing) for an instance that
    // is not a bridge instance -------------------------------------------------------------------

    /** The parameter description of the instance's module; null when it has none. */
    static const VSTXMLInfo* getVSTXML(AudioPluginInstance* instance);
    /** Loads a "CcnK" record (program or bank); false when refused. */
    static bool loadFromFXBFile(AudioPluginInstance* instance, const void* data, size_t dataSize);
    /** Saves the bank form (isBank) or the program form. */
    static bool saveToFXBFile(AudioPluginInstance* instance, MemoryBlock& result, bool isBank);
    /** The engine's chunk of the current program (isPreset) or of the bank; false without one. */
    static bool getChunkData(AudioPluginInstance* instance, MemoryBlock& result, bool isPreset);
    /** Gives the engine a chunk (only one above 0 bytes, and only to an engine that uses chunks);
        a bank refreshes the stored program names. */
    static bool setChunkData(AudioPluginInstance* instance, const void* data, int size, bool isPreset);
    /** The bridge instance an engine is linked to; null when none. */
    static AudioPluginInstance* getPluginInstanceFromEngine(AEffect* engine);
    /** A dispatcher call through the instance's wrapper; 0 for anything that is not a bridge
        instance. */
    static pointer_sized_int dispatcher(AudioPluginInstance* instance, int32 opcode, int32 index,
                                        pointer_sized_int value, void* ptr, float opt);

protected:
    void createPluginInstance(const PluginDescription& description, double initialSampleRate, int initialBufferSize,
                              PluginCreationCallback callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE(ZNTVSTPluginFormat)
};
} // namespace juce
