#pragma once

#include "platform/gui/CViewContainer.h"

#include <set>
#include <string>
#include <vector>

namespace Tolvane
{
/** Rounds a layout coordinate: floor(x + 0.5), so 12.5 gives 13 and -0.5 gives 0. */
[[nodiscard]] inline double roundLayoutCoord(double x) { return std::floor(x + 0.5); }

/** Places the children of a container: told when a child is added, removed or resized. */
class ILayoutStrategy
{
public:
    explicit ILayoutStrategy(Vgui::CViewContainer* container) : container(container) {}
    virtual ~ILayoutStrategy() = default;
    ILayoutStrategy(const ILayoutStrategy&) = default;
    ILayoutStrategy& operator=(const ILayoutStrategy&) = default;

    /** Re-applies the rules that depend on view. */
    virtual bool layout(Vgui::CView* view) = 0;
    /** A child was just added; by default lays it out when enabled. */
    virtual void placeView(Vgui::CView* view)
    {
        if (enabled)
            layout(view);
    }
    /** A child was removed and lives on. */
    virtual void viewRemoved(Vgui::CView* view) { (void)view; }
    /** A child was removed and will be destroyed. */
    virtual void viewDestroyed(Vgui::CView* view) { (void)view; }
    virtual void allViewsRemoved() {}
    [[nodiscard]] virtual bool isLayoutStrategy() const { return false; }

    void setEnabled(bool e) noexcept { enabled = e; }
    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }
    void setName(std::string n) { name = std::move(n); }
    [[nodiscard]] const std::string& getName() const noexcept { return name; }
    [[nodiscard]] Vgui::CViewContainer* getContainer() const noexcept { return container; }
    /** Rebinds to another container (a copied container's own strategy). */
    void setContainer(Vgui::CViewContainer* c) noexcept { container = c; }

protected:
    /** Gives view r as its mouseable area and size, and marks it for redrawing. */
    static void applyRect(Vgui::CView* view, const Vgui::CRect& r);

    Vgui::CViewContainer* container;
    bool enabled = true;
    std::string name;
};

/** Cells of a fixed size filled row by row, left to right, in the order children are added;
    each child is centred in its cell (overflowing it symmetrically when larger). */
class GridLayoutStrategy : public ILayoutStrategy
{
public:
    /** 2 x 2 cells of half the container's size (truncated). */
    explicit GridLayoutStrategy(Vgui::CViewContainer* container);

    virtual Vgui::CRect getCellRect(int column, int row) const;
    bool layout(Vgui::CView* view) override { (void)view; return true; }
    void placeView(Vgui::CView* view) override;
    bool isLayoutStrategy() const override { return true; }

    /** Cell sizes divide the container (less the gaps), truncated toward zero; the current
        cell goes back to (0, 0). */
    void setGrid(int columns, int rows);
    void setPadding(double left, double top, double right, double bottom);
    void setGap(double x, double y) { gapX = x; gapY = y; }
    void setOffset(double x, double y) { offsetX = x; offsetY = y; }
    /** Stores each value that is not 0. */
    void setCellSize(double width, double height);
    void setCurrentCell(int column, int row) { currentColumn = column; currentRow = row; }
    /** The next cell; rows are not bounded. */
    void nextCell();

    [[nodiscard]] int getCurrentColumn() const noexcept { return currentColumn; }
    [[nodiscard]] int getCurrentRow() const noexcept { return currentRow; }
    [[nodiscard]] double getCellWidth() const noexcept { return cellWidth; }
    [[nodiscard]] double getCellHeight() const noexcept { return cellHeight; }

private:
    double cellWidth;
    double cellHeight;
    int columns = 2;
    int rows = 2;
    int currentColumn = 0;
    int currentRow = 0;
    double paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 0;
    double gapX = 0, gapY = 0;
    double offsetX = 0, offsetY = 0;
};

/** A cell that flows right or down as children are placed, grown to fit each child. */
class TableLayoutStrategy : public ILayoutStrategy
{
public:
    using ILayoutStrategy::ILayoutStrategy;

    bool layout(Vgui::CView* view) override { (void)view; return true; }
    void placeView(Vgui::CView* view) override;
    bool isLayoutStrategy() const override { return true; }

