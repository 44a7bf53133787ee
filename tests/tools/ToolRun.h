#pragma once

// Runs a command-line tool from a test and captures what it printed and its exit status.

#include "tests/engine/content/ContentTestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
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

/** Runs program with arguments; its standard output goes to stdoutPath when given (e.g.
    "/dev/full"), else it is captured in out. */
inline ToolRun runTool(const TempFolder& tmp, const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& stdoutPath = "")
{
    const std::string out = tmp / "tool-stdout.txt";
    const std::string err = tmp / "tool-stderr.txt";
    std::string command = shellQuote(program);
    for (const std::string& a : arguments)
        command += " " + shellQuote(a);
    command += " >" + shellQuote(stdoutPath.empty() ? out : stdoutPath) + " 2>" + shellQuote(err);
    const int status = std::system(command.c_str());
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = stdoutPath.empty() ? readFile(out) : "";
    run.err = readFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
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
