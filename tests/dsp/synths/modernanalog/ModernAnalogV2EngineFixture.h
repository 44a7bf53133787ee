#pragma once

// A ModernAnalogV2 engine on a test patch (its pool and part list), with helpers to render blocks
// and to send events and data, for the engine, event and data tests.

#include "dsp/synths/modernanalog/ModernAnalogV2.h"
#include "tests/support/dsp/TestPatch.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Mav2EngineTest
{
using namespace Olvex::J5M;

/** Sets a list or integer row to its item (the first normalised value that maps to it). */
inline void setItem(xvDSP& node, int row, int item)
{
    for (int k = 0; k <= 1000; ++k)
        if (ModernAnalogV2Parameters::index(row, k / 1000.0f) == item)
        {
            node.setParameter(row, k / 1000.0f);
            return;
        }
}

/** Play modes through their rows: PolyMode (0 Mono, 1 Mono (Retr), 2 Poly), GlideMode, Unison
    with UnisonVoices (11 = "Smart") and Polyphonie; the next block frees the voices. */
inline void setPlayRows(xvDSP& node, int polyMode, int glideMode, bool unison, int unisonVoices, int limit)
{
    using P = ModernAnalogV2Parameters;
    setItem(node, P::polyMode, polyMode);
    setItem(node, P::glideMode, glideMode);
    node.setParameter(P::unison, unison ? 1.0f : 0.0f);
    setItem(node, P::unisonVoices, unisonVoices - 2);
    setItem(node, P::polyphonie, limit);
}

struct EngineFixture
{
    J5Test::TestPatch patch;
    std::unique_ptr<ModernAnalogV2> engine;
    std::vector<float> left, right, third;

    explicit EngineFixture(float rate = 48000.0f, int block = 512, int channels = 2)
    {
        patch.info.setSampleRate(rate);
        patch.info.blockSize = block;
        patch.info.outputChannels = channels;
        engine = std::make_unique<ModernAnalogV2>(&patch, &patch.info);
    }
    ~EngineFixture() { engine.reset(); }

    /** One process call of frames (zeroed buffers first); answers the flags word. */
    std::uint64_t render(int frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(static_cast<std::size_t>(frames), 0.0f);
        third.assign(static_cast<std::size_t>(frames), 0.0f);
        float* out[3] = {left.data(), right.data(), third.data()};
        std::uint64_t flags = 0;
        engine->process(out, out, frames, &flags, 0);
        return flags;
    }
    int send(const xvEvent& e) { return engine->processEvent(&e); }
    void setPlay(int polyMode, int glideMode, bool unison, int unisonVoices, int limit)
    {
        setPlayRows(*engine, polyMode, glideMode, unison, unisonVoices, limit);
        render(16);
    }
    bool data(const char (&code)[5], const void* d, std::int64_t size) { return engine->setData(fourCC(code), d, size); }
    bool dataFloat(const char (&code)[5], float v) { return data(code, &v, 4); }
    [[nodiscard]] int voiceCount() const noexcept { return engine->getVoiceCount(); }
    /** The engine's voices, newest first. */
    [[nodiscard]] std::vector<J5Voice*> voices() const
    {
        std::vector<J5Voice*> v;
        for (J5Voice* p = engine->firstVoice(); p; p = p->nextOfUser)
            v.push_back(p);
        return v;
    }
    [[nodiscard]] int countWhere(int note, int state) const
    {
        int n = 0;
        for (J5Voice* p : voices())
            n += (p->note == note && p->state == state) ? 1 : 0;
        return n;
    }
};
} // namespace Mav2EngineTest
