#include "engine/filters/ZntAllpassFilter.h"

#include "engine/filters/AllpassFilterLanes.h"
#include "engine/filters/HeldFilterLoop.h"
#include "engine/filters/dsp/VexLoops.h"

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/Json.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>

namespace Znt
{
const ZntPluginInfo ZntAllpassFilter::info{"@Allpass", "Allpass", "Filters\\Others", 0x11e, 0, 0.1f};

namespace
{
/** Level below which the signal entering the delay lines is linear; it never exceeds twice it. */
constexpr float loopKnee = 1.5f;
/** The time a new "Dry/Wet" takes to reach the ear. */
constexpr float mixGlideSeconds = 0.005f;
} // namespace

// Settings ----

void ZntAllpassFilter::Values::writeTo(picojson::object& o) const
{
    o["maxStereoSpread"] = Tolvane::Json::number(maxStereoSpread);
    o["delayTimeDezipper"] = Tolvane::Json::number(delayTimeDezipper);
}

ZntAllpassFilter::Values ZntAllpassFilter::Values::readFrom(const picojson::value& state)
{
    Values v;
    // Bounded: the spread sizes the delay lines, and a negative glide time would diverge.
    const float spread = Tolvane::Json::getFloat(state, "maxStereoSpread", v.maxStereoSpread);
    v.maxStereoSpread = spread > 0.0f ? std::min(spread, 4096.0f) : 0.0f;
    const float time = Tolvane::Json::getFloat(state, "delayTimeDezipper", v.delayTimeDezipper);
    v.delayTimeDezipper = time > 0.0f ? std::min(time, 10000.0f) : 0.0f;
    return v;
}

// Module ----

ZntAllpassFilter::ZntAllpassFilter(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid), ownSettings(std::make_unique<ZntAllpassSettings>())
{
    settings = ownSettings.get();
    (void)Tolvane::TuningScale::getDefault();
}

ZntAllpassFilter::~ZntAllpassFilter()
{
    deleteVoiceManager();
    settings = nullptr;
}

void ZntAllpassFilter::registerType()
{
    registerModuleType<ZntEffect, ZntAllpassFilter>(info);
}

std::string ZntAllpassFilter::getParameterName(int index)
{
    switch (index)
    {
    case kCutoff: return "Cutoff";
    case kFeedback: return "Feedback";
    case kStereoSpread: return "Stereo Spread";
    default: return ZntEffect::getParameterName(index);
    }
}

float ZntAllpassFilter::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kCutoff:
    case kFeedback: return 0.5f;
    case kStereoSpread: return 0.0f;
    default: return ZntEffect::getParameterDefaultValue(index);
    }
}

std::pair<float, float> ZntAllpassFilter::getParameterRange(int index)
{
    if (index == kCutoff)
        return Filter::cutoffRange(0.0f);
    if (index == kFeedback)
        return {-100.0f, 100.0f};
    return {0.0f, 100.0f};
}

float ZntAllpassFilter::normalizeParameterValue(int index, float plain)
{
    if (index == kCutoff)
        return Filter::normalizeCutoff(plain, 0.0f);
    if (index == kFeedback)
        return (std::trunc(plain) + 100.0f) / 200.0f;
    return ZntEffect::normalizeParameterValue(index, plain);
}

float ZntAllpassFilter::textToParameterValue(int index, const std::string& text)
{
    if (index == kCutoff)
        return Filter::cutoffTextToValue(text, 0.0f);
    return ZntEffect::textToParameterValue(index, text);
}

std::string ZntAllpassFilter::parameterValueToText(int index, float value)
{
    if (!std::isfinite(value))
        value = 0.0f;
    switch (index)
    {
    case kCutoff: return Filter::cutoffText(Filter::cutoffFrequency(value, 0.0f));
    case kFeedback: return fmt::format("{}", static_cast<long long>(std::rint(value * 200.0f)) - 100);
    case kStereoSpread: return fmt::format("{} %", static_cast<long long>(value * 100.0f));
    default: return ZntEffect::parameterValueToText(index, value);
    }
}

