#include "platform/gui/CFrame.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/CScrollView.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/ModalGuard.h"
#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

using namespace Vgui;

namespace
{
struct Listener : IControlListener
{
    void valueChanged(CControl* c) override { order.push_back("listener " + std::to_string(int(c->getValue()))); }
    std::vector<std::string> order;
};
} // namespace

TEST(OptionMenu, ADismissedMenuGivesMinusOne)
{
    CFrame frame(CRect(0, 0, 100, 100));
    auto menu = owned(new COptionMenu());
    menu->addEntry("One");
    int got = 7;
    menu->popup(&frame, CPoint(10, 10), [&](COptionMenu*, int index) { got = index; });
    EXPECT_EQ(got, -1) << "the headless backend dismisses every menu";
    EXPECT_EQ(menu->getLastResult(), -1);
}

TEST(OptionMenu, TheAnswerContinuesInTheCallbackThenTheListener)
{
    ScriptedPlatformMenus menus;
    CFrame frame(CRect(0, 0, 100, 100));
    Listener listener;
    auto menu = owned(new COptionMenu(CRect(), &listener));
    menu->addEntry("Title", CMenuItem::kTitle);
    menu->addEntry("One");
    menu->addSeparator();
    menu->addEntry("Two", CMenuItem::kChecked);
    auto sub = owned(new COptionMenu());
    sub->addEntry("Deep");
    menu->addEntry(sub.get(), "More");
    menu->setNbItemsPerColumn(3);
    EXPECT_EQ(sub->getNbReference(), 2) << "the entry holds its submenu";
    EXPECT_TRUE(menu->getEntry(3)->isChecked());

    menus.queue({3, -1});
    menus.setHold(true);
    menu->popup(&frame, CPoint(1, 1), [&](COptionMenu* m, int index) {
        listener.order.push_back("callback " + std::to_string(index) + (m == menu.get() ? " top" : " sub"));
    });
    EXPECT_TRUE(ModalSession::isModalInProgress()) << "the menu is open";
    EXPECT_TRUE(listener.order.empty());
    menus.release();
    EXPECT_FALSE(ModalSession::isModalInProgress());
    EXPECT_EQ(listener.order, (std::vector<std::string>{"callback 3 top", "listener 3"}));

    menus.setHold(false);
    menus.queue({0, 4});
    listener.order.clear();
    menu->popup(&frame, CPoint(1, 1), [&](COptionMenu* m, int index) {
        listener.order.push_back("callback " + std::to_string(index) + (m == sub.get() ? " sub" : " top"));
    });
    EXPECT_EQ(menu->getLastItemMenu(), sub.get());
    EXPECT_EQ(listener.order.front(), "callback 0 sub");

    for (int separatorOrTitle : {0, 2})
    {
        menus.queue({separatorOrTitle, -1});
        int got = 9;
        menu->popup(&frame, CPoint(), [&](COptionMenu*, int index) { got = index; });
        EXPECT_EQ(got, -1) << "titles and separators cannot be chosen";
    }
}

TEST(ModalSession, DefersIdleAndTimerTicks)
{
    V3Test::ManualTimer clock;
    int fired = 0;
    auto timer = owned(new CVSTGUITimer([&](CVSTGUITimer*) { ++fired; }, 10));
    struct Idler : CView
    {
        using CView::CView;
        void onIdle() override { ++idles; }
        int idles = 0;
    };
    CFrame frame(CRect(0, 0, 10, 10));
    auto* idler = new Idler(CRect(0, 0, 5, 5));
    idler->setWantsIdle(true);
    frame.addView(idler);
    {
        ModalSession session;
        clock.advance(std::chrono::milliseconds(30));
        frame.idle();
        EXPECT_EQ(fired, 0);
        EXPECT_EQ(idler->idles, 0);
    }
    clock.advance(std::chrono::milliseconds(10));
    frame.idle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(idler->idles, 1);
}

