// The vocal harmoniser: the target note of each voice mode (through the voices' callback), the
// glide and its per-period limit, the voice delays with their 3 s limit, the rows whose value type
// follows the mode and the sync switch, the voice gains, the chord text, and a rendered harmony
// measured with the library's pitch detector.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/core/xvEvent.h"
#include "dsp/effects/voice/VocalHarmonizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
VocalHarmonizer& harmonizer(EffectRig& rig) { return static_cast<VocalHarmonizer&>(rig.fx()); }

float semitonesBetween(float from, float to) { return 12.0f * std::log2(to / from); }

/** A note's frequency, 60 = A440 as the harmoniser counts. */
float noteHz(int note) { return 440.0f * std::pow(2.0f, static_cast<float>(note - 60) / 12.0f); }

constexpr int A = 60, B = 62, C = 63, E = 67, F = 68, G = 70;

float listValue(int index, int count) { return static_cast<float>(index) / static_cast<float>(count - 1); }

struct TargetCase
{
    const char* what;
    int key;      ///< 0 = A
    int scale;    ///< list index
    int mode;     ///< 0 Scale, 1 Chroma, 2 Fixed
    int noteItem; ///< index in the mode's Note list
    int sung;     ///< note, 60 = A440
    float expectedShift;
};

struct EventBytes
{
    std::uint8_t status, data1, data2;
};

std::string chordText(J5Effect& fx)
{
    std::int64_t size = 0;
    const auto* text = static_cast<const char*>(fx.getData(fourCC("gTxt"), &size));
    EXPECT_EQ(size, 16);
    if (!text)
        return "(null)";
    EXPECT_NE(std::memchr(text, 0, 16), nullptr) << "the chord name is not terminated within its 16 bytes";
    return std::string(text, strnlen(text, 16));
}
} // namespace

TEST(VocalHarmonizer, TargetNoteFollowsModeKeyAndScale)
{
    const TargetCase cases[] = {
        {"3rd+ in E minor on E gives G", 7, 1, 0, 5, E, 3.0f},
        {"3rd+ in E minor on B gives D", 7, 1, 0, 5, B, 3.0f},
        {"3rd+ in E minor on C gives E (D# is raised)", 7, 1, 0, 5, C, 4.0f},
        {"Unison in E minor on F (off the scale) sings F#", 7, 1, 0, 7, F, 1.0f},
        {"Unison in E minor on G stays", 7, 1, 0, 7, G, 0.0f},
        {"Oct- in C major on A", 3, 0, 0, 14, A, -12.0f},
        {"5th- in E minor on E gives B", 7, 1, 0, 10, E, -5.0f},
        {"Chroma +7 ignores the scale", 7, 1, 1, 17, F, 7.0f},
        {"Chroma -24", 0, 0, 1, 48, A, -24.0f},
    };
    const int listCounts[] = {15, 49, 62};
    for (const TargetCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("VocalHarmonizer");
        auto& fx = harmonizer(rig);
        fx.setParameter(VocalHarmonizer::key, listValue(c.key, 12));
        fx.setParameter(VocalHarmonizer::scale, listValue(c.scale, 14));
        fx.setParameter(VocalHarmonizer::mode1, listValue(c.mode, 3));
        fx.setParameter(VocalHarmonizer::note1, listValue(c.noteItem, listCounts[c.mode]));
        fx.setStreamInfo(&rig.info); // the glide starts on the interval
        const float sung = noteHz(c.sung);
        const float target = fx.targetFrequency(0, true, sung, 100.0f); // a long period reaches the target at once
        EXPECT_NEAR(semitonesBetween(sung, target), c.expectedShift, 1e-3f);
    }
}

TEST(VocalHarmonizer, UnvoicedPeriodReturnsTheFrequencyAndRestartsTheGlideTime)
{
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    EXPECT_EQ(fx.targetFrequency(0, false, -1.0f, 3.0f), -1.0f);
    EXPECT_EQ(fx.getCurrentShift(0), 3.0f) << "an unvoiced period leaves the shift alone";
}

