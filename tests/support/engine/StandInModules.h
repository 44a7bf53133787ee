#pragma once

// Module stand-ins that do nothing audible, for tests and benchmarks that need modules of each
// kind in racks and states but not their sound. Header-only, without GoogleTest, so that the
// benchmarks use the same ones.

#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/VoiceManager.h"

#include <memory>
#include <string>

namespace V3Test
{
/** A stereo effect voice that leaves its buffers as they are. */
class SilentEffectVoice : public Znt::ZntPlugin::ZntVoice
{
public:
    explicit SilentEffectVoice(Znt::ZntPlugin* owner) : ZntVoice(owner) {}
    int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float**, float**, int, int) noexcept override { return true; }
};

/** An oscillator voice that adds nothing and ignores its pitch. */
class SilentOscVoice : public Znt::ZntOsc::OscVoice
{
public:
    explicit SilentOscVoice(Znt::ZntOsc* owner) : Znt::ZntOsc::OscVoice(owner) {}
    bool render(float**, float**, int, int) noexcept override { return true; }
    void setNote(float) noexcept override {}
};

/** A modulator voice whose every output is 0. */
class SilentModulatorVoice : public Znt::ZntModulator::ModulatorVoice
{
public:
    explicit SilentModulatorVoice(Znt::ZntModulator* owner) : ModulatorVoice(owner) {}
    float getValue(int) override { return 0.0f; }
};

/** A module of Kind (ZntEffect, ZntOsc, ...) with descriptor Info and voices of type Voice: one
    voice at a global processing level, PerNoteVoices otherwise. */
template <typename Kind, typename Voice, const Znt::ZntPluginInfo& Info, int PerNoteVoices = 4>
class StandInModule : public Kind
{
public:
    StandInModule(Znt::IModuleHost* host, const std::string& uid) : Kind(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return Info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, this->getProcessingLevel() != 0 ? 1 : PerNoteVoices);
    }
};
} // namespace V3Test
