#include "ui/toolkit/LayoutStrategies.h"

#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
namespace
{
Vgui::CRect centredRounded(Vgui::CRect v, const Vgui::CRect& cell)
{
    v.centerInside(cell);
    return {roundLayoutCoord(v.left), roundLayoutCoord(v.top), roundLayoutCoord(v.right), roundLayoutCoord(v.bottom)};
}
} // namespace

void ILayoutStrategy::applyRect(Vgui::CView* view, const Vgui::CRect& r)
{
    view->setMouseableArea(r);
    view->setViewSize(r, true);
    view->setMouseableArea(r);
    view->invalid();
}

// Grid ----

GridLayoutStrategy::GridLayoutStrategy(Vgui::CViewContainer* c)
    : ILayoutStrategy(c),
      cellWidth(c != nullptr ? std::trunc(c->getWidth() * 0.5) : 0),
      cellHeight(c != nullptr ? std::trunc(c->getHeight() * 0.5) : 0)
{
}

Vgui::CRect GridLayoutStrategy::getCellRect(int column, int row) const
{
    const double left = (cellWidth + gapX) * column + offsetX;
    const double top = (cellHeight + gapY) * row + offsetY;
    return {left + paddingLeft, top + paddingTop, left + cellWidth - paddingRight, top + cellHeight - paddingBottom};
}

void GridLayoutStrategy::placeView(Vgui::CView* view)
{
    if (!enabled || view == nullptr)
        return;
    applyRect(view, centredRounded(view->getViewSize(), getCellRect(currentColumn, currentRow)));
    nextCell();
}

void GridLayoutStrategy::setGrid(int c, int r)
{
    columns = c;
    rows = r;
    currentColumn = 0;
    currentRow = 0;
    // A zero count would divide by zero; such a grid keeps its cells (callers disable it).
    if (container != nullptr && c != 0)
        cellWidth = std::trunc((container->getWidth() - (c - 1) * gapX) / c);
    if (container != nullptr && r != 0)
        cellHeight = std::trunc((container->getHeight() - (r - 1) * gapY) / r);
}

void GridLayoutStrategy::setPadding(double l, double t, double r, double b)
{
    paddingLeft = l;
    paddingTop = t;
    paddingRight = r;
    paddingBottom = b;
}

void GridLayoutStrategy::setCellSize(double w, double h)
{
    if (w != 0)
        cellWidth = w;
    if (h != 0)
        cellHeight = h;
}

void GridLayoutStrategy::nextCell()
{
    if (++currentColumn >= columns)
    {
        currentColumn = 0;
        ++currentRow;
    }
}

// Table ----

void TableLayoutStrategy::placeView(Vgui::CView* view)
{
    if (!enabled || view == nullptr)
        return;
    const Vgui::CRect v = view->getViewSize();
    if (v.getWidth() > currentCell.getWidth() || expandCells)
        currentCell.right = currentCell.left + v.getWidth();
    if (v.getHeight() > currentCell.getHeight() || expandCells)
        currentCell.bottom = currentCell.top + v.getHeight();
    if (minimumWidth > currentCell.getWidth())
        currentCell.right = currentCell.left + minimumWidth;
    if (minimumHeight > currentCell.getHeight())
        currentCell.bottom = currentCell.top + minimumHeight;
    applyRect(view, centredRounded(v, currentCell));
    if (flowRight)
        nextColumn();
    else if (flowDown)
    {
        currentCell.offset(0, currentCell.getHeight() + verticalGap);
        currentCell.setWidth(minimumWidth);
        currentCell.setHeight(minimumHeight);
    }
}

void TableLayoutStrategy::loadProperties(const std::string& className, double xOffset)
{
    const std::string cls = name.empty() ? className : name + "." + className;
    const Vgui::CPoint position = GuiProperties::templatedPoint(cls, "position", {0, 0});
    currentCell.moveTo(position.x + xOffset, position.y);
    horizontalGap = GuiProperties::templatedInt(cls, "hspace", 0);
    expandCells = GuiProperties::templatedBool(cls, "expandCells", false);
    minimumWidth = GuiProperties::templatedInt(cls, "minWidth", 0);
    minimumHeight = GuiProperties::templatedInt(cls, "minHeight", 0);
    currentCell.setWidth(minimumWidth);
    currentCell.setHeight(minimumHeight);
}

void TableLayoutStrategy::setMinimumWidth(double w)
{
    minimumWidth = w;
    if (currentCell.getWidth() < w)
        currentCell.setWidth(w);
}

void TableLayoutStrategy::setMinimumHeight(double h)
{
    minimumHeight = h;
    if (currentCell.getHeight() < h)
        currentCell.setHeight(h);
}

void TableLayoutStrategy::nextRow(double x)
{
    currentCell.left += x;
    currentCell.offset(0, currentCell.getHeight() + verticalGap);
    currentCell.setWidth(minimumWidth);
    currentCell.setHeight(minimumHeight);
}

void TableLayoutStrategy::moveTo(const Vgui::CPoint& p, double hgap)
{
    currentCell.moveTo(p);
    currentCell.setWidth(minimumWidth);
    currentCell.setHeight(minimumHeight);
    horizontalGap = hgap;
}