TEST(VocalHarmonizer, GlideUsesSmoothAThenSmoothBAfter200msVoiced)
{
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    fx.setParameter(VocalHarmonizer::mode1, 0.5f); // Chroma
    fx.setParameter(VocalHarmonizer::note1, listValue(24, 49)); // 0
    fx.setStreamInfo(&rig.info);
    ASSERT_NEAR(fx.getSmoothA(), 31.6f, 0.1f);
    ASSERT_EQ(fx.getSmoothB(), 80.0f);
    const float f = noteHz(A);

    const auto tune = [&fx] {
        std::int64_t size = 0;
        const auto* v = static_cast<const float*>(fx.getData(fourCC("tune"), &size));
        EXPECT_EQ(size, 4);
        return v ? *v : 99.0f;
    };
    (void)fx.targetFrequency(0, true, f, 200.0f); // 200 ms voiced on target
    EXPECT_EQ(tune(), 0.0f);
    fx.setParameter(VocalHarmonizer::note1, listValue(23, 49)); // +1
    (void)fx.targetFrequency(0, true, f, 4.0f);
    EXPECT_NEAR(fx.getCurrentShift(0), 4.0f / (0.5f * 80.0f), 1e-4f) << "smooth B after 200 ms";
    EXPECT_EQ(tune(), -1.0f) << "2 x (0.1 - 1), limited to -1";
    fx.setParameter(VocalHarmonizer::note1, listValue(24, 49)); // back to 0: the shift is 0.1 above it
    (void)fx.targetFrequency(0, false, -1.0f, 4.0f);
    (void)fx.targetFrequency(0, true, f, 1.0f);
    EXPECT_NEAR(tune(), 2.0f * fx.getCurrentShift(0), 1e-6f);
    EXPECT_GT(tune(), 0.0f);
    fx.setParameter(VocalHarmonizer::note1, listValue(23, 49)); // +1 again

    (void)fx.targetFrequency(0, false, -1.0f, 4.0f); // voicing broken: back to smooth A
    const float before = fx.getCurrentShift(0);
    (void)fx.targetFrequency(0, true, f, 4.0f);
    EXPECT_NEAR(fx.getCurrentShift(0) - before, (1.0f - before) * 4.0f / (0.5f * fx.getSmoothA()), 1e-4f);
}

TEST(VocalHarmonizer, FixedNoteJumpMovesAtMostTwoSemitonesPerPeriod)
{
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    fx.setParameter(VocalHarmonizer::smooth, 0.0f); // 5 ms: the glide alone would jump at once
    fx.setParameter(VocalHarmonizer::mode1, 1.0f);  // Fixed
    fx.setParameter(VocalHarmonizer::note1, listValue(23, 62)); // A4 = 36 above reference / 8
    fx.setStreamInfo(&rig.info);
    ASSERT_EQ(fx.getIntervalValue(0), 36);
    const float sung = noteHz(A); // A4 sung: the target shift is 0, the glide starts at 36
    float previous = fx.getCurrentShift(0);
    int periods = 0;
    while (std::fabs(fx.getCurrentShift(0)) > 1e-4f && periods < 100)
    {
        (void)fx.targetFrequency(0, true, sung, 5.0f);
        EXPECT_GE(fx.getCurrentShift(0), previous - 2.0f - 1e-5f);
        previous = fx.getCurrentShift(0);
        ++periods;
    }
    EXPECT_EQ(periods, 18) << "36 semitones at 2 per period";
    EXPECT_NEAR(semitonesBetween(sung, fx.targetFrequency(0, true, sung, 5.0f)), 0.0f, 1e-3f);
}

