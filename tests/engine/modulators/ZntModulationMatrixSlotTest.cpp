#include "engine/modulators/ZntMacroControl.h"
#include "engine/modulators/ZntModulationMatrixSlot.h"
#include "kernel/MainThread.h"
#include "kernel/RunnableQueues.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ToolRun.h"

#include <cstring>
#include <thread>

namespace
{
using namespace V3Test;
using Slot = Znt::ZntModulationMatrixSlot;

const char* const config = R"({
    "sources": [{"uid": "lfoA", "output": 0}, {"uid": "lfoB", "output": 1}, {"uid": "fxA"}, {"uid": "nobody"}],
    "targets": [{"uid": "fxA", "param": 3}, {"uid": "fxB", "param": 3}, {"uid": "lfoA", "param": 7}]
})";

struct MatrixSlotTest : ValueModulatorsFixture
{
    void SetUp() override
    {
        ValueModulatorsFixture::SetUp();
        Tolvane::setMainThread();
        useConfig(config);
        lfoA = place(new KindsLfo(&inst, "lfoA"), 1);
        lfoB = place(new KindsLfo(&inst, "lfoB"), 1);
        fxA = place(new KindsEffect(&inst, "fxA"), 1);
        fxB = place(new KindsEffect(&inst, "fxB"), 1);
        holder.subscribe(inst.getEventHub()->linkRecordRequested, [this](const Tolvane::ModulationLinkModel&) { ++addRequests; });
        holder.subscribe(inst.getEventHub()->linkRemovalRequested, [this](Znt::ZntModulator*, int) { ++removeRequests; });
    }
    void TearDown() override { Slot::setConfigReader({}); }
    static void useConfig(std::string text)
    {
        Slot::setConfigReader([text](Znt::IModuleHost*, std::string& out) {
            out = text;
            return !text.empty();
        });
    }
    Slot* slot(const std::string& uid = "slot")
    {
        auto* s = make<Slot>(uid);
        s->beginBlock();
        return s;
    }
    /** "Source" or "Target" value that selects choice c of n entries. */
    static float pick(int c, int n) { return static_cast<float>(c) / static_cast<float>(n); }
    static void choose(Slot* s, int source, int target)
    {
        s->setParameterValue(Slot::kSource, pick(source, s->getNumSources()));
        s->setParameterValue(Slot::kTarget, pick(target, s->getNumTargets()));
        s->beginBlock();
    }

    KindsLfo* lfoA = nullptr;
    KindsLfo* lfoB = nullptr;
    KindsEffect* fxA = nullptr;
    KindsEffect* fxB = nullptr;
    int addRequests = 0;
    int removeRequests = 0;
    picoevents::ScopedCallbacksHolder holder;
};

TEST_F(MatrixSlotTest, ChoicesAndTexts)
{
    Slot* s = slot();
    ASSERT_EQ(s->getNumSources(), 4);
    const struct
    {
        float value;
        const char* text;
    } sources[] = {{0.0f, "None"}, {0.124f, "None"}, {0.125f, "lfoA:Ramp"}, {0.374f, "lfoA:Ramp"},
                   {0.375f, "lfoB:Inverse"}, {0.5f, "lfoB:Inverse"}, {0.75f, "None"}, {1.0f, "None"}};
    for (const auto& c : sources)
        EXPECT_EQ(s->parameterValueToText(Slot::kSource, c.value), c.text) << c.value;
    EXPECT_EQ(s->parameterValueToText(Slot::kTarget, 1.0f / 3.0f), "fxA:Dry/Wet");
    EXPECT_EQ(s->parameterValueToText(Slot::kTarget, 1.0f), "lfoA:Rate");
    EXPECT_EQ(s->parameterValueToText(Slot::kMode, 0.5f), "Reverse Scaled");
    EXPECT_EQ(s->parameterValueToText(Slot::kShaper, 0.5f), "Sine");
    EXPECT_EQ(s->parameterValueToText(Slot::kEnabled, 0.5f), "OFF");
    EXPECT_EQ(s->parameterValueToText(Slot::kAmount, 0.25f), "25 %");
    EXPECT_EQ(Slot::choiceOf(0.3f, 0), 0);
}

