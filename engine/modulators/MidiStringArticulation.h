#pragma once

#include "engine/modulators/MidiLayerGroupSource.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "platform/base/PublishedPtr.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Znt
{
/** "@MidiStringArticulation": plays the hand on a fretted instrument. For each note-on it
    chooses, among the strings that reach the note within frets 0..23, the one whose fret is
    closest to the previous note's (ties to the lower string), and publishes that string's name
    as its layer group for the group filters. A note no string reaches is dropped. After
    "resetMs" × sample-rate frames without a note-on the hand is forgotten and the next note
    starts from fret 12 ("resetMs" acts as seconds, kept as the established behaviour). */
class MidiStringArticulation : public ZntMidiPlayer, public MidiLayerGroupSource
{
public:
    static constexpr int kUnused = 5;

    /** The strings as the audio thread reads them: published whole on every settings change. */
    struct Strings
    {
        std::vector<std::int64_t> notes;
        std::vector<std::string> articulation;
        std::int64_t resetMs = 750;
    };

    /** Keys "articulation" (array of strings), "notes" (array of integers), "resetMs". */
    class MidiStringArticulationSettings : public ZntPlugin::Settings
    {
    public:
        MidiStringArticulationSettings();
        void getState(picojson::value& out) override;
        /** Defaults, then the keys present. An array of another kind, or holding an element
            of another kind, reads as absent; "resetMs" takes the integer part of a number. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        [[nodiscard]] const Strings& getStrings() const noexcept { return strings; }
        /** Replaces the strings and publishes them. Main thread. */
        void setStrings(Strings next);
        [[nodiscard]] std::int32_t getResetMs() const noexcept;

        Tolvane::PublishedPtr<const Strings> published;

    private:
        Strings strings;
    };

    class Voice : public MidiPlayerVoice
    {
    public:
        explicit Voice(MidiStringArticulation* owner) : MidiPlayerVoice(owner), player(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** Counts frames since the last note-on and forgets the hand past the threshold. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        /** The base start, then the idle count and the hand are reset. */
        void startVoice() noexcept override;
        /** The host's reset: the base's, then the idle count and the hand are reset, so the pass
            after it chooses the strings the first pass chose. */
        void suspend() noexcept override;
        /** A note-on with velocity: restarts the idle count and chooses a string. */
        bool processMidiEvent(const VstMidiEvent& event) noexcept override;

        [[nodiscard]] std::int64_t getFramesSinceNoteOn() const noexcept { return framesSinceNoteOn; }

    private:
        MidiStringArticulation* player;
        std::int64_t framesSinceNoteOn = 0;
    };

    static const ZntPluginInfo info;

    MidiStringArticulation(IModuleHost* host, const std::string& uid);
    ~MidiStringArticulation() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    /** The base's start, then the hand is forgotten. */
    void start() override;
    [[nodiscard]] int getNumParameters() override { return kUnused + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** The string choice for key (see the class comment); false drops the note. Audio thread. */
    bool chooseString(int key) noexcept;
    /** Frames without a note-on after which the hand is forgotten: the truncated sample rate
        times "resetMs" as a 32-bit integer (getResetMs), in 64 bits (a 32-bit product
        overflows above 44,739 at 48 kHz). */
    [[nodiscard]] std::int64_t idleThreshold() noexcept;
    /** Forgets the hand position (fret 12 for the next note). */
    void forgetHand() noexcept;

    [[nodiscard]] std::int32_t getHandPosition() const noexcept { return handPosition; }
    [[nodiscard]] std::int32_t getCurrentString() const noexcept { return currentString; }
    [[nodiscard]] MidiStringArticulationSettings& getArticulationSettings() noexcept { return articulationSettings; }
    [[nodiscard]] std::int32_t getResetMs() const noexcept { return articulationSettings.getResetMs(); }

    static bool registerType();

private:
    MidiStringArticulationSettings articulationSettings;
    std::int32_t handPosition = -1;
    std::int32_t currentString = -1;
};
} // namespace Znt
