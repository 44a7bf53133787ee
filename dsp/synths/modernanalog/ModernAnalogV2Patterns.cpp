#include "dsp/synths/modernanalog/ModernAnalogV2Patterns.h"

#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"
#include "dsp/synths/voices/PatternLines.h"

#include <cstring>

namespace Olvex::J5M
{
namespace
{
/** Length of a text of at most size bytes, or -1 when it holds no character or reaches limit. */
long mav2TextLength(const void* data, std::int64_t size, std::size_t limit) noexcept
{
    if (!data || size < 1)
        return -1;
    const auto n = strnlen(static_cast<const char*>(data), static_cast<std::size_t>(size));
    return n < 1 || n >= limit ? -1 : static_cast<long>(n);
}

/** True when the text has a ".." component between separators. */
bool mav2HasParentComponent(const char* text, std::size_t n) noexcept
{
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i)
        if (i == n || text[i] == '/' || text[i] == '\\')
        {
            if (i - start == 2 && text[start] == '.' && text[start + 1] == '.')
                return true;
            start = i + 1;
        }
    return false;
}
} // namespace

bool ModernAnalogV2Patterns::setFolder(const void* data, std::int64_t size) noexcept
{
    const long n = mav2TextLength(data, size, folderCapacity);
    const auto* text = static_cast<const char*>(data);
    if (n < 0 || mav2HasParentComponent(text, static_cast<std::size_t>(n)))
        return false;
    std::memcpy(folderText, text, static_cast<std::size_t>(n));
    folderText[n] = '\0';
    return true;
}

bool ModernAnalogV2Patterns::setBankName(int which, const void* data, std::int64_t size,
                                         ModernAnalogV2Settings& settings) noexcept
{
    if (which != 0 && which != 1)
        return false;
    const long n = mav2TextLength(data, size, bankCapacity);
    const auto* text = static_cast<const char*>(data);
    if (n < 0)
        return false;
    const auto length = static_cast<std::size_t>(n);
    const bool dots = (n == 1 && text[0] == '.') || (n == 2 && text[0] == '.' && text[1] == '.');
    if (dots || std::memchr(text, '/', length) || std::memchr(text, '\\', length))
        return false;
    std::memcpy(bankText[which], text, static_cast<std::size_t>(n));
    bankText[which][n] = '\0';
    settings.modLfoBankA[which] = std::strcmp(bankText[which], "Bank A") == 0;
    return true;
}

std::string ModernAnalogV2Patterns::path(int which, const char* presetName) const
{
    const char* bank = bankName(which);
    if (!presetName || !*presetName || !folderText[0] || !bank[0])
        return {};
    return std::string(folderText) + "/LFO/" + bank + "/" + presetName + ".lfo";
}

bool ModernAnalogV2Patterns::read(int which, const char* presetName, Pattern& out) const noexcept
{
    out = Pattern{};
    if (which != 0 && which != 1)
        return false;
    try
    {
        const std::string file = path(which, presetName);
        return !file.empty()
               && PatternLines::readFile(
                   file, 0, 0, lastLineNumber,
                   [](void* context, std::int32_t n, float value) {
                       auto& pattern = *static_cast<Pattern*>(context);
                       pattern.values[n] = value;
                       pattern.present[n] = true;
                   },
                   &out);
    }
    catch (...)
    {
        return false; // out of memory for the path or the text
    }
}

bool ModernAnalogV2Patterns::load(int which, const char* presetName, ModernAnalogV2SettingsHost& host,
                                  bool& recallFlag) noexcept
{
    Pattern pattern;
    if (!read(which, presetName, pattern))
        return false;
    const bool wasRecalling = recallFlag;
    recallFlag = true;
    for (int n = 0; n <= lastLineNumber; ++n)
        if (pattern.present[n])
            host.setParameterFromEngine(firstRow[which] + n, pattern.values[n]);
    recallFlag = wasRecalling;
    return true;
}

bool ModernAnalogV2Patterns::save(int which, int slot, const ModernAnalogV2SettingsHost& host) const noexcept
{
    if ((which != 0 && which != 1) || slot < 0 || slot > 7)
        return false;
    try
    {
        const char name[] = {'U', 's', 'e', 'r', ' ', static_cast<char>('A' + slot), '\0'};
        const std::string file = path(which, name);
        if (file.empty())
            return false;
        return PatternLines::writeFile(
            file, firstRow[which], firstRow[which], firstRow[which] + lastLineNumber,
            [](void* context, std::int32_t row) {
                return static_cast<const ModernAnalogV2SettingsHost*>(context)->storedValue(row);
            },
            const_cast<ModernAnalogV2SettingsHost*>(&host));
    }
    catch (...)
    {
        return false;
    }
}
} // namespace Olvex::J5M
