#pragma once

#include "kernel/Json.h"
#include "kernel/PicoEvents.h"
#include "kernel/RunnableQueues.h"
#include "kernel/UndoManager.h"

#include <string>

namespace Tolvane
{
class VstPlugin;

/** The event hub of one plug-in instance: typed notifications and requests between the editor,
    the engine objects and the plug-in object, the hand-off of calls to the main and audio
    threads, and the instance's undo history.

    Events fire synchronously on the firing thread; the comment of each says who fires it and on
    which thread. The engine's hub derives from this one and adds its own events. */
class LocalEvents
{
public:
    using Function = void (*)(void*, void*);

    /** plugin: the hosting plug-in object (not owned; may be null in tests). Every event starts
        empty and enabled, the undo history empty. */
    explicit LocalEvents(VstPlugin* plugin);

    /** Deletes the undo history, then drops every event's subscribers, the last event first. */
    virtual ~LocalEvents();

    LocalEvents(const LocalEvents&) = delete;
    LocalEvents& operator=(const LocalEvents&) = delete;

    /** Host tempo in beats per minute; reaches subscribers on the main thread. */
    picoevents::Event<float> tempoChanged;
    /** MIDI-input activity changed (idle call, main thread). */
    picoevents::Event<bool> midiActivity;
    /** (parameter index, current value 0..1) after a parameter changed (main thread). */
    picoevents::Event<int, float> parameterValueChanged;
    /** (note 0..127, velocity 0..127, channel 0..15 or 255 = the plug-in's default, send to host
        instead of the instrument): the editor plays a note. */
    picoevents::Event<unsigned char, unsigned char, unsigned char, bool> sendNoteOn;
    /** (controller 0..127, value 0..127, channel 0..15 or 255, send to host). */
    picoevents::Event<unsigned char, unsigned char, unsigned char, bool> sendControlChange;
    /** (amount 0..1 with 0.5 = no bend, channel 0..15 or 255, send to host). */
    picoevents::Event<float, unsigned char, bool> sendPitchBend;
    /** Read the file at path and apply it as the state. */
    picoevents::Event<const std::string&> loadStateFromFile;
    /** Save the instrument's state to the file at path. */
    picoevents::Event<const std::string&> saveStateToFile;
    /** Answer: the plug-in object writes its data folder into the argument. */
    picoevents::Event<std::string&> getDataPath;
    /** The editor's state is being written; listeners add their members to the object. */
    picoevents::Event<picojson::value&> saveEditorState;
    /** The editor's state is being read back; listeners read their members. */
    picoevents::Event<const picojson::value&> restoreEditorState;
    /** true just before the instrument writes its state or loads a preset, false right after. */
    picoevents::Event<bool> stateBusy;
    /** The plug-in object's idle call (main thread, once per main-timer tick). */
    picoevents::Event<> idle;
    /** (uid, new display name) after a module was renamed. */
    picoevents::Event<const std::string&, const std::string&> pluginRenamed;
    /** (task id, label): a loading task began (loading thread). */
    picoevents::Event<const std::string&, const std::string&> taskStarted;
    /** (task id, fraction done 0..1). */
    picoevents::Event<const std::string&, float> taskProgress;
    /** (task id): a loading task ended. */
    picoevents::Event<const std::string&> taskFinished;

    /** The hosting plug-in object. */
    [[nodiscard]] VstPlugin* getPlugin() const noexcept { return plugin; }

    [[nodiscard]] UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Connects the plug-in object's two lock-free queues (it owns them and calls this from its
        constructor, null from its destructor). */
    void setThreadQueues(MainThreadRunnableQueue* mainThreadQueue, AudioThreadRunnableQueue* audioThreadQueue) noexcept;

    /** On the main thread calls function(a, b) at once (a null function does nothing); from any
        other thread queues it for the main thread, where it runs later in posting order.
        No allocation, no lock. False when it could not be delivered: the queue was full (the
        call is dropped and counted) or no queue is connected. */
    bool postToMainThread(Function function, void* a, void* b) noexcept;

    /** Queues function(a, b) for the start of the next audio block, from any thread (also from
        the audio thread). No allocation, no lock. False when the queue was full or none is
        connected. */
    bool postToAudioThread(Function function, void* a, void* b) noexcept;

private:
    VstPlugin* plugin;
    UndoManager undoManager;
    MainThreadRunnableQueue* mainQueue = nullptr;
    AudioThreadRunnableQueue* audioQueue = nullptr;
};
} // namespace Tolvane
