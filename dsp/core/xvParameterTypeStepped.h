#pragma once

#include "xvParameterType.h"

#include <memory>

namespace Olvex::J5M
{
/** Whole numbers offset .. offset + steps, shown with printf(format, index) (sign of zero
    removed). A nudge moves one index, or the big step in coarse mode (mode 2). */
class xvParameterTypeInt : public xvParameterType
{
public:
    xvParameterTypeInt(const char* format, const char* unit, std::int32_t minIndex, std::int32_t maxIndex, std::int32_t bigStep = 10) noexcept;

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    /** Scans "%d" (the current index when nothing is read), limited to the range. */
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float nudge(int direction, int mode, float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindInt; }
    [[nodiscard]] std::int32_t getBigStep() const noexcept { return bigStep; }

protected:
    std::int32_t bigStep;
};

/** "On" above 0.5, else "Off" (also the type of momentary 'butn' rows); hosts show it as a
    toggle. Parse: a digit 1-9, 'N' or 'n' anywhere before the end gives 1 ("On", "1", "yes on"). */
class xvParameterTypeOnOff : public xvParameterTypeInt
{
public:
    xvParameterTypeOnOff() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindOnOff; }
};

/** A word at the lowest index ("Off", "OMNI", "Any"), numbers above it. */
class xvParameterTypeOff123 : public xvParameterTypeInt
{
public:
    xvParameterTypeOff123(const char* word, std::int32_t minIndex, std::int32_t maxIndex) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    /** Scans "%d" (0 when nothing is read), limited to the range. */
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindOff123; }
};

/** MIDI note numbers shown as names ("C3" is note 60 with the default middle-C octave 3).
    Parse accepts a name ("C3", "c 3", "Db2", "F#4") or a number ("60"). */
class xvParameterTypeNote : public xvParameterTypeInt
{
public:
    xvParameterTypeNote(const char* format = "%s%d", std::int32_t minIndex = 0, std::int32_t maxIndex = 127) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindNote; }

    /** Process-wide octave number shown for note 60 (default 3); 0 shows note numbers. */
    static void setMiddleCOctave(int octave) noexcept;
    [[nodiscard]] static int getMiddleCOctave() noexcept;
};

/** A list of named options, built from one text with '|' between the items
    ("Sine|Triangle|Square"). Parse picks the item that best matches the start of the text. */
class xvParameterTypeString : public xvParameterTypeInt
{
public:
    /** count < 0: one step per item; otherwise count steps (indices without a name show an
        empty text). */
    xvParameterTypeString(const char* items, int count = -1);

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] const char* const* getItems(int* count) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindString; }

    /** Replaces the items (every row using this instance sees the new list). Main thread, never
        while nodes using it run; allocates. A null text or a count of 0 leaves no items. */
    void setItems(const char* items, int count);

private:
    std::unique_ptr<char[]> itemText;
    std::unique_ptr<const char*[]> itemPointers;
    std::int32_t itemCount = 0;
};
} // namespace Olvex::J5M
