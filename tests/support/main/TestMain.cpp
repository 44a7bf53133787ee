// The main of every test executable. Each executable holds the test files of one folder;
// --v3_file=<file name> runs only the tests defined in that file (<file name>.cpp), so each
// file stays a test of its own for CTest. Tests whose suite or test name starts with "Soak"
// are long runs: they are left out of a file's run unless --v3_soak is given, which runs them
// alone. A --gtest_filter given as well narrows the selection further.
//
// Every test starts with the main thread's random generator seeded from the test's name, so a
// test draws the same noise in every run, whatever runs before it: a failure reproduces.
//
// Each run writes only below a folder of its own, made under $V3_TEST_TMP (CTest's folder for
// the tests) or the system's temporary folder and removed when the run ends: it becomes the
// run's V3_TEST_TMP and TMPDIR, so the system temporary folder of the tests and of the programs
// they start is that folder too.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// Weak: an executable that does not link the library's generator draws no noise from it.
namespace Olvex::J5M
{
[[gnu::weak]] void seedRandomForThisThread(std::uint32_t seed) noexcept;
}

namespace
{
/** gtest's filter syntax: "positive:patterns[-negative:patterns]", '*' and '?' wildcards. */
bool matchesGlob(std::string_view text, std::string_view pattern)
{
    if (pattern.empty())
        return text.empty();
    if (pattern.front() == '*')
        return matchesGlob(text, pattern.substr(1)) || (!text.empty() && matchesGlob(text.substr(1), pattern));
    if (text.empty())
        return false;
    return (pattern.front() == '?' || pattern.front() == text.front()) && matchesGlob(text.substr(1), pattern.substr(1));
}

bool matchesAny(std::string_view name, std::string_view patterns)
{
    while (true)
    {
        const auto colon = patterns.find(':');
        if (matchesGlob(name, patterns.substr(0, colon)))
            return true;
        if (colon == std::string_view::npos)
            return false;
        patterns.remove_prefix(colon + 1);
    }
}

bool matchesFilter(std::string_view name, std::string_view filter)
{
    const auto dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    if (positive.empty())
        positive = "*";
    const bool excluded = dash != std::string_view::npos && matchesAny(name, filter.substr(dash + 1));
    return matchesAny(name, positive) && !excluded;
}

std::string_view fileStem(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return path.substr(0, path.find('.'));
}

/** Seeds the main thread's generator from each test's full name (FNV-1a) as the test starts. */
class SeedEachTest : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& info) override
    {
        if (!Olvex::J5M::seedRandomForThisThread)
            return;
        std::uint32_t h = 2166136261u;
        for (std::string_view part : {std::string_view(info.test_suite_name()), std::string_view("."), std::string_view(info.name())})
            for (const char c : part)
                h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        Olvex::J5M::seedRandomForThisThread(h);
    }
};

/** The run's own temporary folder; see the file's comment. */
class RunFolder
{
public:
    explicit RunFolder(const std::string& name)
    {
        namespace fs = std::filesystem;
        const char* given = std::getenv("V3_TEST_TMP");
        std::error_code ec;
        const fs::path base = given != nullptr && *given != '\0' ? fs::path(given) : fs::temp_directory_path(ec);
        fs::create_directories(base, ec);
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            std::fprintf(stderr, "cannot make a temporary folder below %s\n", base.c_str());
            return;
        }
        folder = pattern;
        ::setenv("V3_TEST_TMP", folder.c_str(), 1);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~RunFolder()
    {
        namespace fs = std::filesystem;
        if (folder.empty())
            return;
        // A test may leave a folder nobody may enter (its permissions under test): opened up first.
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder, ec);
    }
    [[nodiscard]] bool ready() const noexcept { return !folder.empty(); }

private:
    std::string folder;
};

bool isSoak(std::string_view suite, std::string_view test)
{
    const auto slash = suite.find_last_of('/');
    if (slash != std::string_view::npos)
        suite.remove_prefix(slash + 1);
    return suite.starts_with("Soak") || test.starts_with("Soak");
}
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    std::string file;
    bool soak = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--v3_file="))
            file = arg.substr(10);
        else if (arg == "--v3_soak")
            soak = true;
        else
        {
            std::fprintf(stderr, "unknown option %s (expected --v3_file=<file name>, --v3_soak or gtest's)\n", argv[i]);
            return 2;
        }
    }

    const std::string userFilter = GTEST_FLAG_GET(filter);
    std::string filter;
    int inFile = 0;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s)
    {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
        {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (!file.empty() && fileStem(info.file()) != file)
                continue;
            ++inFile;
            const std::string name = std::string(suite.name()) + "." + info.name();
            if (isSoak(suite.name(), info.name()) != soak || !matchesFilter(name, userFilter))
                continue;
            filter += (filter.empty() ? "" : ":") + name;
        }
    }
    if (!file.empty() && inFile == 0)
    {
        std::fprintf(stderr, "no tests are defined in %s.cpp in this executable\n", file.c_str());
        return 1;
    }
    // Nothing selected: a filter that matches no test name.
    GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
    const RunFolder folder("v3-" + (file.empty() ? std::string(fileStem(argv[0])) : file));
    if (!folder.ready())
        return 1;
    testing::UnitTest::GetInstance()->listeners().Append(new SeedEachTest);
    return RUN_ALL_TESTS();
}
