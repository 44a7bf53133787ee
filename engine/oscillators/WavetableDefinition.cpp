#include "engine/oscillators/WavetableDefinition.h"

#include "engine/oscillators/Fft.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "kernel/TuningScale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>

namespace Znt::Osc
{
namespace
{
using std::numbers::pi;

std::size_t powerOfTwoAtMost(std::size_t n)
{
    return n < 2 ? 2 : std::bit_floor(n);
}
} // namespace

WavetableDefinition::NoteFrequencies WavetableDefinition::processTuning()
{
    const auto& scale = Tolvane::TuningScale::getDefault();
    NoteFrequencies f{};
    for (int n = 0; n < 128; ++n)
        f[static_cast<std::size_t>(n)] = scale.getTableFrequency(n);
    return f;
}

WavetableDefinition::WavetableDefinition(std::size_t length, std::size_t harmonics)
    : waveformLength(powerOfTwoAtMost(length)), numHarmonics(std::min(harmonics, powerOfTwoAtMost(length) / 2)),
      levels(numHarmonics, 0.0f), phases(numHarmonics, 0.5f)
{
}

WavetableDefinition::~WavetableDefinition() = default;

WavetableDefinition& WavetableDefinition::operator=(const WavetableDefinition& other)
{
    if (this == &other)
        return *this;
    tablesPerOctave = other.tablesPerOctave;
    fixedTableSize = other.fixedTableSize;
    removeRipples = other.removeRipples;
    removeDC = other.removeDC;
    const std::size_t n = std::min(numHarmonics, other.numHarmonics);
    std::copy_n(other.levels.begin(), n, levels.begin());
    std::copy_n(other.phases.begin(), n, phases.begin());
    singleTable = other.singleTable;
    rebuildTables();
    return *this;
}

void WavetableDefinition::setUseNoteTables(bool enable, bool rebuild)
{
    singleTable = !enable;
    if (rebuild)
        rebuildTables();
}

void WavetableDefinition::setOptions(int perOctave, bool fixedSize, bool ripples, bool dc)
{
    tablesPerOctave = std::clamp(perOctave, 1, 12);
    fixedTableSize = fixedSize;
    removeRipples = ripples;
    removeDC = dc;
}

void WavetableDefinition::setWaveform(const float* samples, std::size_t count)
{
    const std::size_t n = waveformLength;
    std::vector<float> input(n, 0.0f), re(n), im(n);
    std::copy_n(samples, std::min(count, n), input.begin());
    Tolvane::Dsp::FFT(static_cast<std::uint32_t>(n)).transform(input.data(), nullptr, re.data(), im.data(), false);

    std::vector<float> magnitude(numHarmonics);
    float peak = 0.0f;
    for (std::size_t k = 0; k < numHarmonics; ++k)
    {
        magnitude[k] = std::sqrt(im[k] * im[k] + re[k] * re[k]);
        if (k >= 1)
            peak = std::max(peak, magnitude[k]);
    }
    const float scale = peak != 0.0f ? 1.0f / peak : 1.0f;
    for (std::size_t k = 0; k < numHarmonics; ++k)
    {
        const auto ph = static_cast<float>(std::atan2(static_cast<double>(re[k]), static_cast<double>(im[k])) / (2.0 * pi) + 0.5);
        levels[k] = magnitude[k] * scale;
        phases[k] = 1.25f - ph;
    }
}

void WavetableDefinition::setWaveform(const Table& table)
{
    setWaveform(table.samples.get(), table.length);
}

/** Work arrays of one buildTables call, sized for its largest table, and the unit phasors of
    the harmonics (computed once per call rather than once per table). */
void WavetableDefinition::rebuildTables()
{
    rebuildTables(processTuning());
}

void WavetableDefinition::rebuildTables(const NoteFrequencies& noteFrequencies)
{
    planTables(noteFrequencies);
    buildTables();
}

void WavetableDefinition::planTables(const NoteFrequencies& noteFrequencies)
{
    for (auto& p : notePointers)
        p.store(nullptr, std::memory_order_release);
    tables.clear();
    tableHarmonics.clear();
    tableLengths.clear();
    tableStorage.clear();
    noteTable.fill(0);

    if (singleTable)
    {
        tableHarmonics.push_back(numHarmonics);
        tableLengths.push_back(waveformLength);
        tables.resize(1);
        buildTables();
        return;
    }

    // 22050 Hz is the limit whatever the sample rate: tables are shared by every oscillator.
    std::array<std::size_t, 128> maxH{};
    for (std::size_t n = 0; n < 128; ++n)
    {
        const float f = noteFrequencies[n];
        const float limit = f > 0.0f ? 22050.0f / f + 0.05f : static_cast<float>(numHarmonics);
        const auto h = limit >= static_cast<float>(numHarmonics) ? numHarmonics : static_cast<std::size_t>(std::max(limit, 0.0f));
        maxH[n] = std::min(numHarmonics, h);
    }

    const int step = 12 / tablesPerOctave;
    int lastNote = -12;
    std::size_t lastH = static_cast<std::size_t>(-1);
    for (int n = 0; n < 128; ++n)
    {
        const std::size_t h = maxH[static_cast<std::size_t>(n)];
        if (n - lastNote >= step && h != lastH)
        {
            std::size_t length = waveformLength;
            if (!fixedTableSize && n >= 48)
                length = std::max<std::size_t>(2, waveformLength >> ((n - 36) / 12));
            tableHarmonics.push_back(h);
            tableLengths.push_back(length);
            lastNote = n;
            lastH = h;
        }
        noteTable[static_cast<std::size_t>(n)] = tableHarmonics.empty() ? 0 : tableHarmonics.size() - 1;
    }
    tables.resize(tableHarmonics.size());
}

void WavetableDefinition::setTableStorage(std::vector<float*> storage)
{
    storage.resize(tables.size(), nullptr);
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i])
            storage[i] = nullptr;
    tableStorage = std::move(storage);
}

