#include "kernel/LocalEvents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvane;

namespace
{
// A document of named items; each action adds one item and knows how to take it back.
class History : public ::testing::Test
{
protected:
    void add(const std::string& item)
    {
        items.push_back(item);
        undo.addAction([this, item] { items.push_back(item); }, [this] { items.pop_back(); });
    }

    std::vector<std::string> items;
    UndoManager undo;
    int changes = 0;
    picoevents::ScopedCallbackID watch = undo.changed.subscribe([this] { ++changes; });
};
} // namespace

TEST_F(History, AddingAfterAnUndoDropsTheRedoTail)
{
    add("A");
    add("B");
    undo.undo();
    EXPECT_EQ(items, (std::vector<std::string>{"A"}));
    add("C");
    EXPECT_EQ(items, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(undo.getNumActions(), 2u);
    undo.redo();
    EXPECT_EQ(items, (std::vector<std::string>{"A", "C"}));
    undo.undo();
    undo.undo();
    EXPECT_TRUE(items.empty());
    undo.redo();
    undo.redo();
    EXPECT_EQ(items, (std::vector<std::string>{"A", "C"}));
}

TEST_F(History, UndoAtTheStartAndRedoAtTheEndChangeNothingAndStaySilent)
{
    undo.undo();
    undo.redo();
    EXPECT_EQ(changes, 0);
    add("A");
    EXPECT_EQ(changes, 1);
    undo.redo();
    EXPECT_EQ(changes, 1);
    undo.undo();
    undo.undo();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(undo.getNumApplied(), 0u);
    undo.clear();
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(History, AfterChangeRunsAfterUndoAndRedo)
{
    std::vector<std::string> order;
    undo.addAction([&] { order.push_back("redo"); }, [&] { order.push_back("undo"); }, [&] { order.push_back("after"); });
    undo.undo();
    undo.redo();
    EXPECT_EQ(order, (std::vector<std::string>{"undo", "after", "redo", "after"}));
}

TEST_F(History, ActionsThatCouldNotBeUndoneOrRedoneAreRefused)
{
    EXPECT_FALSE(undo.addAction(nullptr));
    EXPECT_FALSE(undo.addAction([] {}, {}));
    EXPECT_FALSE(undo.addAction({}, [] {}));
    EXPECT_EQ(undo.getNumActions(), 0u);
    EXPECT_EQ(changes, 0);
}

TEST_F(History, AGroupIsUndoneAndRedoneAsOneAction)
{
    add("A");
    undo.openGroup();
    add("B");
    add("C");
    undo.closeGroup();
    EXPECT_EQ(undo.getNumActions(), 2u);
    EXPECT_EQ(changes, 2);
    undo.undo();
    EXPECT_EQ(items, (std::vector<std::string>{"A"}));
    undo.redo();
    EXPECT_EQ(items, (std::vector<std::string>{"A", "B", "C"}));
    undo.openGroup();
    undo.closeGroup();
    EXPECT_EQ(undo.getNumActions(), 2u);
}

// ---------------------------------------------------------------------------------------------
namespace
{
std::vector<std::uintptr_t> calls;
void record(void* a, void*) { calls.push_back(reinterpret_cast<std::uintptr_t>(a)); }
void* tag(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

class Hub : public ::testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        setMainThread();
        events.setThreadQueues(&mainQueue, &audioQueue);
    }
    void TearDown() override { clearMainThread(); }

    MainThreadRunnableQueue mainQueue{64};
    AudioThreadRunnableQueue audioQueue{64};
    LocalEvents events{nullptr};
};
} // namespace

TEST_F(Hub, PostsToTheMainThreadRunAtOnceThereAndInOrderFromElsewhere)
{
    events.postToMainThread(record, tag(1), nullptr);
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{1}));
    std::thread worker([&] {
        events.postToMainThread(record, tag(2), nullptr);
        events.postToMainThread(record, tag(3), nullptr);
    });
    worker.join();
    EXPECT_EQ(calls.size(), 1u);
    mainQueue.drain();
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{1, 2, 3}));
}

TEST_F(Hub, PostsToTheAudioThreadAlwaysWaitForTheNextBlock)
{
    events.postToAudioThread(record, tag(1), nullptr);
    EXPECT_TRUE(calls.empty());
    audioQueue.drain();
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{1}));
}

TEST_F(Hub, WithoutQueuesOnlyMainThreadCallsAreDelivered)
{
    LocalEvents bare(nullptr);
    EXPECT_TRUE(bare.postToMainThread(record, tag(1), nullptr));
    EXPECT_FALSE(bare.postToAudioThread(record, tag(2), nullptr));
    bool fromWorker = true;
    std::thread worker([&] { fromWorker = bare.postToMainThread(record, tag(3), nullptr); });
    worker.join();
    EXPECT_FALSE(fromWorker);
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{1}));
}

TEST_F(Hub, EventsStartEnabledAndCarryTheirArguments)
{
    std::string answer;
    std::vector<std::string> seen;
    auto a = events.getDataPath.subscribe([](std::string& path) { path = "/home/user/"; });
    auto b = events.sendNoteOn.subscribe([&](unsigned char note, unsigned char velocity, unsigned char channel, bool toHost) {
        seen.push_back(std::to_string(note) + "/" + std::to_string(velocity) + "/" + std::to_string(channel) + (toHost ? "/host" : ""));
    });
    auto c = events.saveEditorState.subscribe([](picojson::value& state) {
        state = picojson::value(picojson::object{{"zoom", picojson::value(2.0)}});
    });
    events.getDataPath(answer);
    events.sendNoteOn(60, 100, 255, true);
    picojson::value state;
    events.saveEditorState(state);
    EXPECT_EQ(answer, "/home/user/");
    EXPECT_EQ(seen, (std::vector<std::string>{"60/100/255/host"}));
    EXPECT_TRUE(state.is<picojson::object>());
    EXPECT_TRUE(events.idle.isEnabled());
    EXPECT_TRUE(events.taskFinished.isEnabled());
}
