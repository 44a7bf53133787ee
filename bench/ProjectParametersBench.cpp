// The project's parameter road: a host parameter change carried into its targets, which the
// host may do on its audio thread, and the block-start walk of pending relations.

#include "engine/content/ZntProject.h"
#include "kernel/InternalPlugin.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/PluginsRegistryHolder.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
class Module : public Tolvane::InternalPlugin
{
public:
    Module(Znt::PluginsRegistryHolder& registry, const std::string& uid) : InternalPlugin(nullptr, &registry, uid)
    {
        resizeParameterValues(8);
        links.addLink();
    }
    std::string getTypeId() override { return "bench"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    std::string getDisplayName() override { return "Bench"; }
    int getNumParameters() override { return 8; }
    std::string getParameterName(int) override { return "P"; }
    void parameterChanged(int, float) noexcept override {}
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}
    Tolvane::ModulationLinksModel links;
};

class Instrument : public Znt::ParameterTargetsHost
{
public:
    Instrument()
    {
        for (const char* uid : {"o1", "o2", "mod1"})
            modules.push_back(std::make_unique<Module>(registry, uid));
    }
    Tolvane::InternalPlugin* findModule(const std::string& uid) noexcept override { return registry.findPlugin(uid); }
    const Tolvane::ModulationLinksModel* getModulationLinks(Tolvane::InternalPlugin* m) noexcept override
    {
        return m->getUid() == "mod1" ? &static_cast<Module*>(m)->links : nullptr;
    }
    void setLinkProperty(Tolvane::InternalPlugin* m, std::int32_t link, LinkProperty, float value) noexcept override
    {
        static_cast<Module*>(m)->links.getLinkModel(link)->amount = value;
    }
    Znt::PluginsRegistryHolder registry;
    std::vector<std::unique_ptr<Module>> modules;
};

struct Silent : Znt::ParameterActionTarget
{
    void notifyParameterChanged(std::int32_t) noexcept override {}
    void reportAutomation(std::int32_t) noexcept override {}
    void refreshHostDisplay() noexcept override {}
    void beginEdit(std::int32_t) noexcept override {}
    void endEdit(std::int32_t) noexcept override {}
};

/** 128 parameters; parameter 0 has four targets (one a link), two relations and a re-applied one. */
std::string definitionText()
{
    std::string text = R"({"p":[{"id":"a","m":[{"t":"o1","p":0},{"t":"o2","p":1,"l":0.2,"h":0.9},)"
                       R"({"t":"mod1","ml":0,"p":3},{"t":"o1","p":2,"x1":0.5}],"pa":[1]})";
    for (int i = 1; i < 128; ++i)
        text += R"(,{"id":"p)" + std::to_string(i) + R"(","m":{"t":"o2","p":)" + std::to_string(i % 8) + "}}";
    text += R"(],"pr":[{"src":"a","dst":"p2","mode":1},{"src":"a","dst":"p3","delay":1,"full":false}]})";
    return text;
}

void BM_ProjectSetParameterValue(benchmark::State& state)
{
    Znt::ZntProject project;
    auto& definition = project.parametersDefinition;
    definition.init(definitionText());
    Instrument instrument;
    definition.attachToInstrument(&instrument);
    std::vector<float> values(128, 0.0f);
    float v = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(definition.setParameterValue(&instrument, values, 0, v));
        v = v >= 1.0f ? 0.0f : v + 0.001f;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per call: 4 targets, 2 relations, 1 re-applied parameter");
}
BENCHMARK(BM_ProjectSetParameterValue);

void BM_ProjectPendingWalk(benchmark::State& state)
{
    Znt::ZntProject project;
    auto& definition = project.parametersDefinition;
    definition.init(definitionText());
    Instrument instrument;
    definition.attachToInstrument(&instrument);
    std::vector<float> values(128, 0.0f);
    Silent target;
    const bool withPending = state.range(0) != 0;
    for (auto _ : state)
    {
        if (withPending)
            definition.setParameterValue(&instrument, values, 0, 0.5f);
        definition.runPendingActions(target);
    }
    state.SetLabel(withPending ? "per block start, 128 parameters, relations pending (includes one set)"
                               : "per block start, nothing pending");
}
BENCHMARK(BM_ProjectPendingWalk)->Arg(0)->Arg(1);
} // namespace
