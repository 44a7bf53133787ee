#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vst3Host
{
/** Runs the message loop (on the message thread; else sleeps) for the given time, as a host's
    idle does: the plug-in finishes its start and applies parked states there. */
void settle(int milliseconds = 300);

/** Loads the plug-in of a VST3 bundle through JUCE's VST3 hosting. Null with error set when the
    bundle has none or it fails to load. Call on the message thread. With settleAfter, runs the
    message loop for a while afterwards (settle()); without it, returns as soon as the instance
    exists, as a host that starts playing at once would see it. */
std::unique_ptr<juce::AudioPluginInstance> loadBundle(const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& error, bool settleAfter = true);

/** A MIDI message at its sample position. */
struct TimedMidiEvent
{
    int position = 0;
    juce::MidiMessage message;
};

/** Renders numSamples stereo samples in blocks of blockSize, sending each MIDI event at its
    sample position (events before 0 or past the end are dropped, and past a block's first 2,048,
    as JUCE's VST3 hosting drops them): a block is cut before each controller, pitch bend or
    channel pressure inside it, which JUCE's VST3 hosting would apply at the block's start. The
    events are in time order. The instance must be prepared. */
juce::AudioBuffer<float> renderEvents(juce::AudioPluginInstance& plugin, const std::vector<TimedMidiEvent>& events,
                                      int numSamples, int blockSize);
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi, int numSamples,
                                int blockSize);

/** The channel messages of a standard MIDI file as sample positions at sampleRate, and its length
    in samples (last message plus tailSeconds), read by the tools' MIDI reader within its bounds
    (ZntTools::MidiFileLimits: a million events, 600 s). nullopt with error set for a missing or
    malformed file, a zero time division, or one past those bounds. */
struct MidiSequence
{
    std::vector<TimedMidiEvent> events; ///< in time order
    int lengthInSamples = 0;
};
std::optional<MidiSequence> readMidiFile(const juce::File& file, double sampleRate, double tailSeconds,
                                         juce::String& error);

/** Writes a WAV of 24-bit samples (or, with bits 32, the floats as they are) through the kernel's
    atomic writer: the target is complete or as it was. A folder is refused. False with error set on
    any failure. */
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error,
              int bits = 24);

/** A host state that holds text as the engine's chunk: the plug-in's own state (the VST3 host's
    XML with the component's state in base64) with its component state replaced by a record of
    the bridge holding text, for this plug-in's id, version and programs. nullopt when the
    plug-in's state holds no engine record. */
std::optional<juce::MemoryBlock> stateHoldingEngineText(juce::AudioPluginInstance& plugin, const std::string& text);

/** Restores an engine state text (an instrument preset's JSON) into the plug-in as its host
    would: the plug-in's own host state with the engine's chunk replaced by text, then the
    message loop runs while the state goes in. False with error set, and nothing sent, when text
    is no valid JSON or no instrument state document ("path" "@ZntInstrument"), which the plug-in
    would refuse without a word; false too when the plug-in's state holds no engine record. Call
    on the message thread. */
bool restoreEngineState(juce::AudioPluginInstance& plugin, const std::string& text, juce::String& error);
} // namespace Vst3Host
