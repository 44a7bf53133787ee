#pragma once

#include "platform/gui/CBaseObject.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vgui
{
class CView;
class CVSTGUITimer;

/** Maps elapsed time to progress 0..1; isDone when the animation has run its course. */
class ITimingFunction
{
public:
    virtual ~ITimingFunction() = default;
    [[nodiscard]] virtual float getPosition(std::uint32_t milliseconds) = 0;
    [[nodiscard]] virtual bool isDone(std::uint32_t milliseconds) = 0;
};

/** Progress linear in time over a length in milliseconds. */
class LinearTimingFunction : public ITimingFunction
{
public:
    explicit LinearTimingFunction(std::uint32_t length) : length(length == 0 ? 1 : length) {}
    float getPosition(std::uint32_t ms) override { return ms >= length ? 1.f : static_cast<float>(ms) / static_cast<float>(length); }
    bool isDone(std::uint32_t ms) override { return ms >= length; }

private:
    std::uint32_t length;
};

/** What an animation changes on its view. */
class IAnimationTarget
{
public:
    virtual ~IAnimationTarget() = default;
    virtual void animationStart(CView* view, const std::string& name) = 0;
    virtual void animationTick(CView* view, const std::string& name, float position) = 0;
    virtual void animationFinished(CView* view, const std::string& name, bool wasCanceled) = 0;
};

/** Runs named animations of views on a view timer (the main-thread timer): one per view and
    name; adding one with the same name replaces (cancels) the running one. The view is kept
    alive while its animations run. */
class Animator : public CBaseObject
{
public:
    explicit Animator(unsigned tickMs = 16);
    ~Animator() override;

    void addAnimation(CView* view, const std::string& name, IAnimationTarget* target, ITimingFunction* timing);
    void removeAnimation(CView* view, const std::string& name);
    void removeAnimations(CView* view);
    [[nodiscard]] bool hasAnimations() const noexcept { return !animations.empty(); }

private:
    struct Animation
    {
        CView* view;
        std::string name;
        std::unique_ptr<IAnimationTarget> target;
        std::unique_ptr<ITimingFunction> timing;
        std::uint32_t elapsed = 0;
        bool started = false;
    };
    void tick();
    void finish(std::size_t index, bool canceled);

    unsigned tickMs;
    std::vector<std::unique_ptr<Animation>> animations;
    CVSTGUITimer* timer = nullptr;
};
} // namespace Vgui
