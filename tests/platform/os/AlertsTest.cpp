#include "platform/os/Alerts.h"

#include <gtest/gtest.h>

using namespace Tolvane::Platform;

TEST(Alerts, StandardErrorBackendPrintsAndAnswersTheDefaultButton)
{
    ASSERT_NE(dynamic_cast<StandardErrorAlertBackend*>(&alertBackend()), nullptr);
    testing::internal::CaptureStderr();
    const int answer = showAlert({"Zintra Engine", "Unable to save", AlertLevel::caution, {"Yes", "No"}});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, kAlertDefaultButton);
    EXPECT_EQ(printed, "Zintra Engine: Unable to save\n");
}

TEST(Alerts, InstallingNullRestoresStandardError)
{
    struct Fixed : AlertBackend
    {
        int show(const AlertRequest&) override { return 1; }
    } fixed;
    EXPECT_EQ(setAlertBackend(&fixed), nullptr);
    EXPECT_EQ(showAlert({"T", "M", AlertLevel::note, {"A", "B"}}), 1);
    EXPECT_EQ(setAlertBackend(nullptr), &fixed);
    EXPECT_NE(dynamic_cast<StandardErrorAlertBackend*>(&alertBackend()), nullptr);
}
