// j5list: prints the descriptor table of the adapted DSP effects (row, id, display name, flags,
// weight), whether each id is registered in the engine's effects factory, and for a registered
// one its module parameters and a white-noise render through it.

#include "engine/modules/J5EffectRows.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/Executionner.h"
#include "kernel/FastRandom.h"
#include "kernel/MainThread.h"
#include "kernel/VstPlugin.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Allocation count of the whole program, read around the steady-state render. The replaced
// forms allocate with malloc and release with free, which GCC cannot pair by name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace
{
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace
{
constexpr const char* usage = R"(Usage: j5list [--id <id>] [id...]

Prints the descriptor table of the adapted DSP effects, one row per line:
  row  id  display name  flags (hex)  weight  registered (yes/no)
and for a registered id: its module parameter count and first effect parameter name, then a
render of 1 s of white noise (0.25 peak) through the module in a test instrument's effect rack
at 44100 and at 48000 Hz in 128-frame spans: peak, RMS, non-finite samples and the allocations
made after the first span (0 is required of every adapted effect).
With ids (or --id), prints only their rows; an id that is not in the table is reported as an
unknown module id and the exit status is 1.
  --id <id>  The row of this id (as a plain id argument).
  --help     This text.
)";

constexpr int kSpan = 128;

/** A bare plug-in object: the rate and block size the instrument and its modules read. */
class HostPlugin : public Tolvane::VstPlugin
{
public:
    HostPlugin() : VstPlugin(&answer, new Znt::PluginEvents(this), nullptr, nullptr, nullptr) {}

private:
    static VstIntPtr answer(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
};

struct NoiseRender
{
    double peak = 0.0;
    double rms = 0.0;
    std::uint64_t nonFinite = 0;
    std::uint64_t steadyAllocations = 0;
    bool created = false;
};

/** 1 s of white noise through the effect id, alone in an instrument's effect rack. */
NoiseRender renderNoise(HostPlugin& plugin, const std::string& id, float rate)
{
    NoiseRender result;
    plugin.setSampleRate(rate);
    plugin.setBlockSize(kSpan);
    Znt::InstrumentProject project;
    project.hub = static_cast<Znt::PluginEvents*>(plugin.getEventsHub());
    auto instrument = std::make_unique<Znt::ZntInstrument>(&project, "Instrument");
    instrument->setUidGenerator([n = 0]() mutable { return "j5list" + std::to_string(++n); });
    plugin.setInternalPlugin(instrument.get());
    instrument->start();
    // The effect alone in the instrument's rack, placed as a state places it.
    picojson::object entry{{"path", picojson::value(id)}, {"uid", picojson::value("fx")}};
    picojson::object rack{{"a", picojson::value(picojson::array{picojson::value(entry)})}};
    const picojson::value document(picojson::object{{"path", picojson::value("@ZntInstrument")},
                                                    {"uid", picojson::value("Instrument")},
                                                    {"layers", picojson::value(picojson::array{})},
                                                    {"fxs", picojson::value(rack)}});
    Znt::ZntEffect* fx = instrument->setState(document) ? dynamic_cast<Znt::ZntEffect*>(instrument->findPlugin("fx")) : nullptr;
    result.created = fx != nullptr;
    if (fx != nullptr)
    {
        std::vector<float> left(kSpan), right(kSpan);
        float* channels[2] = {left.data(), right.data()};
        Tolvane::Dsp::FastRandom noise;
        const int frames = static_cast<int>(rate);
        double sum = 0.0;
        std::uint64_t counted = 0;
        std::uint64_t before = 0;
        for (int done = 0; done < frames; done += kSpan)
        {
            if (done == kSpan)
                before = allocations.load(std::memory_order_relaxed);
            const int count = std::min(kSpan, frames - done);
            for (int i = 0; i < count; ++i)
            {
                left[static_cast<std::size_t>(i)] = 0.25f * noise.bipolar();
                right[static_cast<std::size_t>(i)] = 0.25f * noise.bipolar();
            }
            // As the rack runs its effects over the mix: the per-block hook, then in place.
            instrument->getEffects().forEach([&](Znt::ZntEffect* effect) {
                effect->beginBlock();
                effect->render(channels, channels, 0, count);
            });
            for (int i = 0; i < count; ++i)
                for (float v : {left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]})
                {
                    if (!std::isfinite(v))
                    {
                        ++result.nonFinite;
                        continue;
                    }
                    result.peak = std::max(result.peak, static_cast<double>(std::fabs(v)));
                    sum += static_cast<double>(v) * v;
                    ++counted;
                }
        }
        result.steadyAllocations = allocations.load(std::memory_order_relaxed) - before;
        result.rms = counted > 0 ? std::sqrt(sum / static_cast<double>(counted)) : 0.0;
    }
    instrument->stop();
    plugin.setInternalPlugin(nullptr);
    instrument.reset();
    return result;
}

/** "  params <n> "<first name>"  44100: peak .. rms .. nonfinite .. allocs ..  48000: ..." */
std::string details(HostPlugin& plugin, const std::string& id)
{
    std::string text;
    {
        Znt::InstrumentProject project;
        project.hub = static_cast<Znt::PluginEvents*>(plugin.getEventsHub());
        Znt::ZntInstrument instrument(&project, "Instrument");
        std::unique_ptr<Znt::ZntEffect, void (*)(Znt::ZntEffect*)> fx(
            Znt::EffectsFactory::instance()->createPlugin(id, &instrument, "probe"), [](Znt::ZntEffect* m) {
                if (m != nullptr)
                    m->destroy();
            });
        if (!fx)
            return "  (not created)";
        const int count = fx->getNumParameters();
        text += "  params " + std::to_string(count) + " \"" + (count > 5 ? fx->getParameterName(5) : std::string()) + "\"";
    }
    for (float rate : {44100.0f, 48000.0f})
    {
        const NoiseRender r = renderNoise(plugin, id, rate);
        char line[160];
        std::snprintf(line, sizeof line, "  %.0f: peak %.4f rms %.4f nonfinite %llu allocs %llu", static_cast<double>(rate),
                      r.peak, r.rms, static_cast<unsigned long long>(r.nonFinite),
                      static_cast<unsigned long long>(r.steadyAllocations));
        text += line;
    }
    return text;
}

bool isRegistered(std::string_view id)
{
    return Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(std::string(id)) != nullptr;
}

bool printRow(HostPlugin& plugin, std::size_t index, const Znt::J5EffectRow& row)
{
    const std::string id(row.id), name(row.name);
    const bool registered = isRegistered(row.id);
    const std::string more = registered ? details(plugin, id) : std::string();
    return std::printf("%3zu  %-30s  %-30s  0x%04llx  %.1f  %s%s\n", index + 1, id.c_str(), name.c_str(),
                       static_cast<unsigned long long>(row.flags), static_cast<double>(Znt::j5Weight),
                       registered ? "yes" : "no", more.c_str()) > 0;
}

int run(int argc, char** argv)
{
    std::vector<std::string> ids;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(usage, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (std::strcmp(argv[i], "--id") == 0)
        {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "j5list: --id needs a module id\n%s", usage);
                return 2;
            }
            ids.emplace_back(argv[++i]);
            continue;
        }
        if (argv[i][0] == '-' && argv[i][1] == '-')
        {
            std::fprintf(stderr, "j5list: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
        ids.emplace_back(argv[i]);
    }

    Tolvane::setMainThread();
    // The one plug-in object of the run: the registry lives as long as a plug-in object does.
    HostPlugin plugin;
    Znt::registerAllModules();
    int status = 0;
    bool written = true;
    if (ids.empty())
    {
        for (std::size_t i = 0; i < Znt::j5EffectTable.size(); ++i)
            written = printRow(plugin, i, Znt::j5EffectTable[i]) && written;
    }
    for (const std::string& id : ids)
    {
        const Znt::J5EffectRow* row = Znt::findJ5EffectRow(id);
        if (row == nullptr)
        {
            // The factory makes nothing of such an id either.
            std::fprintf(stderr, "j5list: unknown module id \"%s\"\n", id.c_str());
            status = 1;
            continue;
        }
        written = printRow(plugin, static_cast<std::size_t>(row - Znt::j5EffectTable.data()), *row) && written;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !written)
    {
        std::fprintf(stderr, "j5list: could not write the output\n");
        status = 2;
    }
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    int status = 2;
    try
    {
        status = run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "j5list: %s\n", e.what());
    }
    Tolvane::IExecutionner::releaseAll();
    return status;
}
