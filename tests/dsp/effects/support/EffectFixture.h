#pragma once

// The shared fixture of the library effects: a rig that drives one registered effect through the
// host calling order, signal makers, and the table of classes the contract test runs. Each
// effects family adds its classes to fixtureRows.

#include "dsp/core/J5Effect.h"
#include "dsp/effects/EffectRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace V3Test::Effects
{
/** One class of the contract test. */
struct FixtureRow
{
    const char* className;
    double tailSeconds; ///< the tail the class keeps after its input fell silent
    /** Rendering goes on after the tail while the class's own noise still sounds; it falls
        silent within this many seconds of silent input instead of exactly after the tail. */
    double noiseTailSeconds = 0.0;
    bool tailFollowsOutput = false; ///< the tail restarts while the output still sounds
    /** A generator, tap or analyser without the tail protocol: generators and taps add to (or
        leave) the output they are given instead of replacing it, so the tail and in-place cases
        do not apply. */
    bool addsToOutput = false;
    /** setStreamInfo leaves a glide pending that renders silent input until it settles, so the
        first silent blocks after preparation are rendered rather than skipped. */
    bool settlesAfterPrepare = false;
    /** A call longer than the prepared block gives silence (the class's own rule) instead of
        being split into prepared-size chunks. */
    bool silencesLongCalls = false;
    /** setParameter reports every finite value to the observer, also for an index outside the
        table (where it changes nothing). */
    bool notifiesAnyIndex = false;
    /** 'envF' or 'omtl' may answer an input envelope (0 up to three times the input peak)
        rather than a meter value. */
    bool envelopeKeys = false;
};

inline const FixtureRow fixtureRows[] = {
    {"Compressor", 0.2},   {"DeEsser", 0.2},   {"DeEsserPro", 0.2}, {"Dyn3Compressor", 0.7},
    {"Expander", 0.2},     {"Gain", 0.7},      {"Gate", 0.2},       {"Maximizer", 0.7},
    {"NoiseGate", 0.2},    {"SafetyLimiter", 0.2}, {"Transient", 1.0},
    // distortion and lo-fi
    {"Decimator", 0.2}, {"DigitalDistortion", 0.2}, {"DiodeClip", 1.0}, {"Distortion", 0.2}, {"FuzzWah", 0.2},
    {"ProfiledDistortion", 0.2}, {"SoftClipper", 0.2}, {"TubeDrive", 0.2},
    {"Vinyl", 0.2, 20.0}, {"VinylNoise", 0.2},
    {"AmpSimulator", 0.2},
    // Equalisers and tone filters
    {"ParametricEQ", 0.2}, {"SurroundParametricEQ", 0.2}, {"ThreeBandEQ", 0.2}, {"FourBandEQ", 0.2},
    {"Zestor", 0.2},       {"HighpassFilter", 0.2}, {"KillEQ", 0.2}, {"Enhancer", 0.2},
    {"HarmonicEQ", 0.2},   {"GraphicEQ", 0.2},     {"SaturationFilter", 0.2, 0.0, true},
    {"VintageFilter", 0.2, 0.0, true}, {"ProfiledEQ", 0.2},
    // Stereo, surround, utility and analysis effects.
    {"StereoPanTrim", 0.2}, {"StereoWidth", 0.2}, {"FrequencyShifter", 0.2}, {"ChannelRouter", 0.0},
    {"StereoSurroundPan", 0.2}, {"SurroundPan", 0.2}, {"SurroundDownmix", 0.2}, {"SurroundTester", 0.0, 0.0, false, true},
    {"TuningReference", 0.0, 0.0, false, true}, {"Oscilloscope", 0.0, 0.0, false, true},
    {"ChordDisplay", 0.0, 0.0, false, true}, {"Metronome", 0.0, 0.0, false, true},
    {"AudioInput", 0.0, 0.0, false, true}, {"AudioRecorder", 0.0, 0.0, false, true},
    // Chorus family, flanger, phaser and rotary speakers.
    {"Chorus", 0.2, 0.0, true, false, true},
    {"DimensionChorus", 0.2},
    {"Ensemble", 0.2, 0.0, false, false, true},
    {"Flanger", 0.2, 0.0, true},
    {"JunoChorus", 0.2},
    {"MultiChorus", 0.2, 0.0, false, false, true},
    {"Phaser", 0.2},
    {"RotarySpeaker", 0.2},
    {"ConvolutionLeslie", 0.2, 0.0, false, true},
    // Delays, and the double vibrato they embed.
    {"DoubleVibrato", 0.2},
    {"Delay", 8.0, 40.0, true}, {"DynamicDelay", 8.0, 40.0, true},
    {"DiffuserDelay", 10.0}, {"DiffusorDelayMKII", 10.0}, {"FinalDelay", 4.0, 40.0, true},
    {"GlowvaneDelay", 0.2, 40.0, true}, {"MultiTapDelay", 4.0 + 480.0 / 48000.0, 40.0, true},
    {"MultiTapSurround", 4.0 + 480.0 / 48000.0, 40.0, true}, {"TapeDelay", 4.0, 40.0, true},
    {"ProDelay", 4.0, 40.0, true}, {"FilterTapDelay", 5.0 + 480.0 / 48000.0, 40.0, true},
    {"DJDelay", 0.2, 40.0, true}, {"DJReverb", 0.2, 40.0, true},
    // Tempo-grid, time, pitch and spectral effects.
    {"PitchShifter", 0.04},
    {"Pumper", 0.2, 0.0, false, true}, // no tail rule: every block runs, silent or not
    {"TranceGate", 0.2},
    {"Stutter", 1.1},
    {"DJPlatter", 0.2, 0.0, false, true}, // no tail rule: every frame is written
    {"PitchShift", 0.2},
    {"AutoTune", 0.1},
    {"HalfSpeed", 14.9, 15.0}, // a 15 s ring: the silence check runs to 15 s instead of the default 10
    {"GrainCloud", 16.0, 17.0, true}, // a 16 s ring, renewed while the grains still sound
    {"Spectral", 0.2},
    {"BeatCutter", 0.2},
    // Reverbs.
    {"StereoReverb", 0.2, 0.0, true, false, false, true},
    {"StereoReverbSimplified", 0.2, 0.0, true, false, false, true},
    {"SurroundReverb", 0.2, 0.0, true},
    // The plate rings for tens of seconds at its default Decay (0.943 per half).
    {"DattorroReverb", 0.2, 300.0, true}, {"DattorroReverbSimplified", 0.2, 300.0, true},
    {"ModReverb", 0.2, 300.0, true},
    {"EconomyReverb", 0.5, 0.0, true}, {"NonLinearReverb", 158401.0 / 48000.0, 0.0, true},
    {"SpringReverb", 0.65, 0.0, true},
    {"AlgorithmicReverb", 100.0, 130.0, true},
    // Vintage modulation and voice effects.
    {"VintageChorus", 0.2},
    {"VintageFlanger", 0.2, 0.0, true},
    {"VintagePhaser", 0.2},
    {"Vocoder", 0.2},
    {"TalkBox", 0.2},
    {"VocalDoubler", 0.04},
    {"VocalHarmonizer", 0.4}, // the analysis history, 0.4 s
    // Multi-effects and the level modulations they embed.
    // No tail rule of its own: the members keep theirs; long calls are checked in its own test.
    {"SavorineMKII", 0.2, 0.0, false, true, false, false, true},
    {"VintageTremolo", 0.2, 0.0, true},
    {"VolumeMods", 0.2},
    {"AnimatedReverb", 0.2, 60.0, true, false, true}, // the tank applies the space mode through its fade after preparation
    // The synth chains: a 4 s tail rule; the delay (60 % feedback) and the reverb ring on past it.
    {"ZadezIrodu", 4.0, 40.0, true, false, false, false, false, true},
    {"RovudIdoreZ2", 4.0, 0.0, true, false, false, false, false, true},
};

/** Two channels of frames samples with the pointer array process takes. The array carries six
    more silent channels, so six-channel effects (and a tester that writes up to channel 8) run
    on the same rig; only left and right are compared. */
struct Stereo
{
    static constexpr int extraChannels = 6;

    explicit Stereo(std::size_t frames = 0, float value = 0.0f) : left(frames, value), right(frames, value)
    {
        for (auto& e : extra)
            e.assign(frames, 0.0f);
        point();
    }
    Stereo(const Stereo& other) : left(other.left), right(other.right)
    {
        for (int c = 0; c < extraChannels; ++c)
            extra[c] = other.extra[c];
        point();
    }
    Stereo& operator=(const Stereo& other)
    {
        left = other.left;
        right = other.right;
        for (int c = 0; c < extraChannels; ++c)
            extra[c] = other.extra[c];
        point();
        return *this;
    }
    void resize(std::size_t frames, float value = 0.0f)
    {
        left.assign(frames, value);
        right.assign(frames, value);
        for (auto& e : extra)
            e.assign(frames, 0.0f);
        point();
    }
    float** channels() { return pointers; }
    /** Channel c of the eight (0 left, 1 right). */
    std::vector<float>& channel(int c) { return c == 0 ? left : c == 1 ? right : extra[c - 2]; }
    std::vector<float> left, right;
    std::vector<float> extra[extraChannels];
    float* pointers[2 + extraChannels] = {};

private:
    void point()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        for (int c = 0; c < extraChannels; ++c)
            pointers[2 + c] = extra[c].data();
    }
};

