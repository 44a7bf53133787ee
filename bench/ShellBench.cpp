// Costs of the editor shell's periodic work: the level-meter tick and a constraint layout of the
// editor frame. Both run on the main thread; the audio thread only writes the providers' levels.
#ifdef V3_GUI_BENCH

#include "engine/content/VuMetersUpdater.h"
#include "ui/toolkit/ChannelVuMeterBase.h"
#include "ui/toolkit/StrategyContainer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
struct BenchMeter : Tolvane::ChannelVuMeterBase
{
    using ChannelVuMeterBase::ChannelVuMeterBase;
    float getMeterValue() const override { return value; }
    void setMeterValue(float v) override { value = v; }
    void showLevel(float level) override { value = 0.8f * value + 0.2f * level; }
    float value = 0.f;
};

/** One updater tick over 64 meters on 32 stereo providers; reported per meter. */
void BM_MeterTick64(benchmark::State& state)
{
    constexpr int meters = 64;
    std::vector<std::unique_ptr<Tolvane::VuMeterProvider>> providers;
    std::vector<std::unique_ptr<BenchMeter>> list;
    for (int i = 0; i < meters / 2; ++i)
        providers.push_back(std::make_unique<Tolvane::VuMeterProvider>(2));
    for (int i = 0; i < meters; ++i)
    {
        list.push_back(std::make_unique<BenchMeter>(i % 2));
        list.back()->setProvider(providers[static_cast<std::size_t>(i / 2)].get());
    }
    auto* updater = Tolvane::VuMetersUpdater::getInstance(false);
    for (auto _ : state)
    {
        updater->tick();
        benchmark::DoNotOptimize(list.front()->value);
    }
    state.SetItemsProcessed(state.iterations() * meters);
    // Seconds per meter update (shown with its SI prefix, e.g. "10ns").
    state.counters["per_meter"] =
        benchmark::Counter(static_cast<double>(state.iterations() * meters), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeterTick64);

/** A chain of 200 views tied right-of / below each other, re-laid out from the frame's size. */
void BM_ConstraintLayout200(benchmark::State& state)
{
    using Frame = Tolvane::StrategyContainer<Tolvane::ConstraintLayoutStrategy, Vgui::CViewContainer>;
    auto* frame = new Frame(Vgui::CRect(0, 0, 2000, 2000));
    Vgui::CView* previous = frame;
    for (int i = 0; i < 200; ++i)
    {
        auto* v = new Vgui::CView(Vgui::CRect(0, 0, 8, 8));
        frame->addView(v);
        // The first view follows the frame's right edge, so a width change moves the whole chain.
        const int kind = previous == frame ? Tolvane::AlignRight : (i % 2 == 0 ? Tolvane::LeftOf : Tolvane::Below);
        frame->getStrategy().addConstraint(v, previous, kind, 0);
        previous = v;
    }
    double width = 2000;
    for (auto _ : state)
    {
        width = width == 2000 ? 2001 : 2000;
        frame->setViewSize(Vgui::CRect(0, 0, width, 2000), false);
        frame->getStrategy().layout(frame);
    }
    // Seconds per layout of the 200 views (shown with its SI prefix, e.g. "1us").
    state.counters["per_layout"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    frame->forget();
}
BENCHMARK(BM_ConstraintLayout200);
} // namespace

#endif
