#pragma once

#include "engine/modulators/ZntMidiModulator.h"

namespace Znt
{
/** "nPAft": every voice follows the polyphonic key pressure of its own note (same key and
    channel) through the MIDI modulator's transfer; with "mMono" channel pressure drives every
    voice instead. A new note outputs the transfer of 0 (Min with the default window). */
class ZntPolyPressure : public ZntMidiModulator
{
public:
    /** Key "mMono". */
    class PolyPressureSettings : public ZntPlugin::Settings
    {
    public:
        void getState(picojson::value& out) override;
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override { mMono = false; }

        std::atomic<bool> mMono{false};
    };

    class Voice : public ZntMidiModulator::Voice
    {
    public:
        explicit Voice(ZntPolyPressure* owner) : ZntMidiModulator::Voice(owner) {}
        /** Min, Max or Shape: the output of the last input. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Input 0. */
        void resetInput() noexcept override { takeInput(0.0f); }
        /** Input := pressure / 127 (key and channel already matched by the module). */
        void polyPressure(std::uint8_t channel, std::uint8_t key, std::uint8_t pressure) noexcept override;
    };

    static const ZntPluginInfo info;

    ZntPolyPressure(IModuleHost* host, const std::string& uid);
    ~ZntPolyPressure() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** To every active voice of this key and channel. Audio thread, no allocation. */
    void polyPressure(std::uint8_t channel, std::uint8_t key, std::uint8_t pressure) noexcept override;
    /** With "mMono", to every active voice as its own key's pressure; ignored otherwise. */
    void channelPressure(std::uint8_t channel, std::uint8_t pressure) noexcept override;

    [[nodiscard]] PolyPressureSettings& getPressureSettings() noexcept { return pressureSettings; }

    static bool registerType();

private:
    PolyPressureSettings pressureSettings;
};
} // namespace Znt