std::unique_ptr<Tolvane::IVoiceManager> ZntAllpassFilter::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

std::int32_t ZntAllpassFilter::lineLength() const noexcept
{
    return lineLengthFor(getSampleRate(), ownSettings->get().maxStereoSpread);
}

std::int32_t ZntAllpassFilter::lineLengthFor(float fs, float maxStereoSpread) noexcept
{
    const float lowest = Tolvane::TuningScale::getDefault().noteToFrequency(0.0f);
    const auto length = static_cast<std::int32_t>(fs / lowest) + static_cast<std::int32_t>(fs * maxStereoSpread / 44100.0f) + 64;
    return std::max<std::int32_t>(length & ~std::int32_t{15}, 16);
}

float ZntAllpassFilter::spreadLimit() const noexcept
{
    return getSampleRate() * ownSettings->get().maxStereoSpread / 44100.0f;
}

// Voice ----

ZntAllpassFilter::Voice::Voice(ZntAllpassFilter* owner) : ZntVoice(owner), allpass(owner), settings(owner->getAllpassSettings().get())
{
    sizeLines();
}

void ZntAllpassFilter::Voice::sizeLines()
{
    const std::int32_t length = allpass->lineLength();
    Filter::AllpassKeptState& s = laneState();
    for (Tolvane::Dsp::DelayLine* line : {&s.lineLeft, &s.lineRight})
    {
        line->setSize(length);
        line->setDelay(length);
    }
}

void ZntAllpassFilter::Voice::settingsChanged()
{
    settings = allpass->getAllpassSettings().get();
    sizeLines();
    clearState();
}

void ZntAllpassFilter::Voice::sampleRateChanged(float sampleRate) noexcept
{
    try
    {
        sizeLines();
    }
    catch (...)
    {
    }
    ZntVoice::sampleRateChanged(sampleRate);
}

void ZntAllpassFilter::Voice::setParameter(int index, float v, float) noexcept
{
    // What kept lanes hold of the voice follows its parameters: its state comes back first.
    Filter::AllpassKeptState& s = laneState();
    const float fs = allpass->getSampleRate();
    switch (index)
    {
    case kCutoff:
    {
        const float period = fs / Filter::cutoffFrequency(v, 0.0f);
        delaySmoother.setTarget(std::min(static_cast<float>(s.lineLeft.getLength()), period));
        break;
    }
    case kFeedback: s.feedback = 2.0f * v - 1.0f; break;
    case kStereoSpread: spreadSamples = fs * settings.maxStereoSpread / 44100.0f * v; break;
    default: break;
    }
}

void ZntAllpassFilter::Voice::clearState() noexcept
{
    held.epoch = 0;
    mixGlide = {};
    auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = laneState();
    lineLeft.clear();
    lineRight.clear();
    delayedLeft = delayedRight = 0.0f;
    delaySmoother.reset(settings.delayTimeDezipper, allpass->getSampleRate());
}

bool ZntAllpassFilter::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    Filter::beginOwnRender(*this);
    // Held: what the full render of this epoch read from the values can only have changed with
    // the epoch.
    const std::uint64_t epoch = renderEpochOf(*allpass);
    if (epoch == held.epoch && epoch != 0)
    {
        if (held.gliding)
            renderGliding(inputs, outputs, offset, count, held.mix);
        else if (count == 1)
            renderFrame(inputs, outputs, offset);
        else
            renderSettled(inputs, outputs, offset, count, held.mix);
        return true;
    }
    return renderFull(inputs, outputs, offset, count, epoch);
}

