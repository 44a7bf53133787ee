// Sample playback building blocks: the real-time buffer cache hand-out, a looped stereo sample
// played through SamplePlayer, and the zone lookup of a 128-zone map.

#include "dsp/blocks/RealtimeBufferCache.h"
#include "dsp/blocks/content/SamplePlayer.h"
#include "dsp/blocks/content/SampleZoneList.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
using namespace Olvex::J5M;

/** Per call: one acquire and one release, with a reserve of 8 (the physical model's set-up). */
void BM_BufferCacheAcquireRelease(benchmark::State& state)
{
    RealtimeBufferCache cache;
    cache.configure(2205, 8);
    for (auto _ : state)
    {
        RealtimeBufferCache::Node* n = cache.acquire();
        benchmark::DoNotOptimize(n);
        cache.release(n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BufferCacheAcquireRelease);

Sample* loopedStereo(std::int32_t frames)
{
    auto* s = new Sample("loop.wav");
    auto* block = new std::uint8_t[static_cast<std::size_t>(frames) * 2 * 4];
    auto* f = reinterpret_cast<float*>(block);
    for (std::int32_t i = 0; i < frames; ++i)
        f[2 * i] = f[2 * i + 1] = std::sin(0.01f * static_cast<float>(i));
    s->setFrames(block, frames * 8, 32, frames, 2);
    s->loopEnd = frames - 100;
    s->loopLength = frames / 2;
    return s;
}

/** Per output sample (frame): advance, wrap, fetch and interpolate both channels. */
void BM_SamplePlayerLoopedStereo(benchmark::State& state)
{
    Sample* s = loopedStereo(44100);
    SamplePlayer player;
    player.start(s, 7.0f, 1.0f / 48000.0f);
    const auto* data = reinterpret_cast<const float*>(s->getData());
    constexpr int block = 256;
    float out[2 * block];
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            player.fraction += player.scaledIncrement;
            while (player.fraction >= 1.0f)
            {
                player.fraction -= 1.0f;
                if (++player.position >= player.end && !player.wrap())
                    break;
                player.previous0 = player.current0;
                player.previous1 = player.current1;
                player.current0 = data[2 * player.position];
                player.current1 = data[2 * player.position + 1];
            }
            out[2 * i] = player.previous0 + (player.current0 - player.previous0) * player.fraction;
            out[2 * i + 1] = player.previous1 + (player.current1 - player.previous1) * player.fraction;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * block);
    s->release();
}
BENCHMARK(BM_SamplePlayerLoopedStereo);

/** Per call: a lookup in a map of 128 one-key zones, keys and velocities cycling. */
void BM_ZoneLookup128(benchmark::State& state)
{
    auto* s = new Sample("z.wav");
    SampleZoneList zones;
    for (int k = 0; k < 128; ++k)
    {
        auto* z = new SampleZone();
        z->item = s;
        s->retain();
        z->loKey = z->hiKey = static_cast<std::int8_t>(k);
        zones.insert(z);
    }
    int key = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(zones.find(key, 100));
        key = (key + 37) & 127;
    }
    state.SetItemsProcessed(state.iterations());
    s->release();
}
BENCHMARK(BM_ZoneLookup128);

/** Per iteration: a map of N zones on one key and velocity built (an SFZ file of N equal
    regions); the insertion must not walk the list. */
void BM_ZoneInsertOneKey(benchmark::State& state)
{
    auto* s = new Sample("z.wav");
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        SampleZoneList zones;
        for (int i = 0; i < count; ++i)
        {
            auto* z = new SampleZone();
            z->item = s;
            s->retain();
            z->loKey = z->hiKey = 60;
            zones.insert(z);
        }
        benchmark::DoNotOptimize(zones.first());
    }
    state.SetItemsProcessed(state.iterations() * count);
    s->release();
}
BENCHMARK(BM_ZoneInsertOneKey)->Arg(1000)->Arg(100000);
} // namespace
