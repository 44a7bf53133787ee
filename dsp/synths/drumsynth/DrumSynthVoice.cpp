// The drum voice: hit start, per-block rendering of the ten layers and the hit cache.

#include "DrumSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
constexpr std::int32_t grainLoopLength[3] = {88200, 45061, 56623};

float threshold(int layer) noexcept { return layer == DrumLayer::K || layer == DrumLayer::MK9 ? 1e-4f : 5e-5f; }

/** The payload of a pending start record. */
struct StartPayload
{
    std::int32_t key, velocity, mode, delay;
    float gain, ratio;
};
static_assert(sizeof(StartPayload) <= sizeof(J5VoiceStartRecord::payload));
} // namespace

void DrumSynth::addToCache(std::int16_t& c, float v) noexcept
{
    float x = v * cacheScale;
    x = x > 65536.0f ? 65536.0f : (x < -65536.0f ? -65536.0f : (x == x ? x : 0.0f));
    const std::int32_t sum = static_cast<std::int32_t>(c) + static_cast<std::int32_t>(x);
    c = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
}

void DrumSynth::startHit(Voice* voice, int key, int velocity, float eventGain, int mode, std::int32_t startDelay,
                         float pitchRatio) noexcept
{
    DrumHit& h = voice->hit;
    const DrumSound& s = *live;
    const std::uint8_t releasedEarly = h.startPending ? h.releasedWhilePending : 0;
    h.startPending = 0;
    h.releasedWhilePending = 0;
    h.startDelay = startDelay;
    h.glideCountdown = 0;
    h.held = 1;
    h.glideTarget = -1;
    h.mode = mode;
    voice->state = 4;
    h.synth = this;
    voice->note = key;
    const float sens = s.velocitySensitivity;
    const auto v = static_cast<float>(velocity);
    h.gain = (1.0f - sens + v * v * 0.0001f * sens) * eventGain * s.volumeGain;
    if (mode == 3)
    {
        h.replayPosition = 0;
        h.replayGain = 1.0f;
        h.replayFade = 1.0f;
        if (releasedEarly)
            releaseVoice(voice, releasedEarly == 1);
        return;
    }
    if (mode == 0)
        cacheLength = 0;
    h.elapsed = 0.0f;
    const DrumContent* content = liveContent && liveContent->ready ? liveContent : nullptr;
    h.content = content;
    for (int l = 0; l < DrumLayer::count; ++l)
    {
        const bool metal = l == DrumLayer::MKt || l == DrumLayer::MKt2;
        h.active[l] = s.on[l] && (content || metal);
        h.tail[l] = 0;
        h.level[l] = h.active[l] ? 1.0f : 0.0f;
    }
    auto envelope = [&](int l, float hold, float decay) {
        h.hold[l] = h.active[l] ? hold : 0.0f;
        h.decay[l] = h.active[l] ? decay : 0.0f;
    };
    envelope(DrumLayer::K, s.kickHold, s.kickDecay);
    envelope(DrumLayer::MK9, !s.oneShot && s.kick9InfiniteHold ? 90000000.0f : s.kick9Hold, s.kick9Decay);
    envelope(DrumLayer::MKt, s.metalHold[0], s.metalDecay[0]);
    envelope(DrumLayer::MKt2, s.metalHold[1], s.metalDecay[1]);
    envelope(DrumLayer::MGn, s.grainHold[0], s.grainDecay[0]);
    envelope(DrumLayer::MGn2, s.grainHold[1], s.grainDecay[1]);
    for (int i = 0; i < 3; ++i)
    {
        envelope(DrumLayer::MSm1 + i, s.sampleHold[i], s.sampleDecay[i]);
        h.sampleHoldFactor[i] = h.active[DrumLayer::MSm1 + i] ? s.sampleHoldFactor[i] : 0.0f;
        h.sampleLinearDecay[i] = s.sampleLinearDecay[i];
        h.sampleLinearStep[i] = s.sampleLinearStep[i];
    }
    envelope(DrumLayer::MRm, 0.0f, 1.0f);
    h.toneEnvelope = h.active[DrumLayer::MRm] ? 1.0f : 0.0f;
    h.toneStep = s.toneLinearStep;

    const float inv = inverseSampleRate;
    if (h.active[DrumLayer::K])
        DrumKickModel::start(h.kick, content->noiseBand100, content->noiseBand100Frames, s.kick, inv, pitchRatio);
    if (h.active[DrumLayer::MK9])
        DrumKick9Model::start(h.kick9, content->families, std::min(88200, content->familyFrames[0]), s.kick9, inv,
                              pitchRatio);
    for (int i = 0; i < 2; ++i)
    {
        if (h.active[DrumLayer::MKt + i])
            DrumMetalModel::start(h.metal[i], s.metal[i], inv, pitchRatio);
        if (h.active[DrumLayer::MGn + i])
        {
            // Entries "4" to "6" of the noise list have no tables: they play the nearest set.
            const int family = std::clamp(s.noiseFamily[i], 0, 2);
            DrumGrainNoiseModel::start(h.grain[i], content->families + 12 * family, s.grain[i],
                                       grainLoopLength[family], content->familyFrames[family], family == 0, inv);
        }
    }
    for (int i = 0; i < 3; ++i)
        if (h.active[DrumLayer::MSm1 + i])
        {
            const int k = std::clamp(s.sampleIndex[i], 0, 6);
            DrumSampleModel::start(h.sample[i], content->cymbals[k], content->cymbalFrames[k], k < 5, s.sample[i], inv);
        }
    if (h.active[DrumLayer::MRm])
        DrumToneModel::start(h.tone, s.tone, content->noiseBand100, content->noiseBand100Frames, inv, pitchRatio);
    if (releasedEarly)
        releaseVoice(voice, releasedEarly == 1);
}