TEST_F(MatrixSlotTest, BadConfigurationsReadAsEmpty)
{
    for (const char* text : {"", "not json", "[1, 2]", R"({"sources": {"uid": "lfoA"}, "targets": 3})",
                             R"({"sources": [3, "lfoA"], "targets": [[]]})"})
    {
        useConfig(text);
        Slot* s = slot(std::string("bad") + std::to_string(addRequests + removeRequests) + std::to_string(std::strlen(text)));
        for (float v : {0.0f, 0.5f, 1.0f})
        {
            EXPECT_EQ(s->parameterValueToText(Slot::kSource, v), "None") << text;
            EXPECT_EQ(s->parameterValueToText(Slot::kTarget, v), "None") << text;
        }
        choose(s, 1, 1);
        EXPECT_EQ(addRequests, 0) << text;
        EXPECT_EQ(s->getLinkNumber(), -1) << text;
    }
}

TEST_F(MatrixSlotTest, SourceChangeRemovesThenAddsWithTheCurrentSettings)
{
    Slot* s = slot();
    s->setParameterValue(Slot::kMode, 0.5f);
    s->setParameterValue(Slot::kEnabled, 0.5f);
    s->setParameterValue(Slot::kShaper, 0.5f);
    s->setParameterValue(Slot::kAmount, 0.25f);
    choose(s, 1, 1); // lfoA:0 → fxA:3
    ASSERT_EQ(lfoA->getNumLinks(), 1);
    EXPECT_EQ(s->getLinkNumber(), 0);
    const auto& link = lfoA->getLinksModel();
    EXPECT_EQ(link.getLinkMode(0), 3);
    EXPECT_FALSE(link.isLinkEnabled(0)) << "Enabled 0.5 creates the link disabled";
    EXPECT_EQ(link.getLinkCurve(0), 7);
    EXPECT_FLOAT_EQ(link.getLinkK(0), 0.25f);
    EXPECT_FALSE(link.getLinkRemovable(0));

    // Settings go straight into the owned link.
    s->setParameterValue(Slot::kMax, 0.6f);
    s->beginBlock();
    EXPECT_FLOAT_EQ(link.getLinkMax(0), 0.6f);

    // Re-selecting the same pair requests nothing.
    const int adds = addRequests;
    s->setParameterValue(Slot::kSource, pick(1, 4) + 0.01f);
    s->beginBlock();
    EXPECT_EQ(addRequests, adds);
    EXPECT_EQ(removeRequests, 0);

    lfoB->addModulationLink(fxB, 3, 0); // lfoB already has one link
    choose(s, 2, 1);
    EXPECT_EQ(removeRequests, 1);
    EXPECT_EQ(lfoA->getNumLinks(), 0);
    ASSERT_EQ(lfoB->getNumLinks(), 2);
    EXPECT_EQ(s->getLinkNumber(), 1) << "the new modulator's last link";
    EXPECT_EQ(lfoB->getLinksModel().getLinkSourceOutput(1), 1);
    EXPECT_FLOAT_EQ(lfoB->getLinksModel().getLinkMax(1), 0.6f);

    // Removing an earlier link moves the number down; a later one leaves it; its own clears it.
    lfoB->addModulationLink(fxA, 4, 0);
    lfoB->removeModulationLink(2);
    EXPECT_EQ(s->getLinkNumber(), 1);
    lfoB->removeModulationLink(0);
    EXPECT_EQ(s->getLinkNumber(), 0);
    lfoB->removeModulationLink(0);
    EXPECT_EQ(s->getLinkNumber(), -1);
    EXPECT_EQ(s->getSourceModulator(), nullptr);
    s->setParameterValue(Slot::kAmount, 0.9f);
    s->beginBlock(); // nothing to write into

    // "Target" to None removes the link and asks for nothing else.
    choose(s, 1, 2);
    ASSERT_NE(s->getLinkNumber(), -1);
    const int addsBefore = addRequests;
    choose(s, 1, 0);
    EXPECT_EQ(s->getLinkNumber(), -1);
    EXPECT_EQ(addRequests, addsBefore);
    picojson::value state;
    s->getState(state);
    EXPECT_EQ(Tolvane::Json::getInt(state, "linkNumber", 99), -1);
}

