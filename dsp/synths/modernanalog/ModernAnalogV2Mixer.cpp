#include "dsp/synths/modernanalog/ModernAnalogV2Mixer.h"

#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <cmath>

namespace Olvex::J5M
{
// Item order: None, Mixer, Mixer L, Mixer R, the other filter's output, Osc 1, Sub 1, Ring Mod,
// Noise, Osc 2, Sub 2. Filter 1 takes oscillator 2 on its left channel only, on both sides.
const std::int8_t ModernAnalogV2Mixer::filter1Inputs[11][2] = {
    {silence, silence}, {mixerL, mixerR}, {mixerL, mixerL}, {mixerR, mixerR}, {filter2L, filter2R}, {osc1L, osc1R},
    {sub1Signal, sub1Signal}, {ringL, ringR}, {noiseL, noiseR}, {osc2L, osc2L}, {sub2Signal, sub2Signal}};
const std::int8_t ModernAnalogV2Mixer::filter2Inputs[11][2] = {
    {silence, silence}, {mixerL, mixerR}, {mixerL, mixerL}, {mixerR, mixerR}, {filter1L, filter1R}, {osc1L, osc1R},
    {sub1Signal, sub1Signal}, {ringL, ringR}, {noiseL, noiseR}, {osc2L, osc2R}, {sub2Signal, sub2Signal}};

namespace
{
int mixerItem(int i, int count) noexcept { return i < 0 ? 0 : (i >= count ? count - 1 : i); }

// Filter 2 Sallen clipper knees for "Soft", "Medium", "Hard".
constexpr float mixerClipKnees[3] = {0.8f, 0.4f, 0.01f};
} // namespace

void ModernAnalogV2Mixer::start(const StartSettings& s) noexcept
{
    fs = s.sampleRate > 0.0f ? s.sampleRate : 48000.0f;
    const int i1 = mixerItem(s.filter1Input, 11), i2 = mixerItem(s.filter2Input, 11);
    in1[0] = filter1Inputs[i1][0], in1[1] = filter1Inputs[i1][1];
    in2[0] = filter2Inputs[i2][0], in2[1] = filter2Inputs[i2][1];
    f1Mode = mixerItem(s.filter1Mode, 18);
    f2Mode = mixerItem(s.filter2Mode, 12);
    tap = mixerItem(s.feedbackTap, 3);
    analogIn = s.filter1Analog ? 1.0f : 0.25f;
    analogOut = s.filter1Analog ? 1.0f : 4.0f;

    for (float& v : table)
        v = 0.0f;
    hpTarget = hpCoefficient = smoothingCoefficient(20.0f, fs);
    hpGlide = smoothingCoefficient(10.0f, fs);
    appliedSaturation = -1;
    appliedFilter2Drive = -1.0f;
    for (int side = 0; side < 2; ++side)
    {
        hpState[side] = lastReturn[side] = postTap[side] = 0.0f;
        feedbackClip[side] = {};
        feedbackClip[side].setFeedbackSettings();
        drives[side] = {};
        ladders[side].setMode(f1Mode <= ladderLast ? f1Mode : 0);
        sallen1[side].init(fs);
        svfs[side] = {};
        combs[side].start(fs);
        phasers[side].start(fs);
        models[side] = SaturationModel{};
        models[side].setSamplePeriod(1.0f / fs);
        models[side].filterType = brenlowModes[f2Mode <= brenlowLast ? f2Mode : 0];
        sallen2[side].init(fs);
        filter2Clip[side] = {};
    }
    bell = {};
    bell.setSampleRate(fs);
}

void ModernAnalogV2Mixer::setControls(const Controls& c, bool first) noexcept
{
    using ModernAnalogV2Stages::panGains;
    for (int ch = 0; ch < channelCount; ++ch)
        panGains(c.pan[ch], c.mix[ch], panL[ch], panR[ch]);
    for (int f = 0; f < 2; ++f)
    {
        panGains(c.filterPan[f], c.filterMix[f], filterPanL[f], filterPanR[f]);
        const float g = std::exp(c.lnCutoff[f]) / fs;
        G[f] = g < 0.49f ? (g > 0.0f ? g : 0.0f) : 0.49f; // a NaN reads as 0
    }
    postMix = c.postMix;
    svfMode = c.svfMode, svfBpx = c.svfBpx, drive = c.drive;
    drivePost = c.drivePost, feedbackInvert = c.feedbackInvert;
    wide1 = c.wide1, wide2 = c.wide2, ringWide = c.ringWide, noiseStereo = c.noiseStereo;
    postSelect = mixerItem(c.postSelect, 3);
    hpTarget = smoothingCoefficient(20.0f + 980.0f * c.feedbackHighpass, fs);
    if (first)
        hpCoefficient = hpTarget;

    // Filter 1 ----
    const float reso1 = c.reso[0];
    for (int side = 0; side < 2; ++side)
    {
        if (f1Mode <= ladderLast)
            ladders[side].setCoefficients(G[0], reso1);
        else if (f1Mode <= sallenHp6)
            sallen1[side].setCutoff(G[0], reso1);
        else if (f1Mode == svf)
            svfs[side].setCoefficients(G[0], reso1);
        else if (f1Mode == comb)
            combs[side].setCoefficients(G[0], reso1);
        else if (f1Mode == phaser)
            phasers[side].setCoefficients(c.lnCutoff[0], reso1, fs);
    }
    if (f1Mode >= bellFirst)
    {
        const float r2 = reso1 * reso1;
        const bool inverted = f1Mode == invBell;
        const float A = inverted ? 1.0f / (1.0f + c.bellK * r2) : 1.0f + c.bellK * r2;
        bell.setPeak(first, G[0] * fs, A, c.bellQ, 1.0f, fs);
    }

    // Filter 2 ----
    const float reso2 = c.reso[1];
    const int distMode = mixerItem(c.filter2DistMode, 3);
    for (int side = 0; side < 2; ++side)
    {
        if (f2Mode <= brenlowLast)
        {
            SaturationModel& m = models[side];
            m.setNormalisedCutoff(G[1] * G[1] * G[1]);
            m.setResonance(reso2);
            if (appliedSaturation != distMode || appliedFilter2Drive != c.filter2Drive)
            {
                m.saturationType = 5 - distMode;
                m.setDriveAmount(c.filter2Drive);
                m.setMode();
                m.applySaturationType();
            }
            m.updateCoefficients();
        }
        else
        {
            sallen2[side].setCutoff(G[1], reso2);
            filter2Clip[side].setFilterSettings(2.0f * c.filter2Drive + 0.05f, mixerClipKnees[distMode]);
        }
    }
    appliedSaturation = distMode;
    appliedFilter2Drive = c.filter2Drive;
}

void ModernAnalogV2Mixer::applyClick(float F) noexcept
{
    // The note's starting state: a small "click" the filter rings out.
    const float ladderState[4] = {2.0f * F * 0.7424f, 2.0f * F * 0.3672f, 2.0f * F * 0.00248f, 2.0f * F * -0.18924f};
    for (int side = 0; side < 2; ++side)
    {
        if (f1Mode <= ladderLast)
            ladders[side].setState(ladderState);
        else if (f1Mode <= sallenHp6)
            sallen1[side].setState(F);
        else if (f1Mode == svf)
            svfs[side].s1 = svfs[side].s2 = F;
        else if (f1Mode == comb)
            combs[side].lp = F;
        else if (f1Mode == phaser)
            phasers[side].q = F;
    }
}

float ModernAnalogV2Mixer::filter1(int side, float x) noexcept
{
    if (f1Mode <= ladderLast)
        return ladders[side].process(x * analogIn) * analogOut;
    if (f1Mode <= sallenHp6)
        return sallen1[side].process(x)[f1Mode == sallenLp12 ? SallenKeyFilter::lowpass12 : SallenKeyFilter::highpass6];
    if (f1Mode == svf)
        return svfs[side].process(x, svfMode, svfBpx);
    if (f1Mode == comb)
        return combs[side].process(x);
    return phasers[side].process(x);
}

float ModernAnalogV2Mixer::filter2(int side, float x) noexcept
{
    if (f2Mode <= brenlowLast)
        return models[side].processSampleFixed(x * 2.0f) * 0.5f;
    const float y =
        sallen2[side].process(x)[f2Mode == sallen2Lp12 ? SallenKeyFilter::lowpass12 : SallenKeyFilter::highpass6];
    return filter2Clip[side].process(y);
}

void ModernAnalogV2Mixer::process(const Outputs& unit1, const Outputs& unit2, const float* levels, float& left,
                                  float& right) noexcept
{
    // Feedback return from the tap's previous sample ----
    hpCoefficient += (hpTarget - hpCoefficient) * hpGlide;
    float tapped[2];
    if (tap == tapPostMix)
        tapped[0] = postTap[0], tapped[1] = postTap[1];
    else
    {
        const int first = tap == tapFilter1 ? filter1L : filter2L;
        tapped[0] = table[first], tapped[1] = table[first + 1];
    }
    for (int side = 0; side < 2; ++side)
    {
        const float x = feedbackInvert ? -tapped[side] : tapped[side];
        hpState[side] += (x - hpState[side]) * hpCoefficient;
        lastReturn[side] = feedbackClip[side].process(x - hpState[side]);
    }

    // Mixer ----
    table[osc1L] = wide1 ? unit1.left : unit1.mono;
    table[osc1R] = wide1 ? unit1.right : unit1.mono;
    table[sub1Signal] = unit1.sub;
    table[noiseL] = unit1.noise;
    table[noiseR] = noiseStereo ? unit2.noise : unit1.noise;
    table[ringL] = unit2.ring;
    table[ringR] = ringWide ? -unit2.ring : unit2.ring;
    table[osc2L] = wide2 ? unit2.left : unit2.mono;
    table[osc2R] = wide2 ? unit2.right : unit2.mono;
    table[sub2Signal] = unit2.sub;

    const float o1 = levels[levelOsc1], s1 = levels[levelSub1], rg = levels[levelRing], nz = levels[levelNoise],
                o2 = levels[levelOsc2], s2 = levels[levelSub2], fb = levels[levelFeedback];
    float mixL = table[osc1L] * o1 * panL[osc1] + table[sub1Signal] * s1 * panL[sub1] +
                 table[ringL] * rg * panL[ring] + table[noiseL] * nz * panL[noise] + table[osc2L] * o2 * panL[osc2] +
                 table[sub2Signal] * s2 * panL[sub2] + lastReturn[0] * fb * panL[feedback];
    float mixR = table[osc1R] * o1 * panR[osc1] + table[sub1Signal] * s1 * panR[sub1] +
                 table[ringR] * rg * panR[ring] + table[noiseR] * nz * panR[noise] + table[osc2R] * o2 * panR[osc2] +
                 table[sub2Signal] * s2 * panR[sub2] + lastReturn[1] * fb * panR[feedback];
    if (!drivePost)
    {
        mixL = drives[0].process(mixL, drive, fs, false);
        mixR = drives[1].process(mixR, drive, fs, false);
    }
    table[mixerL] = mixL;
    table[mixerR] = mixR;

    // Filters: filter 1 first, so its "Filt 2 Out" input is filter 2's previous sample ----
    const float out1 = levels[levelFilterOut1], out2 = levels[levelFilterOut2];
    float f1L, f1R;
    if (f1Mode >= bellFirst)
        bell.processStereoSmoothed(&f1L, &f1R, table[in1[0]], table[in1[1]]);
    else
    {
        f1L = filter1(0, table[in1[0]]);
        f1R = filter1(1, table[in1[1]]);
    }
    table[filter1L] = f1L * out1;
    table[filter1R] = f1R * out1;
    table[filter2L] = filter2(0, table[in2[0]]) * out2;
    table[filter2R] = filter2(1, table[in2[1]]) * out2;

    // Post mix ----
    float pL, pR;
    if (postSelect == postRing)
        pL = table[ringL], pR = table[ringR];
    else
        pL = pR = postSelect == postSine1 ? unit1.postSine : unit2.postSine;
    const float p1 = levels[levelFilter1Post], p2 = levels[levelFilter2Post], post = levels[levelPost] * postMix;
    float l = table[filter1L] * p1 * filterPanL[0] + table[filter2L] * p2 * filterPanL[1] + pL * post;
    float r = table[filter1R] * p1 * filterPanR[0] + table[filter2R] * p2 * filterPanR[1] + pR * post;
    postTap[0] = l, postTap[1] = r;
    if (drivePost)
    {
        l = drives[0].process(l, drive, fs, true);
        r = drives[1].process(r, drive, fs, true);
    }
    left = l;
    right = r;
}
} // namespace Olvex::J5M