bool ZntAllpassFilter::Voice::chooseWay(std::uint64_t epoch) noexcept
{
    const Filter::AllpassKeptState& lines = stateSettings();
    const Held kept = held;
    held.mix = getNumValues() > ZntEffect::kDryWet ? getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    if (!mixGlide.primed || !std::isfinite(held.mix))
        mixGlide = {held.mix, 0.0f, 0, true};
    else if (std::bit_cast<std::uint32_t>(held.mix) != std::bit_cast<std::uint32_t>(kept.mix))
    {
        // A new mix: a glide from the one heard, as long whatever the distance.
        const std::int32_t frames = std::max<std::int32_t>(1, static_cast<std::int32_t>(allpass->getSampleRate() * mixGlideSeconds));
        mixGlide.step = (held.mix - mixGlide.now) / static_cast<float>(frames);
        mixGlide.remaining = frames;
    }
    ZntVoice* linked = getLinkedVoice();
    const bool runLinked = linked != nullptr && !linked->getModule()->isBypassed();
    held.gliding = !delaySmoother.settled;
    // A linked voice's module may change its bypass at any time, and a gliding mix moves every
    // frame: no hold with either.
    held.epoch = linked == nullptr && mixGlide.remaining == 0 ? epoch : 0;
    held.lanes = nullptr;
    if (!held.gliding && !runLinked && mixGlide.remaining == 0)
    {
        held.tapLeft = lines.lineLeft.tapAt(delaySmoother.target);
        held.tapRight = lines.lineRight.tapAt(delaySmoother.target + spreadSamples);
        held.lanes = &lanesOf;
    }
    // Kept lanes hold the taps and the mix of the last choice.
    const auto sameTap = [](const Tolvane::Dsp::DelayLine::Tap& a, const Tolvane::Dsp::DelayLine::Tap& b) {
        return a.back == b.back && std::bit_cast<std::uint32_t>(a.fraction) == std::bit_cast<std::uint32_t>(b.fraction);
    };
    keepLanesIf(held.lanes == kept.lanes && std::bit_cast<std::uint32_t>(held.mix) == std::bit_cast<std::uint32_t>(kept.mix)
                && sameTap(held.tapLeft, kept.tapLeft) && sameTap(held.tapRight, kept.tapRight));
    return runLinked;
}

ZntPlugin::ZntVoice::HeldEffect ZntAllpassFilter::Voice::prepareSpan() noexcept
{
    const std::uint64_t epoch = renderEpochOf(*allpass);
    if (epoch == 0 || getLinkedVoice() != nullptr)
        return {};
    if (epoch != held.epoch)
        chooseWay(epoch);
    if (held.epoch != epoch || held.lanes == nullptr)
        return {};
    return heldEffect();
}

inline Filter::AllpassLanes::KeptVoice ZntAllpassFilter::Voice::laneRecord(float** pair) noexcept
{
    using Filter::AllpassLanes::Row;
    Filter::AllpassKeptState& s = laneState();
    const float feedback = s.feedback;
    const auto row = [&](Tolvane::Dsp::DelayLine& line, const Tolvane::Dsp::DelayLine::Tap& tap, float delayed, float* io) {
        const Tolvane::Dsp::DelayLine::Cursor c = line.cursor();
        return Row{{tap.fraction, delayed, feedback, held.mix, 0.0f, 0.0f, 0.0f, 0.0f}, io, c.cells, c.length, c.writePos, tap.back};
    };
    return {{row(s.lineLeft, held.tapLeft, s.delayedLeft, pair[0]), row(s.lineRight, held.tapRight, s.delayedRight, pair[1])}};
}

inline void ZntAllpassFilter::Voice::takeLaneRecord(const Filter::AllpassLanes::KeptVoice& l) noexcept
{
    const auto commit = [](Tolvane::Dsp::DelayLine& line, const Filter::AllpassLanes::Row& r) {
        Tolvane::Dsp::DelayLine::Cursor c = line.cursor();
        c.writePos = r.writePos;
        line.commit(c);
    };
    auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = ownState();
    commit(lineLeft, l.rows[0]);
    commit(lineRight, l.rows[1]);
    delayedLeft = l.rows[0].values[Filter::AllpassLanes::delayedSample];
    delayedRight = l.rows[1].values[Filter::AllpassLanes::delayedSample];
}

