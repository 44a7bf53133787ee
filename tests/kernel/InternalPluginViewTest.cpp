#include "kernel/InternalPlugin.h"
#include "kernel/LocalEvents.h"
#include "kernel/MainThread.h"
#include "kernel/MainTimer.h"
#include "platform/gui/CViewContainer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Tolvane;

namespace
{
/** An object whose view is a plain view (or none). */
struct ViewPlugin : InternalPlugin
{
    explicit ViewPlugin(LocalEvents* hub = nullptr, bool makesView = true, InternalPluginContainer* container = nullptr)
        : InternalPlugin(hub, nullptr, "view"), makesView(makesView), container(container)
    {
        start();
    }
    std::string getTypeId() override { return "test.view"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    std::string getDisplayName() override { return "View"; }
    int getNumParameters() override { return 4; }
    std::string getParameterName(int) override { return "P"; }
    void parameterChanged(int, float) noexcept override {}
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}
    Vgui::CView* createView(Vgui::CViewContainer*) override
    {
        ++created;
        return makesView ? new Vgui::CView(Vgui::CRect(0, 0, 10, 10)) : nullptr;
    }
    InternalPluginContainer* getContainer() override { return container; }
    void useTimer(MainTimer* t) { setRefreshTimer(t, 102); }
    bool makesView;
    InternalPluginContainer* container;
    int created = 0;
};

struct ViewHolder : InternalPluginContainer
{
    std::vector<InternalPlugin*> taken;
    void disposePlugin(InternalPlugin* p) override { taken.push_back(p); }
};

struct ViewParents
{
    ViewParents() : a(new Vgui::CViewContainer(Vgui::CRect(0, 0, 100, 100))), b(new Vgui::CViewContainer(Vgui::CRect(0, 0, 100, 100))) {}
    ~ViewParents()
    {
        a->forget();
        b->forget();
    }
    Vgui::CViewContainer* a;
    Vgui::CViewContainer* b;
};
} // namespace

TEST(InternalPluginView, WithoutViewAttachAnswersNull)
{
    setMainThread();
    ViewPlugin p(nullptr, false);
    ViewParents parents;
    EXPECT_EQ(p.attachView(parents.a), nullptr);
    EXPECT_EQ(p.attachView(nullptr), nullptr);
    EXPECT_FALSE(p.hasView());
    EXPECT_EQ(parents.a->getNbViews(), 0u);
}

TEST(InternalPluginView, ViewMovesBetweenParentsWithoutARelease)
{
    setMainThread();
    ViewPlugin p;
    ViewParents parents;
    Vgui::CView* v = p.attachView(parents.a);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(p.hasView());
    EXPECT_EQ(v->getNbReference(), 1);
    EXPECT_EQ(p.attachView(parents.b), v);
    EXPECT_EQ(p.created, 1) << "the view is made once";
    EXPECT_EQ(v->getParentView(), parents.b);
    EXPECT_EQ(parents.a->getNbViews(), 0u);
    EXPECT_EQ(v->getNbReference(), 1) << "moved, not released";

    p.releaseView();
    EXPECT_EQ(parents.b->getNbViews(), 0u);
    EXPECT_FALSE(p.hasView());
    EXPECT_EQ(p.getView(), nullptr);
}

TEST(InternalPluginView, DestroyedInsideAContainerLosesItsViewFirst)
{
    setMainThread();
    ViewHolder container;
    auto* p = new ViewPlugin(nullptr, true, &container);
    ViewParents parents;
    p->attachView(parents.a);
    p->destroy();
    ASSERT_EQ(container.taken.size(), 1u);
    EXPECT_EQ(parents.a->getNbViews(), 0u);
    EXPECT_FALSE(p->hasView());
    delete p;
}

TEST(InternalPluginView, ParameterChangeOffTheMainThreadPostsTheRefresh)
{
    setMainThread();
    MainThreadRunnableQueue mainQueue;
    AudioThreadRunnableQueue audioQueue;
    LocalEvents hub(nullptr);
    hub.setThreadQueues(&mainQueue, &audioQueue);
    MainTimer timer(0);
    ViewPlugin p(&hub);
    p.useTimer(&timer);

    std::thread([&] { p.setParameterValue(1, 0.5f); }).join();
    EXPECT_FALSE(p.isRefreshPending()) << "no view: no refresh";

    ViewParents parents;
    p.attachView(parents.a);
    std::thread([&] { p.setParameterValue(1, 0.25f); }).join();
    EXPECT_FALSE(p.isRefreshPending()) << "not scheduled from the other thread";
    EXPECT_EQ(mainQueue.drain(), 1u);
    EXPECT_TRUE(p.isRefreshPending()) << "scheduled on the main thread";

    p.releaseView();
}