/** Test signals, stereo, at rate fs. */
inline void fillSine(Stereo& s, float hz, float fs, float amplitude = 0.5f, std::size_t phase = 0)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(i + phase) / fs));
}

/** A setting moved on a running tone: before renders the tone at the old setting, after (the
    same length) at the new one. A move that bursts or swells takes the first window frames of
    after's left channel (swing) far above the louder settled peak (settled: the last window
    frames of each render's left); window 0 is half the length. */
struct MovePeaks
{
    float settled = 0.0f;
    float swing = 0.0f;
};
inline MovePeaks movePeaks(const Stereo& before, const Stereo& after, std::size_t window = 0)
{
    const std::size_t n = after.left.size();
    const std::size_t w = window == 0 ? n / 2 : std::min(window, n);
    MovePeaks p;
    for (std::size_t i = n - w; i < n; ++i)
        p.settled = std::max({p.settled, std::fabs(before.left[i]), std::fabs(after.left[i])});
    for (std::size_t i = 0; i < w; ++i)
        p.swing = std::max(p.swing, std::fabs(after.left[i]));
    return p;
}

/** Bursts: 100 ms of a 1 kHz sine at 0.8, 100 ms of silence, repeated. */
inline void fillBursts(Stereo& s, float fs)
{
    const auto period = static_cast<std::size_t>(0.2f * fs);
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const bool on = (i % period) < period / 2;
        s.left[i] = s.right[i] = on ? 0.8f * static_cast<float>(std::sin(6.283185307179586 * 1000.0 * static_cast<double>(i) / fs)) : 0.0f;
    }
}