void ZntAllpassFilter::Voice::lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept
{
    namespace Lanes = Filter::AllpassLanes;
    if (Filter::SideBySide::kept<Voice, Lanes::maxVoices>(reinterpret_cast<const void*>(&lanesOf), contexts, pairs, n, count,
                                                          [] { return Lanes::keptKernelsAvx(); }))
        return;
    // Both channels of a voice side by side: rows 2 m and 2 m + 1. A channel whose tap trails the
    // write position by too little for a vector of frames renders with its voice alone, and so
    // does every voice of a span the channel kernel takes (renderSettled).
    Filter::SideBySide::gathered<Voice, Lanes::KeptVoice, Lanes::maxVoices>(
        contexts, pairs, n, count,
        [](const Voice& v, int c) {
            return c < Lanes::channelSpanFrames && v.held.epoch != 0 && v.held.lanes == &lanesOf && v.held.tapLeft.back >= Lanes::minBack
                   && v.held.tapRight.back >= Lanes::minBack;
        },
        [](Voice& v, float** pair, int c) { renderHeldEffect(&v, pair, c); },
        [](Lanes::KeptVoice* rows, int m, int c) {
            static_assert(sizeof(Lanes::KeptVoice) == 2 * sizeof(Lanes::Row), "a voice's rows follow each other");
            (Tolvane::Dsp::vexLoopsEnabled() ? Lanes::kernelAvx() : Lanes::kernelSse2())(rows[0].rows, 2 * m, c);
        });
}

void ZntAllpassFilter::Voice::renderHeldEffect(void* context, float** pair, int count) noexcept
{
    Voice& v = *static_cast<Voice*>(context);
    if (v.held.epoch == 0)
    {
        v.Voice::render(pair, pair, 0, count);
        return;
    }
    Filter::beginOwnRender(v);
    if (v.held.gliding)
        v.renderGliding(pair, pair, 0, count, v.held.mix);
    else if (count == 1)
        v.renderFrame(pair, pair, 0);
    else
        v.renderSettled(pair, pair, 0, count, v.held.mix);
}

bool ZntAllpassFilter::Voice::renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept
{
    const bool runLinked = chooseWay(epoch);
    const bool gliding = held.gliding;
    const float mix = held.mix;
    ZntVoice* linked = getLinkedVoice();
    if (mixGlide.remaining != 0)
        renderMixGliding(inputs, outputs, offset, count, gliding, runLinked ? linked : nullptr);
    else if (gliding)
    {
        if (runLinked)
        {
            renderSpan<true, true>(inputs, outputs, offset, count, mix, linked);
            if (spanEndsAtTick(*allpass, count))
                delaySmoother.endOfBlock();
        }
        else
            renderGliding(inputs, outputs, offset, count, mix);
    }
    else if (runLinked)
        renderSpan<false, true>(inputs, outputs, offset, count, mix, linked);
    else
    {
        if (count == 1)
            renderFrame(inputs, outputs, offset);
        else
            renderSettled(inputs, outputs, offset, count, mix);
    }
    return true;
}

void ZntAllpassFilter::Voice::renderMixGliding(float** inputs, float** outputs, int offset, int count, bool gliding,
                                                ZntVoice* linked) noexcept
{
    if (gliding)
    {
        if (linked != nullptr)
            renderSpan<true, true, true>(inputs, outputs, offset, count, held.mix, linked);
        else
            renderSpan<true, false, true>(inputs, outputs, offset, count, held.mix, nullptr);
        // The delay's glide settles at the end of a control block, however the host cuts it.
        if (spanEndsAtTick(*allpass, count))
            delaySmoother.endOfBlock();
    }
    else if (linked != nullptr)
        renderSpan<false, true, true>(inputs, outputs, offset, count, held.mix, linked);
    else
        renderSpan<false, false, true>(inputs, outputs, offset, count, held.mix, nullptr);
}

