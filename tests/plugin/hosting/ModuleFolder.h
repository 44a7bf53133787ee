#pragma once

// A folder of VST 2.4 modules and of files that only look like modules, as a host scanning a
// plug-in folder meets them. Shared by the loader's tests and the plug-in format's tests.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ModuleTest
{
namespace fs = std::filesystem;

/** The test modules, built beside the tests. */
inline const std::string testSynthModule = V3_TEST_SYNTH_MODULE;
inline const std::string noEntryModule = V3_NO_ENTRY_MODULE;
inline const std::string shellModule = V3_SHELL_MODULE;
inline const std::string parameterModule = V3_PARAMETER_MODULE;

/** A fresh folder below $V3_TEST_TMP (or the system temp folder), removed at the end. The
    modules write their user data below it too (XDG_DATA_HOME), never into the real home. */
class ModuleFolder
{
public:
    ModuleFolder()
    {
        static std::atomic<int> counter{0};
        const char* base = std::getenv("V3_TEST_TMP");
        path = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
               ("modules-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path / "user-data");
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            previousDataHome = previous;
        ::setenv("XDG_DATA_HOME", (path / "user-data").c_str(), 1);
    }
    ~ModuleFolder()
    {
        if (previousDataHome.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", previousDataHome.c_str(), 1);
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(path, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    ModuleFolder(const ModuleFolder&) = delete;
    ModuleFolder& operator=(const ModuleFolder&) = delete;

    [[nodiscard]] std::string operator/(const std::string& name) const { return (path / name).string(); }

    /** Copies a module into the folder under name; its path. */
    std::string copy(const std::string& module, const std::string& name) const
    {
        fs::create_directories((path / name).parent_path());
        fs::copy_file(module, path / name, fs::copy_options::overwrite_existing);
        return (path / name).string();
    }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }

    std::string fifo(const std::string& name) const
    {
        ::mkfifo((path / name).c_str(), 0644);
        return (path / name).string();
    }

    std::string folder(const std::string& name) const
    {
        fs::create_directories(path / name);
        return (path / name).string();
    }

    std::string symlink(const std::string& target, const std::string& name) const
    {
        fs::create_directories((path / name).parent_path());
        fs::create_symlink(target, path / name);
        return (path / name).string();
    }

    /** A copy of the test synth that its owner may not read; none (an empty path) when this
        process reads it all the same (running as root). */
    std::string unreadable(const std::string& name) const
    {
        const std::string file = copy(testSynthModule, name);
        fs::permissions(file, fs::perms::none);
        if (::access(file.c_str(), R_OK) != 0)
            return file;
        fs::remove(file);
        return {};
    }

    fs::path path;

private:
    std::string previousDataHome;
};
} // namespace ModuleTest
