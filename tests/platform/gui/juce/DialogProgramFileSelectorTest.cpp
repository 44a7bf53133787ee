#include "platform/gui/juce/DialogProgramFileSelector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace Vgui;

namespace
{
/** A stand-in dialog program: writes its arguments, one per line, and prints an answer. */
std::string fakeDialog(const std::filesystem::path& dir, const std::string& answer, int status)
{
    const auto script = dir / "fake-dialog";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "args.txt").string()
                          << "\"\nprintf '%s\\n' '" << answer << "'\nexit " << status << "\n";
    chmod(script.c_str(), 0755);
    return script.string();
}
} // namespace

TEST(DialogProgramFileSelector, PassesArgumentsVerbatimWithoutAShell)
{
    const char* tmp = std::getenv("V3_TEST_TMP");
    const auto dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "file-dialog";
    std::filesystem::create_directories(dir);
    DialogProgramFileSelector backend(fakeDialog(dir, "/presets/mine", 0));
    auto selector = owned(new CNewFileSelector(nullptr, CNewFileSelector::kSelectSaveFile));
    selector->setTitle("Save \"preset\"; rm -rf $HOME");
    selector->setDefaultExtension({"Presets", "zntp"});
    selector->setInitialDirectory("/presets");
    selector->setDefaultSaveName("New");
    ASSERT_TRUE(selector->runModal());
    EXPECT_EQ(selector->getSelectedFile(0), "/presets/mine.zntp") << "the default extension is added";

    std::ifstream in(dir / "args.txt");
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);)
        args.push_back(line);
    const std::vector<std::string> expected = {"--file-selection", "--title=Save \"preset\"; rm -rf $HOME", "--save",
                                               "--confirm-overwrite", "--filename=/presets/New", "--file-filter=Presets | *.zntp"};
    EXPECT_EQ(args, expected);
}

TEST(DialogProgramFileSelector, CancelAndAMissingProgramChooseNothing)
{
    const char* tmp = std::getenv("V3_TEST_TMP");
    const auto dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "file-dialog-cancel";
    std::filesystem::create_directories(dir);
    auto selector = owned(new CNewFileSelector(nullptr, CNewFileSelector::kSelectFile));
    {
        DialogProgramFileSelector backend(fakeDialog(dir, "", 1));
        EXPECT_FALSE(selector->runModal());
    }
    {
        DialogProgramFileSelector backend((dir / "no-such-program").string());
        EXPECT_FALSE(selector->runModal());
    }
    {
        DialogProgramFileSelector backend(fakeDialog(dir, "/a.wav|/b.wav", 0));
        selector->setAllowMultiFileSelection(true);
        ASSERT_TRUE(selector->runModal());
        EXPECT_EQ(selector->getNumSelectedFiles(), 2u);
    }
}
