// Pattern files of the step sequencer: "<base>/Step Sequencer/<folder>/<name>.sts", one
// "Param %d: %f" line per pattern row (index = row - 23).

#include "dsp/synths/voices/PatternLines.h"
#include "dsp/synths/voices/StepSequencerV2.h"

namespace Olvex::J5M
{
namespace
{
constexpr std::int32_t patternRowOffset = 23;
constexpr std::int32_t lastFileRow = 228;
} // namespace

std::string StepSequencerV2::slotName(int slot, bool factory)
{
    const char letter = static_cast<char>('A' + (slot & 7));
    return factory ? std::string(1, letter) : std::string("User ") + letter;
}

std::string StepSequencerV2::patternPath(const char* name) const
{
    return baseFolderText + "/Step Sequencer/" + patternFolderText + "/" + name + ".sts";
}

void StepSequencerV2::loadPattern(int item) noexcept
{
    try
    {
        loadPatternFile(item);
    }
    catch (...)
    {
        // Out of memory for the path or the text: the pattern rows keep their values.
    }
}

void StepSequencerV2::loadPatternFile(int item)
{
    int count = 0;
    const char* const* items = table[presetRow].type ? table[presetRow].type->getItems(&count) : nullptr;
    if (!items || item <= 0 || item >= count || baseFolderText.empty() || patternFolderText.empty())
        return;
    const bool wasLoading = loading;
    loading = true;
    PatternLines::readFile(
        patternPath(items[item]), patternRowOffset, patternRowOffset, lastFileRow,
        [](void* self, std::int32_t row, float value) {
            // Rows 201 and 202 would select (and load) a pattern from inside a load.
            if (row != presetRow && row != factoryRow)
                static_cast<StepSequencerV2*>(self)->setParameter(row, value);
        },
        this);
    loading = wasLoading;
}

bool StepSequencerV2::savePattern(int slot)
{
    bool written = false;
    if (!baseFolderText.empty() && !patternFolderText.empty())
        written = PatternLines::writeFile(
            patternPath(slotName(slot, saveToFactory).c_str()), patternRowOffset, firstPatternRow, lastPatternRow,
            [](void* self, std::int32_t row) { return static_cast<StepSequencerV2*>(self)->getParameter(row); }, this);
    setParameter(presetRow, static_cast<float>(saveToFactory ? slot + 1 : slot + 9) / 16.0f);
    return written;
}
} // namespace Olvex::J5M
