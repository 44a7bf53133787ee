// The drop-down item on a script heap: entries from the description and from scripts, the
// nearest entry for a value, menu answers (scripted) with the handler and listener log they
// give, the mouse masks, and its script members.
#include "ui/panels/CustomDropDown.h"

#include "platform/gui/COptionMenu.h"
#include "tests/ui/panels/PanelTestRig.h"

using Tolvane::CustomDropDownMenu;

namespace
{
class DropDownTest : public PanelTest::Rig
{
protected:
    DropDownTest()
    {
        skin("dd.size=80x16\n");
        run("var d = new DropDown('dd', 7); window.addView(d); var log = [];"
            "['whenShowing', 'onMenuClosed', 'whenClick'].forEach(function(n) { d[n] = function() { log.push(n); }; });"
            "d.whenChanged = function(v) { log.push('whenChanged ' + v); };");
        root->initFromJson({}, picojson::value());
        dd = native<CustomDropDownMenu>("d");
    }
    std::string takeLog() { return run("var t = log.join(' '); log = []; t"); }
    /** A native drop-down initialised from description text. */
    CustomDropDownMenu* fromJson(const std::string& text)
    {
        picojson::value json;
        EXPECT_TRUE(Tolvane::JsonText::parse(text, json).empty()) << text;
        auto* d = new CustomDropDownMenu("dd", -1);
        d->init(json, "", "dd", root);
        root->addView(d);
        return d;
    }
    void click(std::int32_t buttons)
    {
        Vgui::CPoint p(5, 5);
        last = dd->onMouseDown(p, Vgui::CButtonState(buttons));
    }

    CustomDropDownMenu* dd = nullptr;
    Vgui::ScriptedPlatformMenus menus;
    Vgui::CMouseEventResult last = Vgui::kMouseEventNotImplemented;
};
} // namespace

TEST_F(DropDownTest, EntriesFromTheDescriptionAndTheNearestEntryForAValue)
{
    auto* d = fromJson(R"({"labels": ["A", "B"], "values": [0, 1]})");
    ASSERT_EQ(d->getNumEntries(), 2);
    const struct
    {
        float value;
        std::int32_t current;
        const char* text;
    } cases[] = {{0.6f, 1, "B"}, {0.5f, 0, "A"}, {1.f, 1, "B"}, {-3.f, 0, "A"}};
    for (const auto& c : cases)
    {
        d->setValue(c.value);
        EXPECT_EQ(d->getCurrent(), c.current) << c.value;
        EXPECT_EQ(d->getText(), c.text) << c.value;
        EXPECT_EQ(d->getValue(), c.value) << "the value is stored as given";
    }

    const struct
    {
        const char* json;
        std::vector<std::string> titles;
        std::vector<float> values;
        const char* what;
    } descriptions[] = {
        {R"({"labels": ["A", "B", "C"], "values": [0.25, "x"]})", {"A", "B", "C"}, {0.25f, 0.f, 0.f}, "a text or a missing value is 0"},
        {R"({"labels": "A", "values": [1]})", {}, {}, "labels that are not an array add nothing"},
        {R"({"labels": ["A", 3, "", "D"], "values": [1, 2, 3, 4]})", {"A", "D"}, {1.f, 4.f}, "non-text and empty labels are skipped"},
        {R"({"values": [1]})", {}, {}, "no labels"},
    };
    for (const auto& c : descriptions)
    {
        auto* e = fromJson(c.json);
        std::vector<std::string> titles;
        std::vector<float> values;
        for (std::int32_t i = 0; i < e->getNumEntries(); ++i)
        {
            titles.push_back(e->getEntry(i));
            e->setCurrent(i);
            values.push_back(e->getCurrentValue());
        }
        EXPECT_EQ(titles, c.titles) << c.what;
        EXPECT_EQ(values, c.values) << c.what;
    }
}