TEST(FileSelector, SynchronousWithAScriptedBackendAndCancelledHeadless)
{
    CFrame frame(CRect(0, 0, 10, 10));
    auto selector = owned(new CNewFileSelector(&frame, CNewFileSelector::kSelectSaveFile));
    selector->setTitle("Save preset");
    selector->setDefaultExtension({"Presets", "zntp"});
    selector->setInitialDirectory("/presets");
    EXPECT_FALSE(selector->runModal()) << "headless: cancelled";

    std::string seenTitle;
    auto previous = CNewFileSelector::setBackend([&](const CNewFileSelector& s, std::vector<std::string>& chosen) {
        seenTitle = s.getTitle();
        EXPECT_TRUE(ModalSession::isModalInProgress());
        chosen = {"/presets/a.zntp", "/presets/b.zntp"};
        return true;
    });
    ASSERT_TRUE(selector->runModal());
    EXPECT_EQ(seenTitle, "Save preset");
    EXPECT_EQ(selector->getNumSelectedFiles(), 1u) << "one file unless multiple selection is on";
    selector->setAllowMultiFileSelection(true);
    ASSERT_TRUE(selector->runModal());
    EXPECT_EQ(selector->getSelectedFile(1), "/presets/b.zntp");
    ASSERT_EQ(selector->getExtensions().size(), 1u);
    EXPECT_EQ(selector->getDefaultExtension().extension, "zntp");
    CNewFileSelector::setBackend(previous);
}

#include "platform/gui/IDataPackage.h"

TEST(FileDrop, GoesToTheInnermostViewThatTakesIt)
{
    struct Target : CViewContainer
    {
        Target(const CRect& r, bool t) : CViewContainer(r), takes(t) {}
        bool onDrop(IDataPackage* d, const CPoint& where) override
        {
            IDataPackage::Type type;
            got = d->getData(0, type);
            at = where;
            return takes;
        }
        bool takes;
        std::string got;
        CPoint at;
    };
    CFrame frame(CRect(0, 0, 100, 100));
    auto* outer = new Target(CRect(10, 10, 90, 90), true);
    auto* inner = new Target(CRect(10, 10, 40, 40), false);
    outer->addView(inner);
    frame.addView(outer);
    auto files = owned(new FilesDataPackage({"/tmp/a.wav"}));
    EXPECT_TRUE(frame.platformOnDrop(files.get(), CPoint(25, 25)));
    EXPECT_EQ(inner->got, "/tmp/a.wav") << "offered to the innermost view first";
    EXPECT_EQ(outer->got, "/tmp/a.wav") << "then to its parent, which takes it";
    EXPECT_EQ(inner->at, CPoint(15, 15));
    EXPECT_FALSE(frame.platformOnDrop(files.get(), CPoint(95, 95)));
    IDataPackage::Type type;
    EXPECT_EQ(files->getData(3, type), "");
    EXPECT_EQ(type, IDataPackage::kError);
}

TEST(ScrollView, AutoHiddenBarsShowOnlyWhileTheContentDoesNotFit)
{
    using Vgui::CRect;
    using Vgui::CScrollView;
    struct Row
    {
        const char* what;
        double contentWidth, contentHeight;
        bool vertical, horizontal;
    };
    // A 100 x 80 view with bars 10 wide: a bar shown on one axis narrows the other.
    const Row rows[] = {
        {"content as large as the view", 100, 80, false, false},
        {"taller only", 100, 200, true, true},
        {"taller, narrow enough for the bar", 90, 200, true, false},
        {"wider only", 300, 70, false, true},
        {"wider and as tall as the view", 300, 80, true, true},
    };
    for (const Row& r : rows)
    {
        auto view = Vgui::owned(new CScrollView(CRect(0, 0, 100, 80), CRect(0, 0, r.contentWidth, r.contentHeight),
                                                CScrollView::kVerticalScrollbar | CScrollView::kHorizontalScrollbar
                                                    | CScrollView::kAutoHideScrollbars));
        EXPECT_EQ(view->getVerticalScrollbar()->isVisible(), r.vertical) << r.what;
        EXPECT_EQ(view->getHorizontalScrollbar()->isVisible(), r.horizontal) << r.what;
        const CRect visible = view->getVisibleArea();
        EXPECT_EQ(visible.getWidth(), r.vertical ? 90 : 100) << r.what;
        EXPECT_EQ(visible.getHeight(), r.horizontal ? 70 : 80) << r.what;
    }
    // The bars follow the content; without the style bit they always show.
    auto view = Vgui::owned(new CScrollView(CRect(0, 0, 100, 80), CRect(0, 0, 100, 80),
                                            CScrollView::kVerticalScrollbar | CScrollView::kAutoHideScrollbars));
    EXPECT_FALSE(view->getVerticalScrollbar()->isVisible());
    view->setContainerSize(CRect(0, 0, 100, 500));
    EXPECT_TRUE(view->getVerticalScrollbar()->isVisible());
    view->setStyle(CScrollView::kVerticalScrollbar);
    view->setContainerSize(CRect(0, 0, 100, 80));
    EXPECT_TRUE(view->getVerticalScrollbar()->isVisible());
    EXPECT_EQ(view->getVisibleArea().getWidth(), 90);
}
