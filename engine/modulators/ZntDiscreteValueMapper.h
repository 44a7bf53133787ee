#pragma once

#include "engine/modules/ZntModulator.h"
#include "platform/base/PublishedPtr.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Znt
{
/** "nValueMapper": maps its parameter "Value" (7) onto a list of integers given as a JSON array
    in its settings, each divided by "nsteps": the nearest entry, or with "interpolate" a linear
    glide between neighbours. One output, computed whenever a link reads it. */
class ZntDiscreteValueMapper : public ZntModulator
{
public:
    static constexpr int kValue = 7;

    /** Keys "nsteps" (integer), "mapping" (JSON text) and "interpolate" (boolean).

        The parsed list is published as an immutable snapshot: the main thread builds a new list
        and swaps it in; the audio thread reads it under a reader hold and never sees a list
        being rebuilt. */
    class ZntDiscreteValueMapperSettings : public ZntPlugin::Settings
    {
    public:
        static constexpr const char* kDefaultMapping = "[ 1, 2, 3, 4 ]";

        ZntDiscreteValueMapperSettings();
        void getState(picojson::value& out) override;
        /** Defaults, the keys present (other kinds read as absent), then a quiet parse. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        /** Rebuilds the list from "mapping". On an error ("Not an array", "Array needs more
            elements", "Value is not int" or the reader's own text) shows it unless quiet, then
            falls back to the default mapping with "interpolate" off and "nsteps" 0 read as 4.
            Returns the error text, empty on success. Main thread. */
        std::string parseMapping(bool quiet);

        [[nodiscard]] std::int64_t getNumSteps() const noexcept { return nsteps; }
        [[nodiscard]] const std::string& getMapping() const noexcept { return mapping; }
        [[nodiscard]] bool getInterpolate() const noexcept { return interpolate.load(std::memory_order_relaxed); }
        void setNumSteps(std::int64_t n) noexcept { nsteps = n; }
        void setMapping(std::string text) { mapping = std::move(text); }

        /** The published list (never fewer than 2 entries). */
        Tolvane::PublishedPtr<const std::vector<float>> values;

    private:
        std::int64_t nsteps = 4;
        std::string mapping = kDefaultMapping;
        std::atomic<bool> interpolate{false};
    };

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntDiscreteValueMapper* owner) : ModulatorVoice(owner), mapper(owner) {}
        /** The mapped value of the voice's "Value"; any output index. Audio thread. */
        float getValue(int output) override;

    private:
        ZntDiscreteValueMapper* mapper;
    };

    static const ZntPluginInfo info;

    ZntDiscreteValueMapper(IModuleHost* host, const std::string& uid);
    ~ZntDiscreteValueMapper() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kValue + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] bool hasCustomOutputNames() override { return true; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** The list's value at v: the nearest entry (halves up), or interpolated. Audio thread. */
    [[nodiscard]] float map(float v) noexcept;

    [[nodiscard]] ZntDiscreteValueMapperSettings& getMapperSettings() noexcept { return mapperSettings; }

    static bool registerType();

private:
    ZntDiscreteValueMapperSettings mapperSettings;
};
} // namespace Znt