void ZntAllpassFilter::Voice::renderGliding(float** inputs, float** outputs, int offset, int count, float mix) noexcept
{
    renderSpan<true, false>(inputs, outputs, offset, count, mix, nullptr);
    // The glide settles at the end of a control block, however the host cuts it.
    if (!spanEndsAtTick(*allpass, count))
        return;
    delaySmoother.endOfBlock();
    if (delaySmoother.settled)
        held.epoch = 0;
}

inline void ZntAllpassFilter::Voice::stepHeldTaps(float l, float r) noexcept
{
    auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = ownState();
    Tolvane::Dsp::DelayLine::Cursor left = lineLeft.cursor();
    Tolvane::Dsp::DelayLine::Cursor right = lineRight.cursor();
    left.write(l);
    right.write(r);
    delayedLeft = left.readTap(held.tapLeft);
    delayedRight = right.readTap(held.tapRight);
    lineLeft.commit(left);
    lineRight.commit(right);
}

void ZntAllpassFilter::Voice::renderFrame(float** inputs, float** outputs, int offset) noexcept
{
    const auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = ownState();
    const float g = feedback;
    const float xL = inputs[0][offset];
    const float xR = inputs[1][offset];
    const float uL = xL - g * delayedLeft;
    const float uR = xR - g * delayedRight;
    // Within both knees the ceilings pass their inputs unchanged; beyond one, the frame takes
    // the path through both, out of the way.
    if (std::fabs(uL) > loopKnee || std::fabs(uR) > loopKnee) [[unlikely]]
    {
        renderFrameBeyondKnee(inputs, outputs, offset);
        return;
    }
    stepHeldTaps(uL, uR);
    float yL = g * uL + delayedLeft;
    float yR = g * uR + delayedRight;
    if (std::fabs(yL) > Tolvane::Dsp::filterOutputKnee || std::fabs(yR) > Tolvane::Dsp::filterOutputKnee) [[unlikely]]
        limitPair(yL, yR);
    outputs[0][offset] = xL + (yL - xL) * held.mix;
    outputs[1][offset] = xR + (yR - xR) * held.mix;
}

void ZntAllpassFilter::Voice::renderFrameBeyondKnee(float** inputs, float** outputs, int offset) noexcept
{
    const auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = ownState();
    const float g = feedback;
    const float xL = inputs[0][offset];
    const float xR = inputs[1][offset];
    const float wL = Tolvane::Dsp::softCeiling(xL - g * delayedLeft, loopKnee);
    const float wR = Tolvane::Dsp::softCeiling(xR - g * delayedRight, loopKnee);
    stepHeldTaps(wL, wR);
    outputs[0][offset] = xL + (Tolvane::Dsp::limitFilterOutput(g * wL + delayedLeft) - xL) * held.mix;
    outputs[1][offset] = xR + (Tolvane::Dsp::limitFilterOutput(g * wR + delayedRight) - xR) * held.mix;
}

void ZntAllpassFilter::Voice::limitPair(float& left, float& right) noexcept
{
    left = Tolvane::Dsp::limitFilterOutput(left);
    right = Tolvane::Dsp::limitFilterOutput(right);
}

namespace
{
/** Cell of the earlier sample a tap reads right after the next write: the start of a run of reads
    that trails the writes cell for cell. */
std::int32_t firstTapCell(const Tolvane::Dsp::DelayLine::Cursor& line, const Tolvane::Dsp::DelayLine::Tap& tap) noexcept
{
    const std::int32_t cell = line.writePos + 1 - tap.back;
    return cell < 0 ? cell + line.length : cell;
}
} // namespace