void WavetableDefinition::publishNotePointers() noexcept
{
    for (std::size_t n = 0; n < 128; ++n)
        notePointers[n].store(noteTable[n] < tables.size() ? tables[noteTable[n]].get() : nullptr, std::memory_order_release);
}

void WavetableDefinition::setLevel(std::size_t k, float value) noexcept
{
    if (k < numHarmonics)
        levels[k] = value;
}

void WavetableDefinition::setPhase(std::size_t k, float value) noexcept
{
    if (k < numHarmonics)
        phases[k] = value;
}

void WavetableDefinition::clear() noexcept
{
    std::fill(levels.begin(), levels.end(), 0.0f);
    std::fill(phases.begin(), phases.end(), 0.5f);
}

bool WavetableDefinition::loadFromWav(std::span<const std::uint8_t> bytes, std::string* error)
{
    clear();
    WavetableSampleData data;
    std::string message;
    if (!WavetableAudioFile::readWav(bytes, data, message))
    {
        if (error != nullptr)
            *error = message;
        return false;
    }

    const float* source = data.channel(0);
    const auto b = static_cast<std::size_t>(data.frames);
    const std::size_t n = waveformLength;
    std::vector<float> points(n);
    const float advance = static_cast<float>(b) / static_cast<float>(n);
    float x = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto index = std::min(static_cast<std::size_t>(x), b - 1);
        const float y0 = source[index];
        const float y1 = index + 1 < b ? source[index + 1] : y0;
        points[i] = y0 + (x - std::floor(x)) * (y1 - y0);
        x += advance;
    }
    setWaveform(points.data(), n);
    rebuildTables();
    return true;
}

void WavetableDefinition::getState(picojson::value& object) const
{
    if (!object.is<picojson::object>())
        object = picojson::value(picojson::object());
    picojson::array l, p;
    l.reserve(numHarmonics);
    p.reserve(numHarmonics);
    for (std::size_t k = 0; k < numHarmonics; ++k)
    {
        l.push_back(Tolvane::Json::number(levels[k]));
        p.push_back(Tolvane::Json::number(phases[k]));
    }
    auto& o = object.get<picojson::object>();
    o["levels"] = picojson::value(std::move(l));
    o["phases"] = picojson::value(std::move(p));
}

void WavetableDefinition::setState(const picojson::value& object, bool rebuild)
{
    auto readArray = [&](const char* key, std::vector<float>& into) {
        const auto* array = Tolvane::Json::getAs<picojson::array>(object, key);
        if (array == nullptr)
            return;
        const std::size_t n = std::min(array->size(), into.size());
        for (std::size_t k = 0; k < n; ++k)
        {
            const auto& v = (*array)[k];
            if (v.is<std::int64_t>())
                into[k] = static_cast<float>(v.get<std::int64_t>());
            else if (v.is<double>())
                into[k] = static_cast<float>(v.get<double>());
        }
    };
    readArray("levels", levels);
    readArray("phases", phases);
    if (rebuild)
        rebuildTables();
}

std::size_t WavetableDefinition::getTotalTableSamples() const noexcept
{
    std::size_t total = 0;
    for (const auto& t : tables)
        total += t ? t->length : 0;
    return total;
}

//==============================================================================
void WavetableDefinition::warpX(const Table&, float, float) noexcept {}
void WavetableDefinition::warpY(const Table&, float, float) noexcept {}

void WavetableDefinition::clearAll(std::size_t first, std::size_t end) noexcept
{
    end = std::min(end, numHarmonics);
    for (std::size_t k = first; k < end; ++k)
    {
        levels[k] = 0.0f;
        phases[k] = 0.5f;
    }
}

void WavetableDefinition::clearOdds(std::size_t first, std::size_t end) noexcept
{
    end = std::min(end, numHarmonics);
    for (std::size_t k = first; k < end; ++k)
        if ((k & 1) != 0)
        {
            levels[k] = 0.0f;
            phases[k] = 0.5f;
        }
}