TEST(VocalHarmonizer, SmoothTimesFollowTheSmoothRow)
{
    struct Case
    {
        float ms, a, b;
    };
    const Case cases[] = {{5.0f, 5.0f, 5.0f}, {10.0f, 10.0f, 30.0f}, {40.0f, 40.0f, 80.0f}, {100.0f, 100.0f, 100.0f}, {200.0f, 200.0f, 200.0f}};
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ms);
        fx.setParameter(VocalHarmonizer::smooth, std::log(c.ms / 5.0f) / std::log(40.0f));
        EXPECT_NEAR(fx.getSmoothA(), c.a, c.a * 1e-3f);
        EXPECT_NEAR(fx.getSmoothB(), c.b, c.b * 1e-3f);
    }
}

TEST(VocalHarmonizer, VoiceDelaysFollowSyncTempoAndTheThreeSecondLimit)
{
    struct Case
    {
        const char* what;
        float rate;
        double bpm;
        bool synced;
        float delayValue; ///< normalised Delay row
        float expectedSeconds;
    };
    const Case cases[] = {
        {"4/4 at 60 BPM (4 s) is halved to 2 s", 48000.0f, 60.0, true, 1.0f, 2.0f},
        {"3/4 at 60 BPM is exactly 3 s and kept", 48000.0f, 60.0, true, 18.0f / 20.0f, 3.0f},
        {"3/4 at 60 BPM at 44.1 kHz", 44100.0f, 60.0, true, 18.0f / 20.0f, 3.0f},
        {"1/4 at 120 BPM", 48000.0f, 120.0, true, 13.0f / 20.0f, 0.5f},
        {"1/16T at 120 BPM", 48000.0f, 120.0, true, 5.0f / 20.0f, 1.0f / 12.0f},
        {"free 1000 ms", 48000.0f, 120.0, false, 1.0f, 1.0f},
        {"free 250 ms (squared type)", 44100.0f, 120.0, false, 0.5f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("VocalHarmonizer", c.rate);
        rig.info.setTempo(c.bpm);
        auto& fx = harmonizer(rig);
        fx.setParameter(VocalHarmonizer::sync, c.synced ? 1.0f : 0.0f);
        fx.setParameter(VocalHarmonizer::delay1 + 2, c.delayValue);
        fx.setStreamInfo(&rig.info);
        EXPECT_NEAR(fx.getVoiceDelay(2), c.expectedSeconds * c.rate, 0.5f);
    }
}

TEST(VocalHarmonizer, TempoChangeMovesSyncedDelaysOnlyWithTheTempoFlag)
{
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    fx.setParameter(VocalHarmonizer::delay1, 13.0f / 20.0f); // 1/4
    ASSERT_NEAR(fx.getVoiceDelay(0), 24000.0f, 0.5f);
    rig.info.setTempo(60.0);
    fx.tempoChanged(xvTempoChange::transportStarted, 0.0);
    EXPECT_NEAR(fx.getVoiceDelay(0), 24000.0f, 0.5f) << "no tempo flag: nothing changes";
    fx.tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_NEAR(fx.getVoiceDelay(0), 48000.0f, 0.5f);

    fx.setParameter(VocalHarmonizer::sync, 0.0f);
    fx.setParameter(VocalHarmonizer::delay1, 0.5f); // 250 ms free
    rig.info.setTempo(200.0);
    fx.tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_NEAR(fx.getVoiceDelay(0), 12000.0f, 0.5f) << "a free delay ignores the tempo";
}

// A delay of exactly 3 s equals the line's length: the read must stay inside the line and give
// the longest delay, not wrap round to none.
TEST(VocalHarmonizer, LongestDelayStaysInsideTheLine)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        EffectRig rig("VocalHarmonizer", rate);
        rig.info.setTempo(60.0);
        auto& fx = harmonizer(rig);
        fx.setParameter(VocalHarmonizer::delay1, 18.0f / 20.0f); // 3/4 at 60 BPM: 3 s
        fx.setParameter(VocalHarmonizer::leadVol, 0.0f);
        fx.setParameter(VocalHarmonizer::harmVol, 1.0f);
        for (int v = 1; v < 4; ++v)
            fx.setParameter(VocalHarmonizer::on1 + v, 0.0f);
        fx.setStreamInfo(&rig.info);
        ASSERT_EQ(fx.getVoiceDelay(0), 3.0f * rate);

        const auto total = static_cast<std::size_t>(3.5f * rate);
        const auto burst = static_cast<std::size_t>(0.3f * rate);
        Stereo in(total), out(total);
        for (std::size_t i = 0; i < burst; ++i)
            in.left[i] = in.right[i] = 0.5f * static_cast<float>(std::sin(6.283185307179586 * 220.0 * static_cast<double>(i) / rate));
        rig.render(in, out, 512);
        ASSERT_TRUE(allFinite(out));
        float early = 0.0f, late = 0.0f;
        for (std::size_t i = 0; i < total; ++i)
        {
            const float a = std::fabs(out.left[i]);
            if (i < static_cast<std::size_t>(2.95f * rate))
                early = std::max(early, a);
            else
                late = std::max(late, a);
        }
        EXPECT_LT(early, 1e-4f) << "the harmony sounded before its 3 s delay";
        EXPECT_GT(late, 0.1f) << "the harmony never arrived";
    }
}

