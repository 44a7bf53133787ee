#include "dsp/synths/modernanalog/ModernAnalogV2Parameters.h"

#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"
#include "dsp/synths/modulators/ModulatorTypes.h"
#include "dsp/synths/voices/ParameterNamePool.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Olvex::J5M
{
// Phase type ----

xvParameterTypePhase::xvParameterTypePhase() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 1.0f) {}

void xvParameterTypePhase::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised > 0.99f)
        std::snprintf(out, capacity, "Random");
    else
        printNumber(out, capacity, "%.0f deg", static_cast<double>(normalised * 360.0f * 1.010101f), true);
}

// Value types ----

ModernAnalogV2Parameters::Types::Types()
    : bipct("%+.0f", "%", -100.0f, 100.0f), pct("%.0f", "%", 0.0f, 100.0f), pct200("%.0f", "%", 0.0f, 200.0f),
      semi48("%+d", nullptr, -48, 48), int0to24("%d", nullptr, 0, 24), int0to48("%d", nullptr, 0, 48),
      int1to15("%d", nullptr, 1, 15), int1to16("%d", nullptr, 1, 16), int2to10("%d", nullptr, 2, 10),
      cents("%.1f cents", "", -50.0f, 50.0f), db6("%+.1f", "dB", -100.0f, 6.0f), db0("%+.1f", "dB", -100.0f, 0.0f),
      ms5000("%.0f", "ms", 0.1f, 5000.0f), hz1000("%.0f", "Hz", 20.0f, 1000.0f), pan("LCR", nullptr, 0.0f, 128.0f),
      envtime100(100.0f), envtime5(5.0f), ratemod(true), hz50("", "%.0f Hz", 50.0f, 20000.0f),
      hz100("", "%.0f Hz", 100.0f, 20000.0f), cutoff("Hz", nullptr, 20.0f, 40000.0f),
      periods(" Periods", "%.2f", 0.25f, 8.0f), spikems("ms", "%.0f", 1.0f, 100.0f), glidetime(100.0f),
      // The minimum above the maximum: the rate falls as the value rises.
      gliderate("", "%.2f oct/s", 99.0f, 0.01f),
      oscType("Saw|Square|Pulse|Saw+Pulse 1|Saw*Pulse 2|Saw*Pulse 3|Saw*Pulse 4|Triangle|Sine|Waveshaper|3 OP FM|"
              "Formant|Poly-Saw|Poly-Square|Physical|Electric|Feedback|Additive|Organ|Tuned Noise"),
      subShape("Squr -1|Pulse -1|Squr -2|Pulse -2|Sine -1|Sine -2"), noiseColour("Pink|White|Blue|Violet"),
      fdbkFilt("Filter 1|Filter 2|Post Mix"),
      f1Input("None|Mixer|Mixer L|Mixer R|Filt 2 Out|Osc 1|Sub 1|Ring Mod|Noise|Osc 2|Sub 2"),
      f2Input("None|Mixer|Mixer L|Mixer R|Filt 1 Out|Osc 1|Sub 1|Ring Mod|Noise|Osc 2|Sub 2"),
      filter1Mode("Ladder LP24 |Ladder LP18|Ladder LP12|Ladder LP6|Ladder HP24|Ladder HP12|Ladder BP24|Ladder BP12|"
                  "Sallen LP12|Sallen HP6|SVF|Comb|Phaser|Bell Q1|Bell Q2|Bell Q4|Bell Q8|Inv Bell"),
      filter2Mode("Brenlow LP24|Brenlow LP18|Brenlow LP12|Brenlow LP6|Brenlow BP12|Brenlow BP24|Brenlow HP24|"
                  "Brenlow HP18|Brenlow HP12|Brenlow HP6|Sallen LP12|Sallen HP6"),
      envSel("Env1|Env2|Env3"), distMode("Overdrive|Distort 1|Distort 2"), distModeSallen("Soft|Medium|Hard"),
      postSelect("Sine 1|Sine 2|RIng"), spikeMode("Time|Osc 1|Osc 2"),
      presetA("Custom|Triangle|Square|Sine|Pump|Ramp Up|Ramp Down|Pulse Up|Pulse Down|User A|User B|User C|User D|"
              "User E|User F|User G|User H"),
      presetB("Custom|A|B|C|D|E|F|G|H|User A|User B|User C|User D|User E|User F|User G|User H"),
      trigMode("Free|Beat-Sync|First Note|Note"),
      repeat("Off|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|Held|Inf"),
      divAsc("1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|"
             "6/4|8/4"),
      divDesc("8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32|1/64D|"
              "1/32T|1/64"),
      stepShape("ZERO|CNST Hi|CNST Lo|UP Hi|UP Lo|UP Full|DOWN Hi|DOWN Lo|DOWN Full|S1 Hi|S1 Lo|S1 Full|S2 Hi|S2 Lo|"
                "S2 Full|S3 Hi|S3 Lo|S3 Full|S4 Hi|S4 Lo|S4 Full|PULS Hi|PLS Hi Fl|PULS Lo|PLS Lo Fl|PLS2 Hi|"
                "PLS2 Hi Fl|PLS2 Lo|PLS2 Lo Fl"),
      randMode("Time|Sync|Beat-Sync|Note"), polarity("Bipolar|Up|Down"),
      lfoShape("Sine|Triangle|Square|Ramp Up|Ramp Down"),
      modSrc("None|Macro1|Macro2|Macro3|Macro4|Env1|Env2|Env3|Slope Env|Spike Env|LFO1|LFO2|Mod LFO1|Mod LFO2|"
             "Random1|Random2|Velo|Key|Gate|Note-Alt|Wheel|AT|Expr|PolyPres|SoftPed|PitchBend|PitchBendAbs|CC 65|"
             "Seq Ctrl1|Seq Ctrl2|Seq Note|Seq Vel|Seq Gate"),
      ctrlSrc("None|Macro1|Macro2|Macro3|Macro4|Velo|Key|Wheel|AT|Expr|Env 1|Env 2|Env 3|Slope|LFO 1|LFO 2|"
              "Mod LFO 1|Mod LFO 2"),
      modDst("None|Amp|Pan|Pitch|Unison Detune|Unison Spread|Unison Delay|Cutoff|Cutoff 1|Cutoff 2|Filt1 Env|"
             "Filt2 Env|Reso 1|Reso 2|SVF Mode|SVF BPX|Filt1 Click|LFO1 Rate|LFO2 Rate|Mod LFO1 Rate|Mod LFO2 Rate|"
             "Rand 1 Rate|Rand 2 Rate|Osc1 Pitch|Osc1 P1|Osc1 P2|Osc1 P3|Osc1 P4|Osc1 P5|Osc1 P6|Osc2 Pitch|"
             "Osc2 P1|Osc2 P2|Osc2 P3|Osc2 P4|Osc2 P5|Osc2 P6|O2 FM|Osc1 Mix|Sub1 Mix|Ring Mix|Noise Mix|"
             "Osc2 Mix|Sub2 Mix|Filt Fdbk Mix|Osc1 Pan|Sub1 Pan|Ring Pan|Noise Pan|Osc2 Pan|Sub2 Pan|"
             "Filt Fdbk Pan|Filt Fdbk HP|Filt1 Mix|Filt2 Mix|Filt1 Pan|Filt2 Pan|Post Mix|Env 1 Att|Env 1 Dec|"
             "Env 1 Rel|Env 2 Att|Env 2 Dec|Env 2 Rel|Env 3 Att|Env 3 Dec|Env 3 Rel|Env 1 Del|Env 3 Del"),
      mwTarget("Off / Matrix|Vibrato|Tremolo|Cutoff 1|Cutoff 2|Cutoff 1 LFO|Cutoff 2 LFO|Macro 1|Macro 2|Macro 3|"
               "Macro 4|Macro 1 LFO|Macro 2 LFO|Macro 3 LFO|Macro 4 LFO"),
      mpeDest("Volume|Pan|Vibrato|Tremolo|Cutoff 1|Cutoff 2|Cutoff 1 LFO|Cutoff 2 LFO|Macro 1|Macro 2|Macro 3|"
              "Macro 4|Macro 1 LFO|Macro 2 LFO|Macro 3 LFO|Macro 4 LFO"),
      mpeMode("Lower Zone|Upper Zone"), polyMode("Mono|Mono (Retr)|Poly"), glideMode("Off|Legato|Seq-Legato|On"),
      glideShape("Log|Log+|Lin|Exp|'S'|'S'+"), timeRate("Time|Rate"),
      glideMax("1|2|3|4|5|6|7|8|9|10|11|12|24|Max"), uniVoices("2|3|4|5|6|7|8|9|10|Smart"),
      oversampling("Auto|1x|2x|4x"), dash("-"),
      macroName("--|Cutoff|Cutoff1|Cutoff2|Reso|Reso1|Reso2|Filt-Env|Hard|Soft|Punch|Hit|More|Less|Higher|Lower|"
                "Clean|Dirt|Width|Balance|Complex|Simplify|Harmony|Bright|Dark|Shape|Tune|Osc-Adj|Osc 1|Osc 2|"
                "Noise|Ring|Sub|Osc Mix|Osc Bal|Flam|Attack|Decay|Release|Dec/Rel|Length|Times|Env1|Env2|Env3|"
                "Spike|Slope|Pitch-Drop|Octaves|Voices|LFO|LFO1|LFO2|Mod|Mod 1|Mod 2|LFO-Rate|Rand|Detune|"
                "Thinner|PWM|Build-Up|Pump|Highpass|FM Depth|Filt Fdbk|Pan-Mod|Pan|Rate|Speed|Charact|Tone|"
                "HarmFreq|FM-Freq|Click|Adjust 1|Adjust 2|Adjust 3|Adjust 4|Custom 1|Custom 2|Custom 3|Custom 4|"
                "Destruct|Pitch-Mod|Jitter|Life|Mod-Len|F|G|H|I|J|K|L|M|N|P|Q|R|S|T|U|V|W|X|Y|Z|1|2|3|4")
{
}

