#include "Scratcher.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/core/TempoTime.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/patch/J5PatchHost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypedB scratchLevelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypePercent scratchPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp scratchSpeedType("%", "%.0f", 10.0f, 1000.0f);
const xvParameterTypeFloat scratchPitchType("%+.2f", "semi", -24.0f, 24.0f);

constexpr float scratchLn2 = 0.69314718f;
constexpr float scratchSilence = 1e-6f;
constexpr int scratchFirstNoteRow = 6;

/** The first two factory motions keep their documented rows; the rest of their strokes, and
    the third scratch, are this engine's own. */
const char* const scratchMotion60 =
    "22\n0.0000, 0.0011, 0.0000\r\n0.1575, 0.1383, 0.0074\r\n0.3256, 0.2218, 0.0454\r\n"
    "0.5200, 0.1500, 0.0300\r\n0.7170,-0.0017, 0.0774\r\n0.8100, 0.0800, 0.0100\r\n"
    "0.8900, 0.1900, 0.0200\r\n0.9796, 0.2400, 0.0150\r\n1.0500, 0.1200, -0.0200\r\n"
    "1.1200, 0.0100, -0.0150\r\n1.1900, 0.0900, 0.0100\r\n1.2700, 0.1800, 0.0200\r\n"
    "1.3500, 0.0600, -0.0200\r\n1.4300, 0.0000, -0.0100\r\n1.5100, 0.1000, 0.0150\r\n"
    "1.5900, 0.2000, 0.0200\r\n1.6700, 0.1000, -0.0150\r\n1.7400, 0.0200, -0.0100\r\n"
    "1.8000, 0.0800, 0.0100\r\n1.8600, 0.1400, 0.0100\r\n1.9100, 0.0700, -0.0100\r\n"
    "1.9592, 0.0000, -0.0050";
const char* const scratchFader60 = "2\n0.0000, 1.0, 0.0000\n1.9592, 1.0, 0.0000";
const char* const scratchMotion62 =
    "16\n0.0000, 0.0000, 0.0000\r\n0.2100, 0.0500, 0.0100\r\n0.4300, 0.1200, 0.0150\r\n"
    "0.6500, 0.2000, 0.0100\r\n0.8400, 0.2800, 0.0080\r\n1.0190, 0.3422, 0.0050\r\n"
    "1.2000, 0.2900, -0.0100\r\n1.4100, 0.2100, -0.0150\r\n1.6200, 0.1300, -0.0100\r\n"
    "1.8200, 0.0600, -0.0080\r\n2.0208, 0.0044, -0.0040\r\n2.2500, 0.0800, 0.0200\r\n"
    "2.4800, 0.1700, 0.0250\r\n2.7200, 0.1000, -0.0200\r\n2.9400, 0.0300, -0.0150\r\n"
    "3.1466, 0.0000, -0.0050";
const char* const scratchMotion64Values[19] = {"0.0000", "0.1000", "0.0200", "0.1200", "0.0400", "0.1400", "0.0600",
                                               "0.1600", "0.0800", "0.1800", "0.1000", "0.2000", "0.1200", "0.2200",
                                               "0.1400", "0.2400", "0.1600", "0.2600", "0.1800"};

/** n points evenly over 0..end with the given values and no bulge, as curve text. */
std::string evenCurveText(int n, float end, const char* const* values, int valueCount)
{
    std::string text = std::to_string(n) + "\n";
    char number[32];
    for (int i = 0; i < n; ++i)
    {
        const float t = end * static_cast<float>(i) / static_cast<float>(n - 1);
        const auto written = std::to_chars(number, number + sizeof(number), t, std::chars_format::fixed, 4);
        text.append(number, written.ptr);
        text += ", ";
        text += values[i % valueCount];
        text += ", 0.0000";
        if (i + 1 < n)
            text += "\r\n";
    }
    return text;
}