TEST(VocalHarmonizer, VoiceGainsFollowOnVolumeAndPan)
{
    struct Case
    {
        float on, vol, pan, left, right;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},   {1.0f, 1.0f, 1.0f, 0.0f, 1.0f},  {1.0f, 1.0f, 0.5f, 1.0f, 1.0f},
        {1.0f, 0.5f, 0.25f, 0.25f, 0.125f}, {1.0f, 1.0f, 0.75f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.5f, 0.0f, 0.0f},
    };
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "on " << c.on << " vol " << c.vol << " pan " << c.pan);
        fx.setParameter(VocalHarmonizer::on1 + 3, c.on);
        fx.setParameter(VocalHarmonizer::vol1 + 3, c.vol);
        fx.setParameter(VocalHarmonizer::pan1 + 3, c.pan);
        EXPECT_FLOAT_EQ(fx.getLeftGain(3), c.left);
        EXPECT_FLOAT_EQ(fx.getRightGain(3), c.right);
    }
}

TEST(VocalHarmonizer, NoteAndDelayRowsChangeTypeAndTellTheObserver)
{
    struct KindThree : xvObserver
    {
        std::vector<int>* rows;
        explicit KindThree(std::vector<int>* r) : rows(r) {}
        void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
        {
            if (kind == descriptionChanged)
                rows->push_back(index);
        }
    };
    EffectRig rig("VocalHarmonizer");
    auto& fx = harmonizer(rig);
    std::vector<int> told;
    fx.setObserver(new KindThree(&told));
    const auto text = [&fx](std::int64_t index) {
        char buffer[parameterTextCapacity] = {};
        const xvParameterInfo* row = fx.getParameterInfo(index);
        row->type->getValueText(buffer, sizeof buffer, fx.getParameter(index));
        return std::string(buffer);
    };
    EXPECT_EQ(text(VocalHarmonizer::note1), "3rd+");
    EXPECT_EQ(text(VocalHarmonizer::note1 + 2), "5th-");
    EXPECT_EQ(text(VocalHarmonizer::delay1), "0");

    fx.setParameter(VocalHarmonizer::mode1 + 1, 0.5f); // voice 2 to Chroma
    EXPECT_EQ(told, std::vector<int>({VocalHarmonizer::note1 + 1}));
    EXPECT_EQ(text(VocalHarmonizer::note1 + 1), "+7") << "0.36 of the 49-item list";
    EXPECT_EQ(fx.getIntervalValue(1), 7) << "the Note row is re-applied under its new list";
    EXPECT_EQ(text(VocalHarmonizer::note1), "3rd+") << "the other voices keep theirs";
    fx.setParameter(VocalHarmonizer::mode1 + 1, 1.0f);
    EXPECT_EQ(text(VocalHarmonizer::note1 + 1), "A#4");

    told.clear();
    fx.setParameter(VocalHarmonizer::delay1 + 3, 0.5f);
    fx.setParameter(VocalHarmonizer::sync, 0.0f);
    EXPECT_EQ(told, std::vector<int>({35, 36, 37, 38}));
    EXPECT_EQ(text(VocalHarmonizer::delay1 + 3), "250.0");
    EXPECT_EQ(std::string(fx.getParameterInfo(VocalHarmonizer::delay1 + 3)->id), "Delay4");

    for (std::int64_t i = 0; i < VocalHarmonizer::parameterCount; ++i)
        EXPECT_EQ(fx.isTempoSyncable(i), (i >= 19 && i <= 22) || (i >= 35 && i <= 38)) << i;
    EXPECT_EQ(fx.getCount(1), 46);
}

