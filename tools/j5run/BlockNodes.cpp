#include "BlockNodes.h"

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/DjFilterBank.h"
#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/blocks/filters/HalfBandPair.h"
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
} // namespace

std::unique_ptr<xvDSP> makeBiquadNode() { return std::make_unique<BiquadNode>(); }
std::unique_ptr<xvDSP> makeEqualiserNode() { return std::make_unique<EqualiserNode>(); }
std::unique_ptr<xvDSP> makeDjFilterNode() { return std::make_unique<DjFilterNode>(); }
std::unique_ptr<xvDSP> makeHalfBandNode() { return std::make_unique<HalfBandNode>(); }
} // namespace J5Run
