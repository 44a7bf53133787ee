#include "ui/toolkit/VectorKeyboard.h"

#include <cmath>

namespace Tolvane
{
Vgui::CRect VectorKeyboard::layoutKeys(std::int32_t count, std::int32_t first)
{
    const Vgui::CRect last = MidiKeyboardBase::layoutKeys(count, first);
    if (semitoneWidth <= 0)
        return last;
    return applyGrid();
}

void VectorKeyboard::setViewSize(const Vgui::CRect& rect, bool inv)
{
    CViewContainer::setViewSize(rect, inv);
}

Vgui::CRect VectorKeyboard::applyGrid()
{
    const double u = semitoneWidth;
    const double h = std::trunc(u / 2);
    Vgui::CRect last(-1, 0, -1, 0);
    bool previousWhiteBeforeBlack = false;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        Vgui::CControl* key = keys[i];
        const std::int32_t note = key->getTag();
        const double n = note - firstKey;
        Vgui::CRect r = key->getViewSize();
        if (isBlackKey(note))
        {
            r.left = n * u - 1;
            r.right = (n + 1) * u;
        }
        else
        {
            const bool nextBlack = isBlackKey(note + 1);
            const double e = previousWhiteBeforeBlack ? h : 0;
            r.left = n * u - e;
            r.right = (n + 1) * u - 1 + (nextBlack ? u - h : 0);
            previousWhiteBeforeBlack = nextBlack;
            last = r;
        }
        key->setViewSize(r, true);
        key->setMouseableArea(r);
    }
    return last;
}

void VectorKeyboard::setSemitoneWidth(double width)
{
    if (width == semitoneWidth)
        return;
    semitoneWidth = width;
    const Vgui::CRect r = applyGrid();
    const Vgui::CRect s(size.left, size.top, size.left + r.right, size.top + r.bottom - r.top);
    CViewContainer::setViewSize(s, true);
    setMouseableArea(s);
    invalid();
}
} // namespace Tolvane
