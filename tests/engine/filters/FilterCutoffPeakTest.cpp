// A resonant filter's cutoff text names the frequency where its response peaks, heard (what the
// voice renders) and drawn (its response display), within 5 % wherever the peak stands at least
// 6 dB above the response an octave to either side; a typed frequency gives the cutoff that
// peaks there. The value-to-sound mapping is untouched: only the texts moved.

#include "engine/filters/TwoPoleTwoZeroEffects.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/modules/ZntFilter.h"
#include "engine/oscillators/Fft.h"
#include "tests/engine/filters/FilterModuleRig.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using V3Test::FilterModuleRig;

/** A peak of a magnitude spectrum: its frequency and how far it stands above the spectrum an
    octave below and an octave above (the higher of the two), in dB. */
struct Peak
{
    double hz = 0.0;
    double prominence = 0.0;
};

/** The largest of power[k] (bins of rate / (2 × (size − 1)) Hz) between lo and hi Hz, placed
    between bins by a parabola through the log powers. */
Peak peakOfPower(const std::vector<double>& power, double rate, double lo, double hi)
{
    const double binHz = rate / (2.0 * static_cast<double>(power.size() - 1));
    const auto first = static_cast<std::size_t>(std::max(1.0, lo / binHz));
    const auto last = std::min(power.size() - 2, static_cast<std::size_t>(hi / binHz));
    std::size_t best = first;
    for (std::size_t k = first; k <= last; ++k)
        if (power[k] > power[best])
            best = k;
    double offset = 0.0;
    if (best > first && best < last)
    {
        const double a = std::log(power[best - 1]), b = std::log(power[best]), c = std::log(power[best + 1]);
        if (a - 2.0 * b + c < 0.0)
            offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    Peak p;
    p.hz = (static_cast<double>(best) + offset) * binHz;
    const auto dbAt = [&](double hz) {
        const auto k = std::clamp(static_cast<std::size_t>(hz / binHz + 0.5), std::size_t{1}, power.size() - 1);
        return 10.0 * std::log10(std::max(power[k], 1e-30));
    };
    p.prominence = 10.0 * std::log10(power[best]) - std::max(dbAt(p.hz / 2.0), dbAt(std::min(p.hz * 2.0, 0.49 * rate)));
    return p;
}

/** The power spectrum of a response, zero-padded to twice its length (a power of two). */
std::vector<double> powerOf(const std::vector<float>& response)
{
    const auto n = static_cast<std::uint32_t>(2 * response.size());
    std::vector<float> re(n, 0.0f), outRe(n), outIm(n);
    std::copy_n(response.begin(), std::min<std::size_t>(response.size(), n), re.begin());
    Tolvane::Dsp::FFT(n).transform(re.data(), nullptr, outRe.data(), outIm.data(), false);
    std::vector<double> power(n / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = static_cast<double>(outRe[k]) * outRe[k] + static_cast<double>(outIm[k]) * outIm[k];
    return power;
}

/** The smallest power of two of at least `periods` periods of `hz` at `rate`, and 4096. */
std::size_t framesFor(float rate, double hz, double periods)
{
    std::size_t n = 4096;
    while (static_cast<double>(n) < periods * rate / hz)
        n *= 2;
    return n;
}

/** The started voice's answer to low-level white noise, as output power over input power per bin
    (Hann-windowed segments, half overlapping): for a voice that adds noise of its own, which an
    impulse would drown in. */
std::vector<double> noiseResponsePower(FilterModuleRig::Built& built, float rate, double target)
{
    // Bins of at most 1/64 of the target (a peak 5 % off is three bins away).
    const std::size_t segment = framesFor(rate, target, 64.0);
    std::vector<float> in(6 * segment);
    std::uint64_t state = 12345;
    for (float& x : in)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        x = 0.05f * (static_cast<float>(state >> 40) / 8388608.0f - 1.0f);
    }
    const std::vector<float> out = FilterModuleRig::render(built, in);
    std::vector<double> inPower(segment / 2 + 1, 0.0), outPower(segment / 2 + 1, 0.0);
    const Tolvane::Dsp::FFT fft(static_cast<std::uint32_t>(segment));
    std::vector<float> windowed(segment), re(segment), im(segment);
    const auto accumulate = [&](const std::vector<float>& x, std::size_t start, std::vector<double>& power) {
        for (std::size_t i = 0; i < segment; ++i)
            windowed[i] = x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / segment));
        fft.transform(windowed.data(), nullptr, re.data(), im.data(), false);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
    };
    for (std::size_t start = segment; start + segment <= in.size(); start += segment / 2)
    {
        accumulate(in, start, inPower);
        accumulate(out, start, outPower);
    }
    for (std::size_t k = 0; k < outPower.size(); ++k)
        outPower[k] /= std::max(inPower[k], 1e-30);
    return outPower;
}

