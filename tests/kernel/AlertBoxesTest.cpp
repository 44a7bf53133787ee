#include "kernel/AlertBoxes.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Platform::AlertLevel;

TEST(AlertBoxes, ShowAlertButtonsLevelsAndAnswers)
{
    struct Case { unsigned level; bool withCancel; int answer; AlertLevel shownLevel; std::size_t buttons; bool result; };
    const Case cases[] = {
        {0, false, 0, AlertLevel::note, 1, false},
        {1, false, 3, AlertLevel::caution, 1, false}, // no Cancel: always false
        {2, false, 0, AlertLevel::plain, 1, false},
        {7, false, 0, AlertLevel::note, 1, false},
        {0, true, 0, AlertLevel::note, 2, false},
        {0, true, 1, AlertLevel::note, 2, true},
        {2, true, 3, AlertLevel::plain, 2, true},
    };
    for (const auto& c : cases)
    {
        V3Test::RecordingAlerts alerts;
        alerts.queueAnswers({c.answer});
        EXPECT_EQ(showAlert("Zintra Engine", "Message", c.level, c.withCancel), c.result) << c.level << c.withCancel;
        ASSERT_EQ(alerts.count(), 1u);
        const auto shown = alerts.alerts()[0];
        EXPECT_EQ(shown.title, "Zintra Engine");
        EXPECT_EQ(shown.message, "Message");
        EXPECT_EQ(shown.level, c.shownLevel);
        ASSERT_EQ(shown.buttons.size(), c.buttons);
        EXPECT_EQ(shown.buttons[0], "OK");
        EXPECT_EQ(shown.buttons.back(), c.withCancel ? "Cancel" : "OK");
    }
}

TEST(AlertBoxes, StringAndNullTerminatedFormsAgree)
{
    V3Test::RecordingAlerts alerts;
    showAlert(std::string("T"), std::string("M"), 1, false);
    showAlert("T", "M", 1, false);
    showAlert(nullptr, nullptr, 0, false);
    const auto shown = alerts.alerts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].message, shown[1].message);
    EXPECT_EQ(shown[0].level, shown[1].level);
    EXPECT_EQ(shown[2].title, "");
}

TEST(AlertBoxes, ShowAlertWithButtons)
{
    struct Case { unsigned level; std::vector<std::string> titles; int answer; AlertLevel shownLevel; std::vector<std::string> shownButtons; int result; };
    const Case cases[] = {
        {0, {"Yes"}, 0, AlertLevel::note, {"Yes"}, 0},
        {1, {"Save", "Discard"}, 1, AlertLevel::caution, {"Save", "Discard"}, 1},
        {2, {"A", "B", "C"}, 2, AlertLevel::stop, {"A", "B", "C"}, 2},
        {9, {"A", "B", "C"}, 3, AlertLevel::note, {"A", "B", "C"}, 3},
        {0, {"A", "B", "C", "D"}, 0, AlertLevel::note, {"A", "B", "C"}, 0},
        {0, {}, 0, AlertLevel::note, {"OK"}, 0},
        {0, {"Only"}, 2, AlertLevel::note, {"Only"}, 3}, // an answer without its button
    };
    for (const auto& c : cases)
    {
        V3Test::RecordingAlerts alerts;
        alerts.queueAnswers({c.answer});
        EXPECT_EQ(showAlertWithButtons("T", "M", c.level, c.titles), c.result);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].level, c.shownLevel);
        EXPECT_EQ(alerts.alerts()[0].buttons, c.shownButtons);
    }
}

TEST(AlertBoxes, RecordingBackendIsRemovedAtScopeEnd)
{
    Platform::AlertBackend& before = Platform::alertBackend();
    {
        V3Test::RecordingAlerts outer;
        {
            V3Test::RecordingAlerts inner;
            showAlert("T", "inner", 0, false);
        }
        showAlert("T", "outer", 0, false);
        ASSERT_EQ(outer.count(), 1u);
        EXPECT_EQ(outer.alerts()[0].message, "outer");
    }
    EXPECT_EQ(&Platform::alertBackend(), &before);
}

TEST(AlertBoxes, CutUtf8NeverSplitsASequence)
{
    struct Case { std::string text; std::size_t max; std::string cut; };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {"ab\xc3\xa9", 3, "ab"},            // 2-byte sequence cut after its lead byte
        {"ab\xc3\xa9z", 4, "ab\xc3\xa9"},
        {"a\xe2\x82\xac", 3, "a"},          // 3-byte sequence cut inside
        {"\xf0\x9f\x8e\xb9x", 4, "\xf0\x9f\x8e\xb9"},
        {"\xf0\x9f\x8e\xb9x", 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutUtf8(c.text, c.max), c.cut);
}
