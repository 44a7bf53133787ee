#include "platform/gui/CDrawContext.h"

#include "platform/gui/CFontDesc.h"

#include <cmath>

namespace Vgui
{
void CDrawContext::setFont(CFontDesc* font)
{
    state.font = SharedPointer<CFontDesc>(font);
}

void CDrawContext::restoreGlobalState()
{
    if (stack.empty())
        return;
    state = std::move(stack.back());
    stack.pop_back();
}

void CDrawContext::pushTransform(const CGraphicsTransform& t)
{
    transforms.push_back(state.transform);
    state.transform = state.transform * t;
}

void CDrawContext::popTransform()
{
    if (transforms.empty())
        return;
    state.transform = transforms.back();
    transforms.pop_back();
}

CCoord CDrawContext::getStringWidth(const std::string& text)
{
    if (!state.font)
        state.font = owned(new CFontDesc("", 12));
    return state.font->getPlatformFont()->getStringWidth(text);
}

double CDrawContext::arcSweep(double startAngle, double endAngle)
{
    double sweep = std::fmod(endAngle - startAngle, 360.0);
    if (sweep < 0)
        sweep += 360.0;
    return sweep;
}

CPoint CDrawContext::arcPoint(const CRect& rect, double angle)
{
    const double r = angle * 3.14159265358979323846 / 180.0;
    const CPoint c = rect.getCenter();
    // 0 at the top, counter-clockwise on screen: x goes left as the angle grows.
    return {c.x - std::sin(r) * rect.getWidth() / 2, c.y - std::cos(r) * rect.getHeight() / 2};
}
} // namespace Vgui