TEST_F(DropDownTest, ChoosingANewEntrySetsItsValueAndReChoosingOnlyClosesTheMenu)
{
    run("d.addEntry('Low', 0.1); d.addEntry('Mid', 0.5); d.addEntry('High', 0.9); d.current = -1;");
    menus.queue({1, -1});
    click(Vgui::kLButton);
    EXPECT_EQ(last, Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(dd->getCurrent(), 1);
    EXPECT_EQ(dd->getText(), "Mid");
    EXPECT_FLOAT_EQ(dd->getValue(), 0.5f);
    EXPECT_EQ(takeLog(), "whenShowing whenChanged 0.5");
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 7);
    EXPECT_FLOAT_EQ(listener.changes[0].second, 0.5f);

    menus.queue({1, -1});
    click(Vgui::kLButton);
    EXPECT_EQ(takeLog(), "whenShowing onMenuClosed") << "the current entry again";
    menus.queue({-1, -1});
    click(Vgui::kRButton);
    EXPECT_EQ(takeLog(), "whenShowing") << "dismissed: neither handler";
    EXPECT_EQ(listener.changes.size(), 1u);

    run("d.wantChangesNotifications = false;");
    menus.queue({2, -1});
    click(Vgui::kLButton);
    EXPECT_EQ(takeLog(), "whenShowing");
    EXPECT_EQ(listener.changes.size(), 2u) << "the listener hears it all the same";
}

TEST_F(DropDownTest, ClickMasksChooseTheMenuTheEditorOrNeither)
{
    run("d.addEntry('A', 0); d.menuButton = 8;");
    click(Vgui::kLButton);
    EXPECT_EQ(takeLog(), "onMenuClosed") << "left click, menu on the right button, no edit button";
    EXPECT_EQ(menus.popupCount(), 0);
    EXPECT_EQ(dd->getEditor(), nullptr);

    click(Vgui::kRButton);
    EXPECT_EQ(takeLog(), "whenShowing");
    EXPECT_EQ(menus.popupCount(), 1);

    run("d.editButton = 2;");
    click(Vgui::kLButton);
    EXPECT_EQ(takeLog(), "whenClick") << "the item's click handlers, then the editor (no frame here)";
    EXPECT_EQ(run("[d.menuButton, d.editButton, d.numItemsPerColumn].join()"), "8,2,16");
}

TEST_F(DropDownTest, ScriptMembersKeepCurrentAcrossClearingAndReadZeroWithoutAValue)
{
    EXPECT_EQ(run("d.currentValue + ' ' + d.current + ' ' + d.numEntries"), "0 -1 0");
    run("d.addEntry('A', 0.25); d.addEntry('', 0.75); d.addEntry('\\u0001* B', 0.5);");
    EXPECT_EQ(run("d.numEntries"), "2") << "an empty label adds no entry";
    run("d.current = 1;");
    EXPECT_EQ(run("d.text"), "B") << "the title without its flags";
    EXPECT_EQ(run("d.currentValue"), "0.5");
    EXPECT_EQ(run("JSON.stringify([d.getEntry(-1), d.getEntry(2), d.getEntry(0)])"), "[\"\",\"\",\"A\"]");
    run("d.current = 9;");
    EXPECT_EQ(run("d.current + ' ' + d.text"), "9 B") << "outside the list only the index is stored";
    run("d.current = 1; d.clearEntries();");
    EXPECT_EQ(run("d.current + ' ' + d.currentValue + ' ' + d.numEntries"), "1 0 0");
    run("d.value = 0.7;");
    EXPECT_EQ(run("d.current + ' ' + d.text"), "1 B") << "no entries: a value changes no entry";

    skin("pf.size=80x16\npf.rightTrim=2\n");
    run("var p = new DropDown('pf', -1); window.addView(p); p.prefix = 'Preset: '; p.text = 'Init';");
    auto* p = native<CustomDropDownMenu>("p");
    std::string shown = p->getText();
    p->adjustDisplayedText(shown);
    EXPECT_EQ(shown, "Preset: Init") << "the prefix, and no trimming";

    EXPECT_EQ(run("d instanceof TextBox"), "true");
    EXPECT_EQ(run("try { d.currentValue = 1; } catch (e) { e.name + ': ' + e.message }"),
              "TypeError: Property does not have getter or setter.");
    EXPECT_EQ(run("try { d.addEntry(1, 2); } catch (e) { e.message }"), "Argument 0: expected std::string, got number");
    EXPECT_EQ(run("try { d.addEntry('x', 'y'); } catch (e) { e.message }"), "Argument 1: expected float, got string");
    EXPECT_EQ(run("d.separators = '/'; d.separators"), "/");
}

TEST_F(DropDownTest, AMenuAnsweredAfterItsDropDownIsGoneChangesNothing)
{
    run("d.addEntry('A', 0); d.addEntry('B', 1);");
    menus.setHold(true);
    menus.queue({1, -1});
    click(Vgui::kLButton);
    EXPECT_EQ(takeLog(), "whenShowing");
    run("d.destroy();");
    menus.release();
    EXPECT_EQ(takeLog(), "");
    EXPECT_TRUE(listener.changes.empty());
}
