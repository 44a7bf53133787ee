#include "platform/gui/Animator.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"
#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

using namespace Vgui;

namespace
{
struct Log : IAnimationTarget
{
    explicit Log(std::vector<std::string>& o) : out(o) {}
    void animationStart(CView*, const std::string& n) override { out.push_back("start " + n); }
    void animationTick(CView*, const std::string& n, float p) override { out.push_back(n + " " + std::to_string(int(p * 100))); }
    void animationFinished(CView*, const std::string& n, bool c) override { out.push_back((c ? "cancel " : "done ") + n); }
    std::vector<std::string>& out;
};
} // namespace

TEST(Animator, NamedAnimationsRunOnTheMainThreadTimer)
{
    V3Test::ManualTimer clock;
    std::vector<std::string> log;
    auto view = owned(new CView(CRect(0, 0, 10, 10)));
    auto animator = owned(new Animator(10));
    animator->addAnimation(view.get(), "fade", new Log(log), new LinearTimingFunction(20));
    EXPECT_EQ(view->getNbReference(), 2) << "kept alive while animating";
    clock.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(log, (std::vector<std::string>{"start fade", "fade 0", "fade 50", "fade 100", "done fade"}));
    EXPECT_EQ(view->getNbReference(), 1);

    log.clear();
    animator->addAnimation(view.get(), "move", new Log(log), new LinearTimingFunction(100));
    animator->addAnimation(view.get(), "move", new Log(log), new LinearTimingFunction(100));
    EXPECT_EQ(log, (std::vector<std::string>{"cancel move"})) << "the same name replaces the running one";
    animator->removeAnimations(view.get());
    EXPECT_FALSE(animator->hasAnimations());

    CFrame frame(CRect(0, 0, 10, 10));
    EXPECT_EQ(frame.getAnimator(), frame.getAnimator()) << "one animator per frame";
}

TEST(TextEdit, EditsThroughAPlatformFieldAndCommitsOnFocusLoss)
{
    struct Field : IPlatformTextEdit
    {
        std::string getText() const override { return value; }
        void setText(const std::string& t) override { value = t; }
        std::string value;
    };
    struct Listener : IControlListener
    {
        void valueChanged(CControl* c) override { texts.push_back(static_cast<CTextEdit*>(c)->getText()); }
        std::vector<std::string> texts;
    } listener;
    CFrame frame(CRect(0, 0, 100, 30));
    auto* edit = new CTextEdit(CRect(0, 0, 100, 30), &listener, 1, "old");
    frame.addView(edit);

    CPoint p(5, 5);
    edit->onMouseDown(p, kLButton);
    EXPECT_FALSE(edit->isEditing()) << "headless: no platform field";

    Field* field = nullptr;
    auto previous = CTextEdit::setFactory([&](CTextEdit&) {
        auto f = std::make_unique<Field>();
        field = f.get();
        return f;
    });
    frame.setFocusView(nullptr);
    frame.platformOnMouseDown(CPoint(5, 5), kLButton);
    ASSERT_TRUE(edit->isEditing());
    EXPECT_EQ(field->value, "old");
    field->value = "new";
    frame.setFocusView(nullptr);
    EXPECT_EQ(edit->getText(), "new");
    EXPECT_EQ(listener.texts, std::vector<std::string>{"new"});

    frame.platformOnMouseDown(CPoint(5, 5), kLButton);
    field->value = "discarded";
    EXPECT_TRUE(edit->endEditing(false));
    EXPECT_EQ(edit->getText(), "new") << "Escape keeps the old text";
    CTextEdit::setFactory(previous);
}

TEST(TextEdit, ReturnAndEscapeKeysCommitOrCancelThroughTheFocusView)
{
    struct Listener : IControlListener
    {
        void valueChanged(CControl* c) override { texts.push_back(static_cast<CTextEdit*>(c)->getText()); }
        std::vector<std::string> texts;
    } listener;
    ScriptedTextField typing;
    CFrame frame(CRect(0, 0, 100, 30));
    auto* edit = new CTextEdit(CRect(0, 0, 100, 30), &listener, 1, "a");
    frame.addView(edit);

    frame.setFocusView(edit);
    ASSERT_TRUE(typing.isOpen());
    EXPECT_EQ(typing.text(), "a");
    EXPECT_TRUE(typing.type("bc"));
    EXPECT_EQ(typing.text(), "bc") << "the field opens with its text selected: typing replaces it";
    EXPECT_EQ(frame.platformOnKeyDown(kKeyReturn, 0), 1);
    EXPECT_TRUE(edit->wasReturnPressed());
    EXPECT_EQ(edit->getText(), "bc");
    EXPECT_EQ(listener.texts, std::vector<std::string>{"bc"});
    EXPECT_EQ(frame.getFocusView(), nullptr);
    EXPECT_FALSE(typing.isOpen());

    frame.setFocusView(edit);
    typing.type("zz");
    EXPECT_EQ(frame.platformOnKeyDown(kKeyEscape, 0), 1);
    EXPECT_FALSE(edit->wasReturnPressed());
    EXPECT_EQ(edit->getText(), "bc") << "Escape keeps the old text";
    EXPECT_EQ(listener.texts.size(), 1u);
    EXPECT_EQ(frame.platformOnKeyDown('x', 0), -1) << "no focus: not handled";
}