bool scratchSetText(Scratcher& node, std::int32_t key, const std::string& text)
{
    return node.setData(key, text.c_str(), static_cast<std::int64_t>(text.size() + 1));
}
} // namespace

Scratcher::Scratcher(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    // The node's own table: the five controls, the sample path and three rows per note.
    rows.reserve(parameterCount);
    rowIds.reserve(parameterCount);
    rows.push_back({"Level", "Level", &scratchLevelType, nullptr, 0, 0, 0.5f, 0});
    rows.push_back({"Start", "Start", &scratchPercentType, nullptr, 1, 0, 0.0f, 0});
    rows.push_back({"Speed", "Speed", &scratchSpeedType, nullptr, 2, 0, 0.5f, 0});
    rows.push_back({"Pitch", "Pitch", &scratchPitchType, nullptr, 3, 0, 0.5f, 0});
    rows.push_back({"VelPitch", "Velocity To Pitch", &scratchPercentType, nullptr, 4, 0, 0.5f, 0});
    rows.push_back({"Content", nullptr, nullptr, nullptr, 5, xvParameterGroup::text, 0.0f, 0});
    const char* const formats[3] = {"Pos_%.3d", "Fade%.3d", "Name%.3d"};
    for (int i = scratchFirstNoteRow; i < parameterCount; ++i)
    {
        char id[16];
        std::snprintf(id, sizeof(id), formats[(i - scratchFirstNoteRow) % 3], (i - scratchFirstNoteRow) / 3);
        rowIds.emplace_back(id);
    }
    for (int i = scratchFirstNoteRow; i < parameterCount; ++i)
        rows.push_back({rowIds[static_cast<std::size_t>(i - scratchFirstNoteRow)].c_str(), nullptr, nullptr, nullptr, i,
                        xvParameterGroup::text, 0.0f, 0});
    initParameters(rows.data(), 5, parameterCount);
    for (std::int64_t i = 0; i < 5; ++i)
        setParameter(i, getParameter(i));

    scratchSetText(*this, 6 + 3 * 60, scratchMotion60);
    scratchSetText(*this, 7 + 3 * 60, scratchFader60);
    scratchSetText(*this, 8 + 3 * 60, "Scratch 1");
    scratchSetText(*this, 6 + 3 * 62, scratchMotion62);
    static const char* const cuts[2] = {"1.0", "0.0"};
    scratchSetText(*this, 7 + 3 * 62, evenCurveText(43, 2.8925f, cuts, 2));
    scratchSetText(*this, 8 + 3 * 62, "Scratch 2");
    scratchSetText(*this, 6 + 3 * 64, evenCurveText(19, 1.8163f, scratchMotion64Values, 19));
    static const char* const fades[5] = {"0.0", "0.7", "0.8", "0.9", "1.0"};
    scratchSetText(*this, 7 + 3 * 64, evenCurveText(52, 1.8163f, fades, 5));
    scratchSetText(*this, 8 + 3 * 64, "Scratch 1");
}

Scratcher::~Scratcher()
{
    for (auto& pair : curves)
        for (auto& c : pair)
            delete c.exchange(nullptr);
    if (Sample* s = content.exchange(nullptr))
        s->release();
    for (Sample* s : retiredSamples)
        s->release();
}

// Keyed data ----

void Scratcher::installCurve(int note, int which, std::unique_ptr<ScratchCurve> curve)
{
    ScratchCurve* old = curves[note][which].exchange(curve.release(), std::memory_order_seq_cst);
    if (old)
        retiredCurves.emplace_back(old);
}

void Scratcher::replaceContent(Sample* next)
{
    if (Sample* old = content.exchange(next, std::memory_order_seq_cst))
        retiredSamples.push_back(old);
}

