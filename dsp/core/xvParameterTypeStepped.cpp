#include "xvParameterTypeStepped.h"

#include "J5TextFormat.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
std::atomic<int> middleCOctave{3};

bool isBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
} // namespace

// Int ----

xvParameterTypeInt::xvParameterTypeInt(const char* formatText, const char* unitText, std::int32_t minIndex, std::int32_t maxIndex,
                                       std::int32_t big) noexcept
    : xvParameterType(formatText, unitText, minIndex, std::max(0, maxIndex - minIndex)), bigStep(big)
{
}

void xvParameterTypeInt::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    formatText(out, capacity, format ? format : "%d", {normalisedToIndex(normalised)});
    removeSignOfZero(out);
}

float xvParameterTypeInt::textToNormalised(const char* text, float current) const noexcept
{
    int index = normalisedToIndex(current);
    scanInt(text, index);
    return indexToNormalised(std::clamp(index, indexOffset, indexOffset + numSteps));
}

float xvParameterTypeInt::nudge(int direction, int mode, float normalised) const noexcept
{
    const long long index = static_cast<long long>(normalisedToIndex(normalised)) +
                            static_cast<long long>(std::clamp(direction, -1000, 1000)) * (mode == 2 ? bigStep : 1);
    return indexToNormalised(static_cast<std::int32_t>(std::clamp<long long>(index, indexOffset - 1LL, indexOffset + numSteps + 1LL)));
}

// OnOff ----

xvParameterTypeOnOff::xvParameterTypeOnOff() noexcept : xvParameterTypeInt("%d", nullptr, 0, 1, 1) {}

void xvParameterTypeOnOff::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    copyText(out, capacity, normalised > 0.5f ? "On" : "Off");
}

float xvParameterTypeOnOff::textToNormalised(const char* text, float) const noexcept
{
    if (!text)
        return 0.0f;
    for (const char* p = text; *p; ++p)
        if ((*p >= '1' && *p <= '9') || *p == 'N' || *p == 'n')
            return 1.0f;
    return 0.0f;
}

// Off123 ----

xvParameterTypeOff123::xvParameterTypeOff123(const char* word, std::int32_t minIndex, std::int32_t maxIndex) noexcept
    : xvParameterTypeInt(word, nullptr, minIndex, maxIndex)
{
}

void xvParameterTypeOff123::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const std::int32_t index = normalisedToIndex(normalised);
    if (index == indexOffset)
        copyText(out, capacity, format);
    else
        formatText(out, capacity, "%d", {index});
}

float xvParameterTypeOff123::textToNormalised(const char* text, float) const noexcept
{
    int index = 0;
    scanInt(text, index);
    return indexToNormalised(std::clamp(index, indexOffset, indexOffset + numSteps));
}

// Note ----

xvParameterTypeNote::xvParameterTypeNote(const char* formatText, std::int32_t minIndex, std::int32_t maxIndex) noexcept
    : xvParameterTypeInt(formatText, nullptr, minIndex, maxIndex, 12)
{
}

void xvParameterTypeNote::setMiddleCOctave(int octave) noexcept { middleCOctave.store(octave, std::memory_order_relaxed); }

int xvParameterTypeNote::getMiddleCOctave() noexcept { return middleCOctave.load(std::memory_order_relaxed); }

void xvParameterTypeNote::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    static constexpr const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const std::int32_t i = normalisedToIndex(normalised);
    const int setting = getMiddleCOctave();
    if (i < 0 || i > 127)
        copyText(out, capacity, "-");
    else if (setting == 0)
        formatText(out, capacity, "%d", {i});
    else
        formatText(out, capacity, format ? format : "%s%d", {names[i % 12], setting + i / 12 - 5, i});
}

float xvParameterTypeNote::textToNormalised(const char* text, float current) const noexcept
{
    if (!text)
        return current;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    static constexpr int semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    int semitone = -1;
    bool letter = false;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (lower >= 'a' && lower <= 'g')
    {
        semitone = semitones[lower - 'a'];
        letter = true;
        ++p;
        if (*p == 'b')
        {
            --semitone;
            ++p;
        }
        else if (*p == '#')
        {
            ++semitone;
            ++p;
        }
    }
    else if (*p == '-')
        // The entry shown as "-" lies at the bottom or the top of the range.
        return indexOffset < 0 ? 0.0f : 1.0f;

    int number = 0;
    if (!scanInt(p, number))
        return current;
    const int setting = getMiddleCOctave();
    long long note = number;
    if (letter && semitone >= 0)
        note = semitone + 12LL * (number - (setting < 1 ? 3 : setting)) + 60;
    note = std::clamp<long long>(note, indexOffset, indexOffset + numSteps);
    return indexToNormalised(static_cast<std::int32_t>(note));
}

// String (list) ----

xvParameterTypeString::xvParameterTypeString(const char* items, int count) : xvParameterTypeInt("%d", nullptr, 0, 0, 1)
{
    setItems(items, count);
}

void xvParameterTypeString::setItems(const char* items, int count)
{
    itemText.reset();
    itemPointers.reset();
    itemCount = 0;
    if (!items || count == 0)
        return;
    const std::size_t length = std::strlen(items);
    itemText = std::make_unique<char[]>(length + 1);
    std::memcpy(itemText.get(), items, length + 1);
    const auto separators = std::count(items, items + length, '|');
    itemPointers = std::make_unique<const char*[]>(static_cast<std::size_t>(separators) + 1);
    char* part = itemText.get();
    itemPointers[itemCount++] = part;
    for (char* c = part; *c; ++c)
        if (*c == '|')
        {
            *c = '\0';
            itemPointers[itemCount++] = c + 1;
        }
    numSteps = count < 0 ? itemCount - 1 : count;
}

const char* const* xvParameterTypeString::getItems(int* count) const noexcept
{
    if (count)
        *count = itemCount;
    return itemPointers.get();
}

void xvParameterTypeString::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const std::int32_t index = normalisedToIndex(normalised);
    copyText(out, capacity, index >= 0 && index < itemCount ? itemPointers[index] : "");
}

float xvParameterTypeString::textToNormalised(const char* text, float current) const noexcept
{
    if (!text)
        return current;
    while (isBlank(*text))
        ++text;
    int bestScore = 0;
    int bestItem = -1;
    for (int item = 0; item < itemCount; ++item)
    {
        const char* a = itemPointers[item];
        const char* b = text;
        bool wholeItem = false;
        for (;;)
        {
            while (isBlank(*a))
                ++a;
            while (isBlank(*b))
                ++b;
            if (!*a)
            {
                wholeItem = true;
                break;
            }
            if (!*b || std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
                break;
            ++a;
            ++b;
        }
        const int score = 2 * static_cast<int>(std::min<std::ptrdiff_t>(b - text, 1 << 20)) + (wholeItem ? 1 : 0);
        if (score > bestScore)
        {
            bestScore = score;
            bestItem = item;
        }
    }
    return bestScore > 0 ? indexToNormalised(bestItem) : current;
}
} // namespace Olvex::J5M
