#include "engine/content/ZntProject.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

using Definition = Znt::ZntProject::ParametersDefinition;
using V3Test::RecordingAlerts;

namespace
{
/** A definition built from text, with the alerts it showed. */
struct Built
{
    RecordingAlerts alerts;
    Znt::ZntProject project;
    Definition& definition = project.parametersDefinition;

    explicit Built(const std::string& text) { definition.init(text); }
    [[nodiscard]] const Definition::Parameter& at(int index) const
    {
        const auto* p = definition.getParameter(index);
        EXPECT_NE(p, nullptr) << index;
        static const Definition::Parameter none;
        return p != nullptr ? *p : none;
    }
    [[nodiscard]] std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto& a : alerts.alerts())
            texts.push_back(a.title + "|" + a.message);
        return texts;
    }
};

TEST(ProjectParametersDefinition, TargetForms)
{
    Built b(R"({"p":[
        {"id":"cut","m":{"t":["u1","u2"],"p":3,"l":0.2}},
        {"id":"one","m":{"t":"osc","p":2,"ml":1,"x1":0.25,"x2":0.75,"h":1}},
        {"id":"list","m":[{"t":"a","p":1.5},{"p":4},{"t":"b","ml":2.0,"x1":0.5,"x2":0.5}]},
        {"id":"none","m":{"p":4}},
        {"id":"empty","m":{"t":[]}},
        {"id":"other","m":"osc"}]})");
    EXPECT_EQ(b.definition.getNumParameters(), 6);

    const auto& cut = b.at(0).targets;
    ASSERT_EQ(cut.size(), 2u);
    for (const auto& t : cut)
    {
        EXPECT_EQ(t.parameter, 3);
        EXPECT_EQ(t.low, 0.2f);
        EXPECT_EQ(t.high, 1.0f);
        EXPECT_EQ(t.from, 0.0f);
        EXPECT_EQ(t.to, 1.0f);
        EXPECT_EQ(t.link, -1);
    }
    EXPECT_EQ(cut[1].uid, "u2");

    const auto& one = b.at(1).targets;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].link, 1);
    EXPECT_FLOAT_EQ(one[0].scale, 2.0f);

    const auto& list = b.at(2).targets;
    ASSERT_EQ(list.size(), 2u) << "an element without \"t\" sets nothing";
    EXPECT_EQ(list[0].parameter, 0) << "a real \"p\" keeps the default";
    EXPECT_EQ(list[1].link, -1) << "a real \"ml\" keeps the default";
    EXPECT_EQ(list[1].scale, 1.0f) << "x1 equal to x2 gives scale 1";

    for (int i : {3, 4, 5})
        EXPECT_TRUE(b.at(i).targets.empty()) << i;
    EXPECT_EQ(b.alerts.count(), 0u);
}

