#include "kernel/TuningScale.h"

#include "kernel/NumberText.h"
#include "platform/base/RegularFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace Tolvane
{
namespace
{
// A scale file is a few kilobytes; anything far larger is not one.
constexpr std::size_t maxScaleFileBytes = 1u << 20;
// Notes further out than this give 0 Hz or infinity in any usable scale; the clamp keeps the
// fold arithmetic exact in doubles and its integer conversions defined.
constexpr double noteLimit = 1.0e9;

struct ParsedScale
{
    std::string description;
    std::vector<float> ratios;
};

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// Leading integer like "%d": optional blanks and sign, then digits; false when there are none
// or the value does not fit. used receives the count of characters read.
bool parseIntPrefix(std::string_view text, std::int32_t& value, std::size_t& used) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec != std::errc())
        return false;
    v = negative ? -v : v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(v);
    used = static_cast<std::size_t>(r.ptr - text.data());
    return true;
}

// The ratio of one pitch line, read from its first word; nothing when the word cannot be read.
std::optional<float> parsePitch(std::string_view line) noexcept
{
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string_view word = line.substr(start, end - start);
    if (word.empty())
        return std::nullopt;

    if (word.find('.') != std::string_view::npos)
    {
        double cents = 0.0;
        if (parseDoublePrefix(word, cents) == 0)
            return std::nullopt;
        return static_cast<float>(std::exp2(cents / 1200.0));
    }
    if (word.find('/') != std::string_view::npos)
    {
        std::int32_t numerator = 0, denominator = 0;
        std::size_t used = 0, usedDenominator = 0;
        if (!parseIntPrefix(word, numerator, used) || used >= word.size() || word[used] != '/')
            return std::nullopt;
        if (!parseIntPrefix(word.substr(used + 1), denominator, usedDenominator))
            return std::nullopt;
        if (numerator <= 0 || denominator <= 0)
            return std::nullopt;
        return static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
    }
    std::int32_t n = 0;
    std::size_t used = 0;
    if (!parseIntPrefix(word, n, used))
        return std::nullopt;
    return static_cast<float>(n);
}

// Scala layout: comments ("!" first) anywhere, a description, the pitch count, the pitches.
std::optional<ParsedScale> parseScaleText(std::string_view text, bool strict)
{
    enum class Stage { description, count, pitches };
    ParsedScale scale;
    Stage stage = Stage::description;
    std::int32_t count = 0;
    std::int32_t pitchLines = 0;
    scale.ratios.push_back(1.0f);

    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (!line.empty() && line.front() == '!')
            continue;
        switch (stage)
        {
            case Stage::description:
                if (!line.empty())
                {
                    scale.description = std::string(line);
                    stage = Stage::count;
                }
                break;
            case Stage::count:
            {
                std::size_t used = 0;
                if (!parseIntPrefix(line, count, used) || count < 0)
                    return std::nullopt;
                if (count > 0)
                    stage = Stage::pitches;
                break;
            }
            case Stage::pitches:
            {
                const bool blank = std::all_of(line.begin(), line.end(), isBlank);
                if (!strict && (blank || pitchLines >= count))
                    break;
                if (pitchLines >= count)
                    return std::nullopt; // more pitch lines than the count
                const auto ratio = parsePitch(line);
                if (!ratio)
                    return std::nullopt;
                scale.ratios.push_back(*ratio);
                ++pitchLines;
                break;
            }
        }
    }
    if (stage == Stage::description || pitchLines != count)
        return std::nullopt;
    return scale;
}

// Floor division: the period index of a note offset.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// base^n for a whole n >= 0 by squaring: exact for powers of two, and far cheaper than pow.
double wholePower(double base, double n) noexcept
{
    double result = 1.0;
    auto e = static_cast<std::uint64_t>(n);
    while (e != 0)
    {
        if ((e & 1u) != 0)
            result *= base;
        base *= base;
        e >>= 1;
    }
    return result;
}

float clampToTable(double f) noexcept
{
    if (!(f >= TuningScale::minFrequency))
        return TuningScale::minFrequency;
    if (f > TuningScale::maxFrequency)
        return TuningScale::maxFrequency;
    return static_cast<float>(f);
}
} // namespace

TuningScale::TuningScale()
{
    setEqualTemperament();
}

const TuningScale& TuningScale::getDefault()
{
    static const TuningScale instance;
    return instance;
}

bool TuningScale::isValidScale(const std::vector<float>& candidate) noexcept
{
    if (candidate.size() < 2)
        return false;
    for (float r : candidate)
        if (!std::isfinite(r) || r <= 0.0f)
            return false;
    return candidate.back() > 1.0f;
}

