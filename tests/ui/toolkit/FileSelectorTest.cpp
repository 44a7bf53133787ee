#include "ui/toolkit/FileSelector.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/CNewFileSelector.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tolvane;

namespace
{
/** Answers every dialog with the queued paths and records what it was shown. */
struct ChosenPaths
{
    explicit ChosenPaths(std::vector<std::string> p) : paths(std::move(p))
    {
        previous = Vgui::CNewFileSelector::setBackend([this](const Vgui::CNewFileSelector& s, std::vector<std::string>& out) {
            ++runs;
            if (failures > 0)
            {
                --failures;
                throw std::runtime_error("no dialog");
            }
            shown = &s;
            title = s.getTitle();
            folder = s.getInitialDirectory();
            saveName = s.getDefaultSaveName();
            extensions.clear();
            for (const auto& e : s.getExtensions())
                extensions.push_back(e.description + ":" + e.extension);
            out = paths;
            return !paths.empty();
        });
    }
    ~ChosenPaths() { Vgui::CNewFileSelector::setBackend(previous); }
    std::vector<std::string> paths;
    Vgui::CNewFileSelector::Backend previous;
    const Vgui::CNewFileSelector* shown = nullptr;
    std::string title, folder, saveName;
    std::vector<std::string> extensions;
    int runs = 0;
    int failures = 0;
};
} // namespace

TEST(FileSelector, FileTypeFieldsFromAnExtension)
{
    const FileSelector::FileType t(".wav", "Wave files");
    EXPECT_STREQ(t.name.data(), "Wave files");
    EXPECT_STREQ(t.macType.data(), ".wav");
    EXPECT_STREQ(t.dosType.data(), "wav");
    EXPECT_STREQ(t.unixType.data(), "wav");
    EXPECT_STREQ(t.mimeType1.data(), "wav");
    const FileSelector::FileType longOne(".abcdefghijk", std::string(300, 'n'));
    EXPECT_STREQ(longOne.dosType.data(), "abcdefg") << "cut to fit its 8 bytes";
    EXPECT_EQ(std::string(longOne.name.data()).size(), 127u);
}

TEST(FileSelector, SaveAddsTheFirstTypeAndOpenKeepsKnownExtensions)
{
    Vgui::CFrame frame(Vgui::CRect(0, 0, 100, 100));
    {
        ChosenPaths chosen({"/tmp/song"});
        FileSelector save(&frame, FileSelector::kSave, ".wav", "Wave", false);
        save.addFileType(".aif", "AIFF");
        EXPECT_TRUE(save.run("Save as", "/home/me/old.wav"));
        EXPECT_EQ(save.getResult(), std::vector<std::string>{"/tmp/song.wav"});
        EXPECT_EQ(chosen.title, "Save as");
        EXPECT_EQ(chosen.folder, "/home/me");
        EXPECT_EQ(chosen.saveName, "old.wav");
        EXPECT_EQ(chosen.extensions, (std::vector<std::string>{"Wave:wav", "AIFF:aif"}));
    }
    {
        ChosenPaths chosen({"/a.WAV", "/a.txt", "/noext"});
        FileSelector open(&frame, FileSelector::kOpen, ".wav", "Wave", true);
        EXPECT_TRUE(open.run("Open", ""));
        EXPECT_EQ(open.getResult(), std::vector<std::string>{"/a.WAV"});
    }
    {
        ChosenPaths chosen({"/a.wav", "/b"});
        FileSelector none(&frame, FileSelector::kOpen, std::vector<const FileSelector::FileType*>{}, true);
        EXPECT_TRUE(none.run("Open", "")) << "something was chosen, even if all was dropped";
        EXPECT_TRUE(none.getResult().empty());
        FileSelector folders(&frame, FileSelector::kFolder, std::vector<const FileSelector::FileType*>{}, true);
        EXPECT_TRUE(folders.run("Folder", "/home/"));
        EXPECT_EQ(folders.getResult(), (std::vector<std::string>{"/a.wav", "/b"}));
        EXPECT_EQ(chosen.folder, "/home/");
    }
    {
        ChosenPaths cancelled({});
        FileSelector open(&frame, FileSelector::kOpen, ".wav", "Wave", false);
        EXPECT_FALSE(open.run("Open", ""));
        FileSelector noFrame(nullptr, FileSelector::kOpen, ".wav", "Wave", false);
        EXPECT_FALSE(noFrame.run("Open", ""));
    }
}

TEST(FileSelector, AFailingDialogAsksToRetryWithTheExactTextAndGivesUp)
{
    Vgui::CFrame frame(Vgui::CRect(0, 0, 100, 100));
    V3Test::RecordingAlerts alerts;
    ChosenPaths chosen({"/x.wav"});
    chosen.failures = 1;
    FileSelector retried(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_TRUE(retried.run("Open", "")) << "OK retries";
    ASSERT_EQ(alerts.count(), 1u);
    const auto alert = alerts.alerts()[0];
    EXPECT_EQ(alert.title, "Error opening file selector");
    EXPECT_EQ(alert.message, "An error occured while opening a file selector. Retry ?");
    EXPECT_EQ(alert.level, Platform::AlertLevel::caution);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));

    alerts.clear();
    chosen.failures = 1;
    alerts.queueAnswers({Platform::kAlertAlternateButton});
    FileSelector cancelled(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_FALSE(cancelled.run("Open", "")) << "Cancel gives up";

    // A host that cannot wait answers OK at once: a dialog that always fails must not retry for ever.
    alerts.clear();
    chosen.failures = 1000;
    chosen.runs = 0;
    FileSelector stuck(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_FALSE(stuck.run("Open", ""));
    EXPECT_EQ(chosen.runs, FileSelector::maxAttempts);
}

TEST(FileSelector, ReleasesAPressedMouseBeforeTheDialog)
{
    struct Tracker : Vgui::CView
    {
        Tracker() : CView(Vgui::CRect(0, 0, 50, 50)) {}
        Vgui::CMouseEventResult onMouseDown(Vgui::CPoint&, const Vgui::CButtonState&) override { return Vgui::kMouseEventHandled; }
        Vgui::CMouseEventResult onMouseUp(Vgui::CPoint&, const Vgui::CButtonState&) override
        {
            ++ups;
            return Vgui::kMouseEventHandled;
        }
        int ups = 0;
    };
    Vgui::CFrame frame(Vgui::CRect(0, 0, 100, 100));
    auto* tracker = new Tracker();
    frame.addView(tracker);
    frame.platformOnMouseDown({10, 10}, Vgui::kLButton);
    FileSelector selector(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_EQ(tracker->ups, 1);
}
