#pragma once

#include "kernel/Json.h"
#include "tools/common/MidiFileReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class ZntInstrument;
}

namespace ZntRender
{
/** An instrument hosted the way the plug-in hosts it, for offline rendering: a bare plug-in
    object gives the sample rate and block size, the instrument is built on the project of the
    content the plug-in would load (its plug-in description, project settings and tempo
    divisions), and every module type is registered (Znt::registerAllModules).

    Main thread only; one instance at a time. */
class InstrumentRenderer
{
public:
    /** The tempo the renderer's host reports, in BPM. */
    static constexpr float kHostTempo = 120.0f;

    /** sampleRate in Hz (8000..384000), blockSize in frames (1..8192) of each host block.
        contentRoot: the content (a folder or a ".zntz" container) whose "pluginDescription.json"
        and tempo divisions make the project, as the plug-in's engine makes it from its data
        folder. Empty, or content without a description: the settings' defaults and the
        built-in tempo divisions. */
    InstrumentRenderer(float sampleRate, int blockSize, const std::string& contentRoot = {});
    ~InstrumentRenderer();

    InstrumentRenderer(const InstrumentRenderer&) = delete;
    InstrumentRenderer& operator=(const InstrumentRenderer&) = delete;

    /** Builds the sound from an instrument state document (a preset file's JSON). False with a
        reason when the document is not an instrument state or names an unknown module type. */
    bool loadState(const picojson::value& document, std::string& error);

    /** Receives each rendered host block (left, right, frames); false stops the render. */
    using BlockSink = std::function<bool(const float* left, const float* right, int frames)>;

    /** Plays the messages from time 0 and renders until tailSeconds after the file's end, in
        host blocks, with the messages at their frames, handing each block to sink. False when
        the sink stopped the render. Counts the non-finite samples it received. */
    bool render(const ZntTools::MidiFileContent& midi, double tailSeconds, const BlockSink& sink);

    /** Frames the render covers for a file and a tail. */
    [[nodiscard]] std::uint64_t framesFor(const ZntTools::MidiFileContent& midi, double tailSeconds) const noexcept;

    /** Non-finite samples the last render received, and the blocks that held them (its own
        count, or the instrument's count of the blocks its output stage silenced, the larger). */
    [[nodiscard]] std::uint64_t getNonFiniteSamples() const noexcept { return nonFiniteSamples; }
    [[nodiscard]] std::uint64_t getNonFiniteBlocks() const noexcept { return nonFiniteBlocks; }

    /** The instrument being rendered, for a caller that edits it after loadState (main thread,
        between renders). */
    [[nodiscard]] Znt::ZntInstrument& getInstrument() noexcept;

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
    std::uint64_t nonFiniteSamples = 0;
    std::uint64_t nonFiniteBlocks = 0;
};
} // namespace ZntRender
