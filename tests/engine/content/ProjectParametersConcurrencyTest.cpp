// The definition's hand-over sets between the three threads that touch them: the host thread
// setting parameters, the audio thread at block start, and the main thread's idle call.

#include "engine/content/ZntProject.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
struct CountingTarget : Znt::ParameterActionTarget
{
    std::atomic<int> automations{0};
    std::atomic<int> other{0};
    void notifyParameterChanged(std::int32_t) noexcept override { other.fetch_add(1); }
    void reportAutomation(std::int32_t index) noexcept override
    {
        if (index == 1)
            automations.fetch_add(1);
        else
            other.fetch_add(1);
    }
    void refreshHostDisplay() noexcept override { other.fetch_add(1); }
    void beginEdit(std::int32_t) noexcept override { other.fetch_add(1); }
    void endEdit(std::int32_t) noexcept override { other.fetch_add(1); }
};

TEST(ProjectParametersConcurrency, SetsHandedOverBetweenThreads)
{
    V3Test::RecordingAlerts alerts;
    Znt::ZntProject project;
    auto& d = project.parametersDefinition;
    std::string text = R"({"p":[{"id":"go","fl":1,"tr":true},{"id":"x"})";
    for (int i = 2; i < 130; ++i)
        text += R"(,{"id":"p)" + std::to_string(i) + "\"}";
    text += R"(],"pr":[{"src":"go","dst":"x","full":true}]})";
    d.init(text);
    d.attachToInstrument(nullptr);
    std::vector<float> values(d.getParameters().size(), 0.0f);

    constexpr int sets = 20000;
    std::atomic<bool> hostDone{false};
    std::atomic<int> blocks{0};
    CountingTarget target;

    std::thread host([&] {
        // Start once the audio thread runs, so the two overlap (bounded wait).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (blocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        for (int i = 0; i < sets; ++i)
        {
            d.setParameterValue(nullptr, values, 0, 1.0f);
            d.setParameterValue(nullptr, values, 2 + i % 128, 0.5f);
        }
        hostDone.store(true);
    });
    std::thread audio([&] {
        do
        {
            d.runPendingActions(target);
            blocks.fetch_add(1);
        } while (!hostDone.load());
    });

    std::vector<int> changedCount(values.size(), 0);
    int resets = 0;
    int otherResets = 0;
    auto idle = [&] {
        d.takeChanged([&](std::int32_t i) { ++changedCount[static_cast<std::size_t>(i)]; });
        d.takeReset([&](std::int32_t i) { ++(i == 0 ? resets : otherResets); });
    };
    while (!hostDone.load())
        idle();
    host.join();
    audio.join();
    d.runPendingActions(target); // the block after the last change
    idle();

    EXPECT_GT(blocks.load(), 1) << "the audio thread ran while the host set values";
    EXPECT_GE(resets, 1) << "the trigger reached the reset set";
    EXPECT_EQ(otherResets, 0) << "only the trigger is ever reset";
    EXPECT_GE(target.automations.load(), 1) << "the relation ran after the last change";
    EXPECT_LE(target.automations.load(), sets) << "each change queues at most one action";
    EXPECT_EQ(target.other.load(), 0);
    EXPECT_GE(changedCount[0], 1);
    for (std::size_t i = 2; i < changedCount.size(); ++i)
        EXPECT_GE(changedCount[i], 1) << i;
    EXPECT_FALSE(d.isChanged(0));
    EXPECT_FALSE(d.isPending());
}
} // namespace