void ZntAllpassFilter::Voice::renderSettled(float** inputs, float** outputs, int offset, int count, float mix) noexcept
{
    auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = ownState();
    const float g = feedback;
    if (count >= Filter::AllpassLanes::channelSpanFrames && held.tapLeft.back >= Filter::AllpassLanes::minBack
        && held.tapRight.back >= Filter::AllpassLanes::minBack)
    {
        // Each channel on its own, its frames a vector at a time (the same steps frame by frame).
        namespace Lanes = Filter::AllpassLanes;
        const Lanes::ChannelKernel kernel = Tolvane::Dsp::vexLoopsEnabled() ? Lanes::channelKernelAvx() : Lanes::channelKernelSse2();
        const auto channel = [&](Tolvane::Dsp::DelayLine& line, const Tolvane::Dsp::DelayLine::Tap& tap, float& delayed, int c) {
            Tolvane::Dsp::DelayLine::Cursor cursor = line.cursor();
            Lanes::Row row{{tap.fraction, delayed, g, mix, 0.0f, 0.0f, 0.0f, 0.0f}, nullptr, cursor.cells, cursor.length, cursor.writePos, tap.back};
            kernel(row, inputs[c] + offset, outputs[c] + offset, count);
            cursor.writePos = row.writePos;
            line.commit(cursor);
            delayed = row.values[Lanes::delayedSample];
        };
        channel(lineLeft, held.tapLeft, delayedLeft, 0);
        channel(lineRight, held.tapRight, delayedRight, 1);
        return;
    }
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    const Tolvane::Dsp::DelayLine::Tap tapLeft = held.tapLeft;
    const Tolvane::Dsp::DelayLine::Tap tapRight = held.tapRight;
    Tolvane::Dsp::DelayLine::Cursor left = lineLeft.cursor();
    Tolvane::Dsp::DelayLine::Cursor right = lineRight.cursor();
    float dL = delayedLeft;
    float dR = delayedRight;
    const int end = offset + count;
    for (int i = offset; i < end;)
    {
        // A run of samples in which no write or read position of either line wraps, so the writes
        // and both taps' reads step through plain arrays; within both ceilings' knees each
        // ceiling passes its input unchanged, so the run makes no call and leaves it for a sample
        // beyond a knee.
        const std::int32_t readLeft = firstTapCell(left, tapLeft);
        const std::int32_t readRight = firstTapCell(right, tapRight);
        const int run = std::min({end - i, left.length - left.writePos, left.length - 1 - readLeft, right.length - right.writePos,
                                  right.length - 1 - readRight});
        float xL = 0.0f, xR = 0.0f, yL = 0.0f, yR = 0.0f;
        bool beyondKnee = false;
        bool written = false;
        if (run > 0)
        {
            float* const writeL = left.cells + left.writePos;
            float* const writeR = right.cells + right.writePos;
            const float* const readL = left.cells + readLeft;
            const float* const readR = right.cells + readRight;
            const float* const x0 = inL + i;
            const float* const x1 = inR + i;
            float* const y0 = outL + i;
            float* const y1 = outR + i;
            const float fL = tapLeft.fraction;
            const float fR = tapRight.fraction;
            int k = 0;
            for (; k < run; ++k)
            {
                xL = x0[k];
                xR = x1[k];
                const float wL = xL - g * dL;
                const float wR = xR - g * dR;
                if (std::fabs(wL) > loopKnee || std::fabs(wR) > loopKnee)
                {
                    beyondKnee = true;
                    break;
                }
                writeL[k] = wL;
                writeR[k] = wR;
                dL = readL[k] + (readL[k + 1] - readL[k]) * fL;
                dR = readR[k] + (readR[k + 1] - readR[k]) * fR;
                yL = g * wL + dL;
                yR = g * wR + dR;
                if (std::fabs(yL) > Tolvane::Dsp::filterOutputKnee || std::fabs(yR) > Tolvane::Dsp::filterOutputKnee)
                {
                    beyondKnee = written = true;
                    break;
                }
                y0[k] = xL + (yL - xL) * mix;
                y1[k] = xR + (yR - xR) * mix;
            }
            const int advanced = k + (written ? 1 : 0);
            for (Tolvane::Dsp::DelayLine::Cursor* line : {&left, &right})
            {
                line->writePos += advanced;
                if (line->writePos >= line->length)
                    line->writePos -= line->length;
            }
            i += k;
            if (!beyondKnee)
                continue;
        }
        // One sample through the cursors and both ceilings: the one beyond a knee, or the one at
        // which a position wraps.
        if (!written)
        {
            xL = inL[i];
            xR = inR[i];
            const float wL = Tolvane::Dsp::softCeiling(xL - g * dL, loopKnee);
            const float wR = Tolvane::Dsp::softCeiling(xR - g * dR, loopKnee);
            left.write(wL);
            right.write(wR);
            dL = left.readTap(tapLeft);
            dR = right.readTap(tapRight);
            yL = g * wL + dL;
            yR = g * wR + dR;
        }
        outL[i] = xL + (Tolvane::Dsp::limitFilterOutput(yL) - xL) * mix;
        outR[i] = xR + (Tolvane::Dsp::limitFilterOutput(yR) - xR) * mix;
        ++i;
    }
    lineLeft.commit(left);
    lineRight.commit(right);
    delayedLeft = dL;
    delayedRight = dR;
}