TEST(ProjectParametersDefinition, ParameterKeys)
{
    Built b(R"({"pg":["A","B"],"p":[
        {"id":"sw","fl":1,"tr":true,"pg":1,"cd":["Off","On"],"submenuDelimiter":"/x","hidden":true},
        {"id":"st","st":5.5,"pg":1.0,"tr":true,"cd":["Off",1],"d":0.25,"du":"mod","dp":7,"u":" Hz","r":"grp"},
        {"id":"sd","sd0":"Low","submenuDelimiter":""},
        {"id":"sd2","sd0":"Low","sd1":"High","st":5,"pa":[0,2.0,"x"],"dp":1.5,"d":1}]})");
    const auto& sw = b.at(0);
    EXPECT_TRUE(sw.isSwitch);
    EXPECT_TRUE(sw.trigger);
    EXPECT_EQ(sw.steps, 2) << "a switch without \"st\" has 2 steps";
    EXPECT_EQ(sw.displayTexts, (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(b.definition.getSubmenuDelimiter(0), '/');
    EXPECT_TRUE(b.definition.isParameterHidden(0));
    EXPECT_TRUE(b.definition.isParameterTrigger(0));
    EXPECT_EQ(b.definition.getParameterGroup(0), 1);
    EXPECT_EQ(sw.defaultValue, -1.0f);

    const auto& st = b.at(1);
    EXPECT_EQ(st.steps, -1) << "5.5 is not an integer";
    EXPECT_EQ(st.group, -1) << "1.0 is not an integer";
    EXPECT_FALSE(st.trigger) << "\"tr\" is read only for a switch";
    EXPECT_TRUE(st.displayTexts.empty()) << "one non-string empties the list";
    EXPECT_EQ(st.defaultValue, 0.25f);
    EXPECT_EQ(st.directModuleUid, "mod");
    EXPECT_EQ(st.directModuleParameter, 7);
    EXPECT_EQ(st.unit, " Hz");
    EXPECT_EQ(st.randomGroup, "grp");

    EXPECT_TRUE(b.at(2).displayTexts.empty()) << "sd0 without sd1";
    EXPECT_EQ(b.definition.getSubmenuDelimiter(2), '\0');
    const auto& sd2 = b.at(3);
    EXPECT_EQ(sd2.displayTexts, (std::vector<std::string>{"Low", "High"}));
    EXPECT_EQ(sd2.steps, 5);
    EXPECT_EQ(sd2.reapplied, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(sd2.directModuleParameter, 0);
    EXPECT_EQ(sd2.defaultValue, 1.0f) << "an integer is a number";

    EXPECT_EQ(b.definition.getNumParameterGroups(), 2);
    EXPECT_EQ(b.definition.getParameterGroupName(1), "B");
    EXPECT_EQ(b.definition.getParameterGroupName(2), "");
    EXPECT_EQ(b.definition.getParameterGroupName(-1), "");
    EXPECT_EQ(b.definition.getParameterId(3), "sd2");
    EXPECT_EQ(b.definition.getParameterId(4), "");
    for (int index : {4, -1})
    {
        EXPECT_EQ(b.definition.getParameterGroup(index), -1);
        EXPECT_FALSE(b.definition.isParameterSwitch(index));
        EXPECT_FALSE(b.definition.hasMasterParameters(index));
        EXPECT_FALSE(b.definition.canModifyOtherParams(index));
    }
}

TEST(ProjectParametersDefinition, MastersAndIds)
{
    Built b(R"([
        {"id":"cut"},
        {"id":"b","M":["cut"]},
        {"id":"c","M":["cut"],"m":{"t":"x"}},
        {"id":"d","M":["nothing"]},
        {"id":"b","M":[],"canModifyOtherParams":true}])");
    EXPECT_EQ(b.definition.getNumParameterGroups(), 0) << "a top-level array has no groups";
    EXPECT_TRUE(b.definition.hasMasterParameters(1));
    EXPECT_EQ(b.at(1).masters, (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(b.definition.canModifyOtherParams(1)) << "\"M\" makes it able to modify others";
    EXPECT_FALSE(b.definition.hasMasterParameters(2)) << "with \"m\" the \"M\" is ignored";
    EXPECT_FALSE(b.definition.canModifyOtherParams(2));
    EXPECT_TRUE(b.at(3).masters.empty());
    EXPECT_TRUE(b.definition.canModifyOtherParams(3)) << "the default follows the ids given, found or not";
    EXPECT_EQ(b.definition.getParameterIndex("b"), 4) << "the later of two equal ids";
    EXPECT_EQ(b.messages(), (std::vector<std::string>{"Error looking up parameter|nothing"}));

    EXPECT_EQ(b.definition.getParameterIndex("zzz"), -1);
    ASSERT_EQ(b.alerts.count(), 2u);
    EXPECT_EQ(b.alerts.alerts()[1].message, "zzz");
    EXPECT_EQ(b.alerts.alerts()[1].level, Tolvane::Platform::AlertLevel::plain);
}

TEST(ProjectParametersDefinition, Relations)
{
    Built b(R"({"p":[{"id":"a"},{"id":"b"},{"id":"c"}],"pr":[
        {"src":"a","dst":"b","mode":3,"full":true,"delay":2,"endEdit":true},
        {"src":"a","dst":"c","full":true},
        {"src":"b","dst":"c","full":false,"delay":-5},
        {"src":"c","dst":"a"},
        {"src":"a","dst":"x"}]})");
    const auto& a = b.at(0).relations;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].target, 1);
    EXPECT_EQ(a[0].action, 3) << "\"mode\" wins over \"full\"";
    EXPECT_EQ(a[0].delay, 2);
    EXPECT_TRUE(a[0].onEndEdit);
    EXPECT_EQ(a[1].action, 1);
    EXPECT_FALSE(a[1].onEndEdit);
    ASSERT_EQ(b.at(1).relations.size(), 1u);
    EXPECT_EQ(b.at(1).relations[0].action, 2);
    EXPECT_EQ(b.at(1).relations[0].delay, 0) << "a negative delay runs at once";
    EXPECT_EQ(b.at(2).relations[0].action, 0);
    EXPECT_EQ(b.messages(), (std::vector<std::string>{"Error looking up parameter|x"}));

    Built orphan(R"({"pr":[{"src":"a","dst":"b"}]})");
    EXPECT_EQ(orphan.definition.getNumParameters(), 0);
    EXPECT_EQ(orphan.messages(),
              (std::vector<std::string>{"Error looking up parameter|a", "Error looking up parameter|b"}));
}

