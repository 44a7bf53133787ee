#include "platform/gui/CControl.h"

#include <algorithm>

namespace Vgui
{
CControl::CControl(const CRect& s, IControlListener* l, std::int32_t t) : CView(s), listener(l), tag(t) {}

void CControl::setValueNormalized(float v)
{
    setValue(vmin + std::clamp(v, 0.f, 1.f) * getRange());
}

float CControl::getValueNormalized() const
{
    return getRange() == 0 ? 0.f : (getValue() - vmin) / getRange();
}

void CControl::bounceValue()
{
    value = std::clamp(value, std::min(vmin, vmax), std::max(vmin, vmax));
}

void CControl::valueChanged()
{
    if (listener != nullptr)
        listener->valueChanged(this);
}

void CControl::beginEdit()
{
    if (editing++ == 0 && listener != nullptr)
        listener->controlBeginEdit(this);
}

void CControl::endEdit()
{
    if (editing == 0)
        return;
    if (--editing == 0 && listener != nullptr)
        listener->controlEndEdit(this);
}

bool CControl::removed(CView* parent)
{
    if (editing > 0)
    {
        editing = 1;
        endEdit();
    }
    return CView::removed(parent);
}
} // namespace Vgui