/** The frequency a cutoff text names, in Hz. */
double hzOf(const std::string& text)
{
    double hz = 0.0;
    EXPECT_TRUE(Znt::Filter::parseFrequencyText(text, hz)) << text;
    return hz;
}

/** One filter mode: its module, settings and the values of the parameters that choose the mode. */
struct Mode
{
    const char* what;
    const char* id;
    const char* settings;
    std::vector<std::pair<int, float>> values;
    int rez = 6;
    /** The voice adds noise of its own: measured on noise, not on an impulse. */
    bool noisy = false;
};

const char* const xpanderSettings = R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})";

/** For every mode, resonance and target frequency up to 11 % of the rate: the value a typed
    "<target> Hz" gives shows a text within 1 % of the target and, where the peak stands 6 dB
    out, peaks within 5 % of it, heard and drawn. */
void checkPeaks(const std::vector<Mode>& modes, const std::vector<float>& rates, const std::vector<float>& resonances,
                const std::vector<double>& targets)
{
    for (const float rate : rates)
    {
        FilterModuleRig rig(rate);
        for (const Mode& mode : modes)
        {
            FilterModuleRig::Built built = rig.build(mode.id, mode.settings);
            ASSERT_NE(built.voice, nullptr) << mode.what;
            int checked = 0;
            for (const float rez : resonances)
                for (const double target : targets)
                {
                    if (target > 0.11 * rate)
                        continue;
                    // Responses of 48 periods of the target (a ringing loop settles in them), read
                    // on bins of under 1/150 of it.
                    const std::size_t length = framesFor(rate, target, 48.0);
                    SCOPED_TRACE(testing::Message() << mode.what << " at " << rate << " Hz, Rez " << rez << ", typed " << target << " Hz");
                    std::vector<std::pair<int, float>> values = mode.values;
                    values.emplace_back(mode.rez, rez);
                    values.emplace_back(Znt::ZntEffect::kDryWet, 1.0f);
                    for (const auto& [index, value] : values)
                        built.module->setParameterValue(index, value);
                    const float cutoff = built.module->textToParameterValue(Znt::ZntFilter::kCutoff, std::to_string(target) + " Hz");
                    EXPECT_NEAR(hzOf(built.module->parameterValueToText(Znt::ZntFilter::kCutoff, cutoff)) / target, 1.0, 0.01);
                    values.emplace_back(Znt::ZntFilter::kCutoff, cutoff);
                    FilterModuleRig::start(built, values);
                    Peak heard;
                    if (mode.noisy)
                        heard = peakOfPower(noiseResponsePower(built, rate, target), rate, target / 4.0, std::min(0.45 * rate, target * 4.0));
                    else
                    {
                        std::vector<float> impulse(2 * length, 0.0f);
                        impulse[0] = 0.02f;
                        heard = peakOfPower(powerOf(FilterModuleRig::render(built, impulse)), rate, target / 8.0,
                                            std::min(0.45 * rate, target * 8.0));
                    }
                    if (heard.prominence < 6.0)
                        continue;
                    ++checked;
                    EXPECT_NEAR(heard.hz / target, 1.0, 0.05) << "heard peak " << heard.hz << " Hz";
                    std::vector<float> drawn(length, 0.0f);
                    static_cast<Znt::ZntFilter*>(built.module.get())->computeImpulseResponse(drawn);
                    const Peak d = peakOfPower(powerOf(drawn), rate, target / 8.0, std::min(0.45 * rate, target * 8.0));
                    EXPECT_NEAR(d.hz / target, 1.0, 0.05) << "drawn peak " << d.hz << " Hz";
                }
            EXPECT_GT(checked, 0) << mode.what << " at " << rate << " Hz showed no peak to check";
        }
    }
}

