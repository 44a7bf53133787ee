#include "BlockNodes.h"

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/DjFilterBank.h"
#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/blocks/filters/SaturationFilterCore.h"
#include "dsp/blocks/filters/SaturationModel.h"
#include "dsp/blocks/filters/TptDiodeLadder.h"
#include "dsp/blocks/filters/TptKorg35.h"
#include "dsp/core/J5Effect.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <algorithm>
#include <cmath>

using namespace Olvex::J5M;

namespace J5Run
{
namespace
{
const xvParameterTypeExp frequencyType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeExp qualityType("", "%.2f", 0.1f, 20.0f);
const xvParameterTypeFloat gainDbType("%+.1f", "dB", -48.0f, 48.0f);
const xvParameterTypeFloat dampingType("%.3f", "", 0.0004f, 5.0f);
const xvParameterTypeFloat unitType("%.3f", "", 0.0f, 1.0f);
const xvParameterTypeFloat halfBandType("%.4f", "x Nyquist", 0.0004f, 0.999f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeString biquadDesigns("Peak|Lowpass|Highpass|Bandpass|TrebleShelf|BassShelf|FirstOrderLowpass|FirstOrderHighpass|"
                                          "OnePoleLowpass|OnePoleHighpass");
const xvParameterTypeString tptTypes("OnePoleLP|OnePoleHP|OnePoleAP|SvfLP|SvfHP|SvfBP|SvfBS|SvfLPMatched|Korg35LP|Korg35HP|DiodeLP|"
                                     "DiodeLPMatched");
const xvParameterTypeString saturationFilterTypes("LP4|LP3|LP2|LP1|BP2|BP4|HP2_LP1|HP3_LP1|HP4|HP3|HP2|HP1|BR2|BR4|BR2_LP1|BR2_LP2|"
                                                  "HP1_BR2|BP2_BR2|HP1_LP2|HP1_LP3|AP3|AP3_LP1|HP1_AP3");
const xvParameterTypeString saturationTypes("Resample|Bit Crush|Rectify|Hard Clip|Distort|Overdrive");
const xvParameterTypeString saturationCircuits("Model|Core");
const xvParameterTypeString eqTypes("LowCut6|HighCut6|LowCut12|HighCut12|Bell|LowShelf|HighShelf|Off");

/** A two-channel node over one building block: parameters are applied when set and again, with
    the state cleared, at every setStreamInfo. */
class BlockNode : public J5Effect
{
public:
    using J5Effect::J5Effect;

    bool setStreamInfo(xvStreamInfo* info) override
    {
        J5Effect::setStreamInfo(info);
        prepare();
        return true;
    }

    void setParameter(std::int64_t index, float normalised) noexcept override
    {
        J5Effect::setParameter(index, normalised);
        apply();
    }

    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override
    {
        if (!in || !out || frames <= 0)
            return;
        const float* x[2] = {in[0] + offset, in[1] + offset};
        float* y[2] = {out[0] + offset, out[1] + offset};
        run(x, y, frames);
    }

protected:
    [[nodiscard]] float value(int index) const noexcept
    {
        const xvParameterInfo* row = getParameterInfo(index);
        return row && row->type ? row->type->normalisedToValue(getParameter(index)) : 0.0f;
    }
    [[nodiscard]] int choice(int index) const noexcept
    {
        const xvParameterInfo* row = getParameterInfo(index);
        return row && row->type ? row->type->normalisedToIndex(getParameter(index)) : 0;
    }
    [[nodiscard]] float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

    /** Rate-dependent setup and clear. */
    virtual void prepare() noexcept = 0;
    /** Parameters into the block (between blocks). */
    virtual void apply() noexcept = 0;
    virtual void run(const float* const* in, float* const* out, std::int64_t frames) noexcept = 0;
};

// Filter section ----

class BiquadNode : public BlockNode
{
public:
    enum
    {
        design,
        frequency,
        q,
        gain,
        count
    };
    BiquadNode() : BlockNode(nullptr, nullptr)
    {
        static const xvParameterInfo table[count] = {
            {"Design", "Design", &biquadDesigns, "Filter design", design, 0, 0.0f, 0},
            {"Freq", "Frequency", &frequencyType, "Frequency", frequency, 0, 0.5f, 0},
            {"Q", "Q", &qualityType, "Quality factor", q, 0, 0.4f, 0},
            {"Gain", "Gain", &gainDbType, "Peak or shelf gain; output gain of the other second-order designs", gain, 0, 0.5f, 0},
        };
        initParameters(table, count, count);
    }

private:
    void prepare() noexcept override { designSection(true); }
    void apply() noexcept override { designSection(false); }

    void designSection(bool clear) noexcept
    {
        const float f = value(frequency), Q = value(q), dB = value(gain);
        const float A = std::pow(10.0f, dB / 40.0f), linear = std::pow(10.0f, dB / 20.0f);
        kind = choice(design);
        switch (kind)
        {
        case 0: section.setPeak(clear, f, A, Q, 1.0f, rate()); break;
        case 1: section.setLowpass(clear, f, Q, linear, rate()); break;
        case 2: section.setHighpass(clear, f, Q, linear, rate()); break;
        case 3: section.setBandpass(clear, f, Q, linear, rate()); break;
        case 4: section.setTrebleShelf(clear, f, A, Q, 1.0f, rate()); break;
        case 5: section.setBassShelf(clear, f, A, Q, 1.0f, rate()); break;
        case 6: section.setFirstOrderLowpass(clear, f, rate()); break;
        case 7: section.setFirstOrderHighpass(clear, f, rate()); break;
        case 8: section.setOnePoleLowpass(clear, f, rate()); break;
        default: section.setOnePoleHighpass(clear, f, rate()); break;
        }
    }

    void run(const float* const* in, float* const* out, std::int64_t frames) noexcept override
    {
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float l = in[0][i], r = in[1][i];
            if (kind <= 5)
                section.processStereoSmoothed(&out[0][i], &out[1][i], l, r);
            else if (kind <= 7)
                section.processFirstOrderStereoSmoothed(&out[0][i], &out[1][i], l, r);
            else
                section.processOnePoleStereoSmoothed(&out[0][i], &out[1][i], l, r);
        }
    }

    Biquad section;
    int kind = 0;
};

// Equaliser band and gain stage ----

class EqualiserNode : public BlockNode
{
public:
    enum
    {
        type,
        frequency,
        q,
        gain,
        output,
        count
    };
    EqualiserNode() : BlockNode(nullptr, nullptr)
    {
        static const xvParameterInfo table[count] = {
            {"Type", "Type", &eqTypes, "Band type", type, 0, 4.0f / 7.0f, 0},
            {"Freq", "Frequency", &frequencyType, "Band frequency", frequency, 0, 0.5f, 0},
            {"Q", "Damping", &dampingType, "Damping: the bandwidth grows with it", q, 0, 0.2f, 0},
            {"Gain", "Gain", &gainDbType, "Bell and shelf gain", gain, 0, 0.5f, 0},
            {"Output", "Output", &gainDbType, "Output gain", output, 0, 0.5f, 0},
        };
        initParameters(table, count, count);
    }

private:
    void prepare() noexcept override
    {
        band.setSampleRate(rate());
        stage.setSampleRate(rate());
        // The first settings take effect at once; later changes crossfade.
        band.smoothed = false;
        stage.smoothed = false;
        apply();
        band.smoothed = true;
        stage.smoothed = true;
    }
    void apply() noexcept override
    {
        band.setup(choice(type), true, value(frequency) / (0.5f * rate()), value(q), value(gain));
        stage.setGain(value(output));
    }
    void run(const float* const* in, float* const* out, std::int64_t frames) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c])
                std::copy_n(in[c], frames, out[c]);
        band.process(out, 2, frames);
        stage.process(out, 2, frames);
    }

    EQFilter band;
    EQGainStage stage;
};

