#pragma once

#include "engine/modulators/MidiLayerGroupSource.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "platform/base/PublishedPtr.h"

#include <string>

namespace Znt
{
/** "@MidiLayerGroupFilter": lets a note-on through only while the layer group of its source
    module (a MidiLayerGroupSource named by uid) equals the filter's value; every other message
    passes. Without a resolved source every note-on passes.

    The resolved source and the value the audio thread compares are published together as one
    snapshot; the main thread replaces it (state load, resolution, uid change, removal), so a
    message never sees a source that is being removed. */
class MidiLayerGroupFilter : public ZntMidiPlayer
{
public:
    static constexpr int kUnused = 5;

    /** What the audio thread reads. */
    struct Target
    {
        MidiLayerGroupSource* source = nullptr;
        std::string filterValue;
    };

    class Voice : public MidiPlayerVoice
    {
    public:
        explicit Voice(MidiLayerGroupFilter* owner) : MidiPlayerVoice(owner), filter(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** Note-ons (any velocity) pass only when the source's group matches. */
        bool processMidiEvent(const VstMidiEvent& event) noexcept override;

    private:
        MidiLayerGroupFilter* filter;
    };

    static const ZntPluginInfo info;

    MidiLayerGroupFilter(IModuleHost* host, const std::string& uid);

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    /** The base's start, then follows uidChanged and moduleRemoved of the source. */
    void start() override;
    [[nodiscard]] int getNumParameters() override { return kUnused + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** Its voice only answers note-ons. */
    [[nodiscard]] bool rendersNothing() const noexcept override { return true; }
    /** The base's keys, then "layerGroupSource" and "filterValue" only while the source is
        resolved. */
    void getState(picojson::value& out) override;
    /** "filterValue" and "layerGroupSource" (other kinds read as empty), the source forgotten
        until the next resolution; then the base's keys. */
    bool setState(const picojson::value& value) override;
    /** Pass 1 (fromVoices): resolves "layerGroupSource" in the uid registry; a uid that names
        no module is cleared, one that names a module that is no source stays unresolved. */
    void syncParameterCache(bool fromVoices) override;

    /** Whether a note-on would pass now: no source, or its group equals the value. Audio
        thread. */
    [[nodiscard]] bool matchesSource() noexcept;

    [[nodiscard]] const std::string& getLayerGroupSource() const noexcept { return layerGroupSource; }
    [[nodiscard]] const std::string& getFilterValue() const noexcept { return filterValue; }
    [[nodiscard]] bool isResolved() const noexcept { return resolvedSource != nullptr; }
    /** Main thread. */
    void setFilterValue(const std::string& value);
    void setLayerGroupSource(const std::string& uid);

    static bool registerType();

private:
    void publish();

    std::string layerGroupSource;
    MidiLayerGroupSource* resolvedSource = nullptr;
    std::string filterValue;
    Tolvane::PublishedPtr<const Target> target;
};
} // namespace Znt