const ModernAnalogV2Parameters::Types& ModernAnalogV2Parameters::types()
{
    static const Types instance;
    return instance;
}

// Shared rows ----

namespace
{
struct Mav2TableBuilder
{
    ParameterNamePool names;
    std::vector<xvParameterInfo> rows;

    void add(const char* id, const char* label, const xvParameterType& type, float defaultValue)
    {
        const auto index = static_cast<std::int32_t>(rows.size());
        rows.push_back({names.add(id), names.add(label), &type, "", index, 0, defaultValue, 0});
    }
    /** id and label each with a number: "MMSrc" 3 "Mod Src " -> MMSrc3 "Mod Src 3". */
    void addNumbered(const char* id, long long idNumber, const char* label, long long labelNumber,
                     const xvParameterType& type, float defaultValue)
    {
        const auto index = static_cast<std::int32_t>(rows.size());
        rows.push_back({names.addNumbered(id, idNumber), names.addNumbered(label, labelNumber), &type, "", index, 0,
                        defaultValue, 0});
    }
    /** prefix + number + suffix for both id and label ("Mod1Step" 3 "Length"). */
    void addStepRow(const char* idPrefix, const char* labelPrefix, int step, const char* suffix,
                    const xvParameterType& type, float defaultValue)
    {
        const auto index = static_cast<std::int32_t>(rows.size());
        rows.push_back({names.addNumberedWithSuffix(idPrefix, step, suffix),
                        names.addNumberedWithSuffix(labelPrefix, step, suffix), &type, "", index, 0, defaultValue, 0});
    }
};

void addMav2ModLfo(Mav2TableBuilder& b, const ModernAnalogV2Parameters::Types& t, int n)
{
    char id[16], label[16];
    const auto row = [&](const char* idSuffix, const char* labelSuffix, const xvParameterType& type, float d) {
        std::snprintf(id, sizeof id, "Mod%d%s", n, idSuffix);
        std::snprintf(label, sizeof label, "Mod%d %s", n, labelSuffix);
        b.add(id, label, type, d);
    };
    row("Preset", "Preset", t.presetA, 0.04f);
    row("Sync", "Sync", t.onoff, 1.0f);
    row("Speed", "Speed", t.ratemod, 0.5f);
    row("SpeedCont", "SpeedCont", t.onoff, 1.0f);
    row("SpeedDrift", "SpeedDrift", t.pct, 0.0f);
    row("TriggerMode", "Mode", t.trigMode, 1.0f);
    row("Smooth", "Smooth", t.pct, 0.0f);
    row("Fade", "Fade", t.fade, 0.5f);
    row("NumSteps", "LoopEnd", t.int1to16, 0.2f);
    row("LoopMode", "Repeat", t.repeat, 0.0f);
    row("LoopStart", "LoopStart", t.int1to16, 0.0f);
    row("LoopEnd", "LoopEnd", t.int1to16, 0.2f);
    char idPrefix[16], labelPrefix[16];
    std::snprintf(idPrefix, sizeof idPrefix, "Mod%dStep", n);
    std::snprintf(labelPrefix, sizeof labelPrefix, "Mod%d Step", n);
    for (int step = 1; step <= 16; ++step)
    {
        b.addStepRow(idPrefix, labelPrefix, step, "Length", t.divAsc, 0.41f);
        b.addStepRow(idPrefix, labelPrefix, step, "Shape", t.stepShape, 0.0f);
    }
}

void addMav2Random(Mav2TableBuilder& b, const ModernAnalogV2Parameters::Types& t, int n)
{
    char id[24], label[24];
    const auto row = [&](const char* idSuffix, const char* labelSuffix, const xvParameterType& type, float d) {
        std::snprintf(id, sizeof id, "Rand%d%s", n, idSuffix);
        std::snprintf(label, sizeof label, "Rand%d %s", n, labelSuffix);
        b.add(id, label, type, d);
    };
    row("Mode", "Mode", t.randMode, 0.0f);
    row("Polarity", "Polarity", t.polarity, 0.0f);
    row("Rate", "Rate", t.divDesc, 0.5f);
    row("Drift", "Drift", t.pct, 0.0f);
    row("Decay", "Decay", t.pct, 1.0f);
    row("Fade", "Fade", t.fade, 0.5f);
    row("Smooth", "Smnooth", t.pct, 0.1f);
    std::snprintf(id, sizeof id, "Rand%dGlobal", n);
    std::snprintf(label, sizeof label, "Random %d Global", n);
    b.add(id, label, t.onoff, 0.0f);
}

void addMav2Lfo(Mav2TableBuilder& b, const ModernAnalogV2Parameters::Types& t, int n)
{
    char id[24], label[24];
    const auto row = [&](const char* idSuffix, const char* labelSuffix, const xvParameterType& type, float d) {
        std::snprintf(id, sizeof id, "LFO%d%s", n, idSuffix);
        std::snprintf(label, sizeof label, "LFO%d %s", n, labelSuffix);
        b.add(id, label, type, d);
    };
    row("Sync", "Sync", t.onoff, 0.0f);
    row("Rate", "Rate", ModulatorUnits::lfoRateType(), 0.5f);
    row("Shape", "Shape", t.lfoShape, 1.0f);
    row("TriggerMode", "Mode", t.trigMode, 1.0f);
    row("Fade", "Fade", t.fade, 0.5f);
}

/** One 20-route matrix: prefix "MM" or "MM2"; depth label "MM Depth " or "MM 2 Depth ". */
void addMav2Matrix(Mav2TableBuilder& b, const ModernAnalogV2Parameters::Types& t, const char* prefix, const char* depthLabel)
{
    const std::string p(prefix);
    b.add((p + "On1to5").c_str(), "Mod On 1", t.onoff, 1.0f);
    b.add((p + "On6to10").c_str(), "Mod On 1", t.onoff, 1.0f);
    b.add((p + "On11to20").c_str(), "Mod On 1", t.onoff, 1.0f);
    for (int n = 1; n <= 20; ++n)
        b.addNumbered((p + "On").c_str(), n, "Mod On ", n, t.onoff, 1.0f);
    for (int n = 1; n <= 20; ++n)
        b.addNumbered((p + "Src").c_str(), n, "Mod Src ", n, t.modSrc, 0.0f);
    // Depths 11-20 repeat the labels of 1-10.
    for (int n = 1; n <= 20; ++n)
        b.addNumbered((p + "Depth").c_str(), n, depthLabel, n > 10 ? n - 10 : n, t.bipct, 0.5f);
    for (int n = 1; n <= 20; ++n)
        b.addNumbered((p + "Dst").c_str(), n, "Mod Dst ", n, t.modDst, 0.0f);
    for (int n = 1; n <= 20; ++n)
        b.addNumbered((p + "CtrlSrc").c_str(), n, "Mod Ctrl Src ", n, t.ctrlSrc, 0.0f);
    for (int n = 1; n <= 20; ++n)
        b.addNumbered((p + "CtrlMod").c_str(), n, "Mod Ctrl Mod ", n, t.bipct, 0.5f);
}

Mav2TableBuilder buildMav2Table()
{
    const auto& t = ModernAnalogV2Parameters::types();
    Mav2TableBuilder table;
    auto* b = &table;
    b->rows.reserve(ModernAnalogV2Parameters::rowCount);
    for (int n = 1; n <= 4; ++n)
        b->addNumbered("Macro", n, "Macro ", n, t.bipct, 0.5f);

    // Oscillator 1 (rows 4-14)
    b->add("Tune1", "Tune1", t.semi48, 0.5f);
    b->add("Fine1", "Fine1", t.cents, 0.5f);
    b->add("PitchTrack1", "Pitch Track 1", t.pct200, 0.5f);
    b->add("Shape1", "Shape1", t.oscType, 0.0f);
    b->add("InitPhase1", "InitPhase1", t.phase, 0.0f);
    const float modelDefaults[6] = {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f};
    for (int k = 1; k <= 6; ++k)
        b->addNumbered("O1_P", k, "O1_P", k, t.pct, modelDefaults[k - 1]);
    // Oscillator 2 (rows 15-31)
    b->add("Tune2", "Tune2", t.semi48, 0.5f);
    b->add("Fine2", "Fine2", t.cents, 0.5f);
    b->add("PitchTrack2", "Pitch Track 2", t.pct200, 0.5f);
    b->add("Shape2", "Shape2", t.oscType, 0.0f);
    b->add("InitPhase2", "InitPhase2", t.phase, 0.0f);
    b->add("Sync2", "Sync2", t.onoff, 0.0f);
    b->add("SoftSync2", "SoftSync2", t.pct, 0.0f);
    b->add("FMOn2", "FM2On", t.onoff, 0.0f);
    b->add("FM2", "FM2", t.pct, 0.0f);
    b->add("FMExp2", "FMExp2", t.onoff, 0.0f);
    b->add("FM2Offset", "FM2Offset", t.pct, 0.0f);
    for (int k = 1; k <= 6; ++k)
        b->addNumbered("O2_P", k, "O2_P", k, t.pct, modelDefaults[k - 1]);

    // Mixer (rows 32-65)
    b->add("Osc1On", "Osc1On", t.onoff, 1.0f);
    b->add("Sub1On", "Sub11On", t.onoff, 1.0f);
    b->add("NoiseOn", "NoiseOn", t.onoff, 1.0f);
    b->add("RingOn", "RingOn", t.onoff, 1.0f);
    b->add("Osc2On", "Osc2On", t.onoff, 1.0f);
    b->add("Sub2On", "Sub2On", t.onoff, 1.0f);
    b->add("FiltFdbkOn", "FiltFdbkOn", t.onoff, 0.0f);
    b->add("Level1", "Level1", t.db6, 0.7f);
    b->add("Pan1", "Pan1", t.pan, 0.5f);
    b->add("Wide1", "Wide1", t.onoff, 0.0f);
    b->add("Sub1", "Sub1", t.db6, 0.0f);
    b->add("SubPan1", "SubPan1", t.pan, 0.5f);
    b->add("SubLP1", "SubLP1", t.hz50, 1.0f);
    b->add("SubShape1", "SubShape1", t.subShape, 0.0f);
    b->add("RingMod", "RingMod", t.db6, 0.0f);
    b->add("RingPan", "RingPan", t.pan, 0.5f);
    b->add("RingModLP", "RingModLP", t.hz100, 1.0f);
    b->add("RingWide", "RingWide", t.onoff, 0.0f);
    b->add("Noise", "Noise", t.db6, 0.0f);
    b->add("NoisePan", "NoisePan", t.pan, 0.5f);
    b->add("NoiseColour", "NoiseColour", t.noiseColour, 0.67f);
    b->add("NoiseStereo", "NoiseStereo", t.onoff, 0.0f);
    b->add("Level2", "Level2", t.db6, 0.0f);
    b->add("Pan2", "Pan2", t.pan, 0.5f);
    b->add("Wide2", "Wide2", t.onoff, 0.0f);
    b->add("Sub2", "Sub2", t.db6, 0.0f);
    b->add("SubPan2", "SubPan2", t.pan, 0.5f);
    b->add("SubLP2", "SubLP2", t.hz50, 1.0f);
    b->add("SubShape2", "SubShape2", t.subShape, 0.0f);
    b->add("FiltFdbk", "FiltFdbk", t.db6, 0.0f);
    b->add("FiltFdbkPan", "FiltFdbkPan", t.pan, 0.5f);
    b->add("FiltFdbkFilt", "FiltFdbkFilt", t.fdbkFilt, 1.0f);
    b->add("FiltFdbkInv", "FiltFdbkInv", t.onoff, 1.0f);
    b->add("FiltFdbkHP", "FiltFdbkHP", t.hz1000, 0.0f);

    // Filter 1 (rows 66-79)
    b->add("Filter1Input", "Filter1Input", t.f1Input, 0.11f);
    b->add("Filter1Mode", "Filter1Mode", t.filter1Mode, 0.0f);
    b->add("Filter1Cutoff", "Filter1Cutoff", t.cutoff, 1.0f);
    b->add("Filter1Reso", "Filter1Reso", t.pct, 0.0f);
    b->add("Filter1SVFMode", "Filter1SVFMode", t.pct, 0.0f);
    b->add("Filter1SVFBPX", "Filter1SVFBPX", t.pct, 0.0f);
    b->add("Filter1Env", "Filter1Env", t.pct, 0.0f);
    b->add("Filter1EnvInv", "Filter1EnvInv", t.onoff, 0.0f);
    b->add("Filter1EnvSel", "Filter1EnvSel", t.envSel, 0.0f);
    b->add("Filter1KeyT", "Filter1KeyT", t.pct200, 0.0f);
    b->add("Filter1Vel", "Filter1Vel", t.pct, 0.0f);
    b->add("Filter1InitClick", "Filter1InitClick", t.pct, 0.0f);
    b->add("Filter1Analog", "Filter1Analog", t.onoff, 1.0f);
    b->add("FilterOut1", "FilterOut1", t.db6, 0.7f);
    // Filter 2 (rows 80-91); row 80 carries filter 1's label.
    b->add("Filter2Input", "Filter1Input", t.f2Input, 0.44f);
    b->add("Filter2Mode", "Filter2Mode", t.filter2Mode, 0.0f);
    b->add("Filter2Cutoff", "Filter2Cutoff", t.cutoff, 1.0f);
    b->add("Filter2Reso", "Filter2Reso", t.pct, 0.0f);
    b->add("Filter2Env", "Filter2Env", t.pct, 0.0f);
    b->add("Filter2EnvInv", "Filter2EnvInv", t.onoff, 0.0f);
    b->add("Filter2EnvSel", "Filter2EnvSel", t.envSel, 0.0f);
    b->add("Filter2KeyT", "Filter2KeyT", t.pct200, 0.0f);
    b->add("Filter2Vel", "Filter2Vel", t.pct, 0.0f);
    b->add("Filter2Dist", "Filter2Dist", t.pct, 0.0f);
    b->add("Filter2DistMode", "Filter2DistMode", t.distMode, 0.0f);
    b->add("FilterOut2", "FilterOut2", t.db6, 0.7f);
    // Post mix and output (rows 92-104)
    b->add("Filt1On", "Filt1On", t.onoff, 1.0f);
    b->add("Filt2On", "Filt2On", t.onoff, 1.0f);
    b->add("PostOn", "PostOn", t.onoff, 1.0f);
    b->add("Filter1Post", "Filter1Post", t.db6, 0.0f);
    b->add("Filter1Pan", "Filter1Pan", t.pan, 0.5f);
    b->add("Filter2Post", "Filter2Post", t.db6, 0.7f);
    b->add("Filter2Pan", "Filter2Pan", t.pan, 0.5f);
    b->add("PostSelect", "PostSelect", t.postSelect, 0.0f);
    b->add("PostLevel", "PostLevel", t.db6, 0.0f);
    b->add("VeloToAmp", "VeloToAmp", t.pct, 0.0f);
    b->add("MasterVol", "MasterVol", t.db6, 0.7f);
    b->add("MixerDrive", "MixerDrive", t.pct, 0.0f);
    b->add("MixerDrivePost", "MixerDrivePost", t.onoff, 0.0f);

    // Envelopes (rows 105-134)
    const float sustainDefaults[3] = {0.0f, 1.0f, 0.0f};
    for (int e = 1; e <= 3; ++e)
    {
        char id[24], label[24];
        const auto row = [&](const char* idSuffix, const char* labelSuffix, const xvParameterType& type, float d) {
            std::snprintf(id, sizeof id, "Env%d%s", e, idSuffix);
            std::snprintf(label, sizeof label, "Env%d %s", e, labelSuffix);
            b->add(id, label, type, d);
        };
        row("Del", "Delay", t.envtime5, 0.0f);
        row("Att", "Attack", t.envtime100, 0.0f);
        row("Hold", "Hold", t.envtime100, 0.0f);
        row("Dec", "Decay", t.envtime100, 0.5f);
        row("Sus", "Sustain", t.db0, sustainDefaults[e - 1]);
        row("Fade", "Fade", t.bipct, 0.5f);
        row("Rel", "Release", t.envtime100, 0.25f);
        row("EnvKeytrack", "Keytrack", t.pct, 0.0f);
        row("AttackVel", "Vel 2 Att", t.pct, 0.0f);
        row("Curve", "Curves", t.pct, 0.35f);
    }

    // Slope and spike envelopes (rows 135-140)
    b->add("SlopeInitLev", "SlopeInitLev", t.bipct, 0.5f);
    b->add("SlopeAtt", "SlopeAtt", t.ms5000, 0.0f);
    b->add("Slope1", "Slope1", t.bipct, 0.5f);
    b->add("Slope2", "Slope2", t.bipct, 0.5f);
    b->add("SpikeEnvMode", "SpikeEnvMode", t.spikeMode, 0.0f);
    b->add("SpikeEnvTime", "SpikeEnvTime", t.periods, 0.5f);

    addMav2ModLfo(*b, t, 1); // rows 141-184
    addMav2ModLfo(*b, t, 2); // rows 185-228
    addMav2Random(*b, t, 1); // rows 229-236
    addMav2Random(*b, t, 2); // rows 237-244
    addMav2Lfo(*b, t, 1);    // rows 245-249
    addMav2Lfo(*b, t, 2);    // rows 250-254
    addMav2Matrix(*b, t, "MM", "MM Depth ");    // rows 255-377
    addMav2Matrix(*b, t, "MM2", "MM 2 Depth "); // rows 378-500

    // Controllers and MPE (rows 501-519)
    b->add("MWOn", "MW On", t.onoff, 0.0f);
    b->add("ATOn", "AT On", t.onoff, 0.0f);
    b->add("MWTarget", "MW Target", t.mwTarget, 0.0f);
    b->add("ATTarget", "AT Target", t.mwTarget, 0.0f);
    b->add("MWDepth", "MW Depth", t.bipct, 0.5f);
    b->add("ATDepth", "AT Depth", t.bipct, 0.5f);
    b->add("VibRate", "Vib Rate", ModulatorUnits::lfoRateType(), 0.7f);
    b->add("VibShape", "Vib Fade", t.lfoShape, 0.0f);
    b->add("VibSync", "Vib Sync", t.onoff, 0.0f);
    b->add("MPEOn", "MPE On", t.onoff, 0.0f);
    b->add("MPEMode", "MPE Mode", t.mpeMode, 0.0f);
    b->add("MPEChannels", "MPE Channels", t.int1to15, 1.0f);
    b->add("MPEBendRange", "MPE Bend Range", t.int0to48, 0.5f);
    b->add("MPEPressOn", "MPE Press On", t.onoff, 1.0f);
    b->add("MPEPressDest", "MPE Press Dest", t.mpeDest, 0.133f);
    b->add("MPEPressDepth", "MPE Press Depth", t.bipct, 0.75f);
    b->add("MPECCOn", "MPE CC On", t.onoff, 1.0f);
    b->add("MPECCDest", "MPE CC Dest", t.mpeDest, 0.2f);
    b->add("MPECCDepth", "MPE CC Depth", t.bipct, 0.75f);

    // Voice handling (rows 520-537)
    b->add("PolyMode", "Poly Mode", t.polyMode, 1.0f);
    b->add("GlideMode", "Glide Mode", t.glideMode, 0.0f);
    b->add("GlideTime", "Glide Time", t.glidetime, 0.25f);
    b->add("GlideShape", "Glide Shape", t.glideShape, 0.0f);
    b->add("GlideMax", "Glide Max", t.glideMax, 1.0f);
    b->add("GlideTimeMode", "Glide Time Mode", t.timeRate, 0.0f);
    b->add("Polyphonie", "Polyphonie", t.int2to10, 1.0f);
    b->add("BendRangeDown", "PW Range Down", t.int0to24, 0.5f);
    b->add("BendRangeUp", "PW Range Up", t.int0to24, 0.5f);
    b->add("GlobalPitchShift", "Global Pitch", t.semi48, 0.5f);
    b->add("Oversampling", "Oversampling", t.oversampling, 0.0f);
    b->add("Unison", "Unison", t.onoff, 0.0f);
    b->add("UnisonVoices", "Unison Voices", t.uniVoices, 1.0f);
    b->add("UnisonDetune", "Unison Detune", t.pct, 0.25f);
    b->add("UnisonSpread", "Unison Spread", t.pct, 1.0f);
    b->add("UnisonDelay", "Unison Delay", t.pct, 0.0f);
    b->add("UniRandDelay", "Unison Rand Delay", t.pct, 0.0f);
    b->add("AutoRandPhase", "Auto Rand Phase", t.onoff, 1.0f);

    // Locks, unused and reserved rows (538-577)
    for (const char* lock : {"Osc", "Filter", "ModMat", "Env", "Rand", "Mod", "FX", "Seq"})
        b->add((std::string("Lock") + lock).c_str(), (std::string("Lock ") + lock).c_str(), t.onoff, 0.0f);
    b->add("Unused00", "-", t.pct, 0.0f);
    b->add("Unused01", "-", t.pct, 0.0f);
    struct Reserved
    {
        int number;
        float defaultValue;
    };
    const auto reserved = [&](std::initializer_list<Reserved> list) {
        for (const auto& r : list)
        {
            char id[16];
            std::snprintf(id, sizeof id, "Rsrvd%d", r.number);
            b->add(id, "-", t.dash, r.defaultValue);
        }
    };
    reserved({{11, 1.0f}, {12, 1.0f}, {13, 1.0f}, {14, 1.0f}, {15, 1.0f}, {16, 0.5f}, {17, 1.0f}, {18, 1.0f},
              {19, 1.0f}, {25, 0.5f}, {26, 0.5f}, {27, 1.0f}, {28, 1.0f}});
    for (int n = 1; n <= 4; ++n)
        b->addNumbered("MacroName", n, "MacroName", n, t.macroName, 0.0f);
    reserved({{34, 0.0f}, {35, 0.5f}, {36, 0.5f}, {37, 1.0f}, {38, 1.0f}, {42, 0.0f}, {43, 0.0f}, {44, 0.0f},
              {45, 0.5f}, {46, 0.5f}, {47, 1.0f}, {48, 1.0f}, {49, 1.0f}});
    return table;
}
} // namespace

