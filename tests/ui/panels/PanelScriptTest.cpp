// The script contract of panel items: constructors, conversions, exact error texts, identity,
// the type chain and the lifetimes of script objects.
#include "tests/ui/panels/PanelTestRig.h"

#include "ui/panels/CustomScrollingContainer.h"
#include "ui/panels/EngineItemTypes.h"
#include "ui/panels/PanelItems.h"
#include "platform/gui/CFrame.h"

namespace PanelTest
{
namespace
{
class PanelScriptTest : public Rig
{
};

struct Case
{
    const char* what;
    const char* script;
    const char* expected;
};

TEST_F(PanelScriptTest, ScriptsSeeExactResultsAndErrors)
{
    const Case cases[] = {
        {"constructor without new", "Knob('k', 1)", "Error: Constructor must be called with new T()."},
        {"engine constructor without new", "VuLed('v')", "Error: Constructor must be called with new T()."},
        {"class name not a string", "new Knob(5, 1)", "Error: Argument 0: expected string, got number"},
        {"tag missing", "new Knob('k')", "Error: Argument 1: expected int32_t, got undefined"},
        {"engine item with a number", "new VuLed(3)", "Error: Argument 0: expected string, got number"},
        {"XYPad with one tag", "new XYPad('p', 1)", "Error: Argument 2: expected int32_t, got undefined"},
        {"tag 1.9 truncates", "new Knob('k', 1.9).vstParameter", "1"},
        {"tag -2.5 truncates toward zero", "new Knob('k', -2.5).vstParameter", "-2"},
        {"tag NaN is 0", "new Knob('k', NaN).vstParameter", "0"},
        {"tag 1e12 clamps", "new Knob('k', 1e12).vstParameter", "2147483647"},
        {"a Panel ignores a second argument", "new Panel('p', 7).vstParameter", "-1"},
        {"className is read-only", "var k = new Knob('k', 1); k.className = 'x'",
         "TypeError: Property does not have getter or setter."},
        {"className unchanged after the failed write",
         "var k = new Knob('k', 1); try { k.className = 'x' } catch (e) {} k.className", "k"},
        {"a method on the prototype itself", "Knob.prototype.setValue(1)", "Error: Invalid native object for 'this'"},
        {"an object made from the prototype", "Object.create(Knob.prototype).getValue()",
         "Error: Invalid native object for 'this'"},
        {"a member of one type on another", "Panel.prototype.addView.call(new Knob('k', 1), null)",
         "Error: Invalid native object for 'this'"},
        {"setValue without an argument", "new Knob('k', 1).setValue()",
         "Error: Argument 0: expected float, got undefined"},
        {"setValue with a string", "new Knob('k', 1).setValue('1')", "Error: Argument 0: expected float, got string"},
        {"addView with a number", "new Panel('p').addView(5)", "Error: Argument 0: expected native object, got number"},
        {"addView with a plain object", "new Panel('p').addView({})",
         "Error: Argument 0: expected native object (missing type_info)"},
        {"addView with an observer", "new Panel('p').addView(new MouseObserver(window, null))",
         "Error: Argument 0: wrong type of native object"},
        {"addView with null", "new Panel('p').addView(null); 'ok'", "ok"},
        {"MouseObserver with a knob as root", "new MouseObserver(new Knob('k', 1), null)",
         "Error: Argument 0: wrong type of native object"},
        {"extensions not an array", "window.showFileSelector('t', '/', 0, '.wav', false)",
         "TypeError: Argument 3: expected array, got string"},
        {"an extension that is a number", "window.showFileSelector('t', '/', 0, ['Wave', 5], false)",
         "Error: Argument 5: expected std::string, got number"},
        {"a new knob is a Knob", "new Knob('k', 1) instanceof Knob", "true"},
        {"window is a Panel", "window instanceof Panel", "true"},
        {"a drop-down is a TextBox", "new DropDown('d', 1) instanceof TextBox", "true"},
        {"a pitch wheel is a Knob", "new Pitchwheel('w') instanceof Knob", "true"},
        {"an engine item answers base members", "new VuMeter('m').className", "m"},
        {"an engine item is accepted as a panel item", "new Panel('p').addView(new VuMeter('m')); 'ok'", "ok"},
        {"getControls of an unknown class", "window.getControls('nothing').length", "0"},
        {"alpha above 1", "var k = new Knob('k', 1); k.alpha = 2; k.alpha", "1"},
        {"alpha below 0", "var k = new Knob('k', 1); k.alpha = -0.5; k.alpha", "0"},
        {"a text cut at NUL", "var k = new Knob('k', 1); k.variant = 'ab\\u0000cd'; k.variant.length", "2"},
        {"a getTab out of range", "var t = new TabbedPanel('t'); [t.getTab(-1), t.getTab(t.numTabs)].join()", ","},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.script), c.expected) << c.what;
}

TEST_F(PanelScriptTest, ThisIsCheckedAlongTheTypeChain)
{
    // A Knob member applied to a text box would read one native class as another.
    EXPECT_EQ(run("var k = new Knob('k', 1); var t = new TextBox('t', 2); "
                  "Object.getOwnPropertyDescriptor(Panel.prototype, 'addView').value.call(t, k)"),
              "Error: Invalid native object for 'this'");
    // Base members accept every type below the panel item.
    EXPECT_EQ(run("Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Knob.prototype), 'className')"
                  ".get.call(new Panel('p'))"),
              "p");
}

TEST_F(PanelScriptTest, IdentityHoldsAcrossPushes)
{
    run("var p = new Panel('p'); var k = new Knob('k', 1); window.addView(p); p.addView(k);");
    EXPECT_EQ(run("k.getParent() === k.getParent()"), "true");
    EXPECT_EQ(run("k.getParent() === p"), "true");
    EXPECT_EQ(run("p.getParent() === window"), "true");
    run("var a = new Knob('same', 1), b = new Knob('same', 2); window.addView(a); window.addView(b);");
    EXPECT_EQ(run("var c = window.getControls('same'); c[0] === a && c[1] === b"), "true");
}

TEST_F(PanelScriptTest, ADestroyedItemRaisesOnUseAndAsArgument)
{
    run("var p = new Panel('p'); var k = new Knob('k', 1); window.addView(p); p.addView(k); "
        "k.wantDeleteNotifications = true; var seen = ''; k.whenDeleted = function() { seen = this.className; };");
    run("p.removeView(k)");
    EXPECT_EQ(run("seen"), "k") << "whenDeleted runs before the object is detached";
    EXPECT_EQ(run("k.getValue()"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(run("p.addView(k)"), "Error: Argument 0: invalid native object.");
}

TEST_F(PanelScriptTest, AnItemThatNeverJoinedARootIsDetachedWhenDestroyed)
{
    run("var k = new Knob('k', 1);");
    Tolvane::CustomKnob* knob = native<Tolvane::CustomKnob>("k");
    ASSERT_NE(knob, nullptr);
    knob->forget(); // its only reference: no root ever held it
    EXPECT_EQ(run("k.getValue()"), "Error: Invalid native object for 'this'");
}

TEST_F(PanelScriptTest, ObserversDieWithTheirRoot)
{
    run("var o = new MouseObserver(window, null);");
    root->forget();
    root = nullptr;
    EXPECT_EQ(run("o.forget()"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(run("window.getControls('x')"), "Error: Invalid native object for 'this'");
}

TEST_F(PanelScriptTest, ForgetEndsAnObserverOnce)
{
    run("var o = new MouseObserver(window, null); o.forget();");
    EXPECT_EQ(run("o.forget()"), "Error: Invalid native object for 'this'");
}

TEST_F(PanelScriptTest, HandlersFailSilently)
{
    run("var k = new Knob('k', 1); window.addView(k); k.whenClick = function() { throw new Error('boom'); };"
        "k.whenRightClick = 5;");
    auto* knob = native("k");
    ASSERT_NE(knob, nullptr);
    EXPECT_TRUE(knob->onMouseDown({1, 1}, Vgui::kLButton));
    EXPECT_TRUE(knob->onMouseDown({1, 1}, Vgui::kRButton));
    EXPECT_TRUE(knob->onMouseDown({1, 1}, Vgui::kLButton | Vgui::kDoubleClick)) << "no whenDoubleClick at all";
    EXPECT_THROW(Tolvane::Script::safeCallMethod(ctx, knob, "whenClick"), DukErrorException);
    EXPECT_THROW(Tolvane::Script::safeCallMethod(ctx, knob, "whenMissing"), DukErrorException);
    EXPECT_EQ(duk_get_top(ctx), 0) << "the stack is restored";
}
} // namespace
} // namespace PanelTest

namespace PanelTest
{
namespace
{
class PanelScriptOpenTest : public Rig
{
};

TEST_F(PanelScriptOpenTest, OpenFileHandsThePathOnAsOneArgument)
{
    std::vector<std::string> opened;
    Tolvane::Script::setFileOpener([&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    run("var k = new Knob('k', 1); k.openFile('-rf $(ls); x.wav'); k.openFile('a\\u0000b');");
    Tolvane::Script::setFileOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"-rf $(ls); x.wav", "a"}));
}

TEST_F(PanelScriptOpenTest, AnObserverHearsOnlyItsOwnView)
{
    skin("outer.size=100x100\ninner.position=10x10\ninner.size=20x20\n");
    auto* frame = new Vgui::CFrame(Vgui::CRect(0, 0, 200, 200));
    frame->open();
    root->remember();
    frame->addView(root);
    root->setViewSize(Vgui::CRect(0, 0, 200, 200));
    run("var outer = new Panel('outer'); window.addView(outer); var inner = new Knob('inner', 1); outer.addView(inner);"
        "var seen = []; var o = new MouseObserver(window, outer);"
        "o.whenEnter = function() { seen.push('enter'); }; o.whenLeave = function() { seen.push('leave'); };");
    frame->platformOnMouseMoved({50, 50}, 0);
    frame->platformOnMouseMoved({15, 15}, 0); // inside the inner knob: not the observed view
    frame->platformOnMouseMoved({150, 150}, 0);
    EXPECT_EQ(run("seen.join()"), "enter,leave");
    run("o.forget();");
    frame->platformOnMouseMoved({50, 50}, 0);
    EXPECT_EQ(run("seen.join()"), "enter,leave");
    frame->removeAll();
    frame->forget();
}
} // namespace
} // namespace PanelTest
