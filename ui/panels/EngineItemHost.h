#pragma once

#include "kernel/LocalEvents.h"
#include "kernel/PicoEvents.h"

#include <string>

namespace Tolvane
{
class CustomPanelItem;
class MainTimer;
class ISampleDataProviderInterface;
class TwoDVisualizerSource;
class VuMeterProvider;
} // namespace Tolvane

namespace Znt
{

/** What engine-aware panel items need of the engine, implemented by the panel root's host
    beside its IPanelHost side (the engine object in the plug-in, a fake in tests). Every
    answer may be null: items then show nothing and send nothing. Main thread only. */
class EngineItemHost
{
public:
    virtual ~EngineItemHost() = default;

    /** The engine's event hub: editor MIDI goes out through its sendNoteOn, sendControlChange
        and sendPitchBend; MIDI input activity comes in through its midiActivity. */
    [[nodiscard]] virtual Tolvane::LocalEvents* getEngineEvents() = 0;
    /** Fired after the engine loaded a preset into its instrument. */
    [[nodiscard]] virtual picoevents::Event<>* presetLoadedEvent() { return nullptr; }
    /** Fired before the engine loads a preset file (engine objects may then disappear). */
    [[nodiscard]] virtual picoevents::Event<>* presetAboutToLoadEvent() { return nullptr; }
    /** (pad name): a pad learned a note. */
    [[nodiscard]] virtual picoevents::Event<const std::string&>* padLearnedEvent() { return nullptr; }
    /** (text): a MIDI note filter learned its lowest note; raised on the main thread. */
    [[nodiscard]] virtual picoevents::Event<const std::string&>* noteFilterMinNoteLearnedEvent() { return nullptr; }
    /** (text): a MIDI note filter learned its highest note; raised on the main thread. */
    [[nodiscard]] virtual picoevents::Event<const std::string&>* noteFilterMaxNoteLearnedEvent() { return nullptr; }
    /** The name of the pad that plays note; "" when none does. */
    [[nodiscard]] virtual std::string findPadByNote(std::int32_t note)
    {
        (void)note;
        return {};
    }
    /** The plug-in's input (false) or output (true) meter. */
    [[nodiscard]] virtual Tolvane::VuMeterProvider* getPluginMeter(bool output) = 0;
    /** The meter of the module with uid when it meters its signal (a layer, a VU-meter effect). */
    [[nodiscard]] virtual Tolvane::VuMeterProvider* findModuleMeter(const std::string& uid) = 0;
    /** The 2-D visualizer effect with uid, as its views see it. */
    [[nodiscard]] virtual Tolvane::TwoDVisualizerSource* findVisualizerSource(const std::string& uid)
    {
        (void)uid;
        return nullptr;
    }
    /** What a waveform display shows for a source name: "Instrument" for the engine's
        instrument, else the module with that uid; null unless it offers sample data. */
    [[nodiscard]] virtual Tolvane::ISampleDataProviderInterface* findSampleSource(const std::string& name)
    {
        (void)name;
        return nullptr;
    }
    /** The engine's main timer, which ticks the visualizers' notifiers. */
    [[nodiscard]] virtual Tolvane::MainTimer* getEngineMainTimer() { return nullptr; }
};

/** The engine side of an item's owning root, or null (no owner, or a host without an engine). */
[[nodiscard]] EngineItemHost* engineHostOf(const Tolvane::CustomPanelItem& item) noexcept;
} // namespace Znt
