#include "SynthChainTables.h"

#include <array>

namespace Olvex::J5M
{
namespace SynthChainTables
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString dashType("-");
const xvParameterTypeFloat flutterRateType("%.2f", "Hz", 0.5f, 20.0f);
const xvParameterTypeFloat wowRateType("%.2f", "Hz", 0.1f, 4.0f);
const ParameterInfo_SM_DelayTime delayTimeType;
const xvParameterTypeString divisionType("32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
const float divisionBeats[20] = {0.125f, 0.16666667f, 0.1875f, 0.25f, 0.33333334f, 0.375f, 0.5f, 0.6666667f, 0.75f, 1.0f,
                                 1.3333334f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 5.0f, 6.0f, 8.0f};
const xvParameterTypeFloat spreadType("%.0f", "ms", 0.0f, 50.0f);
const xvParameterTypeCutBoost cutBoostType("%+.1f", "dB", -15.0f, 15.0f);
const xvParameterTypeExp eqLowFreqType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp eqMidFreqType("Hz", nullptr, 40.0f, 16000.0f);
const xvParameterTypeExp eqHighFreqType("Hz", nullptr, 2000.0f, 20000.0f);
const xvParameterTypeExp eqLowCutType("Hz", nullptr, 10.0f, 1000.0f);
const xvParameterTypeExp eqHighCutType("Hz", nullptr, 200.0f, 20000.0f);
const xvParameterTypeSMQ qType;
const xvParameterTypeSMLFORate sweepRateType;
const xvParameterTypeLimThresh limitType;
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypeFloat shelfType("%.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeExp wetHPType("Hz", nullptr, 20.0f, 6000.0f);
const xvParameterTypeExp wetLPType("Hz", nullptr, 200.0f, 20000.0f);
const xvParameterTypeExp resoFreqType("Hz", nullptr, 100.0f, 10000.0f);

const FeedbackSetup feedbackSetups[24] = {
    {{0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f}, 1.0f},        // Flat
    {{0.15f, 0.65f, 0.05f, 0.3f, 0.0f, 0.5f, 0.15f, 0.88f}, 1.0f},    // Tape Low
    {{0.2f, 0.7f, 0.05f, 0.4f, 0.0f, 0.5f, 0.15f, 0.88f}, 1.0f},
    {{0.25f, 0.75f, 0.05f, 0.5f, 0.0f, 0.5f, 0.15f, 0.88f}, 1.0f},
    {{0.3f, 0.8f, 0.05f, 0.6f, 0.0f, 0.5f, 0.15f, 0.88f}, 1.0f},
    {{0.35f, 0.85f, 0.05f, 0.7f, 0.0f, 0.5f, 0.15f, 0.88f}, 1.0f},    // Tape High
    {{0.25f, 0.8f, 0.3f, 0.3f, 0.25f, 0.5f, 0.15f, 0.88f}, 0.9f},     // EQ Low
    {{0.25f, 0.8f, 0.3f, 0.4f, 0.25f, 0.5f, 0.15f, 0.88f}, 0.9f},
    {{0.25f, 0.8f, 0.3f, 0.5f, 0.25f, 0.5f, 0.15f, 0.88f}, 0.9f},
    {{0.25f, 0.8f, 0.3f, 0.6f, 0.25f, 0.5f, 0.15f, 0.88f}, 0.9f},
    {{0.25f, 0.8f, 0.3f, 0.7f, 0.25f, 0.5f, 0.15f, 0.88f}, 0.9f},     // EQ High
    {{0.25f, 0.9f, 0.6f, 0.3f, 0.45f, 0.5f, 0.15f, 0.88f}, 0.8f},     // Reso Low
    {{0.25f, 0.9f, 0.6f, 0.4f, 0.45f, 0.5f, 0.15f, 0.88f}, 0.8f},
    {{0.25f, 0.9f, 0.6f, 0.5f, 0.45f, 0.5f, 0.15f, 0.88f}, 0.8f},
    {{0.25f, 0.9f, 0.6f, 0.6f, 0.45f, 0.5f, 0.15f, 0.88f}, 0.8f},
    {{0.25f, 0.9f, 0.6f, 0.7f, 0.45f, 0.5f, 0.15f, 0.88f}, 0.8f},     // Reso High
    {{0.35f, 0.9f, 0.8f, 0.3f, 0.8f, 0.5f, 0.6f, 0.88f}, 0.7f},       // Dist Low
    {{0.35f, 0.9f, 0.8f, 0.4f, 0.8f, 0.5f, 0.6f, 0.88f}, 0.7f},
    {{0.35f, 0.9f, 0.8f, 0.5f, 0.8f, 0.5f, 0.6f, 0.88f}, 0.7f},
    {{0.35f, 0.9f, 0.8f, 0.6f, 0.8f, 0.5f, 0.6f, 0.88f}, 0.7f},
    {{0.35f, 0.9f, 0.8f, 0.7f, 0.8f, 0.5f, 0.6f, 0.88f}, 0.7f},       // Dist High
    {{0.4f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f}, 1.0f},        // Highpass Low
    {{0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f}, 1.0f},
    {{0.6f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.88f}, 1.0f},        // Highpass High
};

const ReverbMode reverbModes[8] = {
    {1.0f, 0.9f, 1.0f, 0.5f, 0.2f},     // Dense
    {0.6f, 0.8f, 1.0f, 0.5f, 0.2f},     // Gritty
    {0.3f, 0.7f, 1.0f, 0.5f, 0.2f},     // Loose
    {0.7f, 0.42f, 0.45f, 0.5f, 0.4f},   // Roomy
    {0.5f, 0.25f, 0.5f, 0.47f, 0.7f},   // Boxy
    {0.65f, 0.2f, 0.35f, 0.5f, 0.7f},   // Cramped
    {1.0f, 0.08f, 0.0f, 0.54f, 0.85f},  // Tiny
    {0.1f, 0.05f, 0.0f, 0.54f, 0.85f},  // Nano
};

const int intervalSemitones[8] = {12, -12, 3, -9, 4, -8, 7, -5};

namespace
{
const xvParameterTypeString distModelType("Amp Classic|Amp Heavy|Tubes|Transformer|Vinyl|Speaker|Diodes|Synth|Digital");
const xvParameterTypeExp distFilterType("Hz", "%.0f", 5.0f, 20000.0f);
const xvParameterTypeExp distSmoothType("Hz", "%.0f", 1000.0f, 20000.0f);
const xvParameterTypeString mod1ModeType("Flutter|Wow|Tremolo|Auto-Pan");
const xvParameterTypeString mod2ModeType("Chorus|Multi-Chorus|Phaser|Flanger");
const xvParameterTypeString intervalType("Oct High|Oct Low|Minor|Minor Low|Major|Major Low|Fifth|Fifth Low");
const xvParameterTypeString pitchModeType("Notes|Bass|Perc|Chords|Textures");
const xvParameterTypeString pitchTargetType("Reverb|Del & Rev");
const xvParameterTypeString tapModeType("Single|Dual|Cross");
const xvParameterTypeFloat feedbackType("%.0f", "%", 0.0f, 150.0f);
const xvParameterTypeString setupType("Flat|Tape Low|Tape Low Mid|Tape Mid|Tape High Mid|Tape High|EQ Low|EQ Low Mid|EQ Mid|EQ High Mid|"
                                      "EQ High|Reso Low|Reso Low Mid|Reso Mid|Reso High Mid|Reso High|Dist Low|Dist Low Mid|Dist Mid|"
                                      "Dist High Mid|Dist High|Highpass Low|Highpass Mid|Highpass High");
const xvParameterTypeString spaceModeType("Dense|Gritty|Loose|Roomy|Boxy|Cramped|Tiny|Nano");
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypePan panType("LCR", nullptr, 0.0f, 200.0f);
const xvParameterTypeCompAttackSM attackType;
const xvParameterTypeCompReleaseSM releaseType;
const xvParameterTypeString routingType("Mix|Sidechain|Del+Rev");
const xvParameterTypeString eqModeType("MANUAL|Amp Bass 1|Amp Bass 2|Amp Guitar 1|Amp Guitar 2|Dance Mix|Earbuds New|Earbuds Old|"
                                       "Boom Box 1|Boom Box 2|Gramophone 1|Gramophone 2|Headphones 1|Headphones 2|Into The Pale|"
                                       "Low & Soft|Megaphone 1|Megaphone 2|Phone Handset|Phone Mobile|Radio Transistor 1|"
                                       "Radio Transistor 2|Radio Tube 1|Radio Tube 2|Speaker Old 1|Speaker Old 2|Speaker Old 3|"
                                       "Studio Large|Studio Medium|Studio Old|Studio Small|Studio Tiny");
const xvParameterTypedB outGainType("%+.1f", "dB", -100.0f, 6.0f);

/** The second version's table; the first version's is derived from it. */
const ParameterRow rovudRows[SynthChain::rowCount] = {
    {"DriveOn", "Dist On", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"DistModel", "Dist Model", &distModelType, nullptr, 1, 0, 0.0f, 0},
    {"DistMasterDrive", "Dist Depth", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"DistMix", "Dist Mix", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"DistSplitHP", "Dist In HP", &distFilterType, nullptr, 4, 0, 0.0f, 0},
    {"DistSplitLP", "Dist In LP", &distFilterType, nullptr, 5, 0, 1.0f, 0},
    {"DistSmooth", "Dist Smooth", &distSmoothType, nullptr, 6, 0, 1.0f, 0},
    {"Mod1On", "Mod 1 On", &onOffType, nullptr, 7, 0, 0.0f, 0},
    {"Mod1Mode", "Mod 1 Mode", &mod1ModeType, nullptr, 8, 0, 0.0f, 0},
    {"Mod1Rate", "Mod 1 Rate", &flutterRateType, nullptr, 9, 0, 0.5f, 0},
    {"Mod1Drift", "Mod 1 Drift", &percentType, nullptr, 10, 0, 0.5f, 0},
    {"Mod1Stereo", "Mod 1 Stereo", &percentType, nullptr, 11, 0, 0.0f, 0},
    {"Mod1Depth", "Mod 1 Depth", &percentType, nullptr, 12, 0, 0.5f, 0},
    {"Mod2On", "Mod 2 On", &onOffType, nullptr, 13, 0, 0.0f, 0},
    {"Mod2Mode", "Mod 2 Mode", &mod2ModeType, nullptr, 14, 0, 0.0f, 0},
    {"Mod2Rate", "Mod 2 Rate", &lfoRateType, nullptr, 15, 0, 0.5f, 0},
    {"Mod2Mix", "Mod 2 Mix", &percentType, nullptr, 16, 0, 0.5f, 0},
    {"Mod2Stereo", "Mod 2 Stereo", &percentType, nullptr, 17, 0, 0.0f, 0},
    {"Mod2Fdbk", "Mod 2 Fdbk", &percentType, nullptr, 18, 0, 0.0f, 0},
    {"Mod2Depth", "Mod 2 Depth", &percentType, nullptr, 19, 0, 0.5f, 0},
    {"PitchOn", "Pitch On", &onOffType, nullptr, 20, 0, 0.0f, 0},
    {"PitchInterval", "Pitch Interval", &intervalType, nullptr, 21, 0, 0.0f, 0},
    {"PitchMode", "Pitch Mode", &pitchModeType, nullptr, 22, 0, 0.0f, 0},
    {"PitchDepth", "Pitch Depth", &percentType, nullptr, 23, 0, 0.15f, 0},
    {"PitchPosition", "Pitch Target", &pitchTargetType, nullptr, 24, 0, 0.0f, 0},
    {"DelOn", "Delay On", &onOffType, nullptr, 25, 0, 0.0f, 0},
    {"TapMode", "Del Tap Mode", &tapModeType, nullptr, 26, 0, 0.0f, 0},
    {"Sync", "Del Sync", &onOffType, nullptr, 27, 0, 0.0f, 0},
    {"Time", "Del Time", &delayTimeType, nullptr, 28, 0, 0.44f, 0},
    {"Time2", "Del Time 2", &spreadType, nullptr, 29, 0, 0.0f, 0},
    {"TapWidth", "Del Tap Width", &percentType, nullptr, 30, 0, 1.0f, 0},
    {"Feedback", "Del Feedback", &feedbackType, nullptr, 31, 0, 0.4f, 0},
    {"FdbkSetup", "FdbkSetup", &setupType, nullptr, 32, 0, 0.0f, 0},
    {"FdbkResetOn", "Fdbk Auto-Clear", &onOffType, nullptr, 33, 0, 0.0f, 0},
    {"FdbkResetThresh", "Fdbk Clear-Thresh", &percentType, nullptr, 34, 0, 0.5f, 0},
    {"RevOn", "Reverb On", &onOffType, nullptr, 35, 0, 0.0f, 0},
    {"SpaceMode", "Reverb Mode", &spaceModeType, nullptr, 36, 0, 0.0f, 0},
    {"SpaceTime", "Reverb Time", &percentType, nullptr, 37, 0, 0.6f, 0},
    {"SpaceDamp", "Reverb Damp", &biPercentType, nullptr, 38, 0, 0.5f, 0},
    {"SpacePreDel", "Reverb Pre-Del", &preDelayType, nullptr, 39, 0, 0.0f, 0},
    {"EnvFdbkOn", "Env Fdbk On", &onOffType, nullptr, 40, 0, 0.0f, 0},
    {"EnvFdbk", "Env Fdbk Depth", &biPercentType, nullptr, 41, 0, 0.5f, 0},
    {"EnvMixOn", "Env Mix On", &onOffType, nullptr, 42, 0, 1.0f, 0},
    {"EnvMix", "Env Mix Depth", &biPercentType, nullptr, 43, 0, 0.5f, 0},
    {"WetEQOn", "Del/Rev EQ On", &onOffType, nullptr, 44, 0, 0.0f, 0},
    {"Low", "Del/Rev EQ Low", &shelfType, nullptr, 45, 0, 0.5f, 0},
    {"High", "Del/Rev EQ High", &shelfType, nullptr, 46, 0, 0.5f, 0},
    {"HP", "Del/Rev High Pass", &wetHPType, nullptr, 47, 0, 0.0f, 0},
    {"LP", "Del/Rev Low Pass", &wetLPType, nullptr, 48, 0, 1.0f, 0},
    {"Balance", "Del/Rev Balance", &panType, nullptr, 49, 0, 0.5f, 0},
    {"Width", "Del/Rev Width", &percentType, nullptr, 50, 0, 1.0f, 0},
    {"CompOn", "Comp On", &onOffType, nullptr, 51, 0, 0.0f, 0},
    {"CompAttack", "Comp Attack", &attackType, nullptr, 52, 0, 0.3f, 0},
    {"CompRelease", "Comp Release", &releaseType, nullptr, 53, 0, 0.5f, 0},
    {"CompDepth", "Comp Depth", &percentType, nullptr, 54, 0, 0.5f, 0},
    {"CompMakeUp", "Comp Make-Up", &cutBoostType, nullptr, 55, 0, 0.5f, 0},
    {"CompRouting", "Comp Routing", &routingType, nullptr, 56, 0, 0.0f, 0},
    {"DelOutMix", "Delay", &percentType, nullptr, 57, 0, 0.3f, 0},
    {"RevOutMix", "Reverb", &percentType, nullptr, 58, 0, 0.2f, 0},
    {"CombinedMix", "Mix", &percentType, nullptr, 59, 0, 0.5f, 0},
    {"EQOn", "EQ On", &onOffType, nullptr, 60, 0, 0.0f, 0},
    {"EQMode", "EQ Mode", &eqModeType, nullptr, 61, 0, 0.0f, 0},
    {"EQDepth", "EQ Depth", &percentType, nullptr, 62, 0, 1.0f, 0},
    {"EQLowGain", "Low Gain", &cutBoostType, nullptr, 63, 0, 0.5f, 0},
    {"EQLowFreq", "Low Freq", &eqLowFreqType, nullptr, 64, 0, 0.5f, 0},
    {"EQMidGain", "Mid Gain", &cutBoostType, nullptr, 65, 0, 0.5f, 0},
    {"EQMidFreq", "Mid Freq", &eqMidFreqType, nullptr, 66, 0, 0.5f, 0},
    {"EQMidQ", "Mid Q", &qType, nullptr, 67, 0, 0.5f, 0},
    {"EQHiMidGain", "High Mid Gain", &cutBoostType, nullptr, 68, 0, 0.5f, 0},
    {"EQHiMidFreq", "High Mid Freq", &eqMidFreqType, nullptr, 69, 0, 0.5f, 0},
    {"EQHiMidQ", "High Mid Q", &qType, nullptr, 70, 0, 0.5f, 0},
    {"EQHighGain", "High Gain", &cutBoostType, nullptr, 71, 0, 0.5f, 0},
    {"EQHighFreq", "High Freq", &eqHighFreqType, nullptr, 72, 0, 0.5f, 0},
    {"EQLowCut", "Low Cut", &eqLowCutType, nullptr, 73, 0, 0.0f, 0},
    {"EQHighCut", "High Cut", &eqHighCutType, nullptr, 74, 0, 1.0f, 0},
    {"OutWidth", "Out Width", &percentType, nullptr, 75, 0, 1.0f, 0},
    {"OutGain", "Out Gain", &outGainType, nullptr, 76, 0, 0.707f, 0},
    {"OutLimit", "Out Limiter", &limitType, nullptr, 77, 0, 1.0f, 0},
    {"OTT01", "-", &dashType, nullptr, 78, 0, 0.0f, 0},
    {"OTT02", "-", &dashType, nullptr, 79, 0, 1.0f, 0},
    {"OTT03", "-", &dashType, nullptr, 80, 0, 0.5f, 0},
    {"OTT04", "-", &dashType, nullptr, 81, 0, 0.5f, 0},
    {"OTT05", "-", &dashType, nullptr, 82, 0, 0.5f, 0},
    {"OTT06", "-", &dashType, nullptr, 83, 0, 0.5f, 0},
    {"OTT07", "-", &dashType, nullptr, 84, 0, 0.5f, 0},
    {"OTT08", "-", &dashType, nullptr, 85, 0, 0.5f, 0},
    {"OTT09", "-", &dashType, nullptr, 86, 0, 0.5f, 0},
    {"OTT10", "-", &dashType, nullptr, 87, 0, 0.5f, 0},
    {"FdbkHP", "Fdbk HP", &wetHPType, nullptr, 88, 0, 0.0f, 0},
    {"FdbkLP", "Fdbk LP", &wetLPType, nullptr, 89, 0, 1.0f, 0},
    {"FdbkFilterReso", "Fdbk Reso", &percentType, nullptr, 90, 0, 0.0f, 0},
    {"FdbkResoFreq", "Fdbk Reso Freq", &resoFreqType, nullptr, 91, 0, 0.5f, 0},
    {"FdbkLFO", "Fdbk LFO", &percentType, nullptr, 92, 0, 0.0f, 0},
    {"FdbkLFORate", "Fdbk LFO Rate", &sweepRateType, nullptr, 93, 0, 0.5f, 0},
    {"FdbkDist", "Fdbk Distort", &percentType, nullptr, 94, 0, 0.0f, 0},
    {"FdbkComp", "Fdbk Limit", &percentType, nullptr, 95, 0, 0.0f, 0},
};

constexpr int zadezCount = 80;

/** ZadezIrodu's index -> row: the make-up, the high-mid band, the cuts and the stored rows are
    missing from its table. */
constexpr std::array<int, zadezCount> zadezToRow = [] {
    std::array<int, zadezCount> m{};
    for (int k = 0; k < zadezCount; ++k)
        m[k] = k < 55 ? k : k <= 66 ? k + 1 : k <= 68 ? k + 4 : k <= 71 ? k + 6 : k + 16;
    return m;
}();

template <std::size_t N>
constexpr std::array<int, SynthChain::rowCount> inverse(const std::array<int, N>& toRow)
{
    std::array<int, SynthChain::rowCount> m{};
    for (auto& v : m)
        v = -1;
    for (std::size_t k = 0; k < N; ++k)
        m[static_cast<std::size_t>(toRow[k])] = static_cast<int>(k);
    return m;
}

constexpr std::array<int, zadezCount> zadezMap = zadezToRow;
constexpr std::array<int, SynthChain::rowCount> zadezInverse = inverse(zadezMap);

constexpr std::array<int, SynthChain::rowCount> rovudMap = [] {
    std::array<int, SynthChain::rowCount> m{};
    for (int k = 0; k < SynthChain::rowCount; ++k)
        m[k] = k;
    return m;
}();

/** The first version's table: the second's rows at its indices, with its own defaults (most
    sections on) and the label of the feedback setup. */
const std::array<ParameterRow, zadezCount> zadezRows = [] {
    std::array<ParameterRow, zadezCount> t{};
    for (int k = 0; k < zadezCount; ++k)
    {
        t[k] = rovudRows[zadezMap[k]];
        t[k].index = k;
    }
    for (int k : {20, 25, 35, 40, 44, 51})
        t[k].defaultValue = 1.0f;
    t[54].defaultValue = 0.6f;
    t[32].label = "Fdbk Setup";
    return t;
}();
} // namespace
} // namespace SynthChainTables

const SynthChain::Layout zadezIroduLayout = {SynthChainTables::zadezRows.data(), 72, 80, SynthChainTables::zadezMap.data(),
                                             SynthChainTables::zadezInverse.data(), false, true, 81};
const SynthChain::Layout rovudIdoreZ2Layout = {SynthChainTables::rovudRows, 88, SynthChain::rowCount, SynthChainTables::rovudMap.data(),
                                               SynthChainTables::rovudMap.data(), true, false, 97};
} // namespace Olvex::J5M
