#pragma once

#include "engine/modules/ZntPlugin.h"
#include "kernel/MidiEventsScheduler.h"

namespace Znt
{
/** The MIDI-player module kind: sees each incoming MIDI event before the layers, may swallow it
    and may schedule events of its own (at most kSchedulerCapacity at a time), which the player
    stack takes out at their frame time (ZntMidiPlayersStack).

    A player has no audio (0 inputs, 0 outputs) and runs at processing level 1 from construction
    on: its one global voice makes the MIDI decisions and keeps the player's time. Concrete
    players number their own parameters from 5 and supply the voice manager of their
    MidiPlayerVoice type.

    Threads: processMidiEvent and the scheduler on the audio thread (the scheduler has no lock);
    everything else as the module base. */
class ZntMidiPlayer : public ZntPlugin, public Tolvane::MidiEventsScheduler
{
public:
    static constexpr int kNumPlayerParameters = 5;
    static constexpr int kSchedulerCapacity = 64;

    /** The voice of every player. */
    class MidiPlayerVoice : public ZntVoice
    {
    public:
        using ZntVoice::ZntVoice;

        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 0; }
        /** Produces no sound; a player's voice never ends by itself. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override { return true; }
        /** Reserved hook; no player uses it. */
        virtual void playerHook() noexcept {}
        /** True passes event on to later players and the layers, false swallows it. Audio
            thread. Passes everything here. */
        virtual bool processMidiEvent(const VstMidiEvent& event) noexcept { return true; }
    };

    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    ZntMidiPlayer(IModuleHost* host, const std::string& uid);

    [[nodiscard]] int getNumInputChannels() override { return 0; }
    [[nodiscard]] int getNumOutputChannels() override { return 0; }
    [[nodiscard]] int getNumParameters() override { return kNumPlayerParameters; }
    /** 3 and 4: "unused". */
    [[nodiscard]] std::string getParameterName(int index) override;
    /** 0.0 above the base parameters. */
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** A player renders no audio. */
    void render(float** inputs, float** outputs, int start, int count) noexcept override {}
    /** Un-bypassed (or told again while running): drops every scheduled event. Bypassed: keeps
        them. The voices are not told. */
    void notifyVoicesBypass() noexcept override;
    /** The global voice's answer for event; true (passed on unchanged) while the player has no
        active voice yet. Audio thread, under the voice-manager reader count. */
    virtual bool processMidiEvent(const VstMidiEvent& event) noexcept;

    /** Drops every scheduled event. Audio thread (or while the player does not render). */
    void clearScheduledEvents() noexcept;
    /** Whether its voice's render changes nothing (the base MidiPlayerVoice::render: the player
        only answers MIDI events and schedules nothing by itself), so a render with no event due
        may leave the player out. False unless a player says so. */
    [[nodiscard]] virtual bool rendersNothing() const noexcept { return false; }
};
} // namespace Znt
