#include "TestSynth.h"

#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypedB testLevelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterInfo testSynthTable[] = {
    {"Level", "Level", &testLevelType, nullptr, 0, 0, 0.5f, 0},
};
constexpr float testSilentAmp = 0.000001f;
constexpr float testReleaseDecay = 0.99f;
} // namespace

TestSynth::TestSynth(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    initParameters(testSynthTable, 1, 1);
    gain = 4.0f * getParameter(0) * getParameter(0);
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
}

TestSynth::~TestSynth() { releaseAllVoices(); }

const void* TestSynth::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == renderCountKey)
    {
        if (outSize)
            *outSize = 4;
        return &renderCount;
    }
    return xvDSP::getData(key, outSize);
}

bool TestSynth::setStreamInfo(xvStreamInfo* info)
{
    releaseAllVoices();
    declick[0] = declick[1] = 0.0f;
    xvDSP::setStreamInfo(info);
    for (std::int64_t i = 0; i < totalCount; ++i)
        setParameter(i, getParameter(i));
    return true;
}

void TestSynth::setParameter(std::int64_t index, float normalised) noexcept
{
    xvDSP::setParameter(index, normalised);
    if (index == 0)
        gain = 4.0f * normalised * normalised;
}

int TestSynth::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    switch (event->type())
    {
    case 0x10:
        noteOn(*event);
        return 1;
    case 0x30:
        return 1;
    case 0x20: // the library's own note stop releases like 0x80
    case 0x90:
        releaseKey(event->data1, 1);
        return 1;
    case 0x80:
        releaseKey(event->data1, event->data2 == 128 ? 0 : 1);
        return 1;
    case 0xB0:
        if (event->data1 == 120 || event->data1 == 123)
            for (J5Voice* v = voices; v; v = v->nextOfUser)
            {
                v->state = 0;
                static_cast<TestSynthVoice*>(v)->ampDecay = testReleaseDecay;
            }
        return 1;
    default:
        return 0;
    }
}

void TestSynth::noteOn(const xvEvent& e) noexcept
{
    TestSynthVoice* v = allocateVoiceAs<TestSynthVoice>();
    if (!v)
        return;
    const float rate = streamRate(streamInfo);
    const float n = static_cast<float>(e.data1) + static_cast<float>(e.intAt(8)) + e.floatAt(12);
    v->engine = this;
    v->note = e.data1;
    v->phase = 0.0f;
    v->inc = ratioOfSemitones(n - 69.0f) * 880.0f / rate;
    const float vel = static_cast<float>(e.data2);
    v->amp = vel * vel * 0.0001f * e.floatAt(16);
    v->ampDecay = 1.0f;
    if (!std::isfinite(v->inc) || !std::isfinite(v->amp))
        v->inc = v->amp = 0.0f; // a corrupt pitch or gain plays silence and ends at once
    else if (v->inc > 1.0f)
        v->inc = 1.0f; // above half the rate the phase would run away from -1..1
}

void TestSynth::releaseKey(int key, std::int32_t state) noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (v->note == key)
        {
            v->state = state;
            static_cast<TestSynthVoice*>(v)->ampDecay = testReleaseDecay;
        }
}

void TestSynth::releaseForSteal(J5Voice* voice) noexcept
{
    if (!voice || !owns(voice))
        return;
    voice->state = 0;
    static_cast<TestSynthVoice*>(voice)->ampDecay = testReleaseDecay;
}

void TestSynth::stealVoice(J5Voice* voice, float*) noexcept { releaseForSteal(voice); }

void TestSynth::removeVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (voice && owns(voice))
    {
        declick[0] += voice->getLastOutputLeft();
        declick[1] += voice->getLastOutputRight();
    }
    J5VoiceUser::removeVoice(voice, outputSum);
}

void TestSynth::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const bool canRender = out && out[0] && out[1] && frames > 0 && offset >= 0;
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    if (canRender)
    {
        float* left = out[0] + offset;
        float* right = out[1] + offset;
        if (declick[0] != 0.0f || declick[1] != 0.0f)
        {
            if (flags)
                *flags &= ~xvProcessFlags::outputSilent;
            for (std::int64_t i = 0; i < frames; ++i)
            {
                left[i] += declick[0];
                right[i] += declick[1];
                declick[0] *= testReleaseDecay;
                declick[1] *= testReleaseDecay;
                // Cleared at the frame it fades below the silent level, not at the call's end.
                for (float& d : declick)
                    if (std::fabs(d) < testSilentAmp)
                        d = 0.0f;
            }
        }
        for (J5Voice** link = &voices; *link;)
        {
            auto* v = static_cast<TestSynthVoice*>(*link);
            float phase = v->phase, amp = v->amp, s = 0.0f;
            const float inc = v->inc, decay = v->ampDecay, g = gain;
            for (std::int64_t i = 0; i < frames; ++i)
            {
                phase += inc;
                if (phase > 1.0f)
                    phase -= 2.0f;
                const float a = amp;
                amp *= decay;
                s = (phase - phase * phase * phase) * g * a;
                left[i] += s;
                right[i] += s;
                // Silent from the next frame on: the voice ends here, whatever the call's length.
                if (amp <= testSilentAmp)
                    break;
            }
            v->phase = phase;
            v->amp = amp;
            v->lastOutputLeft = v->lastOutputRight = s;
            v->stealLevel = static_cast<float>(v->state) + v->priority + amp;
            if (amp <= testSilentAmp)
            {
                *link = v->nextOfUser;
                v->nextOfUser = nullptr;
                returnVoice(v);
                continue;
            }
            link = &v->nextOfUser;
        }
    }
    ++renderCount;
    if (observer)
        observer->notify(this, xvObserver::engineNotice, renderCountKey, nullptr, 0, 0.0f);
}
} // namespace Olvex::J5M