// DJ filter ----

class DjFilterNode : public BlockNode
{
public:
    enum
    {
        position,
        resonance,
        keepGain,
        count
    };
    DjFilterNode() : BlockNode(nullptr, nullptr)
    {
        static const xvParameterInfo table[count] = {
            {"Position", "Position", &unitType, "0 low-pass .. 0.5 off .. 1 high-pass", position, 0, 0.5f, 0},
            {"Resonance", "Resonance", &unitType, "Filter resonance", resonance, 0, 0.0f, 0},
            {"KeepGain", "Keep gain", &onOffType, "Keep the output audible at the ends of the knob", keepGain, 0, 0.0f, 0},
        };
        initParameters(table, count, count);
        bank.init();
    }

private:
    void prepare() noexcept override
    {
        bank.setSampleRate(rate());
        apply();
    }
    void apply() noexcept override
    {
        bank.setKeepGain(choice(keepGain) == 1);
        bank.setResonance(value(resonance));
        bank.setPosition(value(position));
    }
    void run(const float* const* in, float* const* out, std::int64_t frames) noexcept override { bank.process(in, out, frames); }

    DjFilterBank bank;
};

// Half-band pair ----

class HalfBandNode : public BlockNode
{
public:
    enum
    {
        cutoff,
        count
    };
    HalfBandNode() : BlockNode(nullptr, nullptr)
    {
        static const xvParameterInfo table[count] = {
            {"Cutoff", "Cutoff", &halfBandType, "Half-power point as a fraction of the Nyquist frequency", cutoff, 0, 0.4996f, 0},
        };
        initParameters(table, count, count);
        for (auto& f : filters)
            f.init();
    }

private:
    void prepare() noexcept override
    {
        for (auto& f : filters)
            f.init();
        apply();
    }
    void apply() noexcept override
    {
        for (auto& f : filters)
            f.setFrequency(value(cutoff));
    }
    void run(const float* const* in, float* const* out, std::int64_t frames) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                out[c][i] = static_cast<float>(filters[c].process(in[c][i]));
    }

    HalfBandPair filters[2];
};
// Zero-delay-feedback filters ----

