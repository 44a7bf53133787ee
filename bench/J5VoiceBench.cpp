// Cost per sample of the vintage modulation and voice effects at 48 kHz, block 512, stereo: the
// vocoder in both cores at their heaviest (order 48; 24 bands), the doubler with eight copies
// (also per copy), the talk box, and the vintage chorus, flanger and phaser.

#include "J5EffectBench.h"

namespace J5VoiceBench
{

namespace
{
constexpr float rate = 48000.0f;
constexpr int block = 512;

/** Renders className with the rows given as (index, normalised value) pairs set first. */
void renderWith(benchmark::State& state, const char* className, std::initializer_list<std::pair<int, float>> rows)
{
    J5Bench::renderEffect(state, className, rate, block, 0.5f, [rows](Olvex::J5M::J5Effect& fx) {
        for (const auto& [index, value] : rows)
            fx.setParameter(index, value);
    });
}

void BM_VocoderDigital(benchmark::State& state) { renderWith(state, "Vocoder", {{1, 0.0f}}); }
void BM_VocoderDigitalFormantShift(benchmark::State& state) { renderWith(state, "Vocoder", {{1, 0.0f}, {9, 0.0f}}); }
void BM_VocoderAnalog24(benchmark::State& state) { renderWith(state, "Vocoder", {{1, 1.0f}, {2, 1.0f}}); }
void BM_VocalDoubler8(benchmark::State& state)
{
    renderWith(state, "VocalDoubler", {{0, 1.0f}});
    J5Bench::perUnit(state, "per_voice", 8.0 * block);
}
void BM_TalkBox(benchmark::State& state) { renderWith(state, "TalkBox", {{5, 1.0f}}); }
void BM_VintageChorus(benchmark::State& state) { renderWith(state, "VintageChorus", {{2, 1.0f}, {3, 0.5f}}); }
void BM_VintageFlanger(benchmark::State& state) { renderWith(state, "VintageFlanger", {{2, 0.8f}}); }
void BM_VintagePhaserTron(benchmark::State& state) { renderWith(state, "VintagePhaser", {{5, 1.0f}, {2, 0.5f}}); }
void BM_VintagePhaserNinety(benchmark::State& state) { renderWith(state, "VintagePhaser", {{5, 0.67f}, {2, 0.5f}}); }
} // namespace

BENCHMARK(BM_VocoderDigital);
BENCHMARK(BM_VocoderDigitalFormantShift);
BENCHMARK(BM_VocoderAnalog24);
BENCHMARK(BM_VocalDoubler8);
BENCHMARK(BM_TalkBox);
BENCHMARK(BM_VintageChorus);
BENCHMARK(BM_VintageFlanger);
BENCHMARK(BM_VintagePhaserTron);
BENCHMARK(BM_VintagePhaserNinety);
} // namespace J5VoiceBench
