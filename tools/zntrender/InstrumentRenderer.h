#pragma once

#include "SmfReader.h"
#include "kernel/Json.h"

#include <memory>
#include <string>
#include <vector>

namespace ZntRender
{
/** An instrument hosted the way the plug-in hosts it, for offline rendering: a bare plug-in
    object gives the sample rate and block size, the instrument is built on a project with the
    default settings, and every module type is registered in the module factories.

    Main thread only; one instance at a time. */
class InstrumentRenderer
{
public:
    /** sampleRate in Hz (8000..384000), blockSize in frames (1..8192) of each host block. */
    InstrumentRenderer(float sampleRate, int blockSize);
    ~InstrumentRenderer();

    InstrumentRenderer(const InstrumentRenderer&) = delete;
    InstrumentRenderer& operator=(const InstrumentRenderer&) = delete;

    /** Builds the sound from an instrument state document (a preset file's JSON). False with a
        reason when the document is not an instrument state or names an unknown module type. */
    bool loadState(const picojson::value& document, std::string& error);

    /** Plays the messages from time 0 and renders until tailSeconds after the file's end, in
        host blocks, with the messages at their frames. Replaces left and right. */
    void render(const MidiFileContent& midi, double tailSeconds, std::vector<float>& left, std::vector<float>& right);

    /** Layers and oscillators the loaded state built. */
    [[nodiscard]] int getNumLayers() const noexcept { return numLayers; }
    [[nodiscard]] int getNumOscillators() const noexcept { return numOscillators; }

private:
    struct Host;
    std::unique_ptr<Host> host;
    float sampleRate;
    int blockSize;
    int numLayers = 0;
    int numOscillators = 0;
};
} // namespace ZntRender