class TptNode : public BlockNode
{
public:
    enum
    {
        type,
        frequency,
        resonance,
        count
    };
    TptNode() : BlockNode(nullptr, nullptr)
    {
        static const xvParameterInfo table[count] = {
            {"Type", "Type", &tptTypes, "Filter and output slot", type, 0, 0.0f, 0},
            {"Freq", "Frequency", &frequencyType, "Cutoff frequency", frequency, 0, 0.5f, 0},
            {"Resonance", "Resonance", &unitType, "0 none .. 1 self-oscillation (state-variable, diode ladder)", resonance, 0, 0.0f, 0},
        };
        initParameters(table, count, count);
    }

private:
    void prepare() noexcept override
    {
        for (int c = 0; c < 2; ++c)
        {
            onePole[c].init(rate());
            svf[c].init(rate());
            korg[c].init(rate());
            diode[c].init(rate());
        }
        apply();
        // The one-pole and state-variable filters keep their cut-off through init and skip a
        // setting that did not change, so values set before init would keep coefficients of
        // no rate at all: compute them again at this one.
        for (int c = 0; c < 2; ++c)
        {
            onePole[c].updateCoefficients();
            svf[c].updateCoefficients();
        }
    }
    void apply() noexcept override
    {
        kind = choice(type);
        const float f = std::min(value(frequency), 0.49f * rate()), r = value(resonance);
        for (int c = 0; c < 2; ++c)
        {
            onePole[c].setCutoff(f);
            svf[c].setParameters(f, 1.0f + r);
            korg[c].setParameters(f / rate(), r);
            diode[c].setParameters(f, 1.0f + r);
        }
    }
    void run(const float* const* in, float* const* out, std::int64_t frames) noexcept override
    {
        static constexpr int slots[] = {TptOutputs::lowpass1,        TptOutputs::highpass1, TptOutputs::allpass1,  TptOutputs::lowpass2,
                                        TptOutputs::highpass2,       TptOutputs::bandpass2, TptOutputs::bandstop2, TptOutputs::lowpass2Matched,
                                        TptOutputs::lowpass2,        TptOutputs::highpass2, TptOutputs::lowpass4,  TptOutputs::lowpass4Matched};
        const int slot = slots[std::clamp(kind, 0, 11)];
        for (int c = 0; c < 2; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
            {
                const float x = in[c][i];
                if (kind <= 2)
                    onePole[c].process(x), out[c][i] = onePole[c].outputs[slot];
                else if (kind <= 7)
                    svf[c].process(x), out[c][i] = svf[c].outputs[slot];
                else if (kind <= 9)
                    korg[c].process(x), out[c][i] = korg[c].outputs[slot];
                else
                    diode[c].process(x), out[c][i] = diode[c].outputs[slot];
            }
    }

    TptOnePole onePole[2];
    TptStateVariable svf[2];
    TptKorg35 korg[2];
    TptDiodeLadder diode[2];
    int kind = 0;
};

// Saturation model and core ----

class SaturationNode : public BlockNode
{
public:
    enum
    {
        circuit,
        filter,
        saturation,
        cutoff,
        resonance,
        drive,
        count
    };
    SaturationNode() : BlockNode(nullptr, nullptr)
    {
        static const xvParameterInfo table[count] = {
            {"Circuit", "Circuit", &saturationCircuits, "Saturation model or saturation filter core", circuit, 0, 0.0f, 0},
            {"Filter", "Filter", &saturationFilterTypes, "Filter response", filter, 0, 0.0f, 0},
            {"Saturation", "Saturation", &saturationTypes, "Saturation character", saturation, 0, 1.0f, 0},
            {"Cutoff", "Cutoff", &unitType, "Normalised cutoff", cutoff, 0, 0.5f, 0},
            {"Resonance", "Resonance", &unitType, "Resonance", resonance, 0, 0.0f, 0},
            {"Drive", "Drive", &unitType, "Drive", drive, 0, 0.3f, 0},
        };
        initParameters(table, count, count);
    }

private:
    void prepare() noexcept override
    {
        for (int c = 0; c < 2; ++c)
        {
            model[c].setSamplePeriod(1.0f / rate());
            core[c].setSampleRate(rate());
        }
        apply();
    }
    void apply() noexcept override
    {
        useCore = choice(circuit) == 1;
        const float x = value(cutoff);
        for (int c = 0; c < 2; ++c)
        {
            // Owners pass the cube of the normalised frequency.
            model[c].setNormalisedCutoff(x * x * x);
            model[c].setResonance(value(resonance));
            model[c].setDriveAmount(value(drive));
            model[c].filterType = choice(filter);
            model[c].saturationType = choice(saturation);
            model[c].setMode();
            model[c].applySaturationType();
            core[c].setNormalisedCutoff(x * x * x);
            core[c].setResonance(value(resonance));
            core[c].setDriveAmount(value(drive));
            core[c].filterType = choice(filter);
            core[c].saturationType = choice(saturation);
            core[c].setMode();
            core[c].applySaturationType();
        }
    }
    void run(const float* const* in, float* const* out, std::int64_t frames) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                out[c][i] = useCore ? core[c].processSample(in[c][i]) : model[c].processSample(in[c][i]);
    }

    SaturationModel model[2];
    SaturationFilterCore core[2];
    bool useCore = false;
};
} // namespace

std::unique_ptr<xvDSP> makeTptNode() { return std::make_unique<TptNode>(); }
std::unique_ptr<xvDSP> makeSaturationNode() { return std::make_unique<SaturationNode>(); }
std::unique_ptr<xvDSP> makeBiquadNode() { return std::make_unique<BiquadNode>(); }
std::unique_ptr<xvDSP> makeEqualiserNode() { return std::make_unique<EqualiserNode>(); }
std::unique_ptr<xvDSP> makeDjFilterNode() { return std::make_unique<DjFilterNode>(); }
std::unique_ptr<xvDSP> makeHalfBandNode() { return std::make_unique<HalfBandNode>(); }
} // namespace J5Run
