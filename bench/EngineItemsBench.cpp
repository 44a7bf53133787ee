// Costs of the engine-aware panel items: the meters' 33 ms update, the editor MIDI hand-off
// from a keyboard key to the audio block, and one stereo visualizer frame.
#include "kernel/LocalEvents.h"
#include "kernel/MidiEventsGenerator.h"
#include "kernel/VuMeterProvider.h"

#include <benchmark/benchmark.h>

#include <vector>

#ifdef V3_GUI_BENCH
#include "ui/toolkit/ChannelVuMeter.h"

#include <memory>
#endif
#ifdef V3_PANELS_BENCH
#include "kernel/TwoDVisualizerSource.h"
#include "platform/gui/RecordingDrawContext.h"
#include "ui/panels/SampleTwodVisualizer.h"
#endif

namespace
{
// The editor's note reaches the audio thread: the hub's event (what a key fires), the plug-in's
// subscriber adding it to the editor MIDI generator, and the audio side's swap at the next
// block. Neither side locks or allocates (the generator is preallocated). Reported per event.
void BM_EditorMidiHandOff(benchmark::State& state)
{
    Tolvane::LocalEvents hub(nullptr);
    Tolvane::MidiEventsGenerator generator(256);
    auto id = hub.sendNoteOn.subscribe([&](unsigned char k, unsigned char v, unsigned char c, bool) {
        generator.addMidiEvent(static_cast<std::uint8_t>(0x90 | (c == 255 ? 0 : c)), k, v, 0, 0);
    });
    const int perBlock = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < perBlock; ++i)
            hub.sendNoteOn.fire(static_cast<unsigned char>(60 + (i & 15)), 100, 255, true);
        benchmark::DoNotOptimize(generator.swapBuffers());
    }
    state.SetItemsProcessed(state.iterations() * perBlock);
}
BENCHMARK(BM_EditorMidiHandOff)->Arg(1)->Arg(32);

#ifdef V3_GUI_BENCH
inline constexpr const char* benchMeterClass = "BenchMeter";

// The meters' update: each meter reads its channel's level, smooths it, holds its peak and
// marks the channel read. Allocation-free (checked in the meter tests). Reported per meter.
void BM_MeterUpdate(benchmark::State& state)
{
    Tolvane::VuMeterProvider provider(2);
    std::vector<std::unique_ptr<Tolvane::ChannelVuMeter<&benchMeterClass>>> meters;
    for (int i = 0; i < state.range(0); ++i)
    {
        meters.push_back(std::make_unique<Tolvane::ChannelVuMeter<&benchMeterClass>>());
        meters.back()->setChannel(i & 1);
        meters.back()->setProvider(&provider);
    }
    std::vector<float> l(64, 0.5f), r(64, 0.25f);
    const float* buffers[] = {l.data(), r.data()};
    for (auto _ : state)
    {
        provider.process(buffers, 0, 64);
        for (auto& m : meters)
            m->update();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeterUpdate)->Arg(16);
#endif

#ifdef V3_PANELS_BENCH
/** A visualizer effect whose every frame is the same 8192 pairs (a full ring). */
class BenchVisualizer : public Tolvane::TwoDVisualizerSource
{
public:
    BenchVisualizer() : TwoDVisualizerSource(100)
    {
        for (int i = 0; i < 8192; ++i)
            pairs.emplace_back(static_cast<float>(i % 97) / 97.f - 0.5f, static_cast<float>(i % 89) / 89.f - 0.5f);
    }
    std::uint64_t getNumPublishedPairs() const noexcept override { return pairs.size(); }
    std::pair<float, float> getPublishedPair(std::uint64_t i) const noexcept override { return pairs[i]; }
    std::vector<std::pair<float, float>> pairs;
};

/** Counts points instead of drawing them. */
class PointCounter : public Vgui::RecordingDrawContext
{
public:
    void drawPoint(const Vgui::CPoint&, const Vgui::CColor&) override { ++points; }
    long points = 0;
};

// One stereo visualizer frame of 8192 points on a 400 x 200 view: the pairs' positions and
// the points' calls (into a counting context, so the backend's pixel cost is left out).
// Reported per point.
void BM_VisualizerFramePoints(benchmark::State& state)
{
    BenchVisualizer source;
    auto* view = new Znt::SampleTwodVisualizer(&source);
    view->setViewSize(Vgui::CRect(0, 0, 400, 200), false);
    PointCounter context;
    for (auto _ : state)
        view->drawContent(&context);
    benchmark::DoNotOptimize(context.points);
    state.SetItemsProcessed(state.iterations() * 8192);
    view->forget();
}
BENCHMARK(BM_VisualizerFramePoints);
#endif
} // namespace