void TuningScale::setEqualTemperament()
{
    ratios.clear();
    for (int i = 0; i <= 12; ++i)
        ratios.push_back(static_cast<float>(std::exp2(i * 100 / 1200.0)));
    name = "Equal Temperament";
    description = "A440";
    referenceNote = 69;
    referenceFrequency = 440.0f;
    recompute();
}

void TuningScale::setReferenceNote(int note)
{
    referenceNote = note;
    recompute();
}

void TuningScale::setReferenceFrequency(float hz)
{
    referenceFrequency = hz;
    recompute();
}

void TuningScale::setReference(int note, float hz)
{
    referenceNote = note;
    referenceFrequency = hz;
    recompute();
}

double TuningScale::unclampedFrequencyOfNote(std::int64_t note) const noexcept
{
    // From the ratios themselves (not the derived fields, which a load without recompute
    // leaves stale until the reference is set).
    const auto scaleSteps = static_cast<std::int64_t>(ratios.size()) - 1;
    const std::int64_t k = note - referenceNote;
    const std::int64_t o = floorDiv(k, scaleSteps);
    const auto d = static_cast<std::size_t>(k - o * scaleSteps);
    return static_cast<double>(referenceFrequency) * std::pow(static_cast<double>(ratios.back()), static_cast<double>(o))
           * static_cast<double>(ratios[d]);
}

void TuningScale::recompute()
{
    period = ratios.back();
    inversePeriod = 1.0f / period;
    steps = static_cast<std::int32_t>(ratios.size()) - 1;
    inverseSteps = steps > 0 ? 1.0f / static_cast<float>(steps) : 1.0f / 12.0f;
    for (std::size_t j = 0; j < table.size(); ++j)
        table[j] = clampToTable(unclampedFrequencyOfNote(static_cast<std::int64_t>(j)));
}

bool TuningScale::loadFromText(std::string_view text, bool strict, bool recomputeNow)
{
    auto parsed = parseScaleText(text, strict);
    if (!parsed || !isValidScale(parsed->ratios))
        return false;
    ratios = std::move(parsed->ratios);
    description = std::move(parsed->description);
    if (recomputeNow)
        recompute();
    return true;
}

