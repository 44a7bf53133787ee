#pragma once

#include "dsp/core/J5Effect.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"

#include <array>
#include <cstdint>

namespace Olvex::J5M
{
struct ModernAnalogV2Settings;

/** Initial phase 0..1: "%.0f deg" of n x 360 x 1.010101 (so 0.99 reads 360 deg), "Random" above
    0.99. */
class xvParameterTypePhase : public xvParameterTypeFloat
{
public:
    xvParameterTypePhase() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** The 578-row parameter table of ModernAnalogV2, its value types and option lists, the rows
    whose value type follows other settings, and the per-type labels of the oscillator model
    parameters. The synth reaches these as ModernAnalogV2::getParameterInfo, isTempoSyncable and
    getOscParameterLabel, which forward here.

    The rows are built once per process; each instance holds its own copy of the table, so the
    value type a display query writes into a switched row belongs to the instance asked and two
    instances never mix (the shared table is never written). */
class ModernAnalogV2Parameters
{
public:
    static constexpr int rowCount = 578;
    static constexpr int rowsPerEnvelope = 10;
    static constexpr int rowsPerModLfo = 44;

    // Row numbers the application and the pattern files name ----
    enum Row : int
    {
        macro1 = 0,
        tune1 = 4, fine1 = 5, pitchTrack1 = 6, shape1 = 7, initPhase1 = 8, osc1P1 = 9,
        tune2 = 15, fine2 = 16, pitchTrack2 = 17, shape2 = 18, initPhase2 = 19,
        sync2 = 20, softSync2 = 21, fmOn2 = 22, fm2 = 23, fmExp2 = 24, fm2Offset = 25, osc2P1 = 26,
        osc1On = 32, sub1On = 33, noiseOn = 34, ringOn = 35, osc2On = 36, sub2On = 37, filtFdbkOn = 38,
        level1 = 39, pan1 = 40, wide1 = 41, sub1 = 42, subPan1 = 43, subLP1 = 44, subShape1 = 45,
        ringMod = 46, ringPan = 47, ringModLP = 48, ringWide = 49, noise = 50, noisePan = 51,
        noiseColour = 52, noiseStereo = 53, level2 = 54, pan2 = 55, wide2 = 56, sub2 = 57, subPan2 = 58,
        subLP2 = 59, subShape2 = 60, filtFdbk = 61, filtFdbkPan = 62, filtFdbkFilt = 63, filtFdbkInv = 64,
        filtFdbkHP = 65,
        filter1Input = 66, filter1Mode = 67, filter1Cutoff = 68, filter1Reso = 69, filter1SVFMode = 70,
        filter1SVFBPX = 71, filter1Env = 72, filter1EnvInv = 73, filter1EnvSel = 74, filter1KeyT = 75,
        filter1Vel = 76, filter1InitClick = 77, filter1Analog = 78, filterOut1 = 79,
        filter2Input = 80, filter2Mode = 81, filter2Cutoff = 82, filter2Reso = 83, filter2Env = 84,
        filter2EnvInv = 85, filter2EnvSel = 86, filter2KeyT = 87, filter2Vel = 88, filter2Dist = 89,
        filter2DistMode = 90, filterOut2 = 91,
        filt1On = 92, filt2On = 93, postOn = 94, filter1Post = 95, filter1Pan = 96, filter2Post = 97,
        filter2Pan = 98, postSelect = 99, postLevel = 100, veloToAmp = 101, masterVol = 102,
        mixerDrive = 103, mixerDrivePost = 104,
        env1Del = 105, env2Del = 115, env3Del = 125,
        slopeInitLev = 135, slopeAtt = 136, slope1 = 137, slope2 = 138, spikeEnvMode = 139, spikeEnvTime = 140,
        mod1Preset = 141, mod1Sync = 142, mod1NumSteps = 149, mod1Step1Length = 153, mod1Step16Shape = 184,
        mod2Preset = 185, mod2Sync = 186, mod2NumSteps = 193, mod2Step1Length = 197, mod2Step16Shape = 228,
        rand1Mode = 229, rand1Rate = 231, rand1Global = 236, rand2Mode = 237, rand2Rate = 239, rand2Global = 244,
        lfo1Sync = 245, lfo1Rate = 246, lfo2Sync = 250, lfo2Rate = 251,
        mmOn1to5 = 255, mmOn1 = 258, mmSrc1 = 278, mmDepth1 = 298, mmDst1 = 318, mmCtrlSrc1 = 338, mmCtrlMod1 = 358,
        mm2On1to5 = 378, mm2On1 = 381, mm2Src1 = 401, mm2Depth1 = 421, mm2Dst1 = 441, mm2CtrlSrc1 = 461,
        mm2CtrlMod1 = 481,
        mwOn = 501, atOn = 502, mwTarget = 503, atTarget = 504, mwDepth = 505, atDepth = 506,
        vibRate = 507, vibShape = 508, vibSync = 509,
        mpeOn = 510, mpeMode = 511, mpeChannels = 512, mpeBendRange = 513, mpePressOn = 514, mpePressDest = 515,
        mpePressDepth = 516, mpeCCOn = 517, mpeCCDest = 518, mpeCCDepth = 519,
        polyMode = 520, glideMode = 521, glideTime = 522, glideShape = 523, glideMax = 524, glideTimeMode = 525,
        polyphonie = 526, bendRangeDown = 527, bendRangeUp = 528, globalPitchShift = 529, oversampling = 530,
        unison = 531, unisonVoices = 532, unisonDetune = 533, unisonSpread = 534, unisonDelay = 535,
        uniRandDelay = 536, autoRandPhase = 537,
        lockOsc = 538, macroName1 = 561
    };