// Constraints ----

bool ConstraintLayoutStrategy::addConstraint(Vgui::CView* view, Vgui::CView* reference, int kind, double offset)
{
    constraints.push_back({kind, view, reference, offset, true});
    return true;
}

void ConstraintLayoutStrategy::setAutoChain(bool on, int kind, double offset)
{
    autoChain = on;
    chainTemplate.kind = kind;
    chainTemplate.offset = offset;
}

Vgui::CRect ConstraintLayoutStrategy::applyKind(int kind, Vgui::CRect v, const Vgui::CRect& r, double d, double gx, double gy)
{
    const double w = v.getWidth();
    const double h = v.getHeight();
    switch (kind)
    {
    case RightOf: v.left = r.right + gx + d; v.right = v.left + w; break;
    case Below: v.top = r.bottom + gy + d; v.bottom = v.top + h; break;
    case LeftOf: v.right = r.left - gx + d; v.left = v.right - w; break;
    case Above: v.bottom = r.top - gy + d; v.top = v.bottom - h; break;
    case AlignLeft: v.left = r.left + d; v.right = v.left + w; break;
    case AlignRight: v.right = r.right - d; v.left = v.right - w; break;
    case AlignTop: v.top = r.top + d; v.bottom = v.top + h; break;
    case AlignBottom: v.bottom = r.bottom - d; v.top = v.bottom - h; break;
    case Center: v = centredRounded(v, r); break;
    case RightEdgeToLeft: v.right = r.left + d; break;
    case LeftEdgeToRight: v.left = r.right + d; break;
    case BottomEdgeToTop: v.bottom = r.top - d; break;
    case TopEdgeToBottom: v.top = r.bottom + d; break;
    case ExtendRight: v.right = std::max(r.right, v.left) + d; break;
    case ExtendDown: v.bottom = std::max(r.bottom, v.top) + d; break;
    case ExtendLeft: v.left = std::min(r.left, v.right) + d; break;
    case ExtendUp: v.top = std::min(r.top, v.bottom) + d; break;
    default: break;
    }
    return v;
}

bool ConstraintLayoutStrategy::applyConstraint(const Constraint& c)
{
    if (c.view == nullptr || c.reference == nullptr)
        return false;
    const Vgui::CRect before = c.view->getViewSize();
    // The container is the reference in its children's coordinates.
    Vgui::CRect r = c.reference == container ? Vgui::CRect(0, 0, container->getWidth(), container->getHeight())
                                             : c.reference->getViewSize();
    if (collapsed.count(c.reference) != 0)
        r = Vgui::CRect(r.left, r.top, r.left, r.top);
    const Vgui::CRect v = applyKind(c.kind, before, r, c.offset, gapX, gapY);
    applyRect(c.view, v);
    return !(v == before);
}

bool ConstraintLayoutStrategy::layout(Vgui::CView* view)
{
    if (!enabled)
        return true;
    std::vector<std::size_t> applied;
    std::set<Vgui::CView*> changed;
    // Index-based: applying a constraint never edits the list.
    for (std::size_t i = 0; i < constraints.size(); ++i)
    {
        if (!constraints[i].active || constraints[i].reference != view)
            continue;
        constraints[i].active = false;
        applied.push_back(i);
        if (applyConstraint(constraints[i]))
            changed.insert(constraints[i].view);
    }
    for (Vgui::CView* v : changed)
        layout(v);
    for (std::size_t i : applied)
        if (i < constraints.size())
            constraints[i].active = true;
    if (container != nullptr)
        container->invalid();
    return true;
}

void ConstraintLayoutStrategy::placeView(Vgui::CView* view)
{
    if (!enabled)
        return;
    collapsed.erase(view);
    if (autoChain)
    {
        Vgui::CView* anchor = newRow && rowStart != nullptr ? rowStart : chainTemplate.view;
        chainTemplate.reference = anchor;
        chainTemplate.view = view;
        if (chainTemplate.kind == rowKind)
            rowStart = view;
        newRow = false;
        if (anchor != nullptr)
        {
            Constraint c = chainTemplate;
            c.active = true;
            constraints.push_back(c);
            layout(anchor);
        }
    }
    layout(view);
    layout(container);
}

void ConstraintLayoutStrategy::viewRemoved(Vgui::CView* view)
{
    const bool named = std::any_of(constraints.begin(), constraints.end(),
                                   [&](const Constraint& c) { return c.view == view || c.reference == view; });
    if (!named)
        return;
    collapsed.insert(view);
    layout(view);
}

void ConstraintLayoutStrategy::viewDestroyed(Vgui::CView* view)
{
    std::erase_if(constraints, [&](const Constraint& c) { return c.view == view || c.reference == view; });
    collapsed.erase(view);
    if (rowStart == view)
        rowStart = nullptr;
    if (chainTemplate.view == view)
        chainTemplate.view = nullptr;
    if (chainTemplate.reference == view)
        chainTemplate.reference = nullptr;
}

void ConstraintLayoutStrategy::allViewsRemoved()
{
    constraints.clear();
    rowStart = nullptr;
    newRow = false;
    chainTemplate.view = nullptr;
    chainTemplate.reference = nullptr;
}
} // namespace Tolvane