TEST(VocalHarmonizer, NoteEventsNameTheHeldChord)
{
    struct Step
    {
        EventBytes event;
        int answer;
        const char* chord;
    };
    const Step steps[] = {
        {{0x90, 60, 100}, 1, nullptr}, // C E G
        {{0x91, 64, 90}, 1, nullptr},
        {{0x1F, 67, 80}, 1, "C-Maj"},
        {{0x80, 64, 0}, 0, "C-Maj"},  // the last chord is kept while notes are released
        {{0x90, 63, 100}, 1, "C-min"}, // C Eb G
        {{0x90, 63, 0}, 0, "C-min"},   // velocity 0 is a note-off
        {{0xB0, 123, 0}, 0, nullptr},  // all notes off: the tracker clears
        {{0x90, 69, 100}, 1, nullptr},
        {{0x90, 73, 100}, 1, nullptr},
        {{0x90, 76, 100}, 1, "A-Maj"},
    };
    EffectRig rig("VocalHarmonizer");
    EXPECT_EQ(chordText(rig.fx()), "") << "no chord before the first note";
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(s.event.status) << " " << std::dec << int(s.event.data1));
        xvEvent e;
        e.kind = s.event.status;
        e.data1 = s.event.data1;
        e.data2 = s.event.data2;
        EXPECT_EQ(rig.fx().processEvent(&e), s.answer);
        if (s.chord)
            EXPECT_EQ(chordText(rig.fx()), s.chord);
    }
    EXPECT_EQ(harmonizer(rig).getChordCode(), 0) << "A major: root 0, quality 0";
    EXPECT_EQ(rig.fx().processEvent(nullptr), 0);
}

// A sung E (a pulse-rich voice-like tone) with the default voices: 3rd+ on the left and right
// pair gives G, and with only the 5th- pair on it gives B below.
TEST(VocalHarmonizer, RendersDefaultHarmonyOnASungE)
{
    struct Case
    {
        const char* what;
        bool thirds;
        float expectedHz;
    };
    const Case cases[] = {{"3rd+ voices", true, noteHz(G - 12)}, {"5th- voices", false, noteHz(B - 24)}};
    constexpr float fs = 48000.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("VocalHarmonizer", fs);
        auto& fx = harmonizer(rig);
        fx.setParameter(VocalHarmonizer::leadVol, 0.0f);
        fx.setParameter(VocalHarmonizer::tuneHumanize, 0.0f); // it swings the pitch by up to 0.14 semitone
        for (int v = 0; v < 4; ++v)
            fx.setParameter(VocalHarmonizer::on1 + v, (v < 2) == c.thirds ? 1.0f : 0.0f);
        fx.setStreamInfo(&rig.info);
        const auto total = static_cast<std::size_t>(2.0f * fs);
        Stereo in(total), out(total);
        const double hz = noteHz(E - 12);
        for (std::size_t i = 0; i < total; ++i)
        {
            const double p = 6.283185307179586 * hz * static_cast<double>(i) / fs;
            in.left[i] = in.right[i] = static_cast<float>(0.5 * std::sin(p) + 0.05 * std::sin(2.0 * p));
        }
        rig.render(in, out, 512);
        PitchDetector detector;
        constexpr int window = 2048, maxLag = 800;
        detector.setSize(window, maxLag);
        for (const std::vector<float>* channel : {&out.left, &out.right})
        {
            // The search spans half an octave each way: a voice shifting down restarts its grains
            // once per target period, which also correlates at half that period.
            const float expectedLag = fs / c.expectedHz;
            float confidence = 0.0f;
            const float period = detector.detectPeriod(channel->data() + static_cast<std::size_t>(1.2f * fs), static_cast<int>(expectedLag / 1.41f),
                                                       static_cast<int>(expectedLag * 1.41f), &confidence);
            EXPECT_GT(confidence, 0.8f);
            EXPECT_NEAR(semitonesBetween(c.expectedHz, fs / period), 0.0f, 0.1f) << fs / period << " Hz";
        }
    }
}