    /** Reads "position", "hspace", "expandCells", "minWidth" and "minHeight" of the class
        name + "." + className (className alone when the name is empty). */
    void loadProperties(const std::string& className, double xOffset);
    void setMinimumWidth(double w);
    void setMinimumHeight(double h);
    /** The cell at (x, 0) with no size. */
    void reset(double x) { currentCell = Vgui::CRect(x, 0, x, 0); }
    void nextColumn() { currentCell.offset(currentCell.getWidth() + horizontalGap, 0); }
    void nextRow(double x);
    void moveTo(const Vgui::CPoint& p, double hgap);
    void setFlow(bool right, bool down) { flowRight = right; flowDown = down; }
    void setExpandCells(bool e) { expandCells = e; }
    void setGaps(double h, double v) { horizontalGap = h; verticalGap = v; }
    [[nodiscard]] const Vgui::CRect& getCurrentCell() const noexcept { return currentCell; }

private:
    bool expandCells = false;
    bool flowRight = false;
    bool flowDown = false;
    Vgui::CRect currentCell;
    double minimumWidth = 0, minimumHeight = 0;
    double horizontalGap = 0, verticalGap = 0;
};

/** Kinds of constraint: R is the reference's rectangle, V the view's, d the offset, gx/gy the
    strategy's gaps. Kinds 5, 7 and 11 subtract d; kind 9 adds it. */
enum ConstraintKind : int
{
    RightOf = 0,          ///< left = R.right + gx + d, width kept
    Below = 1,            ///< top = R.bottom + gy + d, height kept
    LeftOf = 2,           ///< right = R.left - gx + d, width kept
    Above = 3,            ///< bottom = R.top - gy + d, height kept
    AlignLeft = 4,        ///< left = R.left + d, width kept
    AlignRight = 5,       ///< right = R.right - d, width kept
    AlignTop = 6,         ///< top = R.top + d, height kept
    AlignBottom = 7,      ///< bottom = R.bottom - d, height kept
    Center = 8,           ///< centred on R, coordinates rounded; d unused
    RightEdgeToLeft = 9,  ///< right = R.left + d
    LeftEdgeToRight = 10, ///< left = R.right + d
    BottomEdgeToTop = 11, ///< bottom = R.top - d
    TopEdgeToBottom = 12, ///< top = R.bottom + d
    ExtendRight = 13,     ///< right = max(R.right, V.left) + d
    ExtendDown = 14,      ///< bottom = max(R.bottom, V.top) + d
    ExtendLeft = 15,      ///< left = min(R.left, V.right) + d
    ExtendUp = 16,        ///< top = min(R.top, V.bottom) + d
};

struct Constraint
{
    int kind = RightOf;
    Vgui::CView* view = nullptr;      ///< the dependent view, whose rectangle is set
    Vgui::CView* reference = nullptr; ///< the view it depends on (may be the container)
    double offset = 0;
    bool active = true;
};

/** Ties edges of views to those of other views (or the container). A change of a reference
    propagates to its dependants in one pass; a constraint applied once in a pass is skipped for
    the rest of it, which breaks cycles. */
class ConstraintLayoutStrategy : public ILayoutStrategy
{
public:
    using ILayoutStrategy::ILayoutStrategy;

    bool addConstraint(Vgui::CView* view, Vgui::CView* reference, int kind, double offset);
    bool layout(Vgui::CView* view) override;
    void placeView(Vgui::CView* view) override;
    /** A removed view that others depend on counts as zero-sized at its top-left corner. */
    void viewRemoved(Vgui::CView* view) override;
    /** Drops every constraint naming view, without a layout. */
    void viewDestroyed(Vgui::CView* view) override;
    void allViewsRemoved() override;
    bool isLayoutStrategy() const override { return true; }

    void setGaps(int x, int y) noexcept { gapX = x; gapY = y; }
    /** Auto chaining: each added view is tied to the previous one with template kind and offset. */
    void setAutoChain(bool on, int kind, double offset);
    void startNewRow() noexcept { newRow = true; }
    void setRowKind(int kind) noexcept { rowKind = kind; }

    [[nodiscard]] const std::vector<Constraint>& getConstraints() const noexcept { return constraints; }
    [[nodiscard]] bool isCollapsed(Vgui::CView* v) const { return collapsed.count(v) != 0; }

    /** The new rectangle of v under kind, reference rectangle r and offset d. */
    [[nodiscard]] static Vgui::CRect applyKind(int kind, Vgui::CRect v, const Vgui::CRect& r, double d, double gx, double gy);

private:
    bool applyConstraint(const Constraint& c);

    std::vector<Constraint> constraints;
    bool autoChain = false;
    std::set<Vgui::CView*> collapsed;
    bool newRow = false;
    Vgui::CView* rowStart = nullptr;
    int rowKind = 1;
    Constraint chainTemplate{0, nullptr, nullptr, 0, true};
    int gapX = 0;
    int gapY = 0;
};
} // namespace Tolvane
