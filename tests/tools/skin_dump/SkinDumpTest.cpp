#include "tools/skin_dump/SkinDump.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
std::string dump(std::vector<std::string> args, int expected, std::string* errors = nullptr)
{
    std::ostringstream out, err;
    EXPECT_EQ(Tolvane::runSkinDump(args, out, err), expected) << err.str();
    if (errors != nullptr)
        *errors = err.str();
    return out.str();
}
} // namespace

TEST(SkinDump, PrintsTypedLookUpsOfTheShippedSkin)
{
    const std::string text = dump({V3_CONTENT_UI_DIR, "--scale", "1.5", "--prefix", "2x/", "Box.backgroundColor", "Title.font",
                                   "ACCENT", "Rule.borderMask", "Nothing.here"},
                                  0);
    EXPECT_NE(text.find("Box.backgroundColor: text=\"box\""), std::string::npos) << text;
    EXPECT_NE(text.find("color=47,51,59,255"), std::string::npos) << "the name resolves through colors.properties";
    EXPECT_NE(text.find("Title.font: text=\"DejaVu Sans-16-bold\""), std::string::npos);
    EXPECT_NE(text.find("font=DejaVu Sans,24,2"), std::string::npos) << "16 at scale 1.5, bold";
    EXPECT_NE(text.find("ACCENT: absent"), std::string::npos) << "colour names are not keys";
    EXPECT_NE(text.find("Nothing.here: absent"), std::string::npos);
}

TEST(SkinDump, MalformedInputGivesAClearErrorAndNonZeroStatus)
{
    std::string errors;
    dump({}, 2, &errors);
    EXPECT_NE(errors.find("is required"), std::string::npos);
    dump({"/nonexistent/skin.zip"}, 1, &errors);
    EXPECT_NE(errors.find("neither a folder"), std::string::npos);
    dump({V3_CONTENT_UI_DIR, "--scale", "x"}, 2, &errors);
    EXPECT_NE(errors.find("--scale expects"), std::string::npos);
    EXPECT_NE(std::system((std::string(V3_SKIN_DUMP) + " --bogus 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((std::string(V3_SKIN_DUMP) + " " + V3_CONTENT_UI_DIR + " Box.border >/dev/null").c_str()), 0);
}

// Output that cannot be written (a full disk, here a full device of the test's own) is a failure,
// not a success.
TEST(SkinDump, AnUnwritableStandardOutputFailsTheRun)
{
    V3Test::TempFolder tmp;
    const std::string full = V3Test::fullDeviceIn(tmp);
    if (full.empty())
        GTEST_SKIP() << "no device of the test's own can be made here";
    const std::string err = tmp / "err.txt";
    const int status = std::system((std::string(V3_SKIN_DUMP) + " " + V3_CONTENT_UI_DIR + " Box.border >" + full + " 2>" + err).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("skin-dump: cannot write to the standard output"), std::string::npos) << text;
    std::filesystem::remove(err);
}