bool Scratcher::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == contentKey)
    {
        if (!data)
            return false;
        const char* text = static_cast<const char*>(data);
        const std::string path(text, size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text));
        if (path.empty())
            return false;
        J5PatchHost* host = J5PatchHost::get(parent);
        ContentCache* cache = host ? host->getContentCache() : nullptr;
        J5ContentItem* item = cache ? cache->load(path.c_str(), true, false) : nullptr;
        auto* sample = dynamic_cast<Sample*>(item);
        if (sample && sample->getData() && sample->frames > 0 && sample->channels > 0 &&
            (sample->format == 16 || sample->format == 32))
            replaceContent(sample);
        else if (item)
            item->release(); // not a playable sample: the old one stays
        return true;
    }
    if (key == installCurveKey)
    {
        if (!data || size != static_cast<std::int64_t>(sizeof(CurveRecord)))
            return false;
        CurveRecord record;
        std::memcpy(&record, data, sizeof(record));
        if (record.note < 0 || record.note > 127 || (record.which != 0 && record.which != 1))
            return false;
        std::unique_ptr<ScratchCurve> curve = ScratchCurve::fromArray(record.curve);
        if (!curve)
            return false;
        installCurve(record.note, record.which, std::move(curve));
        return true;
    }
    if (key < scratchFirstNoteRow || key >= parameterCount || !data)
        return false;
    const int note = (key - scratchFirstNoteRow) / 3;
    const int column = (key - scratchFirstNoteRow) % 3;
    const char* text = static_cast<const char*>(data);
    if (column == 2)
    {
        // A size of 0 means the text with its terminator; the name is kept as given.
        const std::size_t length = size > 0 ? static_cast<std::size_t>(size) : std::strlen(text) + 1;
        names[note].assign(text, length);
        return true;
    }
    const std::size_t length = size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text);
    std::unique_ptr<ScratchCurve> curve = ScratchCurve::fromText(text, length);
    if (!curve)
        return false;
    installCurve(note, column, std::move(curve));
    return true;
}

const void* Scratcher::getData(std::int32_t key, std::int64_t* outSize)
{
    std::int64_t size = 0;
    const void* answer = nullptr;
    if (key == contentKey)
    {
        const Sample* s = content.load(std::memory_order_acquire);
        if (s && s->getPath())
        {
            answer = s->getPath();
            size = static_cast<std::int64_t>(std::strlen(s->getPath())) + 1;
        }
    }
    else if (key == curveTableKey)
    {
        for (int n = 0; n < 128; ++n)
            for (int w = 0; w < 2; ++w)
            {
                const ScratchCurve* c = curves[n][w].load(std::memory_order_acquire);
                curveTable[n * 2 + w] = c ? c->data() : nullptr;
            }
        answer = curveTable;
        size = sizeof(curveTable);
    }
    else if (key >= scratchFirstNoteRow && key < parameterCount)
    {
        const int note = (key - scratchFirstNoteRow) / 3;
        const int column = (key - scratchFirstNoteRow) % 3;
        if (column == 2)
        {
            if (!names[note].empty())
            {
                answer = names[note].data();
                size = static_cast<std::int64_t>(names[note].size());
            }
        }
        else if (const ScratchCurve* c = curves[note][column].load(std::memory_order_acquire))
        {
            textBuffer = c->toText();
            answer = textBuffer.c_str();
            size = static_cast<std::int64_t>(textBuffer.size());
        }
    }
    if (outSize)
        *outSize = answer ? size : 0;
    return answer;
}

const xvParameterInfo* Scratcher::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &rows[static_cast<std::size_t>(index)] : nullptr;
}

void Scratcher::idle()
{
    // Whatever was exchanged out before this point is out of reach once no render runs: a
    // render that starts later loads the new pointers.
    if ((!retiredCurves.empty() || !retiredSamples.empty()) && renders.load(std::memory_order_seq_cst) == 0)
    {
        retiredCurves.clear();
        for (Sample* s : retiredSamples)
            s->release();
        retiredSamples.clear();
    }
    xvDSP::idle();
}