/** Drives one effect as a host does: its own stream information (rate, block size, tempo 120,
    the song position advancing as a playing host's), setStreamInfo, then blocks. */
class EffectRig
{
public:
    /** parent: the owner the effect asks for its services (null: none). */
    explicit EffectRig(const char* className, float rate = 48000.0f, int block = 512, Olvex::J5M::xvDSP_Parent* parent = nullptr)
        : name(className)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(120.0);
        info.playing = true;
        effect = Olvex::J5M::createEffect(className, parent, nullptr);
        if (effect)
            effect->setStreamInfo(&info);
    }

    [[nodiscard]] bool valid() const { return effect != nullptr; }
    Olvex::J5M::J5Effect& fx() { return *effect; }

    /** Renders in into out (which may be in) in calls of block frames; inputSilent flags each
        call as the input. Answers the flags of the last call. */
    std::uint64_t render(Stereo& in, Stereo& out, int block, bool inputSilent = false)
    {
        std::uint64_t flags = 0;
        const auto total = static_cast<std::int64_t>(in.left.size());
        for (std::int64_t done = 0; done < total; done += block)
        {
            const std::int64_t n = std::min<std::int64_t>(block, total - done);
            flags = inputSilent ? Olvex::J5M::xvProcessFlags::inputSilent : 0;
            info.barStart = std::floor(info.songPosition / info.beatsPerBar) * info.beatsPerBar;
            effect->tempoChanged(Olvex::J5M::xvTempoChange::tempo, 0.0);
            effect->process(in.channels(), out.channels(), n, &flags, done);
            info.advancePosition(static_cast<int>(n));
        }
        return flags;
    }

    /** One call over frames from the buffers' start. */
    std::uint64_t processOnce(Stereo& in, Stereo& out, std::int64_t frames, bool inputSilent)
    {
        std::uint64_t flags = inputSilent ? Olvex::J5M::xvProcessFlags::inputSilent : 0;
        effect->process(in.channels(), out.channels(), frames, &flags, 0);
        return flags;
    }

    Olvex::J5M::xvStreamInfo info;
    std::string name;

private:
    std::unique_ptr<Olvex::J5M::J5Effect> effect;
};

inline bool allFinite(const Stereo& s)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

inline bool anySubnormal(const Stereo& s)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
        if (std::fpclassify(s.left[i]) == FP_SUBNORMAL || std::fpclassify(s.right[i]) == FP_SUBNORMAL)
            return true;
    return false;
}
} // namespace V3Test::Effects