    /** The value types and option lists, built once per process. */
    struct Types
    {
        Types();
        Types(const Types&) = delete;
        Types& operator=(const Types&) = delete;

        xvParameterTypeBiPercent bipct;
        xvParameterTypePercent pct;
        xvParameterTypeFloat pct200;
        xvParameterTypeOnOff onoff;
        xvParameterTypeInt semi48, int0to24, int0to48, int1to15, int1to16, int2to10;
        xvParameterTypeFloat cents;
        xvParameterTypedB db6, db0;
        xvParameterTypeSquared ms5000;
        xvParameterTypeFloat hz1000;
        xvParameterTypePan pan;
        J5EnvelopeTime envtime100, envtime5;
        xvParameterTypeLFORateMod ratemod;
        xvParameterTypeGlowvaneLFOFade fade;
        xvParameterTypePhase phase;
        xvParameterTypeExp hz50, hz100, cutoff, periods;
        // Used only while a row's type is switched
        xvParameterTypeExp spikems;
        J5EnvelopeTime glidetime;
        xvParameterTypeExp gliderate;
        // Option lists
        xvParameterTypeString oscType, subShape, noiseColour, fdbkFilt, f1Input, f2Input, filter1Mode, filter2Mode,
            envSel, distMode, distModeSallen, postSelect, spikeMode, presetA, presetB, trigMode, repeat, divAsc,
            divDesc, stepShape, randMode, polarity, lfoShape, modSrc, ctrlSrc, modDst, mwTarget, mpeDest, mpeMode,
            polyMode, glideMode, glideShape, timeRate, glideMax, uniVoices, oversampling, dash, macroName;
        /** ln 2 and ln 2 / 12 (natural-log units per semitone). */
        static constexpr float ln2 = 0.6931472f;
        static constexpr float ln2Over12 = 0.057762265f;
    };
    [[nodiscard]] static const Types& types();

    /** The shared constant rows (578), built on first use. */
    [[nodiscard]] static const xvParameterInfo* sharedRows();

    /** A copy of the shared rows for one engine instance. Construction allocates. */
    ModernAnalogV2Parameters();
    ModernAnalogV2Parameters(const ModernAnalogV2Parameters&) = delete;
    ModernAnalogV2Parameters& operator=(const ModernAnalogV2Parameters&) = delete;

    /** This instance's rows, for xvDSP::initParameters. */
    [[nodiscard]] const xvParameterInfo* rows() const noexcept { return table.data(); }

    /** Row index with its value type set for the instance's settings; null for an index outside
        0..577. Main thread (display queries). */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index, const ModernAnalogV2Settings& s) const noexcept;

    /** The value type row has for these settings: the switched type of the rows that follow
        other settings, else the row's start type; null outside 0..577. Pure. */
    [[nodiscard]] static const xvParameterType* currentType(int row, const ModernAnalogV2Settings& s) noexcept;

    /** True exactly for the rows whose value type or text depends on other settings: 8-14, 19,
        26-31, 90, 140, 141-228, 231, 239, 246, 251, 507 and 522. */
    [[nodiscard]] static bool isTempoSyncable(std::int64_t index) noexcept;

    /** Label of model parameter k (0..5) for OscType item type (0..19); null outside. */
    [[nodiscard]] static const char* oscParameterLabel(int type, int k) noexcept;
    /** Label of model parameter k of oscillator 0 or 1 for its current type; null when k is
        outside 0..5 or the oscillator is neither 0 nor 1. */
    [[nodiscard]] static const char* getOscParameterLabel(int oscillator, int k, const ModernAnalogV2Settings& s) noexcept;

    /** Row of an id, -1 when unknown. */
    [[nodiscard]] static int findRow(const char* id) noexcept;
    /** Index of v through the row's own type (its normalised-to-index mapping). Rows that show
        "-" while another setting makes them meaningless keep deriving from their own list, so a
        display type never changes a setting. */
    [[nodiscard]] static int index(int row, float v) noexcept;
    /** The preset name of Mod LFO which (0/1) for value v: the item text of PresetA while its bank
        is "Bank A", else of PresetB. Null for item 0 ("Custom") or outside. */
    [[nodiscard]] static const char* modLfoPresetName(int which, float v, const ModernAnalogV2Settings& s) noexcept;

private:
    /** Written by getParameterInfo (the value type of switched rows) on display queries. */
    mutable std::array<xvParameterInfo, rowCount> table;
};
} // namespace Olvex::J5M