// Set-up and parameters ----

bool Scratcher::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    tempoChanged(xvTempoChange::tempo, 0.0);
    const float rate = streamRate(streamInfo);
    stepSeconds = 1.0f / rate;
    gainSmoothing = dcCoefficient = std::min(1.0f, 100.0f / rate);
    smoothedGain = noteGain = 0.0f;
    toneH[0] = toneH[1] = toneL[0] = toneL[1] = 0.0f;
    dcState[0] = dcState[1] = 0.0f;
    bendFactor = 1.0f;
    for (std::int64_t i = 0; i < 5; ++i)
        setParameter(i, getParameter(i));
    return true;
}

void Scratcher::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    xvDSP::tempoChanged(mask, positionChange);
    const double tempo = streamInfo && streamInfo->tempo > 0.0 ? streamInfo->tempo : 120.0;
    beatsPerSecond = static_cast<float>(beatsPerSecondOfTempo(tempo));
    secondsPerBeat = 1.0f / beatsPerSecond;
}

void Scratcher::setParameter(std::int64_t index, float normalised) noexcept
{
    xvDSP::setParameter(index, normalised);
    if (!isValidIndex(index) || index > 4)
        return;
    const float n = getParameter(index);
    switch (index)
    {
    case 0:
        levelGain = 4.0f * n * n;
        break;
    case 1:
        startFraction = n;
        break;
    case 2:
    case 3:
    {
        const float c = std::exp2(3.0f * (getParameter(2) - 0.5f));
        const float d = std::exp2(4.0f * (getParameter(3) - 0.5f));
        pitchOverSpeed = d / c;
        timeStep = c * stepSeconds;
        break;
    }
    case 4:
        velocityPitch = n * 2.0f * scratchLn2 / 64.0f;
        break;
    default:
        break;
    }
}

// Events ----

int Scratcher::processEvent(const xvEvent* event) noexcept
{
    if (!event || event->kind < 0x10 || event->kind > 0xBF)
        return 0;
    const int type = event->type();
    const int note = event->data1;
    if ((type == 0x10 || type == 0x90) && event->data2 > 0)
    {
        // The sample is read here too, so idle must not free one meanwhile.
        renders.fetch_add(1, std::memory_order_seq_cst);
        const Sample* sample = content.load(std::memory_order_seq_cst);
        if (!sample || note > 127 || !curves[note][0].load(std::memory_order_acquire) ||
            !curves[note][1].load(std::memory_order_acquire))
        {
            renders.fetch_sub(1, std::memory_order_seq_cst);
            return 1; // nothing to play: accepted
        }
        playingNote = note;
        lastCurvePosition = 0.0f;
        motionIndex = faderIndex = 0;
        seenMotion = seenFader = nullptr;
        const float q = type == 0x10 ? (static_cast<float>(event->intAt(8)) + event->floatAt(12)) * scratchLn2 / 12.0f : 0.0f;
        noteRate = std::exp((static_cast<float>(event->data2) - 64.0f) * velocityPitch + q) * sample->sampleRate;
        if (!std::isfinite(noteRate))
            noteRate = 0.0f;
        time = 0.0f;
        position = static_cast<double>(sample->frames) * startFraction;
        // A MIDI note-on carries no gain of its own: full gain.
        const float gain = type == 0x10 ? event->floatAt(16) : 1.0f;
        noteGain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 4.0f) * 0.5f : 0.0f;
        renders.fetch_sub(1, std::memory_order_seq_cst);
        return 1;
    }
    switch (type)
    {
    case 0x10:
    case 0x90:
    case 0x20: // the library's own note stop releases like 0x80
    case 0x80:
        if (note == playingNote)
            noteGain = 0.0f;
        return 1;
    case 0x30:
    {
        const float b = event->floatAt(8), o = event->floatAt(12);
        const float f = std::exp((12.0f * b + o) * scratchLn2 / 12.0f);
        bendFactor = std::isfinite(f) ? f : 1.0f;
        return 1;
    }
    case 0xB0:
        if (event->data1 == 120 || event->data1 == 123)
            noteGain = 0.0f;
        return 1;
    default:
        return 1;
    }
}

