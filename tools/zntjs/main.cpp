// zntjs: runs the ".js" files of a folder in one fresh script heap, with the folder bound as the
// file-system object "fs", and prints each script's result; script errors go to standard error.

#include "engine/content/FileSystem.h"
#include "engine/script/DukglueContextOwner.h"
#include "engine/script/FileSystemScriptApi.h"
#include "platform/os/Alerts.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kUsage = R"(Usage: zntjs [options] <folder>

Runs every ".js" file of <folder> (sorted by path) in one fresh script heap and prints
"<file>: <result>" for each. The heap holds the script host's globals ("alert", "alertEx",
"debug", "sleep"), "plugin" (whose createTimer makes script timers) and "fs", the folder as a
file system (enumerate, load, save, copyFrom). Script errors and alerts go to standard error.

Options:
  --depth <n>     Also run files up to n folders below <folder> (default 0; -1: any depth).
  --passes <n>    Then run n passes of the script timers, 100 ms apart (default 0).
  --eval <code>   Finally evaluate code and print "= <result>".
  --memory <mb>   Heap limit in MiB (default 256).
  --time <s>      Time one script file, timer firing or --eval may run, in seconds (default
                  5, up to 86400). A script past its time or its heap is stopped with a
                  "Script Error" naming it and the time it ran; the others still run.
  -h, --help      Show this help.

Exit status: 0 when every script ran, 1 when a script failed or was stopped (a failed
"fs.save" included), 2 on a bad command line or folder, 3 when the output could not be
written.
)";

/** Prints every alert as "<title>: <message>" on standard error and counts script errors. */
class ToolAlerts final : public Tolvane::Platform::AlertBackend
{
public:
    int show(const Tolvane::Platform::AlertRequest& request) override
    {
        if (request.title == "Script Error")
            ++scriptErrors;
        std::fprintf(stderr, "%s: %s\n", request.title.c_str(), request.message.c_str());
        return Tolvane::Platform::kAlertDefaultButton;
    }
    int scriptErrors = 0;
};

struct Options
{
    std::string folder;
    int depth = 0;
    int passes = 0;
    long memoryMiB = 256;
    double timeSeconds = 5.0;
    std::string finalCode;
    bool hasFinalCode = false;
    bool help = false;
};

bool parseInt(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

/** Seconds from 0.001 to 86400, written with a '.' whatever the locale. */
bool parseSeconds(const char* text, double& out)
{
    double value = 0;
    const char* end = text + std::strlen(text);
    const auto [next, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || next != end || !(value >= 0.001 && value <= 86400.0))
        return false;
    out = value;
    return true;
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--depth" && hasValue && parseInt(argv[++i], -1, 64, value))
            options.depth = static_cast<int>(value);
        else if (arg == "--passes" && hasValue && parseInt(argv[++i], 0, 100000, value))
            options.passes = static_cast<int>(value);
        else if (arg == "--memory" && hasValue && parseInt(argv[++i], 1, 65536, value))
            options.memoryMiB = value;
        else if (arg == "--time" && hasValue && parseSeconds(argv[++i], options.timeSeconds))
        {
        }
        else if (arg == "--eval" && hasValue)
        {
            options.finalCode = argv[++i];
            options.hasFinalCode = true;
        }
        else if (!arg.empty() && arg[0] != '-' && options.folder.empty())
            options.folder = arg;
        else
        {
            std::fprintf(stderr, "zntjs: bad argument '%s' (see --help)\n", arg.c_str());
            return false;
        }
    }
    if (!options.help && options.folder.empty())
    {
        std::fprintf(stderr, "zntjs: no folder given (see --help)\n");
        return false;
    }
    return true;
}

int run(const Options& options)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(options.folder, ec))
    {
        std::fprintf(stderr, "zntjs: '%s' is not a folder\n", options.folder.c_str());
        return 2;
    }
    ToolAlerts alerts;
    Tolvane::Platform::ScopedAlertBackend scopedAlerts(alerts);

    Znt::DukglueContextOwner host;
    Znt::ScriptLimits limits;
    limits.heapBytes = static_cast<std::size_t>(options.memoryMiB) << 20;
    limits.time = std::chrono::milliseconds(static_cast<long long>(options.timeSeconds * 1000.0 + 0.5));
    host.setLimits(limits);
    host.createContext();
    duk_context* ctx = host.getContext();
    if (ctx == nullptr)
    {
        std::fprintf(stderr, "zntjs: the script heap could not be made\n");
        return 2;
    }
    Znt::ScriptFileSystems fileSystems;
    Znt::FileSystem* folder = fileSystems.adopt(ctx, std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(options.folder)));
    if (folder == nullptr)
    {
        std::fprintf(stderr, "zntjs: '%s' could not be opened\n", options.folder.c_str());
        return 2;
    }
    Znt::registerFileSystemScriptApi(ctx);
    Znt::ScriptBinding::registerGlobalObject(ctx, "fs", folder);
    Znt::ScriptBinding::registerGlobalObject(ctx, "plugin", &host);

    std::vector<std::string> files;
    folder->enumerateFiles([&files](const std::string& path) { files.push_back(path); }, "", options.depth);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
    {
        if (std::filesystem::path(file).extension() != ".js")
            continue;
        const int errorsBefore = alerts.scriptErrors;
        const std::string text = folder->readWholeFile(file, true);
        const std::string result = host.evaluate(text.data(), text.size(), false, file);
        if (alerts.scriptErrors == errorsBefore)
            std::printf("%s: %s\n", file.c_str(), result.c_str());
        else
            std::printf("%s: failed\n", file.c_str());
    }
    for (int pass = 0; pass < options.passes && host.getNumTimers() > 0; ++pass)
    {
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(host.getMainTimer().getPeriodMs()));
        host.getMainTimer().timerFired();
    }
    if (options.hasFinalCode)
    {
        const std::string result = host.evaluate(options.finalCode);
        std::printf("= %s\n", result.c_str());
    }
    host.destroyContext();
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        std::fprintf(stderr, "zntjs: could not write the output\n");
        return 3;
    }
    return alerts.scriptErrors > 0 ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    if (options.help)
    {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 3;
    }
    try
    {
        return run(options);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zntjs: %s\n", e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zntjs: unexpected failure\n");
    }
    return 2;
}
