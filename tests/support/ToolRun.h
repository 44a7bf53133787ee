#pragma once

// Runs a command-line tool from a test and captures what it printed and its exit status.

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/PrivateDevices.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace V3Test
{
struct ToolRun
{
    int code = -1; ///< exit status; -1 when the tool died of a signal
    std::string out, err;
};

/** Quotes text for the shell. */
inline std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/** Runs a shell command line with its standard output sent to stdoutPath when given (e.g. a
    full device of the test's own), else captured through the file out; standard error is captured through err.
    Both files are removed first: a line the shell never ran (a syntax error, a failed start) reads as
    empty, not as what an earlier run left in them. */
inline ToolRun runCommand(const std::string& command, const std::string& out, const std::string& err,
                          const std::string& stdoutPath = "")
{
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    const std::string line = command + " >" + shellQuote(stdoutPath.empty() ? out : stdoutPath) + " 2>" + shellQuote(err);
    const int status = std::system(line.c_str());
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = stdoutPath.empty() ? readFile(out) : "";
    run.err = readFile(err);
    return run;
}

/** Runs program with an argument text that the shell splits (the caller quotes where needed).
    The output is captured in "stdout.txt" and "stderr.txt" of the folder, which stay there until
    the next run. */
inline ToolRun runToolLine(const TempFolder& tmp, const std::string& program, const std::string& arguments)
{
    return runCommand(shellQuote(program) + (arguments.empty() ? "" : " " + arguments), tmp / "stdout.txt",
                      tmp / "stderr.txt");
}

/** Runs program with arguments, each quoted for the shell; its standard output goes to
    stdoutPath when given, else it is captured in out. Leaves no files behind. */
inline ToolRun runTool(const TempFolder& tmp, const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& stdoutPath = "")
{
    const std::string out = tmp / "tool-stdout.txt";
    const std::string err = tmp / "tool-stderr.txt";
    std::string command = shellQuote(program);
    for (const std::string& a : arguments)
        command += " " + shellQuote(a);
    const ToolRun run = runCommand(command, out, err, stdoutPath);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

/** A device of the test's own in tmp on which every write fails, as on a full disk; "" after a
    note where none can be made here (not root, or no CAP_MKNOD). */
inline std::string fullDeviceIn(const TempFolder& tmp)
{
    return privateDeviceIn(tmp.str(), PrivateDevice::full, "a full standard output");
}

/** runTool with its standard output on fullDeviceIn(tmp); nullopt where that cannot be made. */
inline std::optional<ToolRun> runToolOnAFullDisk(const TempFolder& tmp, const std::string& program,
                                                 const std::vector<std::string>& arguments)
{
    const std::string full = fullDeviceIn(tmp);
    if (full.empty())
        return std::nullopt;
    return runTool(tmp, program, arguments, full);
}

/** The exit status of a run that runToolWithin ended (timeout's status for a killed command). */
inline constexpr int kToolKilledAtLimit = 137;

/** runTool, ended (SIGKILL) when it runs past limitSeconds: a tool that hangs fails its test with
    code kToolKilledAtLimit instead of holding the runner. */
inline ToolRun runToolWithin(const TempFolder& tmp, int limitSeconds, const std::string& program,
                             const std::vector<std::string>& arguments, const std::string& stdoutPath = "")
{
    std::vector<std::string> line{"-s", "KILL", std::to_string(limitSeconds), program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return runTool(tmp, "timeout", line, stdoutPath);
}

/** The repository's root, from the test environment. */
inline std::string sourceDir()
{
    const char* root = std::getenv("V3_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

/** Names of the files directly in a folder (sorted), to show that nothing partial was left. */
inline std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace V3Test
