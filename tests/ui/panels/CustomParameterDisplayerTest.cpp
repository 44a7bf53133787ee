// The parameter displayer on a script heap: its text comes from the plug-in's display text
// of the bound parameter (bounded by tag and cut to 63 bytes on a character boundary), or is
// the raw percentage; every value set reaches "whenChanged".
#include "ui/panels/CustomParameterDisplayer.h"

#include "tests/ui/panels/PanelTestRig.h"

#include <map>
#include <string>

using Tolvane::CustomParameterDisplayer;

namespace
{
/** A host of 8 parameters whose display texts a test sets. */
class DisplayHost : public PanelTest::FakeHost
{
public:
    DisplayHost() : FakeHost(8) {}
    std::string getParameterDisplay(std::int32_t index) override
    {
        ++asked;
        const auto it = texts.find(index);
        return it != texts.end() ? it->second : std::string("p") + std::to_string(index);
    }
    std::map<std::int32_t, std::string> texts;
    int asked = 0;
};

class DisplayerTest : public PanelTest::Rig
{
protected:
    DisplayerTest()
    {
        panel = new Tolvane::CustomPluginUI(&listener, &displays, nullptr);
        panel->setHeap(ctx);
        Tolvane::Script::pushPanelItem(ctx, panel);
        duk_put_global_string(ctx, "panel");
    }
    ~DisplayerTest() override { panel->forget(); }

    /** A displayer "d" of tag on the panel, whose "whenChanged" values go to "changed". */
    CustomParameterDisplayer* displayer(std::int32_t tag, const std::string& cls = "d")
    {
        run("var changed = []; var d = new ParameterDisplayer('" + cls + "', " + std::to_string(tag)
            + "); panel.addView(d); d.whenChanged = function(v) { changed.push(v); };");
        return native<CustomParameterDisplayer>("d");
    }

    DisplayHost displays;
    Tolvane::CustomPluginUI* panel = nullptr;
};
} // namespace

TEST_F(DisplayerTest, ShowsThePluginsTextForTheBoundParameter)
{
    displays.texts[2] = "440 Hz";
    CustomParameterDisplayer* d = displayer(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getDisplayedText(), "440 Hz") << "binding shows the current value's text";
    displays.texts[2] = "880 Hz";
    panel->initFromJson({}, picojson::value()); // binds the tags
    panel->pushParameter(2, 0.75f);
    EXPECT_EQ(d->getDisplayedText(), "880 Hz");
    EXPECT_FLOAT_EQ(d->getValue(), 0.75f);
    EXPECT_EQ(run("changed.join(',')"), "0.75");
    run("d.wantChangesNotifications = false; d.setValue(0.5);");
    EXPECT_EQ(run("changed.length"), "1");
}

TEST_F(DisplayerTest, TextsAreBoundedByTagAndCutOnACharacterBoundary)
{
    std::string accents;
    for (int i = 0; i < 40; ++i)
        accents += "\xC3\xA9"; // é, two bytes each
    const struct
    {
        std::int32_t tag;
        std::string text;
        std::string expected;
        const char* what;
    } cases[] = {
        {1, std::string(100, 'x'), std::string(63, 'x'), "cut to 63 bytes"},
        {1, accents, accents.substr(0, 62), "never inside a two-byte character"},
        {1, "x" + accents, "x" + accents.substr(0, 62), "a cut at the 63rd byte when it ends a character"},
        {1, std::string("ab\0cd", 5), "ab", "cut at a NUL"},
        {8, "never asked", "", "a tag beyond the parameters shows nothing"},
        {99, "never asked", "", "far beyond"},
    };
    for (const auto& c : cases)
    {
        displays.texts[c.tag] = c.text;
        CustomParameterDisplayer* d = displayer(c.tag);
        d->setValue(0.1f);
        EXPECT_EQ(d->getDisplayedText(), c.expected) << c.what;
        EXPECT_LE(d->getDisplayedText().size(), CustomParameterDisplayer::maxDisplayBytes) << c.what;
        run("panel.removeView(d);");
    }
}

TEST_F(DisplayerTest, RawValuesAreWholePercentages)
{
    skin("raw.showRawValue=true\n");
    CustomParameterDisplayer* d = displayer(1, "raw");
    const struct
    {
        float value;
        const char* expected;
    } cases[] = {{0.004f, "0"}, {1.f, "100"}, {0.505f, "50"}, {-0.257f, "-25"}, {1e30f, "2147483647"}};
    for (const auto& c : cases)
    {
        d->setValue(c.value);
        EXPECT_EQ(d->getDisplayedText(), c.expected) << c.value;
    }
    d->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d->getDisplayedText(), "0");
    const int asked = displays.asked;
    run("d.showRawValue = false;");
    EXPECT_EQ(d->getDisplayedText(), "0") << "takes effect at the next value";
    d->setValue(0.2f);
    EXPECT_EQ(d->getDisplayedText(), "p1");
    EXPECT_GT(displays.asked, asked);
    EXPECT_EQ(run("d instanceof ParameterDisplayer && d instanceof TextBox && d.showRawValue === false"), "true");
}

TEST_F(DisplayerTest, WithoutAnOwnerTheTextStays)
{
    run("var loose = new ParameterDisplayer('d', 1); loose.setValue(0.3);");
    auto* d = native<CustomParameterDisplayer>("loose");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getDisplayedText(), "");
    EXPECT_FLOAT_EQ(d->getValue(), 0.3f);
    EXPECT_EQ(displays.asked, 0);
}
