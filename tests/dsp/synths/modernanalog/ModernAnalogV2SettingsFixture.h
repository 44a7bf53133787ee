#pragma once

// A stand-in for the ModernAnalogV2 engine's side of parameter application: stored values, the
// recall flag, observer notifications and the patch-host calls, recorded for the tests.

#include "dsp/synths/modernanalog/ModernAnalogV2Parameters.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Patterns.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"

#include <utility>
#include <vector>

namespace Olvex::J5M::Mav2Test
{
struct Engine : ModernAnalogV2SettingsHost
{
    static constexpr int rows = ModernAnalogV2Parameters::rowCount;

    ModernAnalogV2Settings settings;
    ModernAnalogV2Parameters parameters;
    ModernAnalogV2Patterns patterns;
    float values[rows] = {};
    bool recalling = false;
    std::vector<std::pair<int, float>> notified; ///< every kind-1 notification (set or display)
    std::pair<bool, int> mpeZone{false, -1};
    int bendRange = -1, voiceLimit = -1;
    std::vector<std::pair<int, float>> patchHostRows;

    /** Applies every row's default in ascending order under the recall flag, as setStreamInfo. */
    Engine()
    {
        const xvParameterInfo* table = ModernAnalogV2Parameters::sharedRows();
        for (int row = 0; row < rows; ++row)
            values[row] = table[row].defaultValue;
        recallAll();
        notified.clear();
    }

    void recallAll()
    {
        recalling = true;
        for (int row = 0; row < rows; ++row)
            set(row, values[row]);
        recalling = false;
    }

    /** The engine's setParameter: ignore rows outside, store, notify, apply. */
    void set(int row, float v)
    {
        if (row < 0 || row >= rows)
            return;
        values[row] = v;
        notified.emplace_back(row, v);
        settings.apply(row, v, *this);
    }
    /** Sets a list row to its item k of a list of n items. */
    void setItem(int row, int k, int n) { set(row, static_cast<float>(k) / static_cast<float>(n - 1)); }

    bool wasNotified(int row) const
    {
        for (const auto& n : notified)
            if (n.first == row)
                return true;
        return false;
    }

    float storedValue(int row) const noexcept override { return row >= 0 && row < rows ? values[row] : 0.0f; }
    void setParameterFromEngine(int row, float value) noexcept override { set(row, value); }
    void notifyParameterDisplay(int row, float value) noexcept override { notified.emplace_back(row, value); }
    bool isRecalling() const noexcept override { return recalling; }
    void setMpeZone(bool upperZone, int channels) noexcept override { mpeZone = {upperZone, channels}; }
    void setMpeBendRange(int semitones) noexcept override { bendRange = semitones; }
    void setPatchHostParameter(int row, float value) noexcept override { patchHostRows.emplace_back(row, value); }
    void setVoiceLimit(int voices) noexcept override { voiceLimit = voices; }
    void loadModLfoPattern(int which, const char* presetName) noexcept override
    {
        patterns.load(which, presetName, *this, recalling);
    }
};
} // namespace Olvex::J5M::Mav2Test