/** Every mode of every filter module whose cutoff text is in Hz and that can resonate. */
std::vector<Mode> everyMode()
{
    std::vector<Mode> modes;
    const char* const ota[] = {"OTA LP24", "OTA HP24", "OTA BP24", "OTA LP12", "OTA HP12", "OTA BP12"};
    for (int m = 0; m < 6; ++m)
        modes.push_back({ota[m], "@OTAF", "{}", {{7, m < 3 ? 0.0f : 1.0f}, {8, 0.5f * static_cast<float>(m % 3)}}});
    for (const char* oversample : {R"({"oversample": 0})", R"({"oversample": 2})"})
        modes.push_back({"OTA low-pass at another oversampling", "@OTAF", oversample, {{7, 0.0f}, {8, 0.0f}}});
    for (const float crossfade : {0.0f, 0.5f, 1.0f})
        modes.push_back({crossfade == 0.0f ? "SH101 12 dB" : (crossfade == 1.0f ? "SH101 24 dB" : "SH101 between"), "@SH101F", "{}",
                         {{7, crossfade}}, 6, true});
    const char* const xpander[] = {"XPander LP1", "XPander LP2", "XPander LP3", "XPander LP4", "XPander BP2", "XPander BP4",
                                   "XPander HP1", "XPander HP2", "XPander HP3", "XPander HP4", "", "XPander Phaser"};
    for (int m = 0; m < 12; ++m)
        if (m != 10) // the notch has no peak
            modes.push_back({xpander[m], "@XPANDF", xpanderSettings, {{7, m / 11.0f}, {8, m / 11.0f}, {9, 0.0f}}});
    const char* const ladder[] = {"LPF1", "LPF2", "LPF3", "LPF4", "ANM_LPF1", "ANM_LPF2", "ANM_LPF3", "ANM_LPF4"};
    static std::vector<std::string> names;
    for (const char* id : {"@DRXFMoog", "@DRXFDiode"})
        for (int m = 0; m < 8; ++m)
        {
            names.push_back(std::string(id) + " " + ladder[m]);
            modes.push_back({names.back().c_str(), id, "{}", {{8, m / 7.0f}}});
        }
    const char* const korg[] = {"Korg35 LPF2", "Korg35 HPF2", "Korg35 ANM_LPF2"};
    for (int m = 0; m < 3; ++m)
        modes.push_back({korg[m], "@DRXFKorg35", "{}", {{7, 0.5f * static_cast<float>(m)}}});
    const char* const svf[] = {"SVF LPF2", "SVF HPF2", "SVF BPF2"};
    for (int m = 0; m < 3; ++m)
        modes.push_back({svf[m], "@DRXFSVF", "{}", {{8, 0.25f * static_cast<float>(m)}}});
    modes.push_back({"two-pole", "@2PLP", "{}", {}});
    return modes;
}
} // namespace

