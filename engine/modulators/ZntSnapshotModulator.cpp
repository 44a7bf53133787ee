#include "engine/modulators/ZntSnapshotModulator.h"

#include "dsp/core/UnitInterval.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/JsonObject.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace Znt
{
const ZntPluginInfo ZntSnapshotModulator::info{"lSNAP", "Snapshots", "Utility", 0x0016, 0, 0.1f};

bool ZntSnapshotModulator::registerType() { return registerModuleType<ZntModulator, ZntSnapshotModulator>(info); }

namespace
{
/** Nearest integer, halves to even. */
inline int roundHalfEven(float v) noexcept { return static_cast<int>(std::nearbyint(v)); }

inline std::int64_t clampSize(std::int64_t v, std::int64_t max) noexcept { return v < 1 ? 1 : (v > max ? max : v); }
} // namespace

// Settings ---------------------------------------------------------------------------------------

void ZntSnapshotModulator::ZntSnapshotModulatorSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["ignoreXYAfterSettingsState"] = picojson::value(ignoreXYAfterSettingsState.load());
    o["gridWidth"] = picojson::value(gridWidth.load());
    o["gridHeight"] = picojson::value(gridHeight.load());
    picojson::array values;
    values.reserve(kGridValues);
    for (const auto& v : grid)
        values.push_back(Tolvane::Json::number(v.load(std::memory_order_relaxed)));
    o["grid"] = picojson::value(std::move(values));
    for (int j = 0; j < kNumInputs; ++j)
    {
        const std::string n = std::to_string(j + 1);
        const auto u = static_cast<std::size_t>(j);
        o["d" + n] = picojson::value(stepsText[u]);
        o["dt" + n] = picojson::value(displayFromLink[u]);
        o["dtu" + n] = picojson::value(displayTargetUid[u]);
        o["dtp" + n] = picojson::value(displayTargetParameter[u]);
    }
    out = picojson::value(std::move(o));
}

bool ZntSnapshotModulator::ZntSnapshotModulatorSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    gridWidth = clampSize(Tolvane::Json::getInt(value, "gridWidth", 2), kColumns);
    gridHeight = clampSize(Tolvane::Json::getInt(value, "gridHeight", 2), kRows);
    ignoreXYAfterSettingsState = Tolvane::Json::getBool(value, "ignoreXYAfterSettingsState", true);
    if (const auto* values = Tolvane::Json::getAs<picojson::array>(value, "grid"))
    {
        // Only the elements present are read: a short grid keeps the defaults of the rest.
        const std::size_t n = std::min<std::size_t>(values->size(), kGridValues);
        for (std::size_t i = 0; i < n; ++i)
        {
            const picojson::value& v = (*values)[i];
            double d = 0.0;
            if (v.is<double>())
                d = v.get<double>();
            else if (v.is<std::int64_t>())
                d = static_cast<double>(v.get<std::int64_t>());
            const auto f = static_cast<float>(d);
            grid[i].store(std::isfinite(f) ? f : 0.0f, std::memory_order_relaxed);
        }
    }
    for (int j = 0; j < kNumInputs; ++j)
    {
        const std::string n = std::to_string(j + 1);
        const auto u = static_cast<std::size_t>(j);
        stepsText[u] = Tolvane::Json::getString(value, "d" + n, "");
        displayFromLink[u] = Tolvane::Json::getBool(value, "dt" + n, false);
        displayTargetUid[u] = Tolvane::Json::getString(value, "dtu" + n, "");
        displayTargetParameter[u] = Tolvane::Json::getInt(value, "dtp" + n, -1);
        rebuildSteps(j);
    }
    return true;
}

void ZntSnapshotModulator::ZntSnapshotModulatorSettings::resetToDefaults()
{
    for (auto& v : grid)
        v.store(0.0f, std::memory_order_relaxed);
    gridWidth = 2;
    gridHeight = 2;
    ignoreXYAfterSettingsState = false;
    for (int j = 0; j < kNumInputs; ++j)
    {
        const auto u = static_cast<std::size_t>(j);
        stepsText[u].clear();
        displayFromLink[u] = false;
        displayTargetUid[u].clear();
        displayTargetParameter[u] = -1;
        rebuildSteps(j);
    }
}

void ZntSnapshotModulator::ZntSnapshotModulatorSettings::rebuildSteps(int j)
{
    auto& list = steps[static_cast<std::size_t>(j)];
    list.clear();
    const std::string& text = stepsText[static_cast<std::size_t>(j)];
    if (text.empty())
        return;
    Tolvane::JsonObject parsed;
    if (parsed.parse(text) && parsed.getValue().is<picojson::array>())
        list = parsed.getValue().get<picojson::array>();
}

// Voice ------------------------------------------------------------------------------------------

void ZntSnapshotModulator::Voice::setParameter(int index, float value, float) noexcept
{
    if (index == kX || index == kY)
    {
        if (ignoreXYBlocks == 0)
            morphPending = true;
    }
    else if (index == kSnapshot && value == 1.0f)
    {
        capture();
        morphPending = true;
    }
}

void ZntSnapshotModulator::Voice::startVoice() noexcept
{
    morphPending = false;
    ModulatorVoice::startVoice();
}

