#include "ui/toolkit/FileSelector.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/CNewFileSelector.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Paths = std::vector<std::string>;

TEST(FileSelector, FileTypeFieldsFromAnExtension)
{
    const FileSelector::FileType t(".wav", "Wave files");
    EXPECT_STREQ(t.name.data(), "Wave files");
    EXPECT_STREQ(t.macType.data(), ".wav");
    EXPECT_STREQ(t.dosType.data(), "wav");
    EXPECT_STREQ(t.unixType.data(), "wav");
    EXPECT_STREQ(t.mimeType1.data(), "wav");
    EXPECT_STREQ(t.mimeType2.data(), "wav");
    const FileSelector::FileType longOne(".abcdefghijk", std::string(300, 'n'));
    EXPECT_STREQ(longOne.dosType.data(), "abcdefg") << "cut to fit its 8 bytes";
    EXPECT_EQ(std::string(longOne.name.data()).size(), 127u);
}

TEST(FileSelector, SaveAddsTheFirstTypeAndOpenKeepsKnownExtensions)
{
    Vgui::CFrame frame(Vgui::CRect(0, 0, 100, 100));
    Vgui::ScriptedFileSelector dialogs;

    dialogs.queue({"/tmp/song"});
    FileSelector save(&frame, FileSelector::kSave, ".wav", "Wave", false);
    save.addFileType(".aif", "AIFF");
    EXPECT_TRUE(save.run("Save as", "/home/me/old.wav"));
    EXPECT_EQ(save.getResult(), Paths{"/tmp/song.wav"});
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& shown = dialogs.shown()[0];
    EXPECT_EQ(shown.style, Vgui::CNewFileSelector::kSelectSaveFile);
    EXPECT_EQ(shown.title, "Save as");
    EXPECT_EQ(shown.initialDirectory, "/home/me");
    EXPECT_EQ(shown.defaultSaveName, "old.wav");
    ASSERT_EQ(shown.extensions.size(), 2u);
    EXPECT_EQ(shown.extensions[0].description, "Wave");
    EXPECT_EQ(shown.extensions[0].extension, "wav");
    EXPECT_EQ(shown.extensions[1].extension, "aif");

    dialogs.queue({"/a.WAV", "/a.txt", "/noext"});
    FileSelector open(&frame, FileSelector::kOpen, ".wav", "Wave", true);
    EXPECT_TRUE(open.run("Open", ""));
    EXPECT_EQ(open.getResult(), Paths{"/a.WAV"});

    dialogs.queue({"/a.wav", "/b"});
    FileSelector none(&frame, FileSelector::kOpen, std::vector<const FileSelector::FileType*>{}, true);
    EXPECT_TRUE(none.run("Open", "")) << "something was chosen, even if all was dropped";
    EXPECT_TRUE(none.getResult().empty());
    dialogs.queue({"/a.wav", "/b"});
    FileSelector folders(&frame, FileSelector::kFolder, std::vector<const FileSelector::FileType*>{}, true);
    EXPECT_TRUE(folders.run("Folder", "/home/"));
    EXPECT_EQ(folders.getResult(), (Paths{"/a.wav", "/b"}));
    EXPECT_EQ(dialogs.shown().back().initialDirectory, "/home/");

    FileSelector cancelled(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_FALSE(cancelled.run("Open", "")) << "nothing queued: cancelled";
    FileSelector noFrame(nullptr, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_FALSE(noFrame.run("Open", ""));
}

TEST(FileSelector, AFailingDialogAsksToRetryWithTheExactTextAndGivesUp)
{
    Vgui::CFrame frame(Vgui::CRect(0, 0, 100, 100));
    V3Test::RecordingAlerts alerts;
    Vgui::ScriptedFileSelector dialogs;
    dialogs.failNext(1);
    dialogs.queue({"/x.wav"});
    FileSelector retried(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_TRUE(retried.run("Open", "")) << "OK retries";
    EXPECT_EQ(retried.getResult(), Paths{"/x.wav"});
    ASSERT_EQ(alerts.count(), 1u);
    const auto alert = alerts.alerts()[0];
    EXPECT_EQ(alert.title, "Error opening file selector");
    EXPECT_EQ(alert.message, "An error occured while opening a file selector. Retry ?");
    EXPECT_EQ(alert.level, Platform::AlertLevel::caution);
    EXPECT_EQ(alert.buttons, (Paths{"OK", "Cancel"}));

    dialogs.failNext(1);
    alerts.queueAnswers({Platform::kAlertAlternateButton});
    FileSelector cancelled(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_FALSE(cancelled.run("Open", "")) << "Cancel gives up";

    // A host that cannot wait answers OK at once: a dialog that always fails must not retry for ever.
    dialogs.failNext(1000);
    const std::size_t before = dialogs.shown().size();
    FileSelector stuck(&frame, FileSelector::kOpen, ".wav", "Wave", false);
    EXPECT_FALSE(stuck.run("Open", ""));
    EXPECT_EQ(dialogs.shown().size() - before, static_cast<std::size_t>(FileSelector::maxAttempts));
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
