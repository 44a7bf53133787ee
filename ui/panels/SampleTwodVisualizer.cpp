#include "ui/panels/SampleTwodVisualizer.h"

#include "platform/gui/CDrawContext.h"

namespace Znt
{
SampleTwodVisualizer::SampleTwodVisualizer(Tolvane::TwoDVisualizerSource* source)
    : BufferedDrawing(Vgui::CRect(0, 0, 1, 1), nullptr, 0)
{
    current = source;
}

bool SampleTwodVisualizer::attached(Vgui::CView* parent)
{
    emptyFrames = 0;
    if (current != nullptr && timer != nullptr)
        current->addClient(*timer, this);
    remakePersistence();
    return BufferedDrawing::attached(parent);
}

bool SampleTwodVisualizer::removed(Vgui::CView* parent)
{
    if (current != nullptr)
        current->removeClient(this);
    setPersistence({}, persistenceAlpha);
    return BufferedDrawing::removed(parent);
}

void SampleTwodVisualizer::notify(Tolvane::PeriodicNotifier*) { dropKeptImage(); }

void SampleTwodVisualizer::setPersistenceAmount(float amount)
{
    persistenceSetting = amount;
    persistenceAlpha = amount;
    remakePersistence();
}

void SampleTwodVisualizer::remakePersistence()
{
    makeBlankPersistence(persistenceAlpha);
}

void SampleTwodVisualizer::drawContent(Vgui::CDrawContext* context)
{
    const Vgui::CRect& r = getViewSize();
    const double w = r.getWidth(), h = r.getHeight();
    const auto cx = static_cast<int>((w - 1) * 0.5), cy = static_cast<int>((h - 1) * 0.5);
    bool drawn = false;
    const std::uint64_t n = current != nullptr ? current->getNumPublishedPairs() : 0;
    for (std::uint64_t i = 0; i < n; ++i)
    {
        const auto [left, right] = current->getPublishedPair(i);
        const float fx = ((left - right) * 0.70710677f + 1.f) * 0.5f * static_cast<float>(w - 1);
        const float fy = ((left + right) * 0.70710677f + 1.f) * 0.5f * static_cast<float>(h - 1);
        // Samples beyond full scale (or not numbers) land outside the view: skipped before the
        // conversion to int, which such values would overflow.
        if (!(fx >= 0.f && fx < static_cast<float>(w) && fy >= 0.f && fy < static_cast<float>(h)))
            continue;
        const auto x = static_cast<int>(fx), y = static_cast<int>(fy);
        if (x == cx && y == cy)
            continue;
        context->drawPoint(Vgui::CPoint(r.left + x, r.top + y), pointColor);
        drawn = true;
    }
    if (drawn)
    {
        emptyFrames = 0;
        persistenceAlpha = persistenceSetting;
    }
    else if (emptyFrames < maxEmptyFrames)
    {
        ++emptyFrames;
        persistenceAlpha = persistenceSetting;
    }
    else
    {
        emptyFrames = maxEmptyFrames + 1;
        persistenceAlpha = 0.f;
    }
    remakePersistence();
    setDirty(false);
}
} // namespace Znt