bool TuningScale::loadScaleFile(const std::string& path, bool recomputeNow)
{
    std::string text;
    if (!readRegularFile(path, maxScaleFileBytes, text) || !loadFromText(text, true, recomputeNow))
        return false;
    const auto slash = path.find_last_of('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

float TuningScale::foldedNoteToFrequency(float note) const noexcept
{
    if (!(note == note))
        return table[0];
    const double x = std::clamp(static_cast<double>(note), -noteLimit, noteLimit);
    const double s = steps;
    // Whole periods that bring the note into the table, counted rather than stepped.
    const double periods = x < 0.0 ? std::ceil(-x / s) : -std::ceil((x - 127.0) / s);
    const double folded = x + periods * s;
    if (folded >= 0.0 && folded <= 127.0)
    {
        // Notes below the table divide by the period once per period, notes above multiply.
        const double scale = periods > 0.0 ? wholePower(static_cast<double>(inversePeriod), periods)
                                           : wholePower(static_cast<double>(period), -periods);
        return static_cast<float>(static_cast<double>(noteToFrequency(static_cast<float>(folded))) * scale);
    }
    // A scale of more steps than the table holds: the folded note lies beyond the table, so
    // compute the two whole notes around it from the ratios.
    const double n0 = std::floor(x);
    const double f0 = unclampedFrequencyOfNote(static_cast<std::int64_t>(n0));
    const double f1 = unclampedFrequencyOfNote(static_cast<std::int64_t>(n0) + 1);
    return static_cast<float>(f0 + (f1 - f0) * (x - n0));
}

float TuningScale::searchTable(float hz) const noexcept
{
    for (std::size_t i = 0; i + 1 < table.size(); ++i)
        if (table[i] <= hz && hz < table[i + 1])
            return static_cast<float>(i) + (hz - table[i]) / (table[i + 1] - table[i]);
    if (hz >= table[127])
        return 127.0f;
    // A table that does not rise (unsorted ratios): the nearest entry.
    std::size_t best = 0;
    for (std::size_t i = 1; i < table.size(); ++i)
        if (std::fabs(table[i] - hz) < std::fabs(table[best] - hz))
            best = i;
    return static_cast<float>(best);
}

float TuningScale::frequencyToNote(float hz) const noexcept
{
    if (!(hz >= minFrequency))
        return noteOfSilence;
    const float low = table[0];
    const float high = table[127];
    if (hz >= low && hz <= high)
        return searchTable(hz);

    // Fold by whole periods: count them with a logarithm, then settle the count exactly.
    const double f = std::min(static_cast<double>(hz), static_cast<double>(std::numeric_limits<float>::max()));
    const double p = period;
    const double logPeriod = std::log(p);
    double periods = 0.0;
    double folded = f;
    if (hz < low)
    {
        periods = std::max(1.0, std::ceil(std::log(low / f) / logPeriod));
        for (int i = 0; i < 4 && f * std::pow(p, periods) < low; ++i)
            periods += 1.0;
        for (int i = 0; i < 4 && periods > 1.0 && f * std::pow(p, periods - 1.0) >= low; ++i)
            periods -= 1.0;
        folded = f * std::pow(p, periods);
        periods = -periods;
    }
    else
    {
        periods = std::max(1.0, std::ceil(std::log(f / high) / logPeriod));
        for (int i = 0; i < 4 && f / std::pow(p, periods) > high; ++i)
            periods += 1.0;
        for (int i = 0; i < 4 && periods > 1.0 && f / std::pow(p, periods - 1.0) <= high; ++i)
            periods -= 1.0;
        folded = f / std::pow(p, periods);
    }
    // A table narrower than one period (clamped entries, or more steps than notes) can leave the
    // folded frequency outside it: read the nearest end then.
    const float inside = static_cast<float>(std::clamp(folded, static_cast<double>(low), static_cast<double>(high)));
    return static_cast<float>(static_cast<double>(searchTable(inside)) + periods * steps);
}

float TuningScale::intervalToRatio(float x) const noexcept
{
    if (x == 0.0f)
        return 1.0f;
    const float a = noteToFrequency(std::fabs(x));
    return x > 0.0f ? a / table[0] : table[0] / a;
}

void TuningScale::transposeByRatio(int& note, float& cents, float ratio) const noexcept
{
    const float hz = noteToFrequency(static_cast<float>(note) + cents / 100.0f) * ratio;
    float result = frequencyToNote(hz);
    if (!(result == result))
        result = noteOfSilence;
    result = std::clamp(result, -1.0e9f, 1.0e9f);
    const float whole = std::trunc(result);
    note = static_cast<int>(whole);
    cents = (result - whole) * 100.0f;
}

void TuningScale::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& o = out.get<picojson::object>();
    o["name"] = picojson::value(name);
    o["description"] = picojson::value(description);
    o["baseNote"] = picojson::value(static_cast<std::int64_t>(referenceNote));
    o["baseFrequency"] = Json::number(referenceFrequency);
    picojson::array tunings;
    tunings.reserve(ratios.size());
    for (float r : ratios)
        tunings.push_back(Json::number(r));
    o["tunings"] = picojson::value(std::move(tunings));
}

bool TuningScale::setState(const picojson::value& value)
{
    if (!value.is<picojson::object>())
        return false;

    // Check everything first, so a refused state changes nothing.
    std::optional<std::vector<float>> newRatios;
    if (const auto* tunings = Json::find(value, "tunings"))
    {
        if (!tunings->is<picojson::array>())
            return false;
        const auto& items = tunings->get<picojson::array>();
        if (items.size() < 3)
            return false;
        std::vector<float> candidate;
        candidate.reserve(items.size());
        for (const auto& item : items)
        {
            if (item.is<double>())
                candidate.push_back(static_cast<float>(item.get<double>()));
            else if (item.is<std::int64_t>())
                candidate.push_back(static_cast<float>(item.get<std::int64_t>()));
            else
                return false;
        }
        if (!isValidScale(candidate))
            return false;
        newRatios = std::move(candidate);
    }

    if (const auto* s = Json::getAs<std::string>(value, "name"))
        name = *s;
    if (const auto* s = Json::getAs<std::string>(value, "description"))
        description = *s;
    if (const auto* v = Json::find(value, "baseNote"); v != nullptr && (v->is<std::int64_t>() || v->is<double>()))
        referenceNote = static_cast<std::int32_t>(std::clamp<std::int64_t>(Json::getInt(value, "baseNote", referenceNote),
                                                                           std::numeric_limits<std::int32_t>::min(),
                                                                           std::numeric_limits<std::int32_t>::max()));
    if (const auto* v = Json::find(value, "baseFrequency"); v != nullptr && (v->is<std::int64_t>() || v->is<double>()))
    {
        // Beyond the float range the frequency would be infinite: keep the current one.
        const auto hz = static_cast<float>(Json::getNumber(value, "baseFrequency", referenceFrequency));
        if (std::isfinite(hz))
            referenceFrequency = hz;
    }
    if (newRatios)
        ratios = std::move(*newRatios);
    recompute();
    return true;
}
} // namespace Tolvane
