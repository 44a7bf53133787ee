#pragma once

#include "kernel/TwoDVisualizerSource.h"
#include "platform/gui/CControl.h"
#include "ui/toolkit/BufferedDrawing.h"

namespace Tolvane
{
/** A control that draws nothing of its own. */
class NoDrawCControl : public Vgui::CControl
{
public:
    using CControl::CControl;
    void draw(Vgui::CDrawContext*) override { setDirty(false); }
};
} // namespace Tolvane

namespace Znt
{
/** The view of a 2-D visualizer source: each published stereo pair (L, R) is a pixel at
    x = ((L - R) / sqrt 2 + 1) / 2 (w - 1), y = ((L + R) / sqrt 2 + 1) / 2 (h - 1), so a mono
    signal is a vertical line through the centre column and R = -L a horizontal one through
    the centre row; the centre point itself is not drawn. Earlier frames fade under the new
    one at the persistence amount; after 32 frames in a row without a point the trail is cut.
    Redrawn once per notifier tick; between ticks the kept frame is copied. Main thread only.
    (The view of the engine's 2-D visualizer effect; it lives with the panels because the
    engine cannot link the user interface.) */
class SampleTwodVisualizer : public Tolvane::BufferedDrawing<Tolvane::NoDrawCControl>,
                             public Tolvane::PeriodicNotifier::Client<Tolvane::TwoDVisualizerSource>
{
public:
    /** Frames without a point after which the trail is cut. */
    static constexpr int maxEmptyFrames = 31;

    /** source: the current source, or null. */
    explicit SampleTwodVisualizer(Tolvane::TwoDVisualizerSource* source = nullptr);

    /** Rejoins the current source's clients (on timer), then makes a fresh persistence image. */
    bool attached(Vgui::CView* parent) override;
    /** Leaves the current source's clients (keeping it as current) and drops the image. */
    bool removed(Vgui::CView* parent) override;
    /** The points of the published frame, then the persistence for the next frame. */
    void drawContent(Vgui::CDrawContext* context) override;
    /** A new frame is ready: the kept one is dropped. */
    void notify(Tolvane::PeriodicNotifier* notifier) override;

    void setPointColor(const Vgui::CColor& c) noexcept { pointColor = c; }
    /** 0..1: the share of the previous frame carried into the next. */
    void setPersistenceAmount(float amount);
    void setTimer(Tolvane::MainTimer* t) noexcept { timer = t; }
    [[nodiscard]] Tolvane::MainTimer* getTimer() const noexcept { return timer; }
    [[nodiscard]] int getEmptyFrames() const noexcept { return emptyFrames; }
    [[nodiscard]] float getPersistenceAlpha() const noexcept { return persistenceAlpha; }
    [[nodiscard]] bool hasPersistenceImage() const noexcept { return static_cast<bool>(persistence); }

    bool isTypeOf(const char* s) const override
    {
        return std::strcmp(s, "SampleTwodVisualizer") == 0 || Vgui::CControl::isTypeOf(s);
    }

protected:
    /** A fresh empty persistence image of the view's size while the alpha is not 0, else none. */
    void remakePersistence();

    Vgui::CColor pointColor{255, 255, 255, 255};
    float persistenceSetting = 0.f;
    float persistenceAlpha = 0.f;
    int emptyFrames = 0;
    Tolvane::MainTimer* timer = nullptr;
};
} // namespace Znt
