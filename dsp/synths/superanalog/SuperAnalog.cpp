#include "dsp/synths/superanalog/SuperAnalog.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace Olvex::J5M
{
namespace
{
const xvParameterInfo placeholderRow = {"PrivateParameterPlaceholder", nullptr, nullptr, nullptr, 195, 0, 0.0f, 0};

constexpr float detuneWeights[6] = {-0.2775f, 0.04995f, 0.17205f, -0.06105f, 0.2775f, -0.160025f};

using ImpulseComplex = std::complex<double>;

void impulseFft(std::vector<ImpulseComplex>& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * 3.14159265358979323846 / static_cast<double>(len);
        const ImpulseComplex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len)
        {
            ImpulseComplex w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const ImpulseComplex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse)
        for (ImpulseComplex& x : a)
            x /= static_cast<double>(n);
}

/** A Blackman-windowed sinc at the output Nyquist frequency, at 64 times the output rate, made minimum-phase through the folded real cepstrum, then scaled so that every
    position's 32 samples sum to 1 (each impulse adds exactly its step). */
std::array<float, SuperAnalog::impulseTableSize> buildImpulseTable()
{
    constexpr int taps = SuperAnalog::impulsePositions * SuperAnalog::impulseLength;
    constexpr int os = SuperAnalog::impulsePositions;
    constexpr std::size_t fftSize = 1u << 16;
    constexpr double cutoff = 1.0; // of the output Nyquist frequency: the telling rows within 0.02
    constexpr double pi = 3.14159265358979323846;
    std::vector<ImpulseComplex> h(fftSize, ImpulseComplex(0.0, 0.0));
    const double centre = 0.5 * (taps - 1);
    for (int n = 0; n < taps; ++n)
    {
        const double x = (n - centre) / os * cutoff;
        const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double w = 0.42 - 0.5 * std::cos(2.0 * pi * n / (taps - 1)) + 0.08 * std::cos(4.0 * pi * n / (taps - 1));
        h[static_cast<std::size_t>(n)] = ImpulseComplex(sinc * w, 0.0);
    }
    impulseFft(h, false);
    for (ImpulseComplex& x : h)
        x = ImpulseComplex(std::log(std::max(std::abs(x), 1e-12)), 0.0);
    impulseFft(h, true); // the real cepstrum
    for (std::size_t n = 1; n < fftSize / 2; ++n)
    {
        h[n] *= 2.0;
        h[fftSize - n] = 0.0;
    }
    impulseFft(h, false);
    for (ImpulseComplex& x : h)
        x = std::exp(x);
    impulseFft(h, true);

    std::array<float, SuperAnalog::impulseTableSize> table{};
    for (int k = 0; k < os; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < SuperAnalog::impulseLength; ++j)
            sum += h[static_cast<std::size_t>(os * j + k)].real();
        for (int j = 0; j < SuperAnalog::impulseLength; ++j)
            table[static_cast<std::size_t>(os * j + k)] = static_cast<float>(h[static_cast<std::size_t>(os * j + k)].real() / sum);
    }
    table[taps] = 0.0f; // the guard read by the last interpolation
    return table;
}
} // namespace

SuperAnalog::SuperAnalog(xvDSP_Parent* parentNode, xvStreamInfo* info) : SamplerShell(parentNode, info, placeholderRow)
{
    (void)impulseTable();
    randomWarmUp();
}

const float* SuperAnalog::impulseTable() noexcept
{
    static const std::array<float, impulseTableSize> table = buildImpulseTable();
    return table.data();
}

const float* SuperAnalog::detuneTable() noexcept { return detuneWeights; }

float SuperAnalog::detuneAmount(float v) noexcept
{
    if (!(v >= 0.0f))
        return 0.0f;
    return std::min(2.0f, 0.25f * v * v);
}

void SuperAnalog::startNote(const xvEvent* event, bool glide, int) noexcept
{
    auto* v = allocateVoiceAs<SuperAnalogVoice>();
    if (!v)
        return;
    startVoice(v, event, glide);
    v->detune = detune;
    v->oscillator.reset();
    v->ladderLeft.clear();
}

