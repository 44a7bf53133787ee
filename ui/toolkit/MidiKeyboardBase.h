#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/CViewContainer.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace Tolvane
{
/** An on-screen piano keyboard: one control per MIDI note (its tag), white keys side by side
    and black keys over the gaps, on top. A resize refits the keys shown to the width; while
    the left button is held the pointer glides from key to key. Subclasses make the keys. */
class MidiKeyboardBase : public Vgui::CViewContainer, public Vgui::IControlListener
{
public:
    /** True for the black pitch classes 1, 3, 6, 8 and 10 (the bit set 0x54a). */
    [[nodiscard]] static constexpr bool isBlackKey(std::int32_t note) noexcept { return ((0x54a >> (((note % 12) + 12) % 12)) & 1) != 0; }

    /** The most keys a keyboard shows: the 128 MIDI notes. */
    static constexpr std::int32_t maxKeys = 128;
    /** The highest first note: a skin's larger one takes this (the keys' numbers stay ints). */
    static constexpr std::int32_t maxFirstKey = std::numeric_limits<std::int32_t>::max() - maxKeys;

    /** keyCount is bounded to 0..maxKeys. */
    MidiKeyboardBase(std::int32_t firstKey, std::int32_t keyCount);
    ~MidiKeyboardBase() override;

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** Refits the keys to the new width (see the class comment); a width that holds no white
        key, or a first key narrower than one pixel, keeps the current keys. */
    void setViewSize(const Vgui::CRect& rect, bool invalid = true) override;
    bool attached(Vgui::CView* parent) override;
    bool removeAll(bool withForget = true) override;

    /** Called by the keys: played (velocity 100) and released (velocity 0). */
    virtual void playNote(std::int32_t note, std::int32_t velocity) { (void)note; (void)velocity; }
    /** Shows the key of note pressed or released; other notes are ignored. */
    virtual void setKeyPressed(std::int32_t note, bool pressed);
    /** Creates and places count keys from first; answers the last white key's rectangle. */
    virtual Vgui::CRect layoutKeys(std::int32_t count, std::int32_t first);
    virtual Vgui::CControl* createWhiteKey(std::int32_t note) = 0;
    virtual Vgui::CControl* createBlackKey(std::int32_t note) = 0;
    /** A hook without arguments that the keyboard itself never calls. */
    virtual void keysChanged() {}
    [[nodiscard]] virtual bool glidesAcrossKeys() const { return true; }

    [[nodiscard]] Vgui::CControl* getKey(std::int32_t note) const;
    /** The key at where (this view's parent coordinates), or null. */
    [[nodiscard]] Vgui::CControl* getKeyAt(const Vgui::CPoint& where) const;
    void releaseAllKeys();

    void valueChanged(Vgui::CControl*) override {}

    [[nodiscard]] std::int32_t getFirstKey() const noexcept { return firstKey; }
    [[nodiscard]] std::int32_t getKeyCount() const noexcept { return keyCount; }
    [[nodiscard]] const std::vector<Vgui::CControl*>& getKeys() const noexcept { return keys; }
    [[nodiscard]] Vgui::CControl* getCurrentKey() const noexcept { return currentKey; }
    void setBlackKeysOffset(std::int32_t o) { blackKeysOffset = o; }
    void setWhiteKeysSpacing(std::int32_t s) { whiteKeysSpacing = s; }

protected:
    /** The first key of an n-key refit to a width: n and first adjusted so that neither end is
        black. False when the keys cannot be refitted (no white key fits, key narrower than 1). */
    [[nodiscard]] bool refit(double width, std::int32_t& n, std::int32_t& first) const;

    std::int32_t keyCount;
    std::int32_t firstKey;
    std::int32_t blackKeysOffset = 0;
    std::int32_t whiteKeysSpacing = 0;
    Vgui::CControl* currentKey = nullptr;
    std::vector<Vgui::CControl*> keys;
};
} // namespace Tolvane