TEST_F(MatrixSlotTest, StoredLinkNumberIsTakenOnlyWhenItNamesTheSlotsLink)
{
    Slot* s = slot();
    lfoA->addModulationLink(fxB, 3, 0);
    choose(s, 1, 1);
    ASSERT_EQ(s->getLinkNumber(), 1);
    picojson::value saved;
    s->getState(saved);

    const struct
    {
        picojson::value linkNumber;
        std::int64_t expected;
        const char* what;
    } cases[] = {
        {picojson::value(static_cast<std::int64_t>(1)), 1, "the slot's link"},
        {picojson::value(static_cast<std::int64_t>(0)), -1, "another link of the source"},
        {picojson::value(static_cast<std::int64_t>(7)), -1, "beyond the links"},
        {picojson::value(static_cast<std::int64_t>(-5)), -1, "negative"},
        {picojson::value(std::string("1")), -1, "not an integer"},
    };
    for (const auto& c : cases)
    {
        picojson::value state = saved;
        state.get<picojson::object>()["linkNumber"] = c.linkNumber;
        const int adds = addRequests;
        ASSERT_TRUE(s->setState(state)) << c.what;
        s->syncParameterCache(false);
        s->syncParameterCache(true);
        EXPECT_EQ(s->getLinkNumber(), c.expected) << c.what;
        EXPECT_EQ(addRequests, adds) << "loading requests nothing: " << c.what;
        // Link settings reach only a link the slot owns.
        s->setParameterValue(Slot::kMin, 0.3f);
        s->beginBlock();
        EXPECT_FLOAT_EQ(lfoA->getLinksModel().getLinkMin(0), 0.0f) << c.what;
        s->setParameterValue(Slot::kMin, 0.0f);
        s->beginBlock();
    }
}

TEST_F(MatrixSlotTest, AudioThreadChangesWaitForTheMainQueueAndSkipDestroyedSlots)
{
    Tolvane::MainThreadRunnableQueue queue(64);
    inst.getEventHub()->setThreadQueues(&queue, nullptr);
    Slot* s = slot();
    s->setParameterValue(Slot::kSource, pick(1, 4));
    s->setParameterValue(Slot::kTarget, pick(1, 3));
    std::uint64_t allocations = 1;
    std::thread audio([&] {
        AllocationCounter counter;
        s->beginBlock();
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u) << "the post allocates nothing";
    EXPECT_EQ(lfoA->getNumLinks(), 0) << "nothing before the main queue drains";
    queue.drain();
    EXPECT_EQ(lfoA->getNumLinks(), 1);
    EXPECT_EQ(s->getLinkNumber(), 0);

    // A record whose slot is gone by the time it runs does nothing.
    Slot* doomed = make<Slot>("doomed");
    doomed->setParameterValue(Slot::kSource, pick(2, 4));
    doomed->setParameterValue(Slot::kTarget, pick(2, 3));
    std::thread([&] { doomed->beginBlock(); }).join();
    modules.pop_back(); // destroys the slot
    queue.drain();
    EXPECT_EQ(lfoB->getNumLinks(), 0);

    // During a preset load the change takes effect at once.
    inst.loadingPreset = true;
    s->setParameterValue(Slot::kSource, pick(2, 4));
    std::thread([&] { s->beginBlock(); }).join();
    EXPECT_EQ(lfoB->getNumLinks(), 1);
    inst.loadingPreset = false;
    inst.getEventHub()->setThreadQueues(nullptr, nullptr);
}
} // namespace

namespace
{
// The shipped "modulationMatrixConfig.json" offers the two first outputs of the instrument's
// macro of "string-split" and three oscillator parameters of its layers.
TEST_F(MatrixSlotTest, ShippedConfigurationOffersTwoSourcesAndThreeTargets)
{
    const std::string text = V3Test::readFile(V3Test::sourceDir() + "/content/modulationMatrixConfig.json");
    useConfig(text);
    place(new Znt::ZntMacroControl(&inst, "Macro"), 1);
    place(new KindsEffect(&inst, "FilterOsc"), 1);
    place(new KindsEffect(&inst, "HighSine"), 1);
    Slot* s = slot("shipped");
    EXPECT_EQ(s->getNumSources(), 2);
    EXPECT_EQ(s->getNumTargets(), 3);
    EXPECT_EQ(s->getSourceText(2), "Macro:V2");
    EXPECT_EQ(s->getTargetText(1), "FilterOsc:Dry/Wet");
    EXPECT_EQ(s->getTargetText(3), "HighSine:unused");
}
} // namespace
