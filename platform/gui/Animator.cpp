#include "platform/gui/Animator.h"

#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/CView.h"

namespace Vgui
{
Animator::Animator(unsigned t) : tickMs(t == 0 ? 1 : t) {}

Animator::~Animator()
{
    while (!animations.empty())
        finish(0, true);
    if (timer != nullptr)
    {
        timer->stop();
        timer->forget();
    }
}

void Animator::addAnimation(CView* view, const std::string& name, IAnimationTarget* target, ITimingFunction* timing)
{
    removeAnimation(view, name);
    auto a = std::make_unique<Animation>();
    a->view = view;
    a->name = name;
    a->target.reset(target);
    a->timing.reset(timing);
    view->remember();
    animations.push_back(std::move(a));
    if (timer == nullptr)
        timer = new CVSTGUITimer([this](CVSTGUITimer*) { tick(); }, tickMs, true);
    else if (!timer->isRunning())
        timer->start();
}

void Animator::removeAnimation(CView* view, const std::string& name)
{
    for (std::size_t i = 0; i < animations.size(); ++i)
        if (animations[i]->view == view && animations[i]->name == name)
        {
            finish(i, true);
            return;
        }
}

void Animator::removeAnimations(CView* view)
{
    for (std::size_t i = animations.size(); i-- > 0;)
        if (animations[i]->view == view)
            finish(i, true);
}

void Animator::finish(std::size_t index, bool canceled)
{
    auto a = std::move(animations[index]);
    animations.erase(animations.begin() + static_cast<std::ptrdiff_t>(index));
    a->target->animationFinished(a->view, a->name, canceled);
    a->view->forget();
}

void Animator::tick()
{
    remember();
    for (std::size_t i = 0; i < animations.size();)
    {
        Animation& a = *animations[i];
        if (!a.started)
        {
            a.started = true;
            a.target->animationStart(a.view, a.name);
        }
        else
            a.elapsed += tickMs;
        a.target->animationTick(a.view, a.name, a.timing->getPosition(a.elapsed));
        if (a.timing->isDone(a.elapsed))
            finish(i, false);
        else
            ++i;
    }
    if (animations.empty() && timer != nullptr)
        timer->stop();
    forget();
}
} // namespace Vgui