const xvParameterInfo* ModernAnalogV2Parameters::sharedRows()
{
    // Built once, kept until process exit.
    static const Mav2TableBuilder built = buildMav2Table();
    return built.rows.data();
}
} // namespace Olvex::J5M

namespace Olvex::J5M
{
// Instance table and switched rows ----

ModernAnalogV2Parameters::ModernAnalogV2Parameters()
{
    const xvParameterInfo* shared = sharedRows();
    for (int row = 0; row < rowCount; ++row)
        table[static_cast<std::size_t>(row)] = shared[row];
}

const xvParameterType* ModernAnalogV2Parameters::currentType(int row, const ModernAnalogV2Settings& s) noexcept
{
    if (row < 0 || row >= rowCount)
        return nullptr;
    const Types& t = types();
    const auto withFallback = [&](const xvParameterType* switched) {
        return switched ? switched : sharedRows()[row].type;
    };
    switch (row)
    {
    case initPhase1:
    case initPhase2:
        return s.oscillators[row == initPhase1 ? 0 : 1].hasPhase ? static_cast<const xvParameterType*>(&t.phase)
                                                                  : &t.dash;
    case filter2DistMode:
        return s.filters[1].mode == 10 || s.filters[1].mode == 11 ? &t.distModeSallen : &t.distMode;
    case spikeEnvTime:
        return s.spikeMode != 0 ? &t.periods : &t.spikems;
    case mod1Preset:
    case mod2Preset:
        return s.modLfoBankA[row == mod1Preset ? 0 : 1] ? &t.presetA : &t.presetB;
    case lfo1Rate:
        return withFallback(s.lfos[0].parameterType(1));
    case lfo2Rate:
        return withFallback(s.lfos[1].parameterType(1));
    case vibRate:
        return withFallback(s.vibrato.parameterType(1));
    case glideTime:
        if (s.glideMode == 2)
            return &t.pct;
        return s.glideRateMode ? static_cast<const xvParameterType*>(&t.gliderate) : &t.glidetime;
    case glideShape:
    case glideMax:
    case glideTimeMode:
        return s.glideMode == 2 ? &t.dash : sharedRows()[row].type;
    default:
        break;
    }
    if (row > mod1Preset && row <= mod1Step16Shape)
        return withFallback(s.modLfos[0].parameterType(row - mod1Preset, s.modLfoBankA[0]));
    if (row > mod2Preset && row <= mod2Step16Shape)
        return withFallback(s.modLfos[1].parameterType(row - mod2Preset, s.modLfoBankA[1]));
    if (row >= rand1Mode && row < rand1Global)
        return withFallback(s.randoms[0].parameterType(row - rand1Mode));
    if (row >= rand2Mode && row < rand2Global)
        return withFallback(s.randoms[1].parameterType(row - rand2Mode));
    return sharedRows()[row].type;
}

const xvParameterInfo* ModernAnalogV2Parameters::getParameterInfo(std::int64_t index,
                                                                  const ModernAnalogV2Settings& s) const noexcept
{
    if (index < 0 || index >= rowCount)
        return nullptr;
    auto& row = table[static_cast<std::size_t>(index)];
    row.type = currentType(static_cast<int>(index), s);
    return &row;
}

bool ModernAnalogV2Parameters::isTempoSyncable(std::int64_t index) noexcept
{
    return (index >= 8 && index <= 14) || index == 19 || (index >= 26 && index <= 31) || index == 90 ||
           index == 140 || (index >= 141 && index <= 228) || index == 231 || index == 239 || index == 246 ||
           index == 251 || index == 507 || index == 522;
}

// Oscillator model labels ----

namespace
{
/** One label set per OscType item group. */
const char* const mav2ModelLabels[12][6] = {
    {"Width", "Stretch", "Harm", "Harm Vol", "Clip", "Quant"},               // 0-8 basic waveforms
    {"Shape", "Stretch", "Fold 1", "Fold 1 LP", "Fold 2", "Mix"},            // 9 Waveshaper
    {"Freq 1", "Depth 1", "Freq 2", "Depth 2", "Fdbk", "KeyT"},              // 10 3 OP FM
    {"Freq", "Slope", "KeyT", "Carr Shape", "AM Mode", "Contour"},           // 11 Formant
    {"Voices", "Detune", "Octaves", "Mod Rate", "Freq Mod", "Vol Mod"},      // 12, 13 Poly-Saw/Square
    {"Inharm", "Re-Fill", "Decay", "Char", "Bright", "Tone"},                // 14 Physical
    {"Ampl", "PU Mix", "PU Dist", "PU Height", "Harm", "Harm Vol"},          // 15 Electric
    {"Shape", "PW", "Freq", "Amount", "LP", "KeyT"},                         // 16 Feedback
    {"Start Bin", "Spread", "Harmonic", "Damp", "Detune", "Smooth"},         // 17 Additive
    {"Fund", "Octs", "Fifths", "Third", "Bright", "Perc"},                   // 18 Organ
    {"Tune", "Noise", "Crackle", "Clicks", "Cr-Dens", "Cl-Dens"},            // 19 Tuned Noise
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
/** Label set of each OscType item. */
constexpr int mav2LabelSetOfType[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10};
} // namespace

const char* ModernAnalogV2Parameters::oscParameterLabel(int type, int k) noexcept
{
    if (type < 0 || type >= 20 || k < 0 || k > 5)
        return nullptr;
    return mav2ModelLabels[mav2LabelSetOfType[type]][k];
}

const char* ModernAnalogV2Parameters::getOscParameterLabel(int oscillator, int k, const ModernAnalogV2Settings& s) noexcept
{
    if (oscillator != 0 && oscillator != 1)
        return nullptr;
    return oscParameterLabel(s.oscillators[oscillator].type, k);
}

// Lookups ----

int ModernAnalogV2Parameters::findRow(const char* id) noexcept
{
    if (!id)
        return -1;
    const xvParameterInfo* rows = sharedRows();
    for (int row = 0; row < rowCount; ++row)
        if (std::strcmp(rows[row].id, id) == 0)
            return row;
    return -1;
}

int ModernAnalogV2Parameters::index(int row, float v) noexcept
{
    if (row < 0 || row >= rowCount)
        return 0;
    return sharedRows()[row].type->normalisedToIndex(v);
}

const char* ModernAnalogV2Parameters::modLfoPresetName(int which, float v, const ModernAnalogV2Settings& s) noexcept
{
    if (which != 0 && which != 1)
        return nullptr;
    const xvParameterTypeString& list = s.modLfoBankA[which] ? types().presetA : types().presetB;
    int count = 0;
    const char* const* items = list.getItems(&count);
    const int item = list.normalisedToIndex(v);
    if (item <= 0 || item >= count)
        return nullptr;
    return items[item];
}
} // namespace Olvex::J5M
