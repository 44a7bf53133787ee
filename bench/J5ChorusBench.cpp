// Cost per sample of the chorus family, the flanger, the phaser and the rotary speaker at 48 kHz,
// block 512, stereo, in the layouts that cost most (the model "B" lattice, six heads).

#include "J5EffectBench.h"

namespace J5ChorusBench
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

void BM_RotarySpeakerModelA(benchmark::State& state) { renderWith(state, "RotarySpeaker", {{8, 0.0f}}); }
void BM_RotarySpeakerModelB(benchmark::State& state) { renderWith(state, "RotarySpeaker", {{8, 1.0f}}); } // 32-stage lattice (16 kHz)
void BM_MultiChorus3(benchmark::State& state) { renderWith(state, "MultiChorus", {{5, 0.0f}}); }
void BM_MultiChorus4(benchmark::State& state) { renderWith(state, "MultiChorus", {{5, 0.5f}}); }
void BM_MultiChorus6(benchmark::State& state) { renderWith(state, "MultiChorus", {{5, 1.0f}}); }
void BM_MultiChorus6Cascade(benchmark::State& state) { renderWith(state, "MultiChorus", {{5, 1.0f}, {6, 0.0f}}); }
void BM_Ensemble(benchmark::State& state) { renderWith(state, "Ensemble", {}); }
void BM_Chorus(benchmark::State& state) { renderWith(state, "Chorus", {{3, 0.5f}}); }
void BM_DimensionChorus(benchmark::State& state) { renderWith(state, "DimensionChorus", {}); }
void BM_JunoChorus(benchmark::State& state) { renderWith(state, "JunoChorus", {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}}); }
void BM_Flanger(benchmark::State& state) { renderWith(state, "Flanger", {{5, 0.8f}}); }
void BM_Phaser8Poles(benchmark::State& state) { renderWith(state, "Phaser", {{6, 1.0f}}); }
void BM_Phaser2Poles(benchmark::State& state) { renderWith(state, "Phaser", {{6, 0.0f}}); }
} // namespace

BENCHMARK(BM_RotarySpeakerModelA);
BENCHMARK(BM_RotarySpeakerModelB);
BENCHMARK(BM_MultiChorus3);
BENCHMARK(BM_MultiChorus4);
BENCHMARK(BM_MultiChorus6);
BENCHMARK(BM_MultiChorus6Cascade);
BENCHMARK(BM_Ensemble);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_DimensionChorus);
BENCHMARK(BM_JunoChorus);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_Phaser8Poles);
BENCHMARK(BM_Phaser2Poles);
} // namespace J5ChorusBench