void WavetableDefinition::clearEvens(std::size_t first, std::size_t end) noexcept
{
    end = std::min(end, numHarmonics);
    for (std::size_t k = first; k < end; ++k)
        if ((k & 1) == 0)
        {
            levels[k] = 0.0f;
            phases[k] = 0.5f;
        }
}

void WavetableDefinition::removeRipplesEdit(std::size_t first, std::size_t end) noexcept
{
    end = std::min(end, numHarmonics);
    if (first >= end)
        return;
    const std::size_t n = end - first;
    for (std::size_t k = first; k < end; ++k)
    {
        const float fraction = static_cast<float>(k - first) / static_cast<float>(n);
        const auto c = static_cast<float>(std::cos(static_cast<double>(fraction) * (pi / 2.0)));
        levels[k] *= c * c;
    }
}

WavetableDefinition::WaveformProcessors::Edit WavetableDefinition::WaveformProcessors::find(std::string_view name)
{
    static const std::map<std::string, Edit, std::less<>> edits{
        {"WarpX", &WavetableDefinition::warpX},
        {"WarpY", &WavetableDefinition::warpY},
    };
    const auto it = edits.find(name);
    return it == edits.end() ? nullptr : it->second;
}

std::vector<std::string> WavetableDefinition::WaveformProcessors::names()
{
    return {"WarpX", "WarpY"};
}

WavetableDefinition::SpectralProcessors::Edit WavetableDefinition::SpectralProcessors::find(std::string_view name)
{
    static const std::map<std::string, Edit, std::less<>> edits{
        {"Clear all", &WavetableDefinition::clearAll},
        {"Clear evens", &WavetableDefinition::clearEvens},
        {"Clear odds", &WavetableDefinition::clearOdds},
        {"Remove ripples", &WavetableDefinition::removeRipplesEdit},
    };
    const auto it = edits.find(name);
    return it == edits.end() ? nullptr : it->second;
}

std::vector<std::string> WavetableDefinition::SpectralProcessors::names()
{
    return {"Clear all", "Clear evens", "Clear odds", "Remove ripples"};
}

// Display ----

namespace
{
/** The samples of a table, 0 outside it. */
float tableSample(const WavetableDefinition::Table* table, std::uint64_t index) noexcept
{
    if (table == nullptr || index >= table->length)
        return 0.0f;
    return table->samples[index];
}

/** The first table of a definition, read when asked. */
class FirstTableSamples final : public Tolvane::SampleProvider
{
public:
    explicit FirstTableSamples(const WavetableDefinition* definition) : definition(definition) {}
    [[nodiscard]] std::uint64_t getNumSamples() override { return definition != nullptr ? definition->getWaveformLength() : 0; }
    [[nodiscard]] float getSample(std::uint64_t index) override
    {
        return definition != nullptr ? tableSample(definition->getTable(0), index) : 0.0f;
    }

private:
    const WavetableDefinition* definition;
};

class TableSamples final : public Tolvane::SampleProvider
{
public:
    explicit TableSamples(const WavetableDefinition::Table* table) : table(table) {}
    [[nodiscard]] std::uint64_t getNumSamples() override { return table != nullptr ? table->length : 0; }
    [[nodiscard]] float getSample(std::uint64_t index) override { return tableSample(table, index); }

private:
    const WavetableDefinition::Table* table;
};

/** An inner provider mapped onto width display points: point p reads from (p + 0) x ratio,
    ratio = length / width (1 when that is not a usable number). */
template <typename Inner>
class PointsOf final : public Tolvane::SampleDisplayAdapter
{
public:
    PointsOf(Inner samples, int width) : inner(std::move(samples))
    {
        setSource(&inner);
        const int w = std::max(width, 0);
        setWidth(static_cast<std::uint64_t>(w));
        const float ratio = static_cast<float>(inner.getNumSamples()) / static_cast<float>(w);
        setSamplesPerPixel(ratio == 0.0f ? 1.0f : ratio); // a non-finite ratio becomes 1 there too
    }

private:
    Inner inner;
};
} // namespace

std::unique_ptr<Tolvane::SampleProvider> WavetableDefinition::getWaveformProvider(int, int width, int flags)
{
    return getWaveformIndirectProvider(this, width, flags);
}

std::unique_ptr<Tolvane::SampleProvider> WavetableDefinition::getWaveformIndirectProvider(const WavetableDefinition* definition,
                                                                                         int width, int)
{
    return std::make_unique<PointsOf<FirstTableSamples>>(FirstTableSamples(definition), width);
}

std::unique_ptr<Tolvane::SampleProvider> WavetableDefinition::getWavetableWaveformProvider(const Table* table, int width, int)
{
    return std::make_unique<PointsOf<TableSamples>>(TableSamples(table), width);
}
} // namespace Znt::Osc