template <bool gliding, bool runLinked, bool mixGlides>
void ZntAllpassFilter::Voice::renderSpan(float** inputs, float** outputs, int offset, int count, float mix, ZntVoice* linked) noexcept
{
    auto& [lineLeft, lineRight, delayedLeft, delayedRight, feedback] = ownState();
    const float g = feedback;
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    // A settled delay reads both lines through fixed taps, prepared once for the span.
    Tolvane::Dsp::DelayLine::Tap tapLeft;
    Tolvane::Dsp::DelayLine::Tap tapRight;
    if constexpr (!gliding)
    {
        const float d = delaySmoother.target;
        tapLeft = lineLeft.tapAt(d);
        tapRight = lineRight.tapAt(d + spreadSamples);
    }
    Tolvane::Dsp::DelayLine::Cursor left = lineLeft.cursor();
    Tolvane::Dsp::DelayLine::Cursor right = lineRight.cursor();
    float dL = delayedLeft;
    float dR = delayedRight;
    for (int i = offset; i < offset + count; ++i)
    {
        const float xL = inL[i];
        const float xR = inR[i];
        // At "Feedback" 0 or 1 the loop runs without loss: what enters the line passes a soft
        // ceiling, so the comb rings at a bounded level instead of growing.
        const float wL = Tolvane::Dsp::softCeiling(xL - g * dL, loopKnee);
        const float wR = Tolvane::Dsp::softCeiling(xR - g * dR, loopKnee);
        left.write(wL);
        right.write(wR);
        if constexpr (gliding)
        {
            const float d = delaySmoother.step();
            // readInterpolated keeps each delay within the line (a spread or a retuned scale
            // could otherwise reach past it); tapAt limits it the same way.
            dL = left.readInterpolated(d);
            dR = right.readInterpolated(d + spreadSamples);
        }
        else
        {
            dL = left.readTap(tapLeft);
            dR = right.readTap(tapRight);
        }
        if constexpr (runLinked)
        {
            float pair[2] = {dL, dR};
            float* io[2] = {&pair[0], &pair[1]};
            linked->render(io, io, 0, 1);
            dL = pair[0];
            dR = pair[1];
        }
        if constexpr (mixGlides)
        {
            // A frame of the glide, then the frame at the mix it reached: once the glide ends, the
            // same operations as a span at the settled mix.
            if (mixGlide.remaining > 0)
            {
                --mixGlide.remaining;
                mixGlide.now = mixGlide.remaining == 0 ? held.mix : mixGlide.now + mixGlide.step;
            }
            mix = mixGlide.now;
        }
        outL[i] = xL + (Tolvane::Dsp::limitFilterOutput(g * wL + dL) - xL) * mix;
        outR[i] = xR + (Tolvane::Dsp::limitFilterOutput(g * wR + dR) - xR) * mix;
    }
    lineLeft.commit(left);
    lineRight.commit(right);
    delayedLeft = dL;
    delayedRight = dR;
}
} // namespace Znt
