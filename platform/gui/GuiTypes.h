#pragma once

#include <cmath>
#include <cstdint>

/** The view layer the widget toolkit draws with: our own classes under the names the toolkit's
    code uses (CView, CRect, ...), in a namespace of our own. Everything in this header is a
    plain value type. */
namespace Vgui
{
using CCoord = double;

/** A point in view coordinates (doubles). */
struct CPoint
{
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x_, CCoord y_) : x(x_), y(y_) {}

    CPoint& offset(CCoord dx, CCoord dy) { x += dx; y += dy; return *this; }
    CPoint& offset(const CPoint& p) { return offset(p.x, p.y); }
    constexpr CPoint operator+(const CPoint& p) const { return {x + p.x, y + p.y}; }
    constexpr CPoint operator-(const CPoint& p) const { return {x - p.x, y - p.y}; }
    constexpr bool operator==(const CPoint&) const = default;
};

/** A rectangle as left, top, right, bottom (doubles); right and bottom are exclusive. */
struct CRect
{
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    [[nodiscard]] constexpr CCoord getWidth() const { return right - left; }
    [[nodiscard]] constexpr CCoord getHeight() const { return bottom - top; }
    [[nodiscard]] constexpr CPoint getTopLeft() const { return {left, top}; }
    [[nodiscard]] constexpr CPoint getTopRight() const { return {right, top}; }
    [[nodiscard]] constexpr CPoint getBottomLeft() const { return {left, bottom}; }
    [[nodiscard]] constexpr CPoint getBottomRight() const { return {right, bottom}; }
    [[nodiscard]] constexpr CPoint getSize() const { return {getWidth(), getHeight()}; }
    [[nodiscard]] constexpr CPoint getCenter() const { return {(left + right) / 2, (top + bottom) / 2}; }
    [[nodiscard]] constexpr bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& setWidth(CCoord w) { right = left + w; return *this; }
    CRect& setHeight(CCoord h) { bottom = top + h; return *this; }
    CRect& setSize(const CPoint& s) { setWidth(s.x); return setHeight(s.y); }
    CRect& offset(CCoord dx, CCoord dy) { left += dx; right += dx; top += dy; bottom += dy; return *this; }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    CRect& inset(CCoord dx, CCoord dy) { left += dx; right -= dx; top += dy; bottom -= dy; return *this; }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    /** Moves the top-left corner to (x, y), keeping the size. */
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    CRect& moveTo(const CPoint& p) { return moveTo(p.x, p.y); }
    /** Moves the rectangle so that its centre lies at the centre of r. */
    CRect& centerInside(const CRect& r)
    {
        const CPoint c = r.getCenter();
        return moveTo(c.x - getWidth() / 2, c.y - getHeight() / 2);
    }
    /** Left and top inclusive, right and bottom exclusive. */
    [[nodiscard]] constexpr bool pointInside(const CPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    [[nodiscard]] constexpr bool rectOverlap(const CRect& r) const
    {
        return r.left < right && r.right > left && r.top < bottom && r.bottom > top;
    }
    /** Intersection, empty (zero size at the clipped corner) when they do not overlap. */
    CRect& bound(const CRect& r)
    {
        left = std::fmax(left, r.left);
        top = std::fmax(top, r.top);
        right = std::fmax(left, std::fmin(right, r.right));
        bottom = std::fmax(top, std::fmin(bottom, r.bottom));
        return *this;
    }
    CRect& unite(const CRect& r)
    {
        left = std::fmin(left, r.left);
        top = std::fmin(top, r.top);
        right = std::fmax(right, r.right);
        bottom = std::fmax(bottom, r.bottom);
        return *this;
    }
    constexpr bool operator==(const CRect&) const = default;
};

/** A colour of four bytes; equality compares all four exactly. */
struct CColor
{
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    std::uint8_t alpha = 255;

    constexpr CColor() = default;
    constexpr CColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}
    constexpr bool operator==(const CColor&) const = default;
};

inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};

/** Mouse button and modifier bits of a mouse or key event. On Linux the Ctrl key gives kCommand
    (32), the key that issues commands there, and the Super key gives kControl (128). */
enum CButton : std::int32_t
{
    kLButton = 1 << 1,      // 2
    kMButton = 1 << 2,      // 4
    kRButton = 1 << 3,      // 8
    kShift = 1 << 4,        // 16
    kCommand = 1 << 5,      // 32
    kAlt = 1 << 6,          // 64
    kControl = 1 << 7,      // 128
    kButton4 = 1 << 8,      // 256
    kButton5 = 1 << 9,      // 512
    kDoubleClick = 1 << 10, // 1024
};

/** A set of CButton bits. */
class CButtonState
{
public:
    constexpr CButtonState(std::int32_t s = 0) : state(s) {}
    [[nodiscard]] constexpr std::int32_t getButtonState() const { return state; }
    [[nodiscard]] constexpr std::int32_t getModifierState() const { return state & (kShift | kCommand | kAlt | kControl); }
    [[nodiscard]] constexpr bool isLeftButton() const { return (state & kLButton) != 0; }
    [[nodiscard]] constexpr bool isRightButton() const { return (state & kRButton) != 0; }
    [[nodiscard]] constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    constexpr bool operator&(std::int32_t bits) const { return (state & bits) != 0; }
    constexpr operator std::int32_t() const { return state; }

private:
    std::int32_t state;
};

/** What a mouse handler answers. */
enum CMouseEventResult : std::int32_t
{
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,          ///< the view gets the moves and the release
    kMouseEventNotHandled = 2,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
    kMouseMoveEventHandledButDontNeedMoreEvents = 4,
};

/** Horizontal text alignment. */
enum CHoriTxtAlign : std::int32_t
{
    kLeftText = 0,
    kCenterText = 1,
    kRightText = 2,
};

/** Font style bits. */
enum CTxtFace : std::int32_t
{
    kNormalFace = 0,
    kBoldFace = 1 << 1,      // 2
    kItalicFace = 1 << 2,    // 4
    kUnderlineFace = 1 << 3, // 8
    kStrikethroughFace = 1 << 4, // 16
};

/** Key codes of key events: a character key gives its Unicode code point; the keys below
    that have no character (or one shared with a control code) give these codes. The window
    backend maps its own codes to them. */
enum VirtualKey : std::int32_t
{
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyReturn = 13,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyDelete = 127,
    kKeyLeft = 0x110000, // above every code point
    kKeyUp,
    kKeyRight,
    kKeyDown,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyInsert,
    kKeyF1,
    kKeyF12 = kKeyF1 + 11,
};

/** Scroll or layout direction. */
enum class Direction : std::int32_t
{
    kHorizontal = 0,
    kVertical = 1,
};

/** A message id passed to CBaseObject::notify. */
using CMessageResult = std::int32_t;
inline constexpr CMessageResult kMessageUnknown = 0;
inline constexpr CMessageResult kMessageNotified = 1;
} // namespace Vgui
