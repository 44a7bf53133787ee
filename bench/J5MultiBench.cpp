// Cost of the multi-effects and the level modulations they embed: "per_sample" reads as time per
// stereo frame at 48 kHz, block 512. SavorineMKII runs with all six members on; the vintage
// tremolo and the volume modulations alone, at working depths. The synth chain runs with every
// stage on (distortion, both modulation slots, pitch, delay, reverb tank, wet EQ, compressor,
// manual output EQ, limiter, auto-clear), and its second version likewise.

#include "J5EffectBench.h"

#include <initializer_list>
#include <utility>

namespace J5MultiBench
{

namespace
{
constexpr int block = 512;

void renderWith(benchmark::State& state, const char* className, std::initializer_list<std::pair<int, float>> rows)
{
    const std::vector<std::pair<int, float>> settings(rows);
    J5Bench::renderEffect(state, className, 48000.0f, block, 0.5f, [settings](Olvex::J5M::J5Effect& fx) {
        for (const auto& [row, v] : settings)
            fx.setParameter(row, v);
    });
}

void BM_SavorineMKIIAllMembers(benchmark::State& state)
{
    renderWith(state, "SavorineMKII",
               {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 1.0f}, {11, 0.6f}, {21, 0.7f}, {28, 0.5f}, {39, 0.5f},
                {52, 0.6f}, {61, 0.5f}, {8, 0.2f}, {9, 0.5f}});
}
void BM_SavorineMKIIDefaults(benchmark::State& state) { renderWith(state, "SavorineMKII", {}); }
void BM_VintageTremoloSine(benchmark::State& state) { renderWith(state, "VintageTremolo", {{3, 0.0f}}); }
void BM_VintageTremoloSquarePan(benchmark::State& state) { renderWith(state, "VintageTremolo", {{3, 1.0f}, {5, 1.0f}}); }
void BM_VolumeMods(benchmark::State& state) { renderWith(state, "VolumeMods", {{0, 0.7f}, {5, 0.5f}, {7, 0.8f}, {8, 0.5f}}); }
// Rows 0-71 of the first version; the second version's rows from 55 up sit one to six higher.
void BM_ZadezIroduAllStages(benchmark::State& state)
{
    renderWith(state, "ZadezIrodu",
               {{0, 1.0f}, {7, 1.0f}, {13, 1.0f}, {18, 0.5f}, {33, 1.0f}, {44, 1.0f}, {59, 1.0f}, {71, 0.5f}, {32, 13.0f / 23.0f},
                {43, 0.8f}, {24, 1.0f}});
}
void BM_ZadezIroduDefaults(benchmark::State& state) { renderWith(state, "ZadezIrodu", {}); }
void BM_RovudIdoreZ2AllStages(benchmark::State& state)
{
    renderWith(state, "RovudIdoreZ2",
               {{0, 1.0f}, {7, 1.0f}, {13, 1.0f}, {18, 0.5f}, {20, 1.0f}, {25, 1.0f}, {33, 1.0f}, {35, 1.0f}, {40, 1.0f}, {44, 1.0f},
                {51, 1.0f}, {60, 1.0f}, {77, 0.5f}, {32, 13.0f / 23.0f}, {43, 0.8f}, {24, 1.0f}});
}
} // namespace

BENCHMARK(BM_ZadezIroduAllStages);
BENCHMARK(BM_ZadezIroduDefaults);
BENCHMARK(BM_RovudIdoreZ2AllStages);
BENCHMARK(BM_SavorineMKIIAllMembers);
BENCHMARK(BM_SavorineMKIIDefaults);
BENCHMARK(BM_VintageTremoloSine);
BENCHMARK(BM_VintageTremoloSquarePan);
BENCHMARK(BM_VolumeMods);
} // namespace J5MultiBench
