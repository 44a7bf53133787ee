#pragma once

#include "platform/vst2/VstInterface.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace juce
{
/** The module an engine comes from: here always an in-process entry function, wrapped with an
    empty path so that creation follows the same steps as for a module loaded from disk.
    Shared by counted reference; the instance keeps one for as long as its engine lives. */
class ModuleHandle : public ReferenceCountedObject
{
public:
    using Ptr = ReferenceCountedObjectPtr<ModuleHandle>;

    /** entry may be null for a module still to be loaded from file. */
    ModuleHandle(const File& file, VstPluginEntryProc entry);
    ~ModuleHandle() override;

    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    /** Succeeds at once when the entry function is set. Loading bundles from disk is not part
        of the in-process road, so a handle without an entry function fails to load. */
    bool load();

    /** Every live handle, in order of construction. Created and destroyed on the thread that
        creates plug-ins; not locked. */
    static Array<ModuleHandle*>& getActiveModules();

    File file;                                   ///< empty for an in-process module
    VstPluginEntryProc moduleMain = nullptr;     ///< the entry function
    VstPluginEntryProc customMain = nullptr;     ///< second entry slot, unused
    String pluginName;                           ///< empty for an in-process module
    std::unique_ptr<XmlElement> vstXml;          ///< parameter description; null in process
    int resFileId = 0;                           ///< resource file to make current; always 0 here
    /** The parent-folder record whose address answers the host's directory query: all zero
        for a module without a path. 80 bytes, the size such records have on the platform
        that defined the query. */
    std::array<char, 80> parentDirRecord{};
};
} // namespace juce
