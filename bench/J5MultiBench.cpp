// Cost of the multi-effects and the level modulations they embed: "per_sample" reads as time per
// stereo frame at 48 kHz, block 512. SavorineMKII runs with all six members on; the vintage
// tremolo and the volume modulations alone, at working depths.

#include "J5EffectBench.h"

#include <initializer_list>
#include <utility>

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
} // namespace

BENCHMARK(BM_SavorineMKIIAllMembers);
BENCHMARK(BM_SavorineMKIIDefaults);
BENCHMARK(BM_VintageTremoloSine);
BENCHMARK(BM_VintageTremoloSquarePan);
BENCHMARK(BM_VolumeMods);