float SuperAnalog::oscillatorSample(SuperAnalogVoice& v, float p) noexcept
{
    SuperAnalogOscillator& o = v.oscillator;
    const float* table = impulseTable();
    o.masterPhase += p;
    // At most seven resets fall in one frame at the largest increment; the bound only guards
    // against a broken state.
    for (int guard = 0; guard < 16 && o.masterPhase > o.nextWrapPhase; ++guard)
    {
        const auto c = static_cast<int>(o.nextWrap);
        float x = (o.masterPhase - o.nextWrapPhase) / p * 64.0f;
        x = x < 0.0f ? 0.0f : (x < 63.999f ? x : 63.999f);
        const int k = static_cast<int>(x);
        const float f = x - static_cast<float>(k);
        const float g = v.sawWeight + o.square[c] + v.subWeight * o.subSquare[c];
        const int w = o.ring.position;
        for (int j = 0; j < impulseLength; ++j)
        {
            const float* b = table + k + impulsePositions * j;
            o.ring.values[(w + j) & 31] += g * (b[0] + (b[1] - b[0]) * f);
        }
        const bool wasNegative = o.square[c] < 0.0f;
        o.square[c] = -o.square[c];
        if (wasNegative)
            o.subSquare[c] = -o.subSquare[c];
        if (c == 6)
        {
            for (float& r : o.phase)
                if (r >= 1.0f)
                    r -= 1.0f;
            o.masterPhase -= 1.0f;
        }
        int next = 6;
        float time = 1.0f;
        if (o.phase[0] < 1.0f)
        {
            time = o.phase[0];
            next = 0;
        }
        for (int i = 1; i < 6; ++i)
            if (time > o.phase[i])
            {
                time = o.phase[i];
                next = i;
            }
        if (next < 6)
            o.phase[next] += 1.0f + o.detune * detuneWeights[next];
        o.nextWrap = next;
        o.nextWrapPhase = time;
    }
    const int w = o.ring.position;
    const float s = o.ring.values[w];
    o.ring.values[w] = 0.0f;
    o.ring.position = (w + 1) & 31;
    o.output = o.output + s - p * (o.output + v.rampSlope);
    return o.output;
}

bool SuperAnalog::renderVoice(J5SynthVoice* voice, float* left, float* right, std::int64_t frames) noexcept
{
    auto* v = static_cast<SuperAnalogVoice*>(voice);
    std::int64_t skip = 0;
    const std::int64_t n = framesAfterDelay(v, frames, skip);
    if (n == 0)
        return true;
    if (v->changeCopy != changeCounter)
    {
        updateVoice(v);
        v->detune = detune;
    }
    float p = std::min(v->pitchIncrement, largestIncrement);
    float y = 0.0f;
    for (std::int64_t i = skip; i < skip + n; ++i)
    {
        if (v->controlGrid.frameStartsCell())
        {
            v->engineDestination = v->detune;
            controlTick(v);
            p = std::min(v->pitchIncrement, largestIncrement);
            const float d = detuneAmount(v->engineDestination);
            v->oscillator.detune = d;
            v->sawWeight = 1.0f - shape;
            v->subWeight = subMix;
            v->rampSlope = (0.2243f * d * d + 7.0f) * (1.0f - shape);
            SamplerLadder::coefficients(v->cutoff, v->resonance, v->ladderLeft.coefficient, v->ladderLeft.feedback);
        }
        const float o = oscillatorSample(*v, p);
        y = v->ladderLeft.process(0.5f * o);
        left[i] += y * v->gainLeft;
        v->gainLeft += v->gainStepLeft;
        right[i] += y * v->gainRight;
        v->gainRight += v->gainStepRight;
        // The voice ends at the frame its amp envelope finishes, not at the call's end.
        if (v->ampEnv.stage >= EnvelopeGenerator::finished)
            break;
    }
    v->lastOutputLeft = y * v->gainLeft;
    v->lastOutputRight = y * v->gainRight;
    v->stealLevel = v->priority + v->amp;
    return v->ampEnv.stage < EnvelopeGenerator::finished;
}
} // namespace Olvex::J5M