// Rendering ----

float Scratcher::readChannel(const Sample& s, std::int64_t frame, int channel) const noexcept
{
    const std::int64_t index = frame * s.channels + (s.channels > 1 ? channel : 0);
    if (s.format == 16)
    {
        std::int16_t v;
        std::memcpy(&v, s.getData() + 2 * index, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    float v;
    std::memcpy(&v, s.getData() + 4 * index, 4);
    return v;
}

void Scratcher::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (noteGain + smoothedGain < scratchSilence)
    {
        // Nothing is written: the output is the input passing by, silent only when that is.
        if (flags && (*flags & xvProcessFlags::inputSilent))
            *flags |= xvProcessFlags::outputSilent;
        return;
    }
    if (flags)
        *flags &= ~xvProcessFlags::outputSilent;
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    renders.fetch_add(1, std::memory_order_seq_cst);
    const Sample* sample = content.load(std::memory_order_seq_cst);
    const ScratchCurve* motion = playingNote >= 0 ? curves[playingNote][0].load(std::memory_order_seq_cst) : nullptr;
    const ScratchCurve* fader = playingNote >= 0 ? curves[playingNote][1].load(std::memory_order_seq_cst) : nullptr;
    // A curve replaced while it plays is followed from its first segment.
    if (motion != seenMotion)
        motionIndex = 0;
    if (fader != seenFader)
        faderIndex = 0;
    seenMotion = motion;
    seenFader = fader;

    float* left = out[0] + offset;
    float* right = out[1] + offset;
    const bool readable = sample && sample->getData() && sample->frames > 1 && (sample->format == 16 || sample->format == 32);
    const double lastFrame = readable ? static_cast<double>(sample->frames - 1) : 0.0;
    const float sampleRate = sample ? sample->sampleRate : 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        time += timeStep * beatsPerSecond;
        float delta = 0.0f, fade = 0.0f, curvePosition = 0.0f;
        if (motion && motion->evaluate(time, motionIndex, curvePosition))
        {
            delta = curvePosition - lastCurvePosition;
            lastCurvePosition = curvePosition;
        }
        if (fader)
            fader->evaluate(time, faderIndex, fade);
        const double change = static_cast<double>(noteRate) * pitchOverSpeed * bendFactor * delta * secondsPerBeat;
        position += change;
        toneCoefficient = std::min(1.0f, static_cast<float>(std::fabs(change)) * sampleRate * stepSeconds);

        float x[2] = {0.0f, 0.0f};
        if (readable && position >= 0.0 && position < lastFrame)
        {
            const auto frame = static_cast<std::int64_t>(position);
            const auto frac = static_cast<float>(position - static_cast<double>(frame));
            for (int c = 0; c < 2; ++c)
            {
                const float a = readChannel(*sample, frame, c);
                x[c] = a + (readChannel(*sample, frame + 1, c) - a) * frac;
            }
        }
        const float e = toneCoefficient;
        float y[2];
        for (int c = 0; c < 2; ++c)
        {
            toneH[c] = (x[c] + 1e-8f - toneH[c] - toneL[c]) * e + toneH[c];
            toneL[c] = toneH[c] * e + toneL[c];
            y[c] = toneL[c] - dcState[c];
            dcState[c] += (toneL[c] - dcState[c]) * dcCoefficient;
        }
        smoothedGain += (levelGain * noteGain * fade - smoothedGain) * gainSmoothing;
        left[i] += smoothedGain * y[0];
        right[i] += smoothedGain * y[1];
    }
    renders.fetch_sub(1, std::memory_order_seq_cst);
}
} // namespace Olvex::J5M