TEST(FilterCutoffPeak, TextNamesTheHeardAndDrawnPeak)
{
    const std::vector<Mode> modes = {
        {"OTA 24 dB low-pass", "@OTAF", "{}", {{7, 0.0f}, {8, 0.0f}}},
        {"OTA 12 dB high-pass", "@OTAF", "{}", {{7, 1.0f}, {8, 0.5f}}},
        {"OTA 24 dB band-pass", "@OTAF", "{}", {{7, 0.0f}, {8, 1.0f}}},
        {"SH101 24 dB", "@SH101F", "{}", {{7, 1.0f}}, 6, true},
        {"XPander LP4", "@XPANDF", xpanderSettings, {{7, 3.0f / 11.0f}, {8, 3.0f / 11.0f}, {9, 0.0f}}},
        {"XPander HP2", "@XPANDF", xpanderSettings, {{7, 7.0f / 11.0f}, {8, 7.0f / 11.0f}, {9, 0.0f}}},
        {"Moog LPF4", "@DRXFMoog", "{}", {{8, 3.0f / 7.0f}}},
        {"Moog ANM_LPF1", "@DRXFMoog", "{}", {{8, 4.0f / 7.0f}}},
        {"diode LPF2", "@DRXFDiode", "{}", {{8, 1.0f / 7.0f}}},
        {"diode ANM_LPF4", "@DRXFDiode", "{}", {{8, 1.0f}}},
        {"Korg35 low-pass", "@DRXFKorg35", "{}", {{7, 0.0f}}},
        {"SVF low-pass", "@DRXFSVF", "{}", {{8, 0.0f}}},
        {"two-pole", "@2PLP", "{}", {}},
    };
    // Under the sanitizers, the highest resonance at the lowest and the highest target.
    checkPeaks(modes, {48000.0f}, V3Test::fullOrShort<float>({0.6f, 0.8f, 0.95f}, {0.95f}),
               V3Test::fullOrShort<double>({150.0, 1000.0, 3000.0}, {150.0, 3000.0}));
    // The OTA and SH101 loops feed back after a fixed time, not a fixed number of samples.
    checkPeaks({modes[0], modes[3]}, {96000.0f}, {0.8f}, V3Test::fullOrShort<double>({150.0, 1000.0, 3000.0}, {1000.0}));
}

TEST(FilterCutoffPeak, SoakEveryModeAtEveryResonance)
{
    checkPeaks(everyMode(), {32000.0f, 96000.0f}, {0.5f, 0.625f, 0.75f, 0.875f, 1.0f}, {150.0, 600.0, 2500.0, 5000.0});
}

// The shipped filter presets' own settings: Saw Otaf at 87.5 % resonance rings where typed
// cutoffs of 200, 1000 and 5000 Hz say (it rang at 0.64 of each), Saw Sh101f at its 81 % where
// 1000 Hz says (it rang at 784 Hz).
TEST(FilterCutoffPeak, TheShippedFilterPresetsRingWhereTheirCutoffSays)
{
    const std::vector<Mode> otaf = {{"Saw Otaf's filter", "@OTAF", "{}", {{7, 0.0f}, {8, 0.0f}}}};
    checkPeaks(otaf, {48000.0f}, {0.875f}, {200.0, 1000.0, 5000.0});
    const std::vector<Mode> sh101f = {{"Saw Sh101f's filter", "@SH101F", "{}", {{7, 1.0f}}, 6, true}};
    checkPeaks(sh101f, {48000.0f}, {0.8125f}, {1000.0});
}

// A text reads back as its own value wherever the resonance, the mode and the rate stand; a
// shown "1.50 kHz" reads as 1500 Hz; a text without a number gives 0, as the kernel's reader.
TEST(FilterCutoffPeak, EachCutoffTextReadsBackAsItsValue)
{
    FilterModuleRig rig(48000.0f);
    for (const Mode& mode : everyMode())
    {
        FilterModuleRig::Built built = rig.build(mode.id, mode.settings);
        for (const auto& [index, value] : mode.values)
            built.module->setParameterValue(index, value);
        for (const float rez : {0.0f, 0.5f, 0.9f})
        {
            built.module->setParameterValue(mode.rez, rez);
            for (const float v : {0.3f, 0.45f, 0.6f})
            {
                const std::string text = built.module->parameterValueToText(Znt::ZntFilter::kCutoff, v);
                const float back = built.module->textToParameterValue(Znt::ZntFilter::kCutoff, text);
                EXPECT_NEAR(hzOf(built.module->parameterValueToText(Znt::ZntFilter::kCutoff, back)) / hzOf(text), 1.0, 0.006)
                    << mode.id << " Rez " << rez << ": " << text;
            }
            const float kilo = built.module->textToParameterValue(Znt::ZntFilter::kCutoff, "1.50 kHz");
            EXPECT_NEAR(hzOf(built.module->parameterValueToText(Znt::ZntFilter::kCutoff, kilo)), 1500.0, 8.0) << mode.id;
            EXPECT_EQ(built.module->textToParameterValue(Znt::ZntFilter::kCutoff, "bright"), 0.0f) << mode.id;
        }
    }
}


