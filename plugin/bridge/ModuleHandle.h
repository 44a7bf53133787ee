#pragma once

#include "platform/vst2/VstInterface.h"
#include "plugin/hosting/SharedObjectModule.h"
#include "plugin/hosting/VSTXMLInfo.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

namespace juce
{
/** The module an engine comes from: an in-process entry function wrapped with an empty path (the
    product's road), or a VST 2.4 shared object loaded from disk. Shared by counted reference;
    the instance keeps one for as long as its engine lives, and the last reference unloads a
    module loaded from disk. */
class ModuleHandle : public ReferenceCountedObject
{
public:
    using Ptr = ReferenceCountedObjectPtr<ModuleHandle>;

    /** entry may be null for a module still to be loaded from file. */
    ModuleHandle(const File& file, VstPluginEntryProc entry);
    ~ModuleHandle() override;

    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    /** Succeeds at once when the entry function is set. Otherwise loads the file: only a path
        with the module extension (".so") is tried; the plug-in name is the file name without
        extension, and "<name>.vstxml" beside the file, when there is one, is read as the
        parameter description (a description that cannot be read is left out and logged).
        False, with error set to why, when the file cannot be read or loaded or has no entry
        function. */
    bool load(String& error);

    /** A live module of this path with a new reference, or the file loaded as a new module
        (the process-wide shell id is reset to 0 first). Null, with error set, when it does not
        load. Main thread. */
    static Ptr findOrLoad(const File& file, String& error);

    /** Every live handle, in order of construction. Created and destroyed on the thread that
        creates plug-ins; not locked. */
    static Array<ModuleHandle*>& getActiveModules();

    /** The sub-plug-in id the host reports to an engine asking for the current id while it is
        created: 0, unless the plug-in format is creating a plug-in of a shell. */
    static std::atomic<int32>& shellId() noexcept;

    /** The parameter description read beside the module; null when none (always for an
        in-process module). */
    [[nodiscard]] const VSTXMLInfo* getParameterDescription() const noexcept { return vstXml.get(); }

    File file;                                   ///< empty for an in-process module
    VstPluginEntryProc moduleMain = nullptr;     ///< the entry function
    VstPluginEntryProc customMain = nullptr;     ///< second entry slot, unused
    String pluginName;                           ///< empty for an in-process module
    std::unique_ptr<VSTXMLInfo> vstXml;          ///< parameter description; null when none
    int resFileId = 0;                           ///< resource file to make current; always 0 here
    /** The parent-folder record whose address answers the host's directory query: all zero
        (no platform record describes a folder here). 80 bytes, the size such records have on
        the platform that defined the query. */
    std::array<char, 80> parentDirRecord{};

private:
    /** The loaded shared object; null for an in-process module. Released last, after the
        description, so nothing of the module's code runs once it is unloaded. */
    std::unique_ptr<ZntBridge::SharedObjectModule> sharedObject;
};
} // namespace juce
