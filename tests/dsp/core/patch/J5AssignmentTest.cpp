#include "dsp/core/patch/J5Assignment.h"

#include <gtest/gtest.h>

using Olvex::J5M::J5Assignment;

namespace
{
/** Counts destructions, to see a chain die whole. */
struct CountedAssignment : J5Assignment
{
    explicit CountedAssignment(int& deaths) : deaths(deaths) {}
    ~CountedAssignment() override { ++deaths; }
    int& deaths;
};
} // namespace

TEST(J5Assignment, ModesTurnInputsIntoSentValues)
{
    J5Assignment fresh;
    EXPECT_FLOAT_EQ(fresh.getMinimum(), 0.0f);
    EXPECT_FLOAT_EQ(fresh.getMaximum(), 1.0f);
    EXPECT_FLOAT_EQ(fresh.getValue(), 0.5f);
    EXPECT_EQ(fresh.getMode(), 0);
    EXPECT_TRUE(fresh.isActive());
    EXPECT_FLOAT_EQ(fresh.apply(0.25f), 0.25f);

    // Each row: mode, then (input, expected answer, expected value) steps, with min 0.2, max 0.8.
    struct Step
    {
        float x, answer, value;
    };
    struct Case
    {
        int mode;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {0, {{0.5f, 0.5f, 0.5f}, {-1.0f, -0.4f, -1.0f}}},
        {1, {{0.49f, 0.2f, 0.49f}, {0.5f, 0.8f, 0.5f}, {-1.0f, 0.2f, -1.0f}}},
        {2, {{0.3f, 0.3f, 0.3f}}},
        {3, {{0.3f, 0.3f, 0.5f}}},
        {4, {{1.0f, 0.8f, 1.0f}, {-1.0f, -1.0f, 1.0f}}},
        {5, {{1.0f, 0.8f, 1.0f}, {-1.0f, -1.0f, 0.0f}}},
        {6, {{1.0f, 0.8f, 1.0f}, {-1.0f, -1.0f, 1.0f}, {1.0f, 0.2f, 0.0f}, {-1.0f, -1.0f, 0.0f}, {1.0f, 0.8f, 1.0f}}},
        {7, {{1.0f, 0.8f, 1.0f}, {-1.0f, 0.2f, 0.0f}}},
        {8, {{0.5f, 0.5f, 1.0f}, {-1.0f, -1.0f, 0.0f}}},
        {9, {{0.7f, 0.7f, 0.5f}}},
        {10, {{-0.7f, -0.7f, 0.5f}}},
    };
    for (const Case& c : cases)
    {
        J5Assignment a;
        a.setMinimum(0.2f);
        a.setMaximum(0.8f);
        a.setMode(c.mode);
        int step = 0;
        for (const Step& s : c.steps)
        {
            EXPECT_FLOAT_EQ(a.apply(s.x), s.answer) << "mode " << c.mode << " step " << step;
            EXPECT_FLOAT_EQ(a.getValue(), s.value) << "mode " << c.mode << " step " << step;
            ++step;
        }
        a.setActive(false);
        EXPECT_FLOAT_EQ(a.apply(1.0f), -1.0f) << "inactive, mode " << c.mode;
        EXPECT_FLOAT_EQ(a.apply(-1.0f), -1.0f) << "inactive, mode " << c.mode;
        EXPECT_FLOAT_EQ(a.restart(), -1.0f);
    }
}

TEST(J5Assignment, RestartReplaceableAndBipolarValue)
{
    J5Assignment a;
    a.setMinimum(0.25f);
    EXPECT_FLOAT_EQ(a.restart(), 0.25f);
    EXPECT_FLOAT_EQ(a.getValue(), 0.0f);

    J5Assignment b;
    b.apply(0.75f);
    EXPECT_FLOAT_EQ(b.bipolarValue(), 0.5f);

    b.setReplaceable(true);
    b.apply(0.1f);
    EXPECT_FALSE(b.isReplaceable()) << "apply clears the flag";
    b.setReplaceable(true);
    b.setMaximum(0.9f);
    EXPECT_FALSE(b.isReplaceable()) << "every setter clears the flag";
}

TEST(J5Assignment, ChainsOwnWhatIsAppended)
{
    int deaths = 0;
    {
        auto* first = new CountedAssignment(deaths);
        auto* second = new CountedAssignment(deaths);
        auto* third = new CountedAssignment(deaths);
        auto* fourth = new CountedAssignment(deaths);
        first->append(second);
        first->append(third);
        first->append(fourth);
        EXPECT_EQ(first->getChainNext(), second);
        EXPECT_EQ(second->getChainNext(), third);
        EXPECT_EQ(third->getChainNext(), fourth);
        first->append(first); // never links an assignment to itself
        EXPECT_EQ(fourth->getChainNext(), nullptr);
        delete first;
    }
    EXPECT_EQ(deaths, 4);

    // A long chain read from a state dies without deep recursion.
    auto head = std::make_unique<J5Assignment>();
    J5Assignment* last = head.get();
    for (int i = 0; i < 200000; ++i)
    {
        auto* next = new J5Assignment;
        last->append(next); // append walks to the end; keep the walk short by appending to the last
        last = next;
    }
    head.reset();
}