void DrumSynth::startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept
{
    if (!record || !record->voice || record->startStamp != record->voice->startStamp)
        return;
    StartPayload p{};
    std::memcpy(&p, record->payload, sizeof(p));
    startHit(static_cast<Voice*>(record->voice), p.key, p.velocity, p.gain, p.mode, p.delay, p.ratio);
}

void DrumSynth::renderMetalLayer(DrumHit& h, int which, float* left, float* right, std::int64_t frames,
                                 std::int16_t* cl, std::int16_t* cr) noexcept
{
    const int l = DrumLayer::MKt + which;
    DrumMetalModel& m = h.metal[which];
    DrumMetalModel::beginBlock(m);
    float t = h.elapsed;
    float level = h.level[l];
    const float hold = h.hold[l], decay = h.decay[l], gain = h.gain;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        t += inverseSampleRate;
        if (t > hold)
            level *= decay;
        float a = 0.0f, b = 0.0f;
        DrumMetalModel::render(m, a, b);
        if (cl)
        {
            addToCache(cl[i], a * level);
            addToCache(cr[i], b * level);
        }
        left[i] += a * level * gain;
        right[i] += b * level * gain;
    }
    h.level[l] = level;
    DrumMetalModel::updateMode(m);
}

bool DrumSynth::renderHit(Voice* voice, float* left, float* right, std::int64_t frames) noexcept
{
    DrumHit& h = voice->hit;
    // Without a synth, or still waiting after the pending starts ran (its start was voided).
    if (!h.synth || h.startPending)
        return false;
    if (h.startDelay > 0)
    {
        if (voice->state == 0)
            return false;
        if (h.startDelay > frames || !left || !right)
        {
            h.startDelay -= static_cast<std::int32_t>(frames);
            return true;
        }
        voice->lastOutputLeft = voice->lastOutputRight = 0.0f;
        left += h.startDelay;
        right += h.startDelay;
        frames -= h.startDelay;
        h.startDelay = 0;
    }
    if (frames <= 0)
        return true;
    const float gain = h.gain;

    if (h.mode == 3)
    {
        if (!left || !right || !cacheLeft)
            return false;
        const float lastLeft = left[frames - 1], lastRight = right[frames - 1];
        const float k = 3.6621095e-05f;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            if (h.replayPosition + 1 >= cacheLength)
            {
                voice->stealLevel = 0.0f;
                return false;
            }
            left[i] += cacheLeft[h.replayPosition] * k * h.replayGain * gain;
            right[i] += cacheRight[h.replayPosition] * k * h.replayGain * gain;
            h.replayGain *= h.replayFade;
            ++h.replayPosition;
        }
        voice->lastOutputLeft = left[frames - 1] - lastLeft;
        voice->lastOutputRight = right[frames - 1] - lastRight;
        voice->stealLevel = h.replayGain > 1e-6f ? 1.0f : 0.0f;
        return h.replayGain > 1e-6f;
    }

    std::int16_t* cl = nullptr;
    std::int16_t* cr = nullptr;
    const bool recording = h.mode == 0 || h.mode == 2;
    if (recording)
    {
        if (!cacheLeft || cacheLength + frames >= cacheCapacity)
        {
            std::fill(std::begin(h.level), std::end(h.level), 0.0f);
            h.toneEnvelope = 0.0f;
            voice->stealLevel = 0.0f;
            return false;
        }
        cl = cacheLeft.get() + cacheLength;
        cr = cacheRight.get() + cacheLength;
        std::fill(cl, cl + frames, std::int16_t{0});
        std::fill(cr, cr + frames, std::int16_t{0});
    }
    if (h.mode == 2)
    {
        // Record only: the outputs go to the scratch buffer.
        if (!scratch || frames > scratchSize)
            return false;
        left = scratch.get();
        right = scratch.get() + scratchSize;
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
    if (!left || !right)
        return false;
    const float lastLeft = left[frames - 1], lastRight = right[frames - 1];
    const float inv = inverseSampleRate;
    auto audible = [&](int l) { return h.active[l] && h.level[l] > threshold(l); };

    // K ----
    if (audible(DrumLayer::K))
    {
        DrumKickModel::beginBlock(h.kick);
        float t = h.elapsed, level = h.level[DrumLayer::K];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            t += inv;
            if (t > h.hold[DrumLayer::K])
                level *= h.decay[DrumLayer::K];
            const float y = DrumKickModel::renderSample(h.kick) * level;
            left[i] += y * gain;
            right[i] += y * gain;
            if (cl)
            {
                addToCache(cl[i], y);
                addToCache(cr[i], y);
            }
        }
        h.level[DrumLayer::K] = level;
    }
    // MK9 ----
    if (audible(DrumLayer::MK9))
    {
        DrumKick9Model::beginBlock(h.kick9);
        float t = h.elapsed, level = h.level[DrumLayer::MK9];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            t += inv;
            if (t > h.hold[DrumLayer::MK9])
                level *= h.decay[DrumLayer::MK9];
            if (h.glideCountdown > 0 && --h.glideCountdown == 0)
            {
                if (h.mode == 0)
                    recordingCut = 1;
                h.mode = 1;
                h.glideTarget = h.pendingGlideNote;
                DrumKick9Model::retune(h.kick9, live->glideCoefficient, h.pendingGlideRatio);
            }
            const float y = DrumKick9Model::renderSample(h.kick9) * level;
            left[i] += y * gain;
            right[i] += y * gain;
            if (cl)
            {
                addToCache(cl[i], y);
                addToCache(cr[i], y);
            }
        }
        h.level[DrumLayer::MK9] = level;
    }
    for (int which = 0; which < 2; ++which)
    {
        // MKt, MGn, then MKt2, MGn2 ----
        if (audible(DrumLayer::MKt + which))
            renderMetalLayer(h, which, left, right, frames, cl, cr);
        const int l = DrumLayer::MGn + which;
        if (audible(l))
        {
            float t = h.elapsed, level = h.level[l];
            bool ended = false;
            for (std::int64_t i = 0; i < frames; ++i)
            {
                t += inv;
                if (t > h.hold[l])
                    level *= h.decay[l];
                float a = 0.0f, b = 0.0f;
                bool finished = false;
                DrumGrainNoiseModel::renderSample(h.grain[which], a, b, finished);
                ended = ended || finished;
                left[i] += a * level * gain;
                right[i] += b * level * gain;
                if (cl)
                {
                    addToCache(cl[i], a * level);
                    addToCache(cr[i], b * level);
                }
            }
            h.level[l] = ended ? 0.0f : level;
        }
    }
    // MSm1-MSm3 ----
    for (int i = 0; i < 3; ++i)
    {
        const int l = DrumLayer::MSm1 + i;
        if (!audible(l))
            continue;
        float t = h.elapsed, level = h.level[l];
        bool fadedIn = true;
        for (std::int64_t f = 0; f < frames; ++f)
        {
            t += inv;
            float a = 0.0f, b = 0.0f;
            DrumSampleModel::renderSample(h.sample[i], a, b, fadedIn, level);
            if (t > h.hold[l] && fadedIn)
            {
                level *= h.decay[l];
                if (h.sampleLinearDecay[i])
                    level = std::max(0.0f, level - h.sampleLinearStep[i]);
            }
            else
                level *= h.sampleHoldFactor[i];
            left[f] += a * gain;
            right[f] += b * gain;
            if (cl)
            {
                addToCache(cl[f], a);
                addToCache(cr[f], b);
            }
        }
        h.level[l] = level;
    }
    // MRm ----
    if (h.active[DrumLayer::MRm] && h.level[DrumLayer::MRm] * h.toneEnvelope > 1e-4f)
    {
        DrumToneModel::beginBlock(h.tone);
        for (std::int64_t i = 0; i < frames; ++i)
        {
            bool bothDecaying = false;
            const float x = DrumToneModel::renderSample(h.tone, bothDecaying);
            h.level[DrumLayer::MRm] *= h.decay[DrumLayer::MRm];
            if (bothDecaying)
            {
                h.toneEnvelope += h.toneStep;
                if (h.toneEnvelope < 1e-4f)
                {
                    h.toneEnvelope = 0.0f;
                    h.toneStep = 0.0f;
                }
            }
            const float y = x * h.level[DrumLayer::MRm] * h.toneEnvelope;
            left[i] += y * gain;
            right[i] += y * gain;
            if (cl)
            {
                addToCache(cl[i], y);
                addToCache(cr[i], y);
            }
        }
    }

    if (recording)
        cacheLength += static_cast<std::int32_t>(frames);
    h.elapsed += static_cast<float>(frames) * inv;

    // Thresholds, tail switch and whether the voice goes on ----
    bool alive = false;
    for (int l = 0; l < DrumLayer::count; ++l)
    {
        if (l == DrumLayer::MRm)
        {
            const float product = h.level[l] * h.toneEnvelope;
            if (product < 1e-4f)
                h.level[l] = h.toneEnvelope = 0.0f;
            if (!h.tail[l] && product < 0.002f)
            {
                h.decay[l] = tailFactor;
                h.tail[l] = 1;
            }
            alive = alive || h.level[l] * h.toneEnvelope > 1e-4f;
            continue;
        }
        if (h.level[l] < threshold(l))
            h.level[l] = 0.0f;
        const float tailBound = l == DrumLayer::MSm1 || l == DrumLayer::MSm3 ? 5e-5f : 0.002f;
        if (!h.tail[l] && h.level[l] < tailBound)
        {
            h.decay[l] = tailFactor;
            h.tail[l] = 1;
        }
        alive = alive || h.level[l] > threshold(l);
    }
    if (h.mode != 2)
    {
        voice->lastOutputLeft = left[frames - 1] - lastLeft;
        voice->lastOutputRight = right[frames - 1] - lastRight;
    }
    voice->stealLevel = alive ? voice->priority + 1.0f : voice->priority;
    return alive;
}

