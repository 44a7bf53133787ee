#pragma once

#include "engine/filters/FilterModules.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/IVoiceManager.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/engine/BareHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace V3Test
{
/** Filter modules by id on an instrument whose host runs at a given rate: each module is built
    with a settings object, and its first pool voice renders what a test feeds it. */
class FilterModuleRig
{
public:
    struct ModuleDeleter
    {
        void operator()(Znt::ZntEffect* m) const { m->destroy(); }
    };

    /** A module built with settings, its voice manager and the voice the runs use. */
    struct Built
    {
        std::unique_ptr<Znt::ZntEffect, ModuleDeleter> module;
        std::unique_ptr<Tolvane::IVoiceManager> manager;
        Znt::ZntPlugin::ZntVoice* voice = nullptr;
    };

    explicit FilterModuleRig(float rate)
    {
        Tolvane::setMainThread();
        Znt::registerFilterModules();
        host = std::make_unique<BareHost>();
        host->setSampleRate(rate);
        project.hub = host->hub();
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        host->setInternalPlugin(instrument.get());
    }
    ~FilterModuleRig()
    {
        host->setInternalPlugin(nullptr);
        instrument.reset();
        host.reset();
    }
    FilterModuleRig(const FilterModuleRig&) = delete;
    FilterModuleRig& operator=(const FilterModuleRig&) = delete;

    [[nodiscard]] double rate() const { return host->getEffectiveSampleRate(); }

    /** Builds module id with the settings object, per note; no voice (and a failure) when it
        cannot. */
    Built build(const char* id, const char* settings)
    {
        Built b;
        b.module.reset(Znt::EffectsFactory::instance()->createPlugin(id, instrument.get(), "flt"));
        if (b.module == nullptr)
        {
            ADD_FAILURE() << id << " is not registered";
            return b;
        }
        b.module->start();
        b.module->setProcessingLevel(0);
        picojson::value s;
        EXPECT_TRUE(Tolvane::JsonText::parse(settings, s).empty()) << settings;
        if (b.module->getSettings() != nullptr)
            b.module->getSettings()->setState(s);
        b.manager = b.module->createVoiceManager();
        if (b.manager == nullptr || b.manager->getPoolSize() == 0)
            ADD_FAILURE() << id << " made no voice with " << settings;
        else
            b.voice = static_cast<Znt::ZntPlugin::ZntVoice*>(b.manager->getPoolVoice(0));
        return b;
    }

    /** Sets the module's parameters and starts the voice afresh (it takes them and clears its
        state). */
    static void start(Built& b, const std::vector<std::pair<int, float>>& params)
    {
        if (b.voice == nullptr)
            return;
        for (const auto& [index, value] : params)
            b.module->setParameterValue(index, value);
        b.voice->startVoice();
    }

    /** The started voice over the same signal on both channels, in blocks of 128 frames; the
        left output. */
    static std::vector<float> render(Built& b, const std::vector<float>& input)
    {
        std::vector<float> in(input), inR(input), out(input.size()), outR(input.size());
        if (b.voice == nullptr)
            return out;
        for (std::size_t done = 0; done < in.size(); done += 128)
        {
            float* ins[2] = {in.data(), inR.data()};
            float* outs[2] = {out.data(), outR.data()};
            b.voice->render(ins, outs, static_cast<int>(done), static_cast<int>(std::min<std::size_t>(128, in.size() - done)));
        }
        return out;
    }

private:
    std::unique_ptr<BareHost> host;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
};
} // namespace V3Test