// EQ On switched while running: the equalised harmony fades in over the smoothing step instead of
// replacing the plain one at once. Two renders differ only by the switch.
TEST(VocalHarmonizer, EqSwitchedAtRunTimeFadesIn)
{
    constexpr float fs = 48000.0f;
    constexpr int block = 512, blocks = 120, switchBlock = 80;
    Stereo in(static_cast<std::size_t>(block * blocks));
    fillSine(in, 200.0f, fs);
    std::vector<float> difference(in.left.size());
    Stereo plain(in.left.size()), switched(in.left.size());
    for (Stereo* out : {&plain, &switched})
    {
        EffectRig rig("VocalHarmonizer", fs, block);
        auto& fx = harmonizer(rig);
        for (std::int64_t band : {VocalHarmonizer::eqHigh, VocalHarmonizer::eqMid, VocalHarmonizer::eqLow})
            fx.setParameter(band, 1.0f); // +12 dB
        fx.setStreamInfo(&rig.info);
        for (int b = 0; b < blocks; ++b)
        {
            if (out == &switched && b == switchBlock)
                fx.setParameter(VocalHarmonizer::eqOn, 1.0f);
            std::uint64_t flags = 0;
            fx.process(in.channels(), out->channels(), block, &flags, b * block);
        }
    }
    const auto blockDifference = [&](int b) {
        float peak = 0.0f;
        for (int i = b * block; i < (b + 1) * block; ++i)
            peak = std::max(peak, std::fabs(switched.left[static_cast<std::size_t>(i)] - plain.left[static_cast<std::size_t>(i)]));
        return peak;
    };
    EXPECT_EQ(blockDifference(switchBlock - 1), 0.0f);
    const float first = blockDifference(switchBlock), settled = blockDifference(blocks - 1);
    EXPECT_GT(settled, 0.1f) << "the EQ changed nothing";
    EXPECT_LT(first, 0.5f * settled) << "the EQ came in at once";
    EXPECT_GT(first, 0.0f);
}

TEST(VocalHarmonizer, VoiceRangeReachesEveryVoiceAtTheNextBlock)
{
    struct Case
    {
        int index;
        float lowHz, highHz;
    };
    const Case cases[] = {{0, 55.0f, 300.0f}, {1, 72.0f, 400.0f}, {2, 108.0f, 600.0f}, {3, 144.0f, 800.0f}, {4, 205.0f, 1100.0f}};
    constexpr float fs = 48000.0f;
    EffectRig rig("VocalHarmonizer", fs);
    auto& fx = harmonizer(rig);
    Stereo in(64), out(64);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        fx.setParameter(VocalHarmonizer::range, static_cast<float>(c.index) / 4.0f);
        rig.render(in, out, 64);
        for (int v = 0; v < VocalHarmonizer::voiceCount; ++v)
        {
            EXPECT_FLOAT_EQ(fx.getVoice(v).getMaximumLag(), fs / (4.0f * c.lowHz));
            EXPECT_FLOAT_EQ(fx.getVoice(v).getMinimumLag(), fs / (4.0f * c.highHz));
        }
    }
}
