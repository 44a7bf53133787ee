#pragma once

#include "platform/vst2/VstInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace ZntBridge
{
/** A VST 2.4 plug-in module on disk: a shared object (".so") opened with the dynamic loader,
    and the entry function found in it. Closing the object (destruction) unloads it, so nothing
    the entry made may outlive this object.

    Opening checks what it can before the loader runs any of the file's code: the path must name
    a readable regular file (a folder, FIFO or device is refused without being opened for reading
    data, so a FIFO never blocks) that starts with an ELF header. Every failure is a value with
    a sentence naming the file; nothing throws. Main thread (the thread that creates plug-ins). */
class SharedObjectModule
{
public:
    /** The extension a module file has on this platform. */
    static constexpr const char* fileExtension = ".so";

    /** The entry functions looked up, in order: the VST 2.4 one, then the name older Linux
        plug-ins exported. */
    static constexpr const char* entryNames[] = {"VSTPluginMain", "main"};

    /** Opens path and finds its entry function. Null with error set when the file cannot be
        read, is not a shared object, cannot be loaded (missing libraries, wrong architecture) or
        has no entry function. */
    [[nodiscard]] static std::unique_ptr<SharedObjectModule> open(const std::string& path, std::string& error);

    ~SharedObjectModule();
    SharedObjectModule(const SharedObjectModule&) = delete;
    SharedObjectModule& operator=(const SharedObjectModule&) = delete;

    /** The entry function; never null for an opened module. */
    [[nodiscard]] VstPluginEntryProc getEntry() const noexcept { return entry; }
    /** The absolute path the module was loaded from. */
    [[nodiscard]] const std::string& getPath() const noexcept { return path; }

    /** True when path has the module extension and names an existing regular file (through
        symbolic links). A quick look at the name and kind only: nothing is read or loaded. */
    [[nodiscard]] static bool mightBeModule(const std::string& path);

private:
    SharedObjectModule(std::string path, void* handle, VstPluginEntryProc entry) noexcept;

    std::string path;
    void* handle = nullptr;
    VstPluginEntryProc entry = nullptr;
};

/** The files in folders that might be modules (SharedObjectModule::mightBeModule), in folder
    order and, inside a folder, in name order. With recursive, every other child folder is
    searched the same way; a folder reached twice (through a symbolic link back up the tree, or
    listed twice) is searched once. A folder that cannot be listed is skipped. Nothing is loaded. */
[[nodiscard]] std::vector<std::string> findModuleFiles(const std::vector<std::string>& folders, bool recursive);
} // namespace ZntBridge
