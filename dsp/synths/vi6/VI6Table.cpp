// The VI6 parameter table: 702 rows built at construction from name patterns; the value-type
// objects and list texts are shared by every engine.

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/vi6/VI6.h"
#include "dsp/synths/vi6/VI6Types.h"
#include "dsp/synths/voices/SpecialParameterDisplay.h"

#include <cstring>
#include <string>

namespace Olvex::J5M::VI6
{
namespace
{
const char* sourceName(int i) noexcept
{
    static const char* const fixed[] = {"None", "Mod Wheel", "Expression", "Breath Control", "CC4", "CC68",
                                        "CC65 (FS2)", "CC66", "Channel Pressure", "Poly Aftertouch", "Pitch Bend"};
    static const char* const generated[] = {"Env1", "Env2", "Env3", "Env4", "Env5", "Env6", "Ramp1", "Ramp2",
                                            "Macro1", "Macro2", "Macro3", "Macro4", "Macro5", "Macro6", "Macro7",
                                            "Macro8", "Lfo1", "Lfo2"};
    static const char* const tail[] = {"Note", "Velocity1", "Velocity2", "Random1", "Random2", "NoteCount1", "NoteCount2"};
    if (i >= 0 && i <= 10)
        return fixed[i];
    if (i >= 11 && i <= 28)
        return generated[i - 11];
    if (i >= 29 && i <= 35)
        return tail[i - 29];
    return "";
}

std::string joinNames(const char* (*name)(int) noexcept, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
    {
        if (i)
            s += '|';
        s += name(i);
    }
    return s;
}

const char* modulationTypeName(int i) noexcept
{
    static const char* const names[] = {"Bipolar", "Unipolar", "Bipolar (scaled)", "Unipolar (reverse)"};
    return i >= 0 && i < 4 ? names[i] : "";
}

const char* shaperName(int i) noexcept
{
    static const char* const names[] = {"OFF", "Square", "Cubic", "InvSquare", "InvCubic", "SquareRoot", "CubeRoot", "Sine",
                                        "DoubleSine", "Quantize0025", "Quantize0050", "Quantize0075", "Quantize2550",
                                        "Quantize5075", "Quantize75100"};
    return i >= 0 && i < 15 ? names[i] : "";
}
} // namespace

const Vi6Types& vi6Types()
{
    static const Vi6Types types;
    return types;
}

Vi6Types::Vi6Types()
    : level("%+.1f", "dB", -100.0f, 6.0f),
      semitones("%+d", "Semitones", -48, 48),
      cents("%+d", "Cents", -50, 50),
      pan("LCR", nullptr, 0.0f, 128.0f),
      percentScaling("%.0f", "%", 0.0f, 100.0f),
      percentOperatorLevel("%.0f", "%", 0.0f, 100.0f),
      percentAmount("%.0f", "%", 0.0f, 100.0f),
      percentMinMax("%.0f", "%", 0.0f, 100.0f),
      percent("%.0f", "%", 0.0f, 100.0f),
      biPercent("%+.0f", "%", -100.0f, 100.0f),
      cutoff("Hz", nullptr, 55.0f, 20000.0f),
      resonance("", "%.1f", 0.707f, 20.0f),
      ratio("%02.4f", "", 0.0f, 64.0f),
      offset("%3.2f", "", -9999.0f, 9999.0f),
      formant("%.2f", "", 0.0f, 10.0f),
      lfoRate("Hz", "%.2f", 0.1f, 50.0f),
      lfoDivision("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16"),
      longTime("%.2f", "ms", 0.0f, 15000.0f),
      attack("%.2f", "ms", 0.5f, 10000.0f),
      decay1("%.2f", "ms", 1.0f, 10000.0f),
      decay2("%.2f", "ms", 1.0f, 10000.0f),
      release("%.2f", "ms", 10.0f, 5000.0f),
      timeScale("%3.2f", "%", 10.0f, 100.0f),
      rampTime("%.2f", "ms", 10.0f, 10000.0f),
      glideTime("%.2f", "ms", 0.0f, 2000.0f),
      sampleDecay("%.2f", "ms", 10.0f, 5000.0f),
      sampleDecayWithOff("%.2f", "ms", 10.0f, 5000.0f, {1.0f}, {"OFF"}),
      stretch("%3.2f", "%", 100.0f, 400.0f),
      notes("%d", "Notes", 2, 16),
      sources(joinNames(&sourceName, 36).c_str()),
      targets(nullptr, 0),
      modulationTypes(joinNames(&modulationTypeName, 4).c_str()),
      shapers(joinNames(&shaperName, 15).c_str()),
      envelopeModes("DADSR|LOOP|ONE-SHOT"),
      tempoSync("OFF|8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16"),
      filterTypes("OFF|LP4|LP3|LP2|LP1|BP2|BP4|HP2+LP1|HP3+LP1|HP4|HP3|HP2|HP1|BR2|BR4|BR2+LP1|BR2+LP2|HP1+BR2|BP2+BR2|"
                  "HP1+LP2|HP1+LP3|AP3|AP3+LP1|HP1+AP3"),
      lfoTypes("RAMP UP|RAMP DOWN|TRIANGLE|SINE|SQUARE|RND1|RND2"),
      busEffects("Off|Chorus||Ensemble|Tremolo|Delay||Multitap Delay|Highpass||EQ (3 bands)|Phaser|Phase (vintage)||"
                 "Flanger (vintage)||||Tube Drive|||Compressor||Expander||||"),
      globalEffects1("Off|Chorus|MultiChorus|Ensemble|Tremolo|Delay|Tape Delay|Multitap Delay|Highpass|EQ (Parametric)|"
                     "EQ (3 bands)|Phaser|Phase (vintage)|Flanger|Flanger (vintage)|Amp Sim|TalkBox|FuzzWah|Tube Drive|"
                     "Overdrive|Decimator|Compressor|Maximizer|Expander|Enhancer|Reverb|Spring Reverb|Gated Reverb"),
      globalEffects2("Off|Chorus|MultiChorus|Ensemble|Tremolo|Delay|Tape Delay|Multitap Delay|Highpass|EQ (Parametric)|"
                     "EQ (3 bands)|Phaser|Phase (vintage)|Flanger|Flanger (vintage)||TalkBox|FuzzWah|Tube Drive|"
                     "Overdrive||Compressor|Maximizer|Expander|Enhancer||Spring Reverb|Gated Reverb"),
      noteCounterModes("Wrap|Random|Ping Pong"),
      polyphony("Legato|Retrigger|2|3|4|5|6|7|Poly")
{
}

xvParameterTypeString& VI6::attackSampleList() noexcept
{
    // Empty until the first engine reads the attack list (setAttackList).
    static xvParameterTypeString list(nullptr, 0);
    return list;
}

xvParameterTypeString& VI6::targetList() noexcept { return const_cast<Vi6Types&>(vi6Types()).targets; }

void VI6::buildParameterTable() noexcept
{
    const Vi6Types& t = vi6Types();
    int next = 0;
    auto row = [&](const char* id, const char* label, const xvParameterType* type, std::int32_t group, float def) {
        rows[next] = xvParameterInfo{id, label, type, "", next, group, def, 0};
        ++next;
    };
    // A generated row: its id is its own index in decimal.
    auto gen = [&](const char* label, const xvParameterType* type, std::int32_t group, float def) {
        row(parameterNames.addNumbered("", next), label, type, group, def);
    };
    auto& pool = parameterNames;

    row("MasterLevel", "Global Level", &t.level, 53, 0.25f);
    row("MasterTranspose", "Transpose", &t.semitones, 53, 0.5f);
    row("MasterTune", "Tune", &t.cents, 53, 0.5f);
    row("MasterPan", "Global Pan", &t.pan, 53, 0.5f);
    row("Bus1Pan", "Bus1 Pan", &t.pan, 53, 0.5f);
    row("Bus2Pan", "Bus2 Pan", &t.pan, 53, 0.5f);
    row("Bus3Pan", "Bus3 Pan", &t.pan, 53, 0.5f);
    row("FmScaling", "FM Scaling", &t.percentScaling, 53, 0.5f);
    for (int k = 1; k <= 8; ++k)
        gen(pool.addNumbered("Macro ", k), &t.percent, 53, 0.0f);
    row("Filter1Cutoff", "Cutoff1", &t.cutoff, 10, 1.0f);
    row("Filter1Resonance", "Res1", &t.resonance, 10, 0.0f);
    row("Filter1Drive", "Drive1", &t.percent, 10, 0.0f);
    row("Filter2Cutoff", "Cutoff2", &t.cutoff, 11, 1.0f);
    row("Filter2Resonance", "Res2", &t.resonance, 11, 0.0f);
    row("Filter2Drive", "Drive2", &t.percent, 11, 0.0f);
    for (int k = 1; k <= 4; ++k)
    {
        const int g = k - 1;
        gen(pool.addNumbered("Ratio", k), &t.ratio, g, 0.015625f);
        gen(pool.addNumbered("Offset", k), &t.offset, g, 0.5f);
        gen(pool.addNumbered("PW", k), &t.percent, g, 0.0f);
        gen(pool.addNumbered("Formant", k), &t.formant, g, 0.0f);
        gen(pool.addNumbered("Level", k), &t.percentOperatorLevel, g, 1.0f);
        gen(pool.addNumbered("Mix1-", k), &t.percent, g, 1.0f);
        gen(pool.addNumbered("Mix2-", k), &t.percent, g, 0.0f);
        gen(pool.addNumbered("Mix3-", k), &t.percent, g, 0.0f);
        for (int m = 1; m <= 4; ++m)
            gen(pool.addNumberedPair("FM", k, m), &t.biPercent, g, 0.5f);
        gen(pool.addNumbered("FM Shaping-", k), &t.percent, g, 0.0f);
        gen(pool.addNumbered("FM Filtering-", k), &t.percent, g, 0.5f);
    }
    for (int l = 1; l <= 2; ++l)
    {
        gen(pool.addNumberedWithSuffix("LFO", l, " Speed"), &t.lfoRate, 12, 0.5f);
        gen(pool.addNumberedWithSuffix("LFO", l, " Phase"), &t.percent, 12, 0.0f);
        gen(pool.addNumberedWithSuffix("LFO", l, " Level"), &t.percent, 12, 1.0f);
        gen(pool.addNumberedWithSuffix("LFO", l, " Delay"), &t.longTime, 12, 0.0f);
        gen(pool.addNumberedWithSuffix("LFO", l, " Fadein"), &t.longTime, 12, 0.0f);
    }
    row("SampleLevel", "Sample Level", &t.percent, 47, 1.0f);
    row("SampleMix1", "Sample Mix1", &t.percent, 47, 0.5f);
    row("SampleMix2", "Sample Mix2", &t.percent, 47, 0.0f);
    row("SampleMix3", "Sample Mix3", &t.percent, 47, 0.0f);
    row("GlobalEnvDelay", "Env Delay Scale", &t.percent, 53, 1.0f);
    row("GlobalEnvAttack", "Env Attack Scale", &t.percent, 53, 1.0f);
    row("GlobalEnvDecay1", "Env Decay1 Scale", &t.percent, 53, 1.0f);
    row("GlobalEnvDecay1Level", "Env Decay1 Level Scale", &t.percent, 53, 1.0f);
    row("GlobalEnvDecay2", "Env Decay2 Scale", &t.percent, 53, 1.0f);
    row("GlobalEnvSustain", "Env Sustain Scale", &t.percent, 53, 1.0f);
    row("GlobalEnvRelease", "Env Release Scale", &t.percent, 53, 1.0f);
    for (int e = 1; e <= 6; ++e)
    {
        const int g = e + 3;
        gen(pool.addNumbered("Delay", e), &t.longTime, g, 0.0f);
        gen(pool.addNumbered("Attack", e), &t.attack, g, 0.0f);
        gen(pool.addNumbered("Decay1", e), &t.decay1, g, 0.0f);
        gen(pool.addNumbered("Decay1 Level", e), &t.percent, g, 0.5f);
        gen(pool.addNumbered("Decay2", e), &t.decay2, g, 0.5f);
        gen(pool.addNumbered("Sustain", e), &t.percent, g, 0.5f);
        gen(pool.addNumbered("Release", e), &t.release, g, 0.5f);
        gen(pool.addNumbered("Attack Curve", e), &t.percent, g, 0.0f);
        gen(pool.addNumbered("Decay1 Curve", e), &t.percent, g, 0.0f);
        gen(pool.addNumbered("Decay2 Curve", e), &t.percent, g, 0.0f);
        gen(pool.addNumbered("Release Curve", e), &t.percent, g, 0.0f);
        gen(pool.addNumbered("Time Scale", e), &t.timeScale, g, 1.0f);
    }
    gen("Effect1 Mod", &t.percent, 48, 0.0f);
    gen("Effect2 Mod", &t.percent, 49, 0.0f);
    gen("Effect3 Mod", &t.percent, 50, 0.0f);
    gen("Global Effect1 Mod", &t.percent, 51, 0.0f);
    gen("Global Effect2 Mod", &t.percent, 52, 0.0f);
    for (int r = 1; r <= 32; ++r)
        gen(pool.addNumbered("Modulation Amount", r), &t.percentAmount, r + 13, 1.0f);
    for (int p = 1; p <= 2; ++p)
    {
        gen(pool.addNumberedWithSuffix("Ramp", p, " Time"), &t.rampTime, 13, 0.0f);
        gen(pool.addNumberedWithSuffix("Ramp", p, " Curve"), &t.biPercent, 13, 0.5f);
        gen(pool.addNumberedWithSuffix("Ramp", p, " Global"), &t.onOff, 13, 0.0f);
    }
    row("GlideTime", "GlideTime", &t.glideTime, 46, 0.0f);
    row("GlideLegatoMode", "GlideLegato", &t.onOff, 46, 1.0f);
    row("GlideEnabled", "GlideEnable", &t.onOff, 46, 0.0f);
    row("SampleTranspose", "Sample Transpose", &t.semitones, 47, 0.5f);
    row("SampleFineTune", "Sample FineTune", &t.cents, 47, 0.5f);
    row("SamplePitchKeyTrack", "Sample KeyTrack", &t.percent, 47, 1.0f);
    row("SampleDecay", "Sample Decay/Release", &t.sampleDecayWithOff, 47, 1.0f);
    row("SampleVelSense", "Sample Vel", &t.percent, 47, 0.0f);

    // Rows 0..221 are the modulation targets: one process-wide list of their labels, built by
    // the first table (a function-local static, so two first engines never race on it).
    static const bool targetsBuilt = [this] {
        std::string joined;
        for (int i = 0; i < modTargetCount; ++i)
        {
            if (i)
                joined += '|';
            joined += rows[i].label;
        }
        targetList().setItems(joined.c_str(), -1);
        return true;
    }();
    (void)targetsBuilt;

    for (int r = 1; r <= 32; ++r)
    {
        const int g = r + 13;
        gen(pool.addNumbered("Source", r), &t.sources, g, 0.0f);
        gen(pool.addNumbered("Target", r), &t.targets, g, 0.031531531f);
        gen(pool.addNumbered("Enabled", r), &t.onOff, g, 0.0f);
        gen(pool.addNumbered("Min", r), &t.percentMinMax, g, 0.0f);
        gen(pool.addNumbered("Max", r), &t.percentMinMax, g, 1.0f);
        gen(pool.addNumbered("Type", r), &t.modulationTypes, g, 0.0f);
    }
    for (int e = 1; e <= 6; ++e)
    {
        gen(pool.addNumbered("EnvMode", e), &t.envelopeModes, e + 3, 0.0f);
        gen(pool.addNumbered("TempoSync", e), &t.tempoSync, e + 3, 0.0f);
    }
    row("Filter1Type", "Filter1", &t.filterTypes, 10, 0.0f);
    row("Filter2Type", "Filter2", &t.filterTypes, 11, 0.0f);
    for (int l = 1; l <= 2; ++l)
    {
        gen(pool.addNumberedWithSuffix("LFO", l, " Type"), &t.lfoTypes, 12, 0.0f);
        gen(pool.addNumberedWithSuffix("LFO", l, " Sync"), &t.onOff, 12, 0.0f);
        gen(pool.addNumberedWithSuffix("LFO", l, " Global"), &t.onOff, 12, 0.0f);
    }
    row("VelocityScaling1", "VelCurve1", &t.biPercent, 53, 0.5f);
    row("VelocityScaling2", "VelCurve2", &t.biPercent, 53, 0.75f);
    row("SampleLayerSample", "Sample", &attackSampleList(), 47, 0.0f);
    row("SampleLayerLooped", "Sample Looped", &t.onOff, 47, 0.0f);
    gen("Effect1", &t.busEffects, 48, 0.0f);
    gen("Effect2", &t.busEffects, 49, 0.0f);
    gen("Effect3", &t.busEffects, 50, 0.0f);
    gen("Global Effect1", &t.globalEffects1, 51, 0.0f);
    gen("Global Effect2", &t.globalEffects2, 52, 0.0f);
    for (int s = 0; s < slotCount; ++s)
        for (int i = 0; i < slotRows; ++i)
        {
            setPlaceholderRow(next, s);
            ++next;
        }
    row("NoteCounterRange1", "NoteCounter1 Range", &t.notes, 53, 0.0f);
    row("NoteCounterRange2", "NoteCounter2 Range", &t.notes, 53, 0.2f);
    row("NoteCounterMode1", "NoteCounter1 Mode", &t.noteCounterModes, 53, 0.0f);
    row("NoteCounterMode2", "NoteCounter2 Mode", &t.noteCounterModes, 53, 1.0f);
    row("Polyphony", "Polyphony", &t.polyphony, 53, 0.75f);
    for (int k = 1; k <= 4; ++k)
        gen(pool.addNumbered("OpEnabled", k), &t.onOff, k - 1, k == 1 ? 1.0f : 0.0f);
    for (int r = 1; r <= 32; ++r)
        gen(pool.addNumbered("Shaper", r), &t.shapers, r + 13, 0.0f);
    for (int r = 1; r <= 32; ++r)
        gen(pool.addNumbered("Shaping Amount", r), &t.percent, r + 13, 1.0f);
    rows[next] = xvParameterInfo{"GlobalEnvelopeTimeStretch", "Env Time Stretch", &t.stretch, "%", next, 53, 0.0f, 0};
    ++next;
    for (int s = 1; s <= 5; ++s)
        gen(pool.addNumberedWithSuffix("FX", s, " Enable"), &t.onOff, 47 + s, 1.0f);
}

void VI6::setPlaceholderRow(std::int64_t row, int s) noexcept
{
    rows[row] = xvParameterInfo{"--", "--", &vi6Types().percent, "", static_cast<std::int32_t>(row), 48 + s, 0.0f, 0};
}
} // namespace Olvex::J5M::VI6