TEST(ProjectParametersDefinition, ParseErrors)
{
    Built b(R"([
        {"n":"Cutoff","id":"c","d":"high","du":"m","u":"%","st":3},
        {"n":"Res","id":"r","m":[{"t":"a"},{"t":"b","l":"low"}],"hidden":true},
        {"id":"next","d":0.5}])");
    EXPECT_EQ(b.messages(),
              (std::vector<std::string>{"Error|Error parsing parameter:Cutoff", "Error|Error parsing parameter:Res"}));
    EXPECT_EQ(b.alerts.alerts()[0].level, Tolvane::Platform::AlertLevel::plain);
    EXPECT_EQ(b.at(0).unit, "%") << "keys before the bad one are read";
    EXPECT_EQ(b.at(0).directModuleUid, "") << "keys after the bad one keep their defaults";
    EXPECT_EQ(b.at(0).steps, -1);
    EXPECT_EQ(b.at(0).defaultValue, -1.0f);
    EXPECT_EQ(b.at(1).targets.size(), 1u) << "the targets read before the bad one stay";
    EXPECT_FALSE(b.at(1).hidden);
    EXPECT_EQ(b.at(2).defaultValue, 0.5f) << "the next parameters are read";

    // Text that does not parse keeps the previous parameters; the alert carries the parser's text.
    b.alerts.clear();
    b.definition.init(R"({"p":[{"id":)");
    ASSERT_GE(b.alerts.count(), 1u) << "the previous array is read again, with its own alerts";
    EXPECT_EQ(b.alerts.alerts()[0].title, "Error loading parameters.json");
    EXPECT_FALSE(b.alerts.alerts()[0].message.empty());
    EXPECT_EQ(b.definition.getNumParameters(), 3);
    EXPECT_EQ(b.definition.getParameterIndex("next"), 2);

    Built fresh("not json");
    EXPECT_EQ(fresh.definition.getNumParameters(), 0);
    EXPECT_EQ(fresh.definition.getNumParameterGroups(), 0);
}

// Master loops would make every walk along masters (setting a value, the display, the name,
// the default) recurse without end: the definition cuts them when it is built.
TEST(ProjectParametersDefinition, MasterLoopsAreCutWhenBuilt)
{
    const struct
    {
        const char* what;
        const char* text;
        std::string cut;
        std::vector<std::vector<std::int32_t>> masters;
    } cases[] = {
        {"self", R"([{"id":"a","M":["a"]}])", "a -> a", {{}}},
        {"pair", R"([{"id":"a","M":["b"]},{"id":"b","M":["a"]}])", "b -> a", {{1}, {}}},
        {"ring of three", R"([{"id":"a","M":["b"]},{"id":"b","M":["c"]},{"id":"c","M":["a"]}])", "c -> a",
         {{1}, {2}, {}}},
        {"second master closes it", R"([{"id":"a","M":["x","b"]},{"id":"b","M":["a"]},{"id":"x"}])", "b -> a",
         {{2, 1}, {}, {}}},
        {"two loops", R"([{"id":"a","M":["a"]},{"id":"b","M":["c"]},{"id":"c","M":["b"]}])", "a -> a, c -> b",
         {{}, {2}, {}}},
        {"shared master is no loop", R"([{"id":"a","M":["c"]},{"id":"b","M":["c","a"]},{"id":"c"}])", "",
         {{2}, {2, 0}, {}}},
    };
    for (const auto& c : cases)
    {
        Built b(c.text);
        for (std::size_t i = 0; i < c.masters.size(); ++i)
            EXPECT_EQ(b.at(static_cast<int>(i)).masters, c.masters[i]) << c.what << ", parameter " << i;
        if (c.cut.empty())
            EXPECT_EQ(b.alerts.count(), 0u) << c.what;
        else
            EXPECT_EQ(b.messages(), (std::vector<std::string>{"Error|Master loop cut between parameters: " + c.cut}))
                << c.what;
    }

    // Every chain ends: following the first master never revisits a parameter.
    Built b(R"([{"id":"a","M":["b"]},{"id":"b","M":["c"]},{"id":"c","M":["d"]},{"id":"d","M":["b"]}])");
    for (int start = 0; start < b.definition.getNumParameters(); ++start)
    {
        int steps = 0;
        for (int i = start; b.definition.hasMasterParameters(i); i = b.at(i).masters[0])
            ASSERT_LT(++steps, b.definition.getNumParameters()) << "chain from " << start << " loops";
    }
}

TEST(ProjectParametersDefinition, LongMasterChainIsWalkedWithoutRecursion)
{
    std::string text = "[";
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) + R"(","M":["p)"
                + std::to_string((i + 1) % count) + "\"]}";
    text += "]";
    Built b(text);
    EXPECT_EQ(b.messages(), (std::vector<std::string>{"Error|Master loop cut between parameters: p99999 -> p0"}));
}

TEST(ProjectParametersDefinition, CanBeAutomatedFromTheFileUntilAttached)
{
    Built b(R"([{"id":"a","cba":false},{"id":"b"}])");
    EXPECT_FALSE(b.definition.canBeAutomated(0));
    EXPECT_TRUE(b.definition.canBeAutomated(1));
    EXPECT_FALSE(b.definition.canBeAutomated(2));
    b.definition.setCanBeAutomated(1, false);
    EXPECT_FALSE(b.definition.canBeAutomated(1));
    EXPECT_EQ(b.definition.getOwner(), &b.project);
}
} // namespace