void DrumSynth::renderVoices(float** /*in*/, float** out, std::int64_t frames, std::uint64_t* flags,
                             std::int64_t offset) noexcept
{
    adoptPending();
    // The background recorder runs at half speed; with blocks of one or two frames it keeps
    // pace instead of never finishing.
    if (backgroundBusy)
        if (!renderHit(backgroundBusy, nullptr, nullptr, frames >= 3 ? frames / 2 : frames))
        {
            if (backgroundBusy->cost != 0 && observer)
                observer->notify(this, 6, 0, &backgroundBusy->cost, 4, 0.0f);
            backgroundBusy->cost = 0;
            backgroundBusy = nullptr;
        }
    if (hasPendingStarts)
        startPendingVoices();
    // The recording is complete once its last recorder has finished.
    if (recordingArmed && ((!voices && recordingInForeground) || (!backgroundBusy && !recordingInForeground)))
    {
        cacheComplete = recordingCut ? 0 : 1; // a cut recording is not replayed: the next hit records again
        if (recordingCut)
            parametersChanged = 1;
        recordingCut = 0;
        recordingArmed = 0;
    }
    if (!out || !out[0] || !out[1])
        return;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    for (J5Voice** link = &voices; *link;)
    {
        auto* v = static_cast<Voice*>(*link);
        if (!renderHit(v, left, right, frames))
        {
            *link = v->nextOfUser;
            v->nextOfUser = nullptr;
            returnVoice(v);
            reportVoiceEnded(v);
            continue;
        }
        link = &v->nextOfUser;
    }
    addDeclickOffset(left, right, frames, declickFactor);
}
} // namespace Olvex::J5M
