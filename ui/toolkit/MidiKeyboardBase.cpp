#include "ui/toolkit/MidiKeyboardBase.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
MidiKeyboardBase::MidiKeyboardBase(std::int32_t first, std::int32_t count)
    : CViewContainer(Vgui::CRect(0, 0, 1, 1)), keyCount(std::clamp(count, 0, maxKeys)), firstKey(std::min(first, maxFirstKey))
{
    keys.reserve(static_cast<std::size_t>(keyCount));
}

MidiKeyboardBase::~MidiKeyboardBase() = default;

Vgui::CRect MidiKeyboardBase::layoutKeys(std::int32_t count, std::int32_t first)
{
    Vgui::CRect last(-1, 0, -1, 0);
    // A count from a skin is outside input: never more keys than MIDI has notes. Its first note
    // too: the last key's number must fit.
    count = std::clamp(count, 0, maxKeys);
    first = std::min(first, maxFirstKey);
    std::vector<Vgui::CControl*> whites, blacks;
    for (std::int32_t n = first; n < first + count; ++n)
    {
        const bool black = isBlackKey(n);
        Vgui::CControl* key = black ? createBlackKey(n) : createWhiteKey(n);
        if (key == nullptr)
            continue;
        key->setListener(this);
        Vgui::CRect r = key->getViewSize();
        if (!black)
        {
            r.moveTo(last.right + whiteKeysSpacing, last.top);
            last = r;
        }
        else
        {
            const std::int32_t pc = ((n % 12) + 12) % 12;
            const int s = pc == 3 || pc == 10 ? 1 : pc == 1 || pc == 6 ? -1 : 0;
            const auto w = static_cast<std::int32_t>(r.getWidth()) / 2;
            r.moveTo(static_cast<Vgui::CCoord>(blackKeysOffset) + s + last.right - w, last.top); // a skin's offset may be any int
        }
        keys.push_back(key);
        key->setViewSize(r, true);
        key->setMouseableArea(r);
        (black ? blacks : whites).push_back(key);
    }
    for (auto* k : whites)
        addView(k);
    for (auto* k : blacks)
        addView(k);
    return last;
}

bool MidiKeyboardBase::attached(Vgui::CView* parent)
{
    if (getNbViews() == 0)
    {
        const Vgui::CRect r = layoutKeys(keyCount, firstKey);
        const Vgui::CRect s(size.left, size.top, size.left + r.right, size.top + r.bottom - r.top);
        CViewContainer::setViewSize(s, false);
        setMouseableArea(s);
    }
    return CViewContainer::attached(parent);
}

bool MidiKeyboardBase::refit(double width, std::int32_t& n, std::int32_t& first) const
{
    if (keys.empty())
        return false;
    const auto k = static_cast<std::int32_t>(keys.front()->getWidth());
    const auto w = static_cast<std::int32_t>(width);
    // A key narrower than a pixel, or a width without one white key, would divide by zero or
    // leave no key: keep the current keys.
    if (k < 1 || w / k < 1)
        return false;
    n = std::min(((w / k) * 12) / 7, 88);
    first = std::max(85 - n, 0);
    if (isBlackKey(first))
    {
        ++first;
        --n;
    }
    if (isBlackKey(first + n - 1))
        --n;
    return n >= 1;
}

void MidiKeyboardBase::setViewSize(const Vgui::CRect& rect, bool inv)
{
    std::int32_t n = 0, first = 0;
    if (refit(rect.getWidth(), n, first) && n != keyCount)
    {
        keyCount = n;
        firstKey = first;
        removeAll(true);
        layoutKeys(n, first);
    }
    CViewContainer::setViewSize(rect, inv);
}

bool MidiKeyboardBase::removeAll(bool withForget)
{
    keys.clear();
    currentKey = nullptr;
    return CViewContainer::removeAll(withForget);
}

void MidiKeyboardBase::setKeyPressed(std::int32_t note, bool pressed)
{
    if (Vgui::CControl* key = getKey(note))
    {
        key->setValue(pressed ? 1.f : 0.f);
        key->invalid();
    }
}

Vgui::CControl* MidiKeyboardBase::getKey(std::int32_t note) const
{
    const std::int64_t i = static_cast<std::int64_t>(note) - firstKey;
    if (i < 0 || i >= static_cast<std::int64_t>(keys.size()))
        return nullptr;
    return keys[static_cast<std::size_t>(i)];
}

Vgui::CControl* MidiKeyboardBase::getKeyAt(const Vgui::CPoint& where) const
{
    Vgui::CView* v = getViewAt(where, false, false);
    if (v == nullptr)
        return nullptr;
    auto* c = dynamic_cast<Vgui::CControl*>(v);
    if (c == nullptr || getKey(c->getTag()) != c)
        return nullptr;
    return c;
}

void MidiKeyboardBase::releaseAllKeys()
{
    for (auto* k : keys)
    {
        k->setValue(0.f);
        k->invalid();
    }
}

namespace
{
bool onlyLeftButton(const Vgui::CButtonState& b)
{
    return (b & (Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5)) && b.isLeftButton()
           && !(b & (Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5));
}
} // namespace

Vgui::CMouseEventResult MidiKeyboardBase::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (glidesAcrossKeys() && onlyLeftButton(buttons))
        currentKey = getKeyAt(where);
    return CViewContainer::onMouseDown(where, buttons);
}

Vgui::CMouseEventResult MidiKeyboardBase::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (glidesAcrossKeys() && onlyLeftButton(buttons))
    {
        if (Vgui::CControl* key = getKeyAt(where))
        {
            if (key != currentKey)
            {
                Vgui::CPoint local = toChild(where);
                if (currentKey != nullptr)
                {
                    Vgui::CPoint p = local;
                    currentKey->onMouseUp(p, buttons);
                }
                Vgui::CPoint p = local;
                key->onMouseDown(p, buttons);
                currentKey = key;
            }
            return Vgui::kMouseEventHandled;
        }
    }
    return CViewContainer::onMouseMoved(where, buttons);
}

Vgui::CMouseEventResult MidiKeyboardBase::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (glidesAcrossKeys() && onlyLeftButton(buttons) && currentKey != nullptr && getKeyAt(where) != mouseDownView)
    {
        Vgui::CPoint p = toChild(where);
        Vgui::CControl* key = std::exchange(currentKey, nullptr);
        mouseDownView = nullptr;
        return key->onMouseUp(p, buttons);
    }
    return CViewContainer::onMouseUp(where, buttons);
}
} // namespace Tolvane