void ZntSnapshotModulator::Voice::resetState() noexcept
{
    ModulatorVoice::resetState();
    if (snapshots->snapshotSettings.ignoreXYAfterSettingsState.load(std::memory_order_relaxed))
    {
        morphPending = false;
        ignoreXYBlocks = kIgnoreBlocks;
    }
}

void ZntSnapshotModulator::Voice::notifyHook()
{
    if (ignoreXYBlocks > 0)
        --ignoreXYBlocks;
    if (morphPending)
    {
        snapshots->morph(getModulatedValue(kX), getModulatedValue(kY));
        morphPending = false;
    }
}

float ZntSnapshotModulator::Voice::getValue(int output)
{
    return output >= 0 && output < kNumInputs ? snapshots->getParameterValue(kFirstInput + output) : 0.0f;
}

void ZntSnapshotModulator::Voice::capture() noexcept
{
    const int w = snapshots->getGridWidth();
    const int h = snapshots->getGridHeight();
    const int cx = std::clamp(roundHalfEven(static_cast<float>(w - 1) * getModulatedValue(kX)), 0, w - 1);
    const int cy = std::clamp(roundHalfEven(static_cast<float>(h - 1) * getModulatedValue(kY)), 0, h - 1);
    for (int k = 0; k < kNumInputs; ++k)
        snapshots->setCell(cx, cy, k, getModulatedValue(kFirstInput + k));
}

// Module -----------------------------------------------------------------------------------------

ZntSnapshotModulator::ZntSnapshotModulator(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid)
{
    settings = &snapshotSettings;
}

ZntSnapshotModulator::~ZntSnapshotModulator() { settings = nullptr; }

std::string ZntSnapshotModulator::getParameterName(int index)
{
    static const char* const names[] = {"X", "Y", "Snapshot", "Select X", "Select Y"};
    if (index >= kX && index < kFirstInput)
        return names[index - kX];
    if (index >= kFirstInput && index < kFirstInput + kNumInputs)
        return fmt::format("Input{}", index - kFirstInput + 1);
    return index < kX ? ZntModulator::getParameterName(index) : std::string();
}

float ZntSnapshotModulator::getParameterDefaultValue(int index)
{
    return index < kX ? ZntModulator::getParameterDefaultValue(index) : 0.0f;
}

void ZntSnapshotModulator::setParameterValue(int index, float value) noexcept
{
    ZntModulator::setParameterValue(index, value);
    if (index == kSelectX)
        ZntModulator::setParameterValue(kX, value);
    else if (index == kSelectY)
        ZntModulator::setParameterValue(kY, value);
}

std::string ZntSnapshotModulator::parameterValueToText(int index, float value)
{
    if (index == kX)
        return std::to_string(roundHalfEven(static_cast<float>(getGridWidth() - 1) * value) + 1);
    if (index == kY)
        return std::to_string(roundHalfEven(static_cast<float>(getGridHeight() - 1) * value) + 1);
    if (index == kSnapshot)
        return Tolvane::formatOnOff(value);
    if (index >= kFirstInput && index < kFirstInput + kNumInputs)
        if (auto text = getControlDisplayText(index - kFirstInput, value, snapshotSettings))
            return *std::move(text);
    return ZntModulator::parameterValueToText(index, value);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntSnapshotModulator::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}

std::string ZntSnapshotModulator::getModulationOutputName(int output)
{
    return output >= 0 && output < kNumInputs ? "V" + std::to_string(output + 1) : std::string();
}

void ZntSnapshotModulator::morph(float x, float y) noexcept
{
    const int w = getGridWidth();
    const int h = getGridHeight();
    // A NaN position (a link's 0..1 clamp lets it through) reads as 0: its cast to a cell index
    // would be undefined.
    x = Olvex::J5M::unitClamped(x);
    y = Olvex::J5M::unitClamped(y);
    const float px = static_cast<float>(w - 1) * x;
    const float py = static_cast<float>(h - 1) * y;
    const int ix = std::min(static_cast<int>(px), w - 1);
    const int iy = std::min(static_cast<int>(py), h - 1);
    const float fx = px - static_cast<float>(ix);
    const float fy = py - static_cast<float>(iy);
    const int ix1 = ix == w - 1 ? ix : ix + 1;
    const int iy1 = iy == h - 1 ? iy : iy + 1;
    for (int k = 0; k < kNumInputs; ++k)
    {
        const float a = getCell(ix, iy, k) + (getCell(ix1, iy, k) - getCell(ix, iy, k)) * fx;
        const float b = getCell(ix, iy1, k) + (getCell(ix1, iy1, k) - getCell(ix, iy1, k)) * fx;
        setParameterValue(kFirstInput + k, a + (b - a) * fy);
    }
}

int ZntSnapshotModulator::getGridWidth() const noexcept
{
    return static_cast<int>(clampSize(snapshotSettings.gridWidth.load(std::memory_order_relaxed), kColumns));
}

int ZntSnapshotModulator::getGridHeight() const noexcept
{
    return static_cast<int>(clampSize(snapshotSettings.gridHeight.load(std::memory_order_relaxed), kRows));
}
} // namespace Znt
