#pragma once

#include "engine/filters/FilterSettings.h"
#include "engine/modules/ZntFilter.h"

#include <memory>
#include <string>
#include <utility>

namespace Znt::Filter
{
/** What the filter modules on two-lane state-variable cores ("@OTAF", "@SH101F") share:
    parameters 5-7 "Cutoff" (note v × 127 + "cutoffOffset" on the process-wide scale), "Rez" and
    "12dB", their defaults, ranges and the cutoff's text as the frequency of the response's peak
    (peakRatio, the family's own), and the published settings (PublishedFilterSettings), which
    choose the oversampling and the sine method of the voice types at the next voice-manager
    build and reach the voices at settingsChanged.

    A family keeps its voices' kept lanes and deletes its voice manager in its own destructor,
    before they go. Threads: parameters, settings and texts on the main (editor) thread; voices
    on the audio thread. */
class SvfFamilyFilter : public ZntFilter
{
public:
    static constexpr int kRez = 6;
    static constexpr int kTwelveDb = 7;

    ~SvfFamilyFilter() override;

    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Cutoff": the scale's frequencies of its two ends, in Hz; others 0 to 100. */
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    /** "Cutoff": (frequencyToNote(hz) − offset) / 127, not clamped. */
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    /** "Cutoff": a number in Hz, or in kHz with that unit, as the frequency of the response's
        peak at the module's own values (its own display text reads back). */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    /** "Cutoff": the frequency where the response peaks at the module's own values
        (peakRatio(value) of the scale frequency). */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The response's peak against the scale frequency of a "Cutoff" value at the module's own
        values (CutoffPeaks.h). */
    [[nodiscard]] virtual float peakRatio(float cutoffValue) = 0;

    [[nodiscard]] PublishedFilterSettings& getFilterSettings() noexcept { return *filterSettings; }

protected:
    SvfFamilyFilter(IModuleHost* host, const std::string& uid, std::unique_ptr<PublishedFilterSettings> familySettings);

private:
    std::unique_ptr<PublishedFilterSettings> filterSettings;
};
} // namespace Znt::Filter
