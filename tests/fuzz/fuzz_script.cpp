// Evaluates arbitrary script text in a fresh heap holding the script host's globals, "plugin"
// (timers) and two folder file systems, then runs a few timer passes. Each input gets 32 MiB
// of heap and 100 ms of script time per entry; scripts may not sleep. Files live in the process's
// scratch folder, reset before every input.

#include "engine/content/PhysicalFileSystem.h"
#include "engine/script/DukglueContextOwner.h"
#include "engine/script/FileSystemScriptApi.h"
#include "platform/os/Alerts.h"
#include "tests/fuzz/FuzzSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
namespace fs = std::filesystem;

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::size_t kHeapBytes = 32u << 20;
constexpr auto kScriptTime = std::chrono::milliseconds(100);

class SilentAlerts final : public Tolvane::Platform::AlertBackend
{
public:
    int show(const Tolvane::Platform::AlertRequest&) override { return Tolvane::Platform::kAlertDefaultButton; }
};

const fs::path& scratch()
{
    static const fs::path path = V3Fuzz::scratchPath("-script");
    return path;
}

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void resetScratch()
{
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    write(scratch() / "src/a.js", "var fromFile = 1;");
    write(scratch() / "src/sub/b.txt", "text");
    fs::create_directories(scratch() / "dst", ec);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    static SilentAlerts alerts;
    static Tolvane::Platform::ScopedAlertBackend scopedAlerts(alerts);
    Znt::DukglueContextOwner::setMaxSleepMs(0);
    resetScratch();

    Znt::DukglueContextOwner host;
    Znt::ScriptLimits limits;
    limits.time = kScriptTime;
    limits.heapBytes = kHeapBytes;
    host.setLimits(limits);
    host.createContext();
    duk_context* ctx = host.getContext();
    if (ctx == nullptr)
        return 0;
    {
        Znt::ScriptFileSystems owned;
        Znt::registerFileSystemScriptApi(ctx);
        Znt::FileSystem* source = owned.adopt(ctx, std::make_unique<Znt::PhysicalFileSystem>((scratch() / "src").string()));
        Znt::FileSystem* destination =
            owned.adopt(ctx, std::make_unique<Znt::PhysicalFileSystem>((scratch() / "dst").string()));
        Znt::ScriptBinding::registerGlobalObject(ctx, "fs", source);
        Znt::ScriptBinding::registerGlobalObject(ctx, "dst", destination);
        Znt::ScriptBinding::registerGlobalObject(ctx, "plugin", &host);

        host.evaluate(reinterpret_cast<const char*>(data), size, true);
        for (int pass = 0; pass < 3 && host.getNumTimers() > 0; ++pass)
            host.getMainTimer().timerFired();
        // The file systems die before the heap: their script objects must be detached.
        owned.clear();
        const std::string probe = "try { fs.load('a.js'); 'reached' } catch (e) { e.message }";
        host.evaluate(probe.data(), probe.size(), true);
    }
    host.destroyContext();
    return 0;
}
