#include "platform/juce/JuceAlertBackend.h"
#include "platform/juce/JuceDisplayInfo.h"
#include "platform/juce/JuceMainThreadTimer.h"
#include "platform/juce/JucePlatformServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvane::Platform;

namespace
{
// A JUCE message manager owned by the test thread, which is therefore the message thread.
class JuceMessageThread : public ::testing::Test
{
protected:
    /** Runs the message loop on this thread until done() holds or maxMs have passed.
        JUCE's loop runs once per message manager, so a test calls this once. */
    void runMessageLoopUntil(std::function<bool()> done, int maxMs = 5000)
    {
        struct Watch final : juce::Timer
        {
            std::function<bool()> done;
            juce::uint32 deadline = 0;
            void timerCallback() override
            {
                if (done() || juce::Time::getMillisecondCounter() > deadline)
                {
                    stopTimer();
                    juce::MessageManager::getInstance()->stopDispatchLoop();
                }
            }
        } watch;
        watch.done = std::move(done);
        watch.deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(maxMs);
        watch.startTimer(1);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

using JuceTimerBackend = JuceMessageThread;
using JuceAlerts = JuceMessageThread;

struct ScopedTimerBackend
{
    ScopedTimerBackend() : previous(installJuceMainThreadTimer()) {}
    ~ScopedTimerBackend() { setMainThreadTimerFactory(previous); }
    MainThreadTimerFactory previous;
};

struct Shown
{
    juce::String title, message;
    juce::StringArray buttons;
    juce::MessageBoxIconType icon;
    bool onMessageThread;
};
} // namespace

TEST_F(JuceTimerBackend, FiresOnMessageThreadUntilStopped)
{
    ScopedTimerBackend backend;
    int fires = 0;
    bool allOnMessageThread = true;
    std::unique_ptr<MainThreadTimer> timer;
    auto stoppedAt = std::chrono::steady_clock::time_point::max();
    timer = createMainThreadTimer([&] {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        if (++fires == 3)
        {
            timer->stop();
            stoppedAt = std::chrono::steady_clock::now();
        }
    });
    ASSERT_NE(dynamic_cast<JuceMainThreadTimer*>(timer.get()), nullptr);
    EXPECT_FALSE(timer->isRunning());
    timer->start(5);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->getPeriodMs(), 5u);
    EXPECT_EQ(fires, 0); // never fires from inside start

