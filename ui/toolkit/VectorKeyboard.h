#pragma once

#include "ui/toolkit/MidiKeyboardBase.h"

namespace Tolvane
{
/** A keyboard laid out on an even grid of semitoneWidth pixels per semitone: black keys one
    semitone wide, white keys reaching under their black neighbours. Resizing does not refit. */
class VectorKeyboard : public MidiKeyboardBase
{
public:
    VectorKeyboard(std::int32_t firstKey, std::int32_t keyCount) : MidiKeyboardBase(firstKey, keyCount) {}

    /** Lays the keys out on the grid and sizes the keyboard to them. */
    void setSemitoneWidth(double width);
    [[nodiscard]] double getSemitoneWidth() const noexcept { return semitoneWidth; }
    /** The left edge of note's key on the grid, counted from the first key shown. */
    [[nodiscard]] double keyLeft(std::int32_t note) const { return (note - firstKey) * semitoneWidth - 1; }

    Vgui::CRect layoutKeys(std::int32_t count, std::int32_t first) override;
    void setViewSize(const Vgui::CRect& rect, bool invalid = true) override;

private:
    /** Places the keys on the grid; answers the last white key's rectangle. */
    Vgui::CRect applyGrid();

    double semitoneWidth = 0;
};
} // namespace Tolvane
