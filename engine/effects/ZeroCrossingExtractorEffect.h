#pragma once

#include "engine/effects/ZntQmodSource.h"
#include "engine/modules/ZntEffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Znt
{
/** "@ZCEXT", "Zero Crossing Extractor": publishes one output, "ZeroCrossings": 1 while the
    selected input is positive at the start of the span its voice receives, else 0. An analyzer:
    its voices write no audio.

    Threads: construction and settings on the main thread; voices on the audio thread. */
class ZeroCrossingExtractorEffect : public ZntEffect, public ZntQmodSource
{
public:
    static const ZntPluginInfo info;

    /** "sourceSelection": 0 left, 1 right, 2 left + right; any other value gives the level 0.
        A 64-bit integer of which the low 32 bits are used. */
    class ZeroCrossingExtractorSettings : public Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        /** "sourceSelection" as a JSON integer. */
        void getState(picojson::value& out) override;
        /** 0, then the key as an integer when present. Always true. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override { sourceSelection.store(0, std::memory_order_relaxed); }

        /** Read by the voices on the audio thread. */
        std::atomic<std::int64_t> sourceSelection{0};
    };

    /** Sets the output from the first sample of the selected input; writes no audio. */
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(ZeroCrossingExtractorEffect* owner) : ZntVoice(owner), effect(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** The span's offset is not applied: the value is element 0 of the arrays received.
            Always true. Audio thread, no allocation. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;

    private:
        ZeroCrossingExtractorEffect* effect;
    };

    /** The effect part, the output "ZeroCrossings" (0), then the settings with selection 0. */
    ZeroCrossingExtractorEffect(IModuleHost* host, const std::string& uid);
    /** The settings, then the outputs, then the module. */
    ~ZeroCrossingExtractorEffect() override;

    [[nodiscard]] int getNumParameters() override { return kNumEffectParameters; }
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }

    [[nodiscard]] std::int64_t getSourceSelection() const noexcept
    {
        return settingsObject->sourceSelection.load(std::memory_order_relaxed);
    }
    void setSourceSelection(std::int64_t selection) noexcept
    {
        settingsObject->sourceSelection.store(selection, std::memory_order_relaxed);
    }

private:
    std::unique_ptr<ZeroCrossingExtractorSettings> settingsObject;
};
} // namespace Znt