    // Keep the loop running a while after the stop: a stopped timer must stay silent.
    runMessageLoopUntil([&] {
        return fires >= 3 && std::chrono::steady_clock::now() > stoppedAt + std::chrono::milliseconds(60);
    });
    EXPECT_EQ(fires, 3);
    EXPECT_TRUE(allOnMessageThread);
    EXPECT_FALSE(timer->isRunning());
}

TEST_F(JuceTimerBackend, CallbackMayDestroyItsTimer)
{
    ScopedTimerBackend backend;
    int fires = 0;
    std::unique_ptr<MainThreadTimer> timer;
    timer = createMainThreadTimer([&] {
        ++fires;
        timer.reset();
    });
    timer->start(1);
    auto destroyedAt = std::chrono::steady_clock::time_point::max();
    runMessageLoopUntil([&] {
        if (timer == nullptr && destroyedAt == std::chrono::steady_clock::time_point::max())
            destroyedAt = std::chrono::steady_clock::now();
        return timer == nullptr && std::chrono::steady_clock::now() > destroyedAt + std::chrono::milliseconds(30);
    });
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(fires, 1);
}

Shown shownOf(const juce::MessageBoxOptions& o)
{
    juce::StringArray buttons;
    for (int i = 0; i < o.getNumButtons(); ++i)
        buttons.add(o.getButtonText(i));
    return {o.getTitle(), o.getMessage(), buttons, o.getIconType(), juce::MessageManager::existsAndIsCurrentThread()};
}

TEST_F(JuceAlerts, NotesAndQuestionsFromOtherThreadsArePostedAndAnswerTheDefaultAtOnce)
{
    std::vector<Shown> shown;
    JuceAlertBackend backend([&](const juce::MessageBoxOptions& o, std::function<void(int)>) { shown.push_back(shownOf(o)); });
    ScopedAlertBackend scoped(backend);

    EXPECT_EQ(showAlert({"Note", "Saved \xc3\xa9t\xc3\xa9.json", AlertLevel::note, {}}), kAlertDefaultButton);
    EXPECT_TRUE(shown.empty()); // nothing opens inside the caller
    int workerAnswer = -1;
    std::thread worker([&] { workerAnswer = showAlert({"Worker", "from another thread", AlertLevel::plain, {"OK", "Cancel"}}); });
    worker.join();
    EXPECT_EQ(workerAnswer, kAlertDefaultButton) << "a question off the message thread cannot wait";

    runMessageLoopUntil([&] { return shown.size() >= 2; });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Note");
    EXPECT_EQ(shown[0].message, juce::String::fromUTF8("Saved \xc3\xa9t\xc3\xa9.json"));
    EXPECT_EQ(shown[0].buttons, juce::StringArray({"OK"}));
    EXPECT_EQ(shown[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_TRUE(shown[0].onMessageThread);
    EXPECT_EQ(shown[1].title, "Worker");
    EXPECT_EQ(shown[1].buttons, juce::StringArray({"OK", "Cancel"}));
    EXPECT_EQ(shown[1].icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_TRUE(shown[1].onMessageThread);
}

// A script calling alert() in a loop once posted a window for each call, thousands a second,
// into the host's message loop. Past the open limit a note goes to standard error instead.
TEST_F(JuceAlerts, NotesPastTheOpenLimitGoToStandardError)
{
    std::vector<Shown> shown;
    JuceAlertBackend backend([&](const juce::MessageBoxOptions& o, std::function<void(int)>) { shown.push_back(shownOf(o)); });
    ScopedAlertBackend scoped(backend);
    constexpr int notes = 1000;
    testing::internal::CaptureStderr();
    for (int i = 0; i < notes; ++i)
        EXPECT_EQ(showAlert({"Note", std::to_string(i), AlertLevel::note, {}}), kAlertDefaultButton);
    const std::string written = testing::internal::GetCapturedStderr();
    runMessageLoopUntil([&] { return shown.size() >= static_cast<std::size_t>(notes); }, 300);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(JuceAlertBackend::maxOpenNotes));
    EXPECT_EQ(shown.back().message, juce::String(JuceAlertBackend::maxOpenNotes - 1));
    EXPECT_EQ(written.rfind("Note: " + std::to_string(JuceAlertBackend::maxOpenNotes) + "\n", 0), 0u) << written.substr(0, 80);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), notes - JuceAlertBackend::maxOpenNotes);
}

TEST_F(JuceAlerts, AQuestionOnTheMessageThreadWaitsForTheAnswerWhileMessagesRun)
{
    struct Waits final : AlertWaitListener
    {
        void waitBegins() override { log.push_back("begins"); }
        void waitEnds() override { log.push_back("ends"); }
        std::vector<std::string> log;
    } waits;
    AlertWaitListener* previousListener = setAlertWaitListener(&waits);

    // The user answers a while later: the box's answer arrives through the message loop, and
    // a message posted by someone else meanwhile runs too (the editor keeps painting).
    std::vector<Shown> shown;
    bool otherMessageRan = false;
    JuceAlertBackend backend([&](const juce::MessageBoxOptions& o, std::function<void(int)> answered) {
        shown.push_back(shownOf(o));
        juce::MessageManager::callAsync([&] { otherMessageRan = true; });
        juce::MessageManager::callAsync([answered, &otherMessageRan] { answered(otherMessageRan ? 1 : 0); });
    });
    ScopedAlertBackend scoped(backend);
    EXPECT_EQ(showAlert({"Warning", "presets/a.zntp already exists. Overwrite it ?", AlertLevel::caution, {"OK", "Cancel"}}), 1)
        << "the caller gets the button the user pressed";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].onMessageThread);
    EXPECT_EQ(shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE(otherMessageRan);
    EXPECT_EQ(waits.log, (std::vector<std::string>{"begins", "ends"}));

    // A box dismissed without a button (deleted while it was modal) answers that it was closed.
    JuceAlertBackend dismissed([](const juce::MessageBoxOptions&, std::function<void(int)> answered) {
        juce::MessageManager::callAsync([answered] { answered(kAlertCancelled); });
    });
    ScopedAlertBackend scopedDismissed(dismissed);
    EXPECT_EQ(showAlert({"Question", "Which?", AlertLevel::note, {"One", "Two", "Three"}}), kAlertCancelled);
    setAlertWaitListener(previousListener);
}

TEST(JuceAlertsWithoutMessageManager, WriteToStandardError)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    bool presented = false;
    JuceAlertBackend backend([&](const juce::MessageBoxOptions&, std::function<void(int)>) { presented = true; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(backend.show({"Title", "Message", AlertLevel::stop, {"OK", "Cancel"}}), kAlertDefaultButton);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Message\n");
    EXPECT_FALSE(presented);
}

TEST_F(JuceAlerts, WithoutADisplayTheDefaultWindowWritesToStandardErrorAndAnswersTheDefault)
{
    ASSERT_TRUE(juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "run with DISPLAY unset";
    JuceAlertBackend backend;
    testing::internal::CaptureStderr();
    EXPECT_EQ(backend.show({"Warning", "Overwrite?", AlertLevel::caution, {"OK", "Cancel"}}), kAlertDefaultButton);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Overwrite?\n");
}

TEST(JuceDisplayInfo, UnknownWithoutMessageManager)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    installJuceDisplayInfo();
    EXPECT_FALSE(getMainDisplaySize().has_value());
    setDisplaySizeSource(nullptr);
}

TEST_F(JuceMessageThread, DisplaySizeIsPositiveOrUnknown)
{
    // Headless machines have no display; a desktop reports a real size.
    const auto size = juceMainDisplaySize();
    if (size)
    {
        EXPECT_GT(size->width, 0);
        EXPECT_GT(size->height, 0);
    }
}

TEST_F(JuceMessageThread, PlatformServicesInstallAndUninstall)
{
    installJucePlatformServices();
    EXPECT_NE(dynamic_cast<JuceAlertBackend*>(&alertBackend()), nullptr);
    EXPECT_NE(dynamic_cast<JuceMainThreadTimer*>(createMainThreadTimer([] {}).get()), nullptr);
    uninstallJucePlatformServices();
    EXPECT_NE(dynamic_cast<StandardErrorAlertBackend*>(&alertBackend()), nullptr);
    EXPECT_EQ(dynamic_cast<JuceMainThreadTimer*>(createMainThreadTimer([] {}).get()), nullptr);
    EXPECT_FALSE(getMainDisplaySize().has_value());
}
