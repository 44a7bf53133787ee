#include "DrumSynthParameters.h"

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Olvex::J5M
{
void DrumGlideType::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised < 0.001f)
    {
        if (out && capacity > 0)
            std::snprintf(out, capacity, "%s", "Off");
        return;
    }
    xvParameterTypeExp::getValueText(out, capacity, normalised);
}

void DrumGlideType::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised < 0.001f)
    {
        if (out && capacity > 0)
            out[0] = 0;
        return;
    }
    xvParameterTypeExp::getUnitText(out, capacity, normalised);
}

namespace
{
const char* const kitLists[8] = {
    "Eighty|Ninety|Driven 8|Brenlow|Trance|Natural A|Natural B|Hard 1|Hard 2|Clipped",
    "Eighty|Ninety|Natural|Ring|Comp A|Comp B|Bandpass",
    "Noise|Clap|Click",
    "Eighty|Noise|Ninety A|Ninety B|Electric|Complex|Bandpass",
    "Ninety|Eighty|Complex|Bandpass",
    "Eighty|Ninety|Noise|Complex|Bandpass",
    "Ninety|Natural|Eighty|Pitch",
    "Rim 9|Stick 8|Rim|Cowbell|Clave 8|Conga 8|Conga|Bongo|Tambourine|Shaker|Darbuka|Timpani|Tabla|FM Synth"};

struct Types
{
    xvParameterTypePercent percent{"%.0f", "%", 0.0f, 100.0f};
    xvParameterTypeBiPercent biPercent{"%+.0f", "%", -100.0f, 100.0f};
    xvParameterTypedB dB{"%+.1f", "dB", -100.0f, 12.0f};
    xvParameterTypeOnOff onOff;
    xvParameterTypeFloat hold{"%.0f", "ms", 0.0f, 500.0f};
    xvParameterTypeFloat fadeIn100{"%.0f", "ms", 0.0f, 100.0f};
    xvParameterTypeFloat startDec{"%.0f", "ms", 0.0f, 50.0f};
    xvParameterTypeFloat kickFreq{"%.0f", "Hz", 30.0f, 80.0f};
    xvParameterTypeFloat metalFreq{"%.0f", "Hz", 30.0f, 1000.0f};
    xvParameterTypeFloat metalFreq10{"%.0f", "Hz", 300.0f, 10000.0f};
    xvParameterTypeFloat metalAttack{"%.2f", "ms", 0.0f, 10.0f};
    xvParameterTypeFloat grainStart{"%.0f", "ms", 0.0f, 200.0f};
    xvParameterTypeFloat toneFreq{"%.0f", "Hz", 100.0f, 4000.0f};
    xvParameterTypeFloat toneRatio{"%.2f", "", 1.0f, 20.0f};
    xvParameterTypeFloat noiseAtt{"%.0f", "us", 0.0f, 5000.0f};
    xvParameterTypeExp startFreq{"Hz", "%.0f", 80.0f, 14000.0f};
    xvParameterTypeExp modFreq{"*Freq", "%.3f", 0.125f, 100.0f};
    xvParameterTypeExp grainSpeed{"Hz", "%.2f", 2.0f, 1000.0f};
    xvParameterTypeExp sampleFade{"ms", "%.1f", 0.1f, 500.0f};
    DrumGlideType glide;
    xvParameterTypeString velo2Target{"None|Param 1|Param 2|Param 3|Param 4|Param 5|Param 6|Param 7|Param 8"};
    xvParameterTypeString instrument{"Kick|Snare|Clap|Hi-Hat|Ride|Crash|Tom|Percussion"};
    xvParameterTypeString spectrum{"Kettle|Conga"};
    xvParameterTypeString noiseSet{"Noise|OH909|RD909|4|5|6"};
    xvParameterTypeString bandpass{"24LH R:L|24LH R:H|6L24H R:H|CLAP MD|2BP Mix|BP Mix"};
    xvParameterTypeString grainMode{"Count|Env-Rand|Env"};
    xvParameterTypeString cymbal{"808-1|808-2|808-3|808-4|808-5|909-CL|909-CR|8|9|10|11|12|13|14|15|", 15};
    xvParameterTypeString clip{"Normal|Clip|Swing"};
    xvParameterTypeString clipMode{"24|18|12|24db LIN-DEC"};
    xvParameterTypeString nineMode{"80old|808|909|90old"};
    xvParameterTypeString kits[8] = {xvParameterTypeString{kitLists[0]}, xvParameterTypeString{kitLists[1]},
                                     xvParameterTypeString{kitLists[2]}, xvParameterTypeString{kitLists[3]},
                                     xvParameterTypeString{kitLists[4]}, xvParameterTypeString{kitLists[5]},
                                     xvParameterTypeString{kitLists[6]}, xvParameterTypeString{kitLists[7]}};
};

Types& types()
{
    static Types t;
    return t;
}

struct Row
{
    const char* id;
    const xvParameterType* type;
    float def;
};

struct TableStore
{
    std::vector<std::string> ids;
    std::vector<std::string> labels;
    xvParameterInfo rows[282];
};

void addBlock(std::vector<Row>& out, const std::vector<Row>& rows) { out.insert(out.end(), rows.begin(), rows.end()); }

TableStore* buildTable()
{
    Types& t = types();
    auto* store = new TableStore;
    std::vector<Row> rows;
    rows.reserve(282);
    addBlock(rows, {{"Model", &t.kits[0], 0.0f}, {"Volume", &t.percent, 0.7f}, {"Velo", &t.percent, 1.0f},
                    {"Velo2", &t.biPercent, 0.5f}, {"Velo2Target", &t.velo2Target, 0.0f}, {"Oneshot", &t.onOff, 1.0f},
                    {"GlideTime", &t.glide, 0.3f}, {"Chromatic", &t.onOff, 1.0f}});
    for (int i = 1; i <= 8; ++i)
        rows.push_back({nullptr, &t.percent, 0.5f});
    rows.push_back({"Instrument", &t.instrument, 0.0f});
    const std::vector<Row> kick = {
        {"KOn", &t.onOff, 1.0f}, {"KLevel", &t.dB, 0.7f}, {"KHold", &t.hold, 0.25f}, {"KDecay", &t.percent, 0.5f},
        {"KClick", &t.percent, 0.0f}, {"KFreq", &t.kickFreq, 0.3f}, {"KStartFreq", &t.startFreq, 1.0f},
        {"KPitchSpeed", &t.percent, 0.5f}, {"KPitchSpeedTweak", &t.percent, 1.0f}, {"KAttack", &t.percent, 0.6f},
        {"KPunch", &t.percent, 0.7f}, {"KRumble", &t.percent, 0.0f}, {"KDist", &t.percent, 0.0f},
        {"KDistType", &t.onOff, 0.0f}, {"KHarm", &t.percent, 0.0f}, {"KHarmTrack", &t.onOff, 0.0f},
        {"KHarmDecay", &t.percent, 0.3f}, {"KClickNoizLev", &t.percent, 0.5f}, {"KClickNoizStyle", &t.percent, 1.0f},
        {"KClickNoizFilt", &t.percent, 0.9f}, {"KClickNoizDec", &t.percent, 0.2f},
        {"KClickNoizFiltDec", &t.percent, 0.5f}, {"KClickNoizPitch", &t.percent, 0.5f}, {"KHarm05", &t.percent, 0.0f},
        {"KRumbleFadeIn", &t.fadeIn100, 0.0f}, {"KStartDec", &t.startDec, 0.0f}, {"KReserved4", &t.percent, 0.5f},
        {"KReserved5", &t.percent, 1.0f}};
    addBlock(rows, kick);
    const std::vector<Row> metal = {
        {"On", &t.onOff, 0.0f}, {"Level", &t.percent, 0.5f}, {"Freq", &t.metalFreq, 0.1f}, {"FreqX10", &t.onOff, 0.0f},
        {"Decay", &t.percent, 0.45f}, {"Release", &t.percent, 0.5f}, {"Attack", &t.metalAttack, 0.5f},
        {"Spike", &t.percent, 0.0f}, {"SpikeDecay", &t.percent, 0.2f}, {"HarmLevel", &t.percent, 0.8f},
        {"HarmDamp", &t.percent, 0.7f}, {"HarmHigh", &t.percent, 0.7f}, {"HarmWidth", &t.percent, 0.5f},
        {"Spectrum", &t.spectrum, 0.0f}, {"HarmonizeSpeed", &t.percent, 0.0f}, {"Pitch", &t.percent, 0.15f},
        {"PitchDecay", &t.percent, 0.3f}, {"FM", &t.percent, 0.0f}, {"FMModFreq", &t.modFreq, 0.2f},
        {"FMModShape", &t.percent, 0.0f}, {"FMDecay", &t.percent, 1.0f}, {"FMModPitchTrack", &t.onOff, 0.0f},
        {"FM2", &t.percent, 0.0f}, {"FM2ModFreq", &t.modFreq, 0.2f}, {"FM2ModShape", &t.percent, 0.0f},
        {"FM2Decay", &t.percent, 1.0f}, {"FM2ModPitchTrack", &t.onOff, 0.0f}, {"FM2ToFM1", &t.onOff, 0.0f},
        {"Dist", &t.percent, 0.0f}, {"DistDecay", &t.percent, 1.0f}, {"Hold", &t.hold, 0.0f},
        {"Reserved2", &t.percent, 0.0f}, {"Reserved3", &t.percent, 0.0f}, {"Reserved4", &t.percent, 0.5f},
        {"Reserved5", &t.percent, 1.0f}};
    const std::vector<Row> grain = {
        {"On", &t.onOff, 0.0f}, {"Level", &t.dB, 0.5f}, {"Width", &t.percent, 1.0f}, {"Hold", &t.hold, 0.25f},
        {"Decay", &t.percent, 0.5f}, {"Release", &t.percent, 0.5f}, {"MidFreq", &t.percent, 0.5f},
        {"BandWidth", &t.percent, 1.0f}, {"FilterReso", &t.percent, 0.0f}, {"FilterDecay", &t.percent, 0.5f},
        {"FilterEnvDepth", &t.percent, 0.0f}, {"GrainSmooth", &t.percent, 0.0f}, {"GrainDecay", &t.percent, 0.5f},
        {"GrainSpeed", &t.grainSpeed, 1.0f}, {"GrainSpeedVari", &t.percent, 0.5f},
        {"GrainSpeedEnvDepth", &t.percent, 0.0f}, {"GrainSpeedDecay", &t.percent, 0.5f}, {"Density", &t.percent, 1.0f},
        {"DensityEnvDepth", &t.percent, 0.0f}, {"DensityDecay", &t.percent, 0.75f}, {"Tune", &t.biPercent, 0.5f},
        {"AntiBoost", &t.percent, 0.0f}, {"Unused", &t.percent, 0.3f}, {"Spike", &t.percent, 0.5f},
        {"SpikeLen", &t.percent, 0.5f}, {"Spektrum", &t.noiseSet, 0.0f}, {"Start", &t.grainStart, 0.0f},
        {"Bandpass", &t.bandpass, 0.0f}, {"TweakVol", &t.percent, 0.5f}, {"GrainMode", &t.grainMode, 1.0f}};
    const std::vector<Row> sample = {
        {"On", &t.onOff, 0.0f}, {"Sample", &t.cymbal, 0.0f}, {"Tune", &t.biPercent, 0.5f}, {"Level", &t.dB, 0.5f},
        {"FadeIn", &t.sampleFade, 0.0f}, {"Spike", &t.percent, 0.0f}, {"SpikeDec", &t.percent, 0.5f},
        {"Hold", &t.hold, 0.5f}, {"Decay", &t.percent, 0.5f}, {"HoldDecay", &t.percent, 0.5f},
        {"Release", &t.percent, 0.5f}, {"Width", &t.percent, 1.0f}, {"FilterFreq", &t.percent, 0.0f},
        {"FilterReso", &t.percent, 0.0f}, {"LevelTweak", &t.percent, 0.5f}, {"Clip", &t.clip, 0.0f},
        {"ClipLPFreq", &t.percent, 0.0f}, {"ClipLPMode", &t.clipMode, 1.0f}, {"ClipLPReso", &t.percent, 1.0f}};
    const std::vector<Row> tone = {
        {"MRmOn", &t.onOff, 0.0f}, {"MRmFreq1", &t.toneFreq, 0.0305f}, {"MRmFreq2", &t.toneRatio, 0.067f},
        {"MRmFreq3", &t.toneRatio, 0.1865f}, {"MRmAtt", &t.percent, 0.0f}, {"MRmLev1", &t.percent, 0.51f},
        {"MRmLev2", &t.percent, 0.56f}, {"MRmLev3", &t.percent, 0.7f}, {"MRmDec1", &t.percent, 0.375f},
        {"MRmDec2", &t.percent, 0.345f}, {"MRmDec3", &t.percent, 0.115f}, {"MRmClip", &t.percent, 0.185f},
        {"MRmLP", &t.percent, 0.67f}, {"MRmLinDec", &t.percent, 0.215f}, {"MRmHP", &t.percent, 0.5f},
        {"MRmNoise", &t.percent, 0.0f}, {"MRmFadeIn", &t.percent, 0.0f}, {"MRmFlam", &t.percent, 0.0f},
        {"MRmFreq05", &t.onOff, 0.0f}, {"MRmReserved5", &t.percent, 1.0f}, {"MRmReserved6", &t.percent, 0.5f},
        {"MRmReserved7", &t.percent, 0.5f}};
    const std::vector<Row> kick9 = {
        {"MK9On", &t.onOff, 1.0f}, {"MK9Level", &t.dB, 0.7f}, {"MK9BodyLevel", &t.percent, 0.7f},
        {"MK9Hold", &t.hold, 0.25f}, {"MK9Decay", &t.percent, 0.5f}, {"MK9Freq", &t.kickFreq, 0.3f},
        {"MK9PostSatSoft", &t.percent, 0.1f}, {"MK9StartFreq", &t.startFreq, 1.0f}, {"MK9PitchSpeed", &t.percent, 0.5f},
        {"MK9PitchSpeedTweak", &t.percent, 1.0f}, {"MK9HiLev", &t.percent, 0.6f}, {"MK9MidLev", &t.percent, 0.7f},
        {"MK9Sat", &t.percent, 0.5f}, {"MK9SatShape", &t.percent, 0.5f}, {"MK9NoiseLev", &t.percent, 0.5f},
        {"MK9NoiseLP", &t.percent, 0.5f}, {"MK9NoiseReso", &t.percent, 0.2f}, {"MK9PostSat", &t.percent, 0.0f},
        {"MK9NoiseDec", &t.percent, 0.5f}, {"MK9NoiseAtt", &t.noiseAtt, 0.4f}, {"MK9PulseLev", &t.percent, 0.5f},
        {"MK9PulseDec", &t.percent, 0.5f}, {"MK9AttackFromStartFreq", &t.percent, 0.0f},
        {"MK9StartPhase", &t.percent, 0.0f}, {"MK9Alpha", &t.percent, 0.5f}, {"MK9AlphaDec", &t.percent, 1.0f},
        {"MK9NineMode", &t.nineMode, 1.0f}, {"MK9PostSatUnbalanced", &t.percent, 0.0f}};

    // Prefixed blocks keep their generated ids in the store.
    store->ids.reserve(282);
    auto prefixed = [&](const char* prefix, const std::vector<Row>& block, int group) {
        for (const Row& r : block)
        {
            store->ids.push_back(std::string(prefix) + r.id);
            rows.push_back({nullptr, r.type, r.def});
            (void)group;
        }
    };
    const std::size_t metalAt = rows.size();
    prefixed("MKt", metal, 2);
    const std::size_t grainAt = rows.size();
    prefixed("MGn", grain, 3);
    prefixed("MKt2", metal, 4);
    prefixed("MGn2", grain, 5);
    prefixed("MSm1", sample, 6);
    prefixed("MSm2", sample, 7);
    prefixed("MSm3", sample, 8);
    addBlock(rows, tone);
    addBlock(rows, kick9);
    (void)metalAt;
    (void)grainAt;

    // Ids and labels of every row.
    store->labels.resize(282);
    std::vector<std::string> allIds(282);
    std::size_t generated = 0;
    for (int i = 0; i < 282; ++i)
    {
        if (i >= 8 && i <= 15)
            allIds[i] = "Macro" + std::to_string(i - 7);
        else if (rows[i].id)
            allIds[i] = rows[i].id;
        else
            allIds[i] = store->ids[generated++];
        store->labels[i] = allIds[i];
    }
    const char* const fixedLabels[][2] = {
        {"0", "Model"}, {"1", "Volume"}, {"2", "Velocity"}, {"3", "Velocity 2"}, {"4", "Velocity 2 Target"},
        {"5", "One-Shot"}, {"6", "Glide Time"}, {"7", "Chromatic"}, {"16", "Instrument"}, {"17", "Kick On"},
        {"18", "Kick Level"}, {"19", "Kick Hold"}, {"20", "Kick Decay"}, {"22", "Kick Freq"},
        {"23", "Kick Start Pitch"}, {"24", "Kick Pitch Speed"}, {"26", "Kick Attach"}, {"27", "Kick Punch"},
        {"28", "Kick Rumble"}, {"29", "Kick Dist"}, {"30", "Kick Dist Alt"}, {"31", "Kick Harm"},
        {"32", "Kick Harm Track"}, {"33", "Kick Harm Decay"}, {"34", "Kick Click-Noize Level"},
        {"35", "Kick Click-Noize Style"}, {"36", "Kick Click-Noize Colour"}, {"37", "Kick Click-Noize Decay"},
        {"38", "Kick Click-Noize Filter Decay"}, {"39", "Kick Click-Noize Tune"}, {"55", "MKtHarmDecay"},
        {"59", "Harmonize Speed"}, {"82", "MGnLevel"}, {"120", "MKt2HarmDecay"}, {"140", "MKtHold"},
        {"147", "MGn2Level"}, {"188", "MSm2FilterReso"}, {"231", "MSm31ClipLPReso"}, {"252", "MRmReserved5"}};
    for (const auto& l : fixedLabels)
        store->labels[static_cast<std::size_t>(std::stoi(l[0]))] = l[1];
    for (int i = 8; i <= 15; ++i)
        store->labels[i] = "Parameter " + std::to_string(i - 7);
    store->ids = allIds;

    for (int i = 0; i < 282; ++i)
    {
        int group = 0;
        if (i >= 17 && i <= 45)
            group = 1;
        else if (i >= 46 && i < 80)
            group = 2;
        else if (i >= 80 && i < 110)
            group = 3;
        else if (i >= 110 && i < 145)
            group = 4;
        else if (i >= 145 && i < 175)
            group = 5;
        else if (i >= 175 && i < 194)
            group = 6;
        else if (i >= 194 && i < 213)
            group = 7;
        else if (i >= 213 && i < 232)
            group = 8;
        else if (i >= 232 && i < 254)
            group = 9;
        else if (i >= 254)
            group = 10;
        float def = rows[i].def;
        if (i == 228)
            def = 0.5f; // MSm3Clip
        store->rows[i] = {store->ids[i].c_str(), store->labels[i].c_str(), rows[i].type, nullptr, i, group, def, 0};
    }
    return store;
}
} // namespace

const xvParameterInfo* drumSynthTable()
{
    static const TableStore* store = buildTable();
    return store->rows;
}

const xvParameterType* drumKitList(int instrument)
{
    return &types().kits[instrument < 0 ? 0 : (instrument > 7 ? 7 : instrument)];
}

const xvParameterType* drumInstrumentList() { return &types().instrument; }

const xvParameterType* drumMetalFrequencyType(bool times10)
{
    return times10 ? &types().metalFreq10 : &types().metalFreq;
}
} // namespace Olvex::J5M
