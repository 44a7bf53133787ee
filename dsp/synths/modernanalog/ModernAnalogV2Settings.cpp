#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"

#include "dsp/synths/modernanalog/ModernAnalogV2Parameters.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
using Mav2 = ModernAnalogV2Parameters;

/** 2^(1/12): tune and fine ratios are powers of it. */
constexpr float mav2TuneStepRatio = 1.0594631f;

/** Model parameters P1..P6 and the width flag an oscillator type starts with when chosen by hand. */
constexpr float mav2TypeDefaults[20][7] = {
    {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Saw
    {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Square
    {0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Pulse
    {0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Saw+Pulse 1
    {0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Saw*Pulse 2
    {0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Saw*Pulse 3
    {0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Saw*Pulse 4
    {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Triangle
    {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},     // Sine
    {0.0f, 0.0f, 0.25f, 1.0f, 0.25f, 1.0f, 0.0f},   // Waveshaper
    {0.23f, 0.6f, 0.48f, 0.28f, 1.0f, 1.0f, 0.0f},  // 3 OP FM
    {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},     // Formant
    {1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},     // Poly-Saw
    {1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},     // Poly-Square
    {0.1f, 0.5f, 0.9f, 0.4f, 0.75f, 0.0f, 0.0f},    // Physical
    {1.0f, 1.0f, 0.25f, 0.5f, 0.0f, 0.0f, 0.0f},    // Electric
    {0.5f, 0.5f, 0.5f, 0.75f, 1.0f, 1.0f, 0.0f},    // Feedback
    {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f},     // Additive
    {1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},     // Organ
    {1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f}};    // Tuned Noise

constexpr int mav2ElectricType = 15;

/** Level rows of the mixer with their source and on row. */
struct Mav2LevelRow
{
    int row, source, onRow;
};
constexpr Mav2LevelRow mav2LevelRows[] = {{Mav2::level1, ModernAnalogV2Settings::osc1, Mav2::osc1On},
                                  {Mav2::sub1, ModernAnalogV2Settings::sub1, Mav2::sub1On},
                                  {Mav2::ringMod, ModernAnalogV2Settings::ring, Mav2::ringOn},
                                  {Mav2::noise, ModernAnalogV2Settings::noise, Mav2::noiseOn},
                                  {Mav2::level2, ModernAnalogV2Settings::osc2, Mav2::osc2On},
                                  {Mav2::sub2, ModernAnalogV2Settings::sub2, Mav2::sub2On}};

bool mav2IsLevelDestination(int d) noexcept
{
    return d == 1 || (d >= 38 && d <= 44) || d == 53 || d == 54 || d == 57;
}
} // namespace

ModernAnalogV2Settings::ModernAnalogV2Settings() noexcept
{
    for (auto& route : routes)
        route.on = true;
    ModernAnalogV2Modulation::refreshActiveRoutes(routes, groupSwitches, activeRoutes);
    for (auto& m : modLfos)
        m.reset();
    for (auto& l : lfos)
        l.reset();
    vibrato.reset();
    for (auto& r : randoms)
        r.reset();
}

int ModernAnalogV2Settings::deriveRouteClass(int route, int source, int destination, int osc1Type,
                                              int osc2Type) noexcept
{
    const int s = source, d = destination;
    if (mav2IsLevelDestination(d))
    {
        if (s >= 1 && s <= 4)
            return 7;
        if (s == 8 || (s >= 10 && s <= 13))
            return 0;
        return 1;
    }
    if (d >= 7 && d <= 9)
        return 5;
    if (d == 3 || d == 23 || d == 30)
    {
        if (s >= 28 && s <= 30)
            return 8;
        return s == 8 ? 3 : 2;
    }
    const bool envelopeSource = s >= 5 && s <= 7;
    if (route < 20)
    {
        if (d >= 17 && d <= 22)
            return 6;
        if (envelopeSource && ((d == 24 && osc1Type == mav2ElectricType) || (d == 31 && osc2Type == mav2ElectricType)))
            return 1;
        return 0;
    }
    // The second matrix leaves the random rates out, and its Electric route reads "Osc1 P4".
    if (d >= 17 && d <= 20)
        return 6;
    if (envelopeSource && d == 27 && osc2Type == mav2ElectricType)
        return 1;
    return 0;
}

void ModernAnalogV2Settings::matrixChanged() noexcept
{
    ModernAnalogV2Modulation::refreshActiveRoutes(routes, groupSwitches, activeRoutes);
    ++matrixChangeCount;
}

void ModernAnalogV2Settings::applyMatrixRow(int row, float v, ModernAnalogV2SettingsHost& host) noexcept
{
    const int matrix = row >= Mav2::mm2On1to5 ? 1 : 0;
    const int offset = row - (matrix ? Mav2::mm2On1to5 : Mav2::mmOn1to5);
    if (offset < 3)
    {
        groupSwitches[matrix * 3 + offset] = v > 0.5f;
        matrixChanged();
        return;
    }
    const int field = (offset - 3) / 20; // on, source, depth, destination, control source, control amount
    const int route = matrix * 20 + (offset - 3) % 20;
    auto& r = routes[route];
    const int i = Mav2::index(row, v);
    switch (field)
    {
    case 0:
        r.on = v > 0.5f;
        matrixChanged();
        break;
    case 1:
        r.source = i;
        matrixChanged();
        host.setParameterFromEngine(row + 40, host.storedValue(row + 40));
        break;
    case 2:
    {
        const float d = 2.0f * v - 1.0f;
        const float magnitude = std::pow(std::fabs(d), 2.5f);
        r.depth = d < 0.0f ? -magnitude : magnitude;
        break;
    }
    case 3:
        r.destination = i;
        r.routeClass = deriveRouteClass(route, r.source, i, oscillators[0].type, oscillators[1].type);
        matrixChanged();
        break;
    case 4:
        r.controlSource = i;
        r.controlClass = (i >= 1 && i <= 4) ? 2 : (i > 12 ? 1 : 0);
        host.setParameterFromEngine(row - 20, host.storedValue(row - 20));
        break;
    default:
        r.controlAmount = 2.0f * v - 1.0f;
        break;
    }
}

void ModernAnalogV2Settings::applyOscillatorType(int oscillator, int type, ModernAnalogV2SettingsHost& host) noexcept
{
    auto& o = oscillators[oscillator];
    const int previous = o.type;
    o.type = type;
    o.hasPhase = type < 12 || type > 15;
    const int firstModelRow = oscillator == 0 ? Mav2::osc1P1 : Mav2::osc2P1;
    if (!host.isRecalling())
    {
        const float* defaults = mav2TypeDefaults[type];
        for (int k = 0; k < 6; ++k)
            host.setParameterFromEngine(firstModelRow + k, defaults[k]);
        host.setParameterFromEngine(oscillator == 0 ? Mav2::wide1 : Mav2::wide2, defaults[6]);
    }
    else
    {
        for (int k = 0; k < 6; ++k)
            host.setParameterFromEngine(firstModelRow + k, host.storedValue(firstModelRow + k));
    }
    // Route classes of "Electric" depend on the type: derive them again at the next idle, after a
    // hand edit as well as during a recall.
    if (previous != type && (previous == mav2ElectricType || type == mav2ElectricType))
        deferredRoutes = true;
    const int phaseRow = oscillator == 0 ? Mav2::initPhase1 : Mav2::initPhase2;
    host.setParameterFromEngine(phaseRow, host.storedValue(phaseRow));
}

void ModernAnalogV2Settings::applyEnvelopeRow(int row, float v) noexcept
{
    const int e = (row - Mav2::env1Del) / Mav2::rowsPerEnvelope;
    auto& params = envelopes[e];
    auto& raw = envelopeRaw[e];
    switch ((row - Mav2::env1Del) % Mav2::rowsPerEnvelope)
    {
    case 0:
        raw.delay = v;
        if (e == 1) // envelope 2's delay is not a modulation destination
            params.setParameter(28, v);
        break;
    case 1: raw.attack = v; break;
    case 2: params.setParameter(5, v); break;
    case 3: raw.decay = v; break;
    case 4: params.setParameter(12, v); break;
    case 5: params.setParameter(26, v); break;
    case 6: raw.release = v; break;
    case 7: params.setParameter(18, 0.5f + v * 0.5f); break;
    case 8: params.setParameter(2, 0.25f * v + 0.5f); break;
    default:
        params.setParameter(7, 0.5f - v * 0.5f);
        params.setParameter(11, 0.5f - v * 0.5f);
        params.setParameter(16, 0.5f - v * 0.5f);
        params.setParameter(27, 0.5f + v * 0.5f);
        break;
    }
}

void ModernAnalogV2Settings::applyModLfoRow(int row, float v, ModernAnalogV2SettingsHost& host) noexcept
{
    const int which = row >= Mav2::mod2Preset ? 1 : 0;
    const int presetRow = which ? Mav2::mod2Preset : Mav2::mod1Preset;
    const int index = row - presetRow;
    auto& settings = modLfos[which];
    if (index == 0)
    {
        if (v > 0.0f)
        {
            // A preset loads its pattern file; the settings never see the preset item.
            if (const char* name = Mav2::modLfoPresetName(which, v, *this))
                host.loadModLfoPattern(which, name);
        }
        else
        {
            settings.setValue(0, v);
        }
        return;
    }
    if (index >= 8 && !host.isRecalling())
        host.setParameterFromEngine(presetRow, 0.0f); // a hand edit makes the pattern "Custom"
    settings.setValue(index, v);
    if (index == 1) // Sync switches the step lengths between tempo items and times
        for (int step = 0; step < ModLfo::stepCount; ++step)
        {
            const int lengthRow = presetRow + 12 + 2 * step;
            host.setParameterFromEngine(lengthRow, host.storedValue(lengthRow));
        }
}

void ModernAnalogV2Settings::apply(int row, float v, ModernAnalogV2SettingsHost& host) noexcept
{
    if (row < 0 || row >= rowCount)
        return;
    ++revision;
    const int i = Mav2::index(row, v);
    const float sq = v * v;
    const float bip = 2.0f * v - 1.0f;
    const bool on = v > 0.5f;
    const auto& t = Mav2::types();
    const auto reapply = [&host](int r) { host.setParameterFromEngine(r, host.storedValue(r)); };
    const auto plain = [row, v]() { return Mav2::sharedRows()[row].type->normalisedToValue(v); };

    if (row <= 3)
    {
        macros[row] = bip;
        return;
    }
    // Oscillators and coupling (rows 4-31)
    if (row <= Mav2::osc2P1 + 5)
    {
        const int osc = (row >= Mav2::tune2 && row <= Mav2::initPhase2) || row >= Mav2::osc2P1 ? 1 : 0;
        auto& o = oscillators[osc];
        const int base = osc ? Mav2::tune2 : Mav2::tune1;
        if (row >= Mav2::sync2 && row <= Mav2::fm2Offset)
        {
            switch (row)
            {
            case Mav2::sync2: hardSync = on; break;
            case Mav2::softSync2: softSync = v; break;
            case Mav2::fmOn2: fmOn = on; break;
            case Mav2::fm2: fmAmount = v; break;
            case Mav2::fmExp2: fmExponential = on; break;
            default: fmOffset = v; break;
            }
            return;
        }
        if (row >= Mav2::osc1P1 && row < Mav2::tune2)
        {
            o.model[row - Mav2::osc1P1] = v;
            return;
        }
        if (row >= Mav2::osc2P1)
        {
            o.model[row - Mav2::osc2P1] = v;
            return;
        }
        switch (row - base)
        {
        case 0:
            o.tuneSemitones = i;
            o.tuneRatio = std::pow(mav2TuneStepRatio, static_cast<float>(i));
            break;
        case 1: o.fineRatio = std::pow(mav2TuneStepRatio, plain() / 100.0f); break;
        case 2: o.pitchTracking = 2.0f * v; break;
        case 3: applyOscillatorType(osc, i < 0 ? 0 : (i > 19 ? 19 : i), host); break;
        default: o.initialPhase = v <= 0.99f ? v / 0.99f : -1.0f; break;
        }
        return;
    }
    // Mixer (rows 32-65, 103-104)
    if (row <= Mav2::filtFdbkHP)
    {
        switch (row)
        {
        case Mav2::osc1On: reapply(Mav2::level1); return;
        case Mav2::sub1On: reapply(Mav2::sub1); return;
        case Mav2::noiseOn: reapply(Mav2::noise); return;
        case Mav2::ringOn: reapply(Mav2::ringMod); return;
        case Mav2::osc2On: reapply(Mav2::level2); return;
        case Mav2::sub2On: reapply(Mav2::sub2); return;
        case Mav2::filtFdbkOn: reapply(Mav2::filtFdbk); return;
        case Mav2::filtFdbk:
            sourceGain[filterFeedback] = host.storedValue(Mav2::filtFdbkOn) > 0.5f ? 16.0f * v : 0.0f;
            return;
        case Mav2::pan1: sourcePan[osc1] = v; return;
        case Mav2::subPan1: sourcePan[sub1] = v; return;
        case Mav2::ringPan: sourcePan[ring] = v; return;
        case Mav2::noisePan: sourcePan[noise] = v; return;
        case Mav2::pan2: sourcePan[osc2] = v; return;
        case Mav2::subPan2: sourcePan[sub2] = v; return;
        case Mav2::filtFdbkPan: sourcePan[filterFeedback] = v; return;
        case Mav2::wide1: osc1Wide = on; return;
        case Mav2::ringWide: ringWide = on; return;
        case Mav2::wide2: osc2Wide = on; return;
        case Mav2::subLP1: subLowPassHz[0] = plain(); return;
        case Mav2::subLP2: subLowPassHz[1] = plain(); return;
        case Mav2::subShape1: subShape[0] = i; return;
        case Mav2::subShape2: subShape[1] = i; return;
        case Mav2::ringModLP: ringLowPassHz = plain(); return;
        case Mav2::noiseColour: noiseColour = i; return;
        case Mav2::noiseStereo: noiseStereo = on; return;
        case Mav2::filtFdbkFilt: feedbackSource = i; return;
        case Mav2::filtFdbkInv: feedbackInvert = on; return;
        case Mav2::filtFdbkHP: feedbackHighPass = v; return;
        default: break;
        }
        for (const auto& level : mav2LevelRows)
            if (level.row == row)
                sourceGain[level.source] = host.storedValue(level.onRow) > 0.5f ? sq : 0.0f;
        return;
    }
    // Filters, post stage and output (rows 66-104)
    if (row <= Mav2::mixerDrivePost)
    {
        const int f = row >= Mav2::filter2Input && row <= Mav2::filterOut2 ? 1 : 0;
        auto& filter = filters[f];
        switch (row)
        {
        case Mav2::filter1Input:
        case Mav2::filter2Input: filter.input = i; break;
        case Mav2::filter1Mode:
            filter.mode = i;
            if (i >= 13 && i <= 16)
            {
                static constexpr float pairs[4][2] = {{1.0f, 2.0f}, {2.0f, 3.0f}, {4.0f, 4.0f}, {8.0f, 6.0f}};
                bellGain[0] = pairs[i - 13][0];
                bellGain[1] = pairs[i - 13][1];
                invertedBell = false;
            }
            else if (i == 17)
            {
                bellGain[0] = 2.0f;
                bellGain[1] = 8.0f;
                invertedBell = true;
            }
            break;
        case Mav2::filter2Mode:
            filter.mode = i;
            filter2Sallen = i > 9;
            reapply(Mav2::filter2DistMode);
            break;
        case Mav2::filter1Cutoff:
        case Mav2::filter2Cutoff: filter.cutoff = v; break;
        case Mav2::filter1Reso:
        case Mav2::filter2Reso: filter.resonance = v; break;
        case Mav2::filter1SVFMode: svfMode = v; break;
        case Mav2::filter1SVFBPX: svfBandPass = v; break;
        case Mav2::filter1Env:
        case Mav2::filter2Env: filter.envelopeAmount = v; break;
        case Mav2::filter1EnvInv:
        case Mav2::filter2EnvInv: filter.envelopeInvert = on; break;
        case Mav2::filter1EnvSel:
        case Mav2::filter2EnvSel: filter.envelope = i; break;
        case Mav2::filter1KeyT:
            filter.keyTracking = 2.0f * v;
            reapply(Mav2::filter1Cutoff);
            break;
        case Mav2::filter2KeyT:
            filter.keyTracking = 2.0f * v;
            reapply(Mav2::filter2Cutoff);
            break;
        case Mav2::filter1Vel:
        case Mav2::filter2Vel: filter.velocityAmount = 7.6009f * sq; break;
        case Mav2::filter1InitClick: initialClick = v; break;
        case Mav2::filter1Analog:
            analogPair[0] = v > 0.0f ? 1.0f : 0.25f;
            analogPair[1] = v > 0.0f ? 1.0f : 4.0f;
            break;
        case Mav2::filterOut1:
        case Mav2::filterOut2: filter.outputGain = sq; break;
        case Mav2::filter2Dist:
            filter2Drive = v;
            filter2DriveGain = 2.0f * v + 0.05f;
            break;
        case Mav2::filter2DistMode:
        {
            static constexpr float curves[3] = {0.8f, 0.4f, 0.01f};
            const int k = i < 0 ? 0 : (i > 2 ? 2 : i);
            filter2DistortionCurve = curves[k];
            filter2DistortionKind = 5 - k;
            break;
        }
        case Mav2::filt1On: reapply(Mav2::filter1Post); break;
        case Mav2::filt2On: reapply(Mav2::filter2Post); break;
        case Mav2::postOn: reapply(Mav2::postLevel); break;
        case Mav2::filter1Post: filters[0].postGain = host.storedValue(Mav2::filt1On) > 0.5f ? 2.0f * sq : 0.0f; break;
        case Mav2::filter2Post: filters[1].postGain = host.storedValue(Mav2::filt2On) > 0.5f ? 2.0f * sq : 0.0f; break;
        case Mav2::filter1Pan: filters[0].pan = v; break;
        case Mav2::filter2Pan: filters[1].pan = v; break;
        case Mav2::postSelect: postSelect = i; break;
        case Mav2::postLevel: postLevel = host.storedValue(Mav2::postOn) > 0.5f ? sq : 0.0f; break;
        case Mav2::veloToAmp: velocityToAmp = v; break;
        case Mav2::masterVol: masterGain = 1.5f * sq; break;
        case Mav2::mixerDrive:
            driveAmount = v;
            driveGain = 4.0f * sq;
            driveBias = v > 0.5f ? (v - 0.5f) * 0.8f : 0.0f;
            driveMix = v > 0.05f ? 1.0f : 20.0f * v;
            break;
        case Mav2::mixerDrivePost: driveBeforeFilters = v <= 0.5f; break;
        default: break;
        }
        return;
    }
    // Envelopes (rows 105-134)
    if (row < Mav2::slopeInitLev)
    {
        applyEnvelopeRow(row, v);
        return;
    }
    // Slope and spike (rows 135-140)
    if (row <= Mav2::spikeEnvTime)
    {
        switch (row)
        {
        case Mav2::slopeInitLev: slopeInitialLevel = bip; break;
        case Mav2::slopeAtt: slopeAttackMs = 5000.0f * sq + 0.1f; break;
        case Mav2::slope1:
        case Mav2::slope2:
        {
            const float scale = row == Mav2::slope1 ? 30000.0f : 10000.0f;
            const float offset = row == Mav2::slope1 ? 100.0f : 20.0f;
            const float x = v >= 0.5f ? 2.0f - 2.0f * v : 2.0f * v;
            (row == Mav2::slope1 ? slope1Time : slope2Time) = x * x * scale + offset;
            (row == Mav2::slope1 ? slope1Falling : slope2Falling) = v >= 0.5f ? 0 : 1;
            break;
        }
        case Mav2::spikeEnvMode:
            spikeMode = i;
            reapply(Mav2::spikeEnvTime);
            break;
        default:
            spikeTime = spikeMode != 0 ? t.periods.normalisedToValue(v) : t.spikems.normalisedToValue(v);
            break;
        }
        return;
    }
    // Mod LFOs (rows 141-228)
    if (row <= Mav2::mod2Step16Shape)
    {
        applyModLfoRow(row, v, host);
        return;
    }
    // Random modulators (rows 229-244)
    if (row <= Mav2::rand2Global)
    {
        const int which = row >= Mav2::rand2Mode ? 1 : 0;
        const int index = row - (which ? Mav2::rand2Mode : Mav2::rand1Mode);
        if (index == 7)
        {
            randomGlobal[which] = on;
            return;
        }
        randoms[which].setValue(index, v);
        if (index == 0) // the rate shows in the new mode's unit
            host.notifyParameterDisplay(which ? Mav2::rand2Rate : Mav2::rand1Rate,
                                        host.storedValue(which ? Mav2::rand2Rate : Mav2::rand1Rate));
        return;
    }
    // LFOs (rows 245-254)
    if (row < Mav2::mmOn1to5)
    {
        const int which = row >= Mav2::lfo2Sync ? 1 : 0;
        const int index = row - (which ? Mav2::lfo2Sync : Mav2::lfo1Sync);
        lfos[which].setValue(index, v);
        if (index == 0)
            host.notifyParameterDisplay(which ? Mav2::lfo2Rate : Mav2::lfo1Rate,
                                        host.storedValue(which ? Mav2::lfo2Rate : Mav2::lfo1Rate));
        return;
    }
    // Modulation matrices (rows 255-500)
    if (row < Mav2::mwOn)
    {
        applyMatrixRow(row, v, host);
        return;
    }
    switch (row)
    {
    case Mav2::mwOn: wheelDirect = on; break;
    case Mav2::atOn: pressureDirect = on; break;
    case Mav2::mwTarget: wheelTarget = i + 2; break;
    case Mav2::atTarget: pressureTarget = i + 2; break;
    case Mav2::mwDepth: wheelDepth = bip; break;
    case Mav2::atDepth: pressureDepth = bip; break;
    case Mav2::vibSync:
        vibrato.setValue(0, v);
        host.notifyParameterDisplay(Mav2::vibRate, host.storedValue(Mav2::vibRate));
        break;
    case Mav2::vibRate: vibrato.setValue(1, v); break;
    case Mav2::vibShape: vibrato.setValue(2, v); break;
    case Mav2::mpeOn:
    case Mav2::mpeMode:
    case Mav2::mpeChannels:
        if (row == Mav2::mpeOn)
            mpeOn = on;
        else if (row == Mav2::mpeMode)
            mpeUpperZone = on;
        else
            mpeChannels = i;
        host.setMpeZone(mpeOn && mpeUpperZone, mpeOn ? mpeChannels : 0);
        voiceConfigurationChanged = true;
        break;
    case Mav2::mpeBendRange:
        mpeBendRange = i;
        host.setMpeBendRange(i);
        break;
    case Mav2::mpePressOn: mpePressureOn = on; break;
    case Mav2::mpeCCOn: mpeControllerOn = on; break;
    case Mav2::mpePressDest: mpePressureTarget = i <= 1 ? i : i + 1; break;
    case Mav2::mpeCCDest: mpeControllerTarget = i <= 1 ? i : i + 1; break;
    case Mav2::mpePressDepth: mpePressureDepth = bip; break;
    case Mav2::mpeCCDepth: mpeControllerDepth = bip; break;
    case Mav2::polyMode:
        mono = i < 2;
        monoRetrigger = i == 1;
        voiceConfigurationChanged = true;
        break;
    case Mav2::glideMode:
        glideMode = i;
        reapply(Mav2::glideTime);
        reapply(Mav2::glideShape);
        reapply(Mav2::glideTimeMode);
        reapply(Mav2::glideMax);
        break;
    case Mav2::glideTime:
        glideTime = t.glidetime.normalisedToValue(v);
        glideRate = t.gliderate.normalisedToValue(v);
        glideSeqAmount = v;
        glideCoefficient = glideTime > 0.0f ? 1.0f - std::exp(-3.5f * controlPeriodSeconds / glideTime) : 1.0f;
        break;
    case Mav2::glideShape: glideShape = i; break;
    case Mav2::glideMax: glideMaxSemitones = i <= 11 ? static_cast<float>(i + 1) : (i == 12 ? 24.0f : 1089.0f); break;
    case Mav2::glideTimeMode:
        glideRateMode = on;
        reapply(Mav2::glideTime);
        break;
    case Mav2::polyphonie:
        voiceLimit = i;
        host.setVoiceLimit(i);
        if (unison)
            voiceConfigurationChanged = true;
        break;
    case Mav2::bendRangeDown:
        bendRangeDown = i;
        host.setPatchHostParameter(27, v);
        break;
    case Mav2::bendRangeUp:
        bendRangeUp = i;
        host.setPatchHostParameter(26, v);
        break;
    case Mav2::globalPitchShift: globalTranspose = i; break;
    case Mav2::oversampling:
    {
        static constexpr std::int32_t factors[4] = {4, 1, 2, 4};
        oversampling = factors[i < 0 ? 0 : (i > 3 ? 3 : i)];
        break;
    }
    case Mav2::unison:
        unison = on;
        voiceConfigurationChanged = true;
        break;
    case Mav2::unisonVoices: unisonVoices = i + 2; break;
    case Mav2::unisonDetune: unisonDetune = v; break;
    case Mav2::unisonSpread: unisonSpread = v; break;
    case Mav2::unisonDelay: unisonDelay = v; break;
    case Mav2::uniRandDelay: unisonRandomDelay = v; break;
    case Mav2::autoRandPhase: autoRandomPhase = on; break;
    default: break; // locks, macro names and reserved rows derive nothing
    }
}

void ModernAnalogV2Settings::applyDeferredRoutes(ModernAnalogV2SettingsHost& host) noexcept
{
    if (!deferredRoutes)
        return;
    deferredRoutes = false;
    for (int row = Mav2::mmDst1; row < Mav2::mmDst1 + 20; ++row)
        host.setParameterFromEngine(row, host.storedValue(row));
    for (int row = Mav2::mm2Dst1; row < Mav2::mm2Dst1 + 20; ++row)
        host.setParameterFromEngine(row, host.storedValue(row));
}
} // namespace Olvex::J5M
