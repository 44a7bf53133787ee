#pragma once

// The test patch host: what a patch offers the synth engines (patch-host services, the shared
// voice pool, the patch-wide voice list), an observer that keeps a voice-cost ledger, a block
// driver and a registry that builds an engine by its type name.

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "dsp/synths/patch/ModulatorParams.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace J5Test
{
using namespace Olvex::J5M;

/** Four characters packed big-endian (the first in the highest byte), for every keyed-data code. */
constexpr std::int32_t fourcc(const char (&c)[5]) noexcept { return fourCC(c); }

/** Block size of the largest voice of the engines in use; the pool's blocks are this big. */
std::size_t largestVoiceSize() noexcept;

/** One part of the patch and one entry of its flat list: the library's own records. */
using PartRecord = Olvex::J5M::J5PartRecord;
using ChildEntry = Olvex::J5M::J5PartEntry;

/** A part and the parts nested under it, for building the flat list. */
struct PartTree
{
    PartRecord* part = nullptr;
    std::vector<PartTree> children;
};

/** The flat list of a tree: each entry followed depth-first by its subtree. */
std::vector<ChildEntry> buildChildList(const PartTree& root);
/** Hands a MIDI part its own entry of the list ('J5pc'), with the size of its whole slice. */
bool sendChildList(xvDSP* node, const ChildEntry* ownEntry);
/** Renders one child part in place into out: nothing when it is muted, or when some part is
    soloed (anySoloed) and it is not. No fades. */
void processPart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, const ChildEntry* entry,
                 bool anySoloed) noexcept;
/** Hands an event to the entries nested directly under entry: each that takes events and is
    not muted gets it; a muted MIDI part (category 1) passes it on to its own nested entries. */
void deliverNested(const ChildEntry* entry, const xvEvent* event) noexcept;

/** The settings block a patch hands its parts ('J5ps'). */
using J5PlaySettings = Olvex::J5M::J5PlaySettings;

/** A patch stand-in: answers 'J5pp' with itself and 136 with its solo byte, owns the shared
    voice pool (at most 64 voices of largestVoiceSize) and the patch-wide voice list, records the
    bend-range parameters (26/27) and the MPE settings engines send. Parts added with addPart are
    owned and reachable through getPartNode. Audio-thread services allocate nothing. */
class TestPatch : public xvDSP_Parent, public J5PatchHost
{
public:
    explicit TestPatch(std::size_t voices = 64, std::size_t voiceSize = 0);
    ~TestPatch() override;

    // xvDSP_Parent ----
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    // J5PatchHost ----
    J5VoiceManager* getVoicePool() noexcept override { return pool.get(); }
    std::int32_t registerVoice(J5Voice* voice, std::int32_t group) noexcept override;
    void unregisterVoice(J5Voice* voice) noexcept override;
    /** The patch's own content cache; tests run its idle (idleContent) where the patch would. */
    ContentCache* getContentCache() noexcept override { return contentCache.get(); }
    /** The cache's housekeeping: frees what the audio side handed back. */
    void idleContent();
    void setPatchParameter(std::int32_t index, float normalised) noexcept override;
    void setMpeZone(bool upper, std::int32_t channels) noexcept override;
    void setMpeBendRange(std::int32_t semitones) noexcept override { mpeBendRange = semitones; }
    xvDSP* getPartNode(int index) noexcept override;
    ModulatorParams* getModulatorParams(int which) noexcept override { return which ? &lfo2 : &lfo1; }
    const J5PlaySettings* getPlaySettings() noexcept override { return activePlaySettings; }
    /** Sends the settings block ('J5ps', 116 bytes) to every part's node, as the patch does when
        its settings change; answers how many nodes took it. */
    int publishSettings();
    /** Muted and solo rules with this patch's solo byte; with partFades on, parts switch on and
        off through the patch's crossfades (fadePart). */
    void processPart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset,
                     const ChildEntry* entry) noexcept override
    {
        if (partFades)
            fadePart(out, frames, flags, offset, entry);
        else
            renderPartEntry(out, frames, flags, offset, entry, soloed != 0);
    }
    /** The patch's per-part fade: a part that goes silent (muted, or an engine not soloed while
        one is) fades to the input passing by, and one that plays again fades back in, each over
        max(fs / 32, block size) frames; an off part is not run, and the parts behind a silent
        MIDI part are processed in its place. Stereo, at most fadeCapacity frames per call (a
        longer call switches at once). Never allocates. */
    void fadePart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, const ChildEntry* entry) noexcept;
    /** The patch's idle for faded parts: each part that finished fading out is cleared
        (setStreamInfo(null)) and becomes ready to fade in. */
    void idleParts();

    /** Fade states: 0 on, 1 fading, 2 off, 3 ready; level = the input's share of the output. */
    struct PartFade
    {
        const PartRecord* part = nullptr;
        int state = 3;
        float level = 1.0f;
    };
    static constexpr int fadeCapacity = 8192;
    /** The fade record of a part (made on first use; null when 32 parts have one). */
    PartFade* fadeOf(const PartRecord* part) noexcept;

    /** Takes ownership of a node as the next part. */
    void addPart(xvDSP* node);
    [[nodiscard]] J5Voice* firstHostVoice() const noexcept { return hostVoices; }
    [[nodiscard]] int hostVoiceCount() const noexcept;

    xvStreamInfo info;                 ///< shared with every node of the patch
    std::uint8_t soloed = 0;
    /** Patch-wide voice limit; 0 = none. Above it, registration takes the weighted-quietest
        older voice away through its owner's stealVoice. */
    int polyphonyLimit = 0;
    /** Voice groups 1-8 and their limits (1 each); group 0 has none. */
    static constexpr int voiceGroupCount = 8;
    int voiceGroupLimit[voiceGroupCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    float patchParameters[32] = {};    ///< 26 "BendRangeUp", 27 "BendRangeDown"
    std::int32_t mpeLowerChannels = 0, mpeUpperChannels = 0, mpeBendRange = 48;
    J5PlaySettings playSettings;
    /** The patch's LFO 1 and LFO 2 sets, ticking at fs / 32 and advanced once per block by the
        block driver. */
    ModulatorParams lfo1, lfo2;
    const J5PlaySettings* activePlaySettings = &playSettings;
    /** Off by default: parts switch at once, as the tests of mute and solo expect. */
    bool partFades = false;

private:
    std::unique_ptr<J5VoiceManager> pool;
    std::unique_ptr<ContentCache> contentCache;
    PartFade partFadeStates[32];
    int partFadeCount = 0;
    bool fadeDone = false;
    std::unique_ptr<float[]> fadeScratch; ///< two channels of fadeCapacity frames
    J5Voice* hostVoices = nullptr;
    std::vector<xvDSP*> parts;
};

/** What the ledger observer saw, kept apart from the observer so it outlives the node that owns
    (and deletes) the observer. Preallocated: recording never allocates. */
struct ObserverLedger
{
    static constexpr int capacity = 4096;
    struct Entry
    {
        std::int32_t kind, index, data;
        float value;
    };
    Entry entries[capacity];
    int count = 0;
    int dropped = 0;
    std::int64_t granted = 0;  ///< sum of kind 5 costs
    std::int64_t returned = 0; ///< sum of kind 6 costs
    int asks = 0, starts = 0, ends = 0, resets = 0;

    [[nodiscard]] bool balanced() const noexcept { return granted == returned; }
    [[nodiscard]] int countOf(std::int32_t kind) const noexcept;
    void clear() noexcept { *this = ObserverLedger(); }
};

/** Answers kind 4 by writing 1, keeps the ledger of kinds 5, 6 and 7 and logs 1, 3 and 8. */
class LedgerObserver : public xvObserver
{
public:
    explicit LedgerObserver(ObserverLedger& target) noexcept : ledger(target) {}
    void notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value) override;

private:
    ObserverLedger& ledger;
};

/** One registered engine type. */
struct DspType
{
    const char* name;
    xvDSP* (*create)(xvDSP_Parent* parent, xvStreamInfo* info);
    /** True for engines that apply events at once: the driver splits the block at each event;
        otherwise events go in first with their frame offsets, controllers (MIDI's 0xB0) as the
        library's kind 0x40, which such engines keep in order with the notes. */
    bool splitAtEvents;
    /** Template engines' per-block release step, or null. */
    void (*releaseStep)(xvDSP* node, std::int64_t frames);
    /** Voices of engines that keep their own pool, or null: the shared pool's count is used. */
    std::int64_t (*activeVoices)(const xvDSP* node) = nullptr;
};

/** Builds the named engine with parent and info (aligned new for over-aligned nodes); null for
    an unknown name. */
xvDSP* createDSP(const std::string& name, xvDSP_Parent* parent, xvStreamInfo* info);
const DspType* findDspType(const std::string& name) noexcept;
/** Every registered type name, in registration order. */
std::vector<std::string> registeredTypeNames();

/** An event at an absolute frame of a render. */
struct TimedEvent
{
    std::int64_t frame = 0;
    xvEvent event;
};

// Event builders ----
xvEvent noteStart(int key, int velocity, float gain = 1.0f, std::int32_t semitones = 0, float fine = 0.0f);
xvEvent noteStop(int key);
xvEvent pitchBend(float position, int upRange = 2, int downRange = 2, float offset = 0.0f);
xvEvent controller(int number, int value);
xvEvent channelPressure(int value);
xvEvent keyPressure(int key, int value);
xvEvent raw(int status, int data1, int data2);
xvEvent mpeBend(int key, float bend);
xvEvent mpeController(int selector, int key, float value);

/** Drives one node: builds it by type name in a patch, installs a LedgerObserver, sets the
    stream information (rate, block size, 120 BPM) and renders blocks with events at their
    frames. The song position is set from the frames done at each block's start and end. */
class BlockDriver
{
public:
    BlockDriver(TestPatch& patch, const std::string& typeName, float sampleRate = 48000.0f, int blockSize = 512);
    ~BlockDriver();

    [[nodiscard]] bool valid() const noexcept { return node != nullptr; }
    [[nodiscard]] xvDSP* dsp() const noexcept { return node; }
    ObserverLedger& ledger() noexcept { return *ledgerStore; }

    /** Renders frames (at most the block size) into left/right (zeroed first), delivering the
        events whose frames fall in the block; events must be sorted by frame. Never allocates. */
    void renderBlock(float* left, float* right, std::int64_t frames, const TimedEvent* events, std::size_t eventCount,
                     std::size_t& nextEvent) noexcept;
    /** Runs the node for frames (in blocks, the last one shorter; no events, output dropped) so that
        settings it applies at its next block, or glides to, are in place; then starts the
        render position over at frame 0. Main thread, before the first render. */
    void settle(std::int64_t frames);
    /** Renders totalFrames in blocks of blockSize (the last may be shorter). */
    void render(const std::vector<TimedEvent>& events, std::int64_t totalFrames, std::vector<float>& left,
                std::vector<float>& right, int blockSize = 0);

    /** An input signal the node reads in place of silence (the buffers are the node's input
        and output at once), from the render's first frame on; silence after its end. The
        arrays must outlive the renders; null clears it. */
    void setInput(const float* inLeft, const float* inRight, std::int64_t frames) noexcept
    {
        inputLeft = inLeft;
        inputRight = inRight;
        inputFrames = inLeft && inRight && frames > 0 ? frames : 0;
    }
    [[nodiscard]] std::int64_t position() const noexcept { return framesDone; }
    [[nodiscard]] int blockSize() const noexcept { return block; }
    /** Sum over blocks of active pool voices x frames. */
    [[nodiscard]] std::int64_t voiceFrames() const noexcept { return voiceFrameCount; }

private:
    TestPatch& patch;
    const DspType* type = nullptr;
    xvDSP* node = nullptr;
    std::unique_ptr<ObserverLedger> ledgerStore;
    int block;
    std::int64_t framesDone = 0;
    std::int64_t voiceFrameCount = 0;
    const float* inputLeft = nullptr;
    const float* inputRight = nullptr;
    std::int64_t inputFrames = 0;
    /** The patch's LFO 1 and 2 step on a grid of lfoPeriod frames counted from frame 0 (the
        construction, then the song start settle sets): each step at its own frame's song
        position, so a note takes the same phase whatever the calls. */
    static constexpr std::int64_t lfoPeriod = 512;
    std::int64_t nextLfoStep = 0; ///< frame of the next step
    /** Takes the steps of the grid at or before frame. */
    void stepPatchLfos(std::int64_t frame) noexcept;
};

// Utilities ----

/** Seeds the library's per-thread generator and rand(), so renders repeat. */
void setRandomSeedForThread(std::uint32_t seed) noexcept;

struct SampleScan
{
    std::int64_t nonFinite = 0;
    std::int64_t denormal = 0;
    float peak = 0.0f;
};
SampleScan scanSamples(const float* data, std::size_t count) noexcept;
/** Frequency from the rising zero crossings of [begin, end) (linear interpolation); 0 when
    fewer than two crossings. */
double zeroCrossingPitch(const float* data, std::size_t begin, std::size_t end, double sampleRate) noexcept;
/** Frequency of the strongest autocorrelation peak between minHz and maxHz, refined by a
    parabola; robust against strong harmonics. */
double autocorrelationPitch(const float* data, std::size_t begin, std::size_t end, double sampleRate, double minHz = 40.0,
                            double maxHz = 2000.0);
/** Frequency of the strongest spectral peak between minHz and maxHz over a Hann-windowed FFT
    of the largest power-of-two span inside [begin, end), refined by a parabola on the log
    magnitudes; 0 when the span is shorter than 1024. */
double fftPeakFrequency(const float* data, std::size_t begin, std::size_t end, double sampleRate, double minHz = 40.0,
                        double maxHz = 8000.0);
/** Frequency of the partial near nominalHz, from how its phase advances across [begin, end):
    the phase at nominalHz under Hann windows of eight nominal periods, compared at growing
    distances (each step refines the estimate the next one starts from). Far more precise than
    a peak or a lag for a steady partial (well under 0.01 cent over a second of a clean tone);
    the partial must lie within 10 % of nominalHz. 0 when the span holds fewer than 16 nominal
    periods. */
double phaseFrequency(const float* data, std::size_t begin, std::size_t end, double sampleRate, double nominalHz) noexcept;
/** RMS of consecutive windows. */
std::vector<float> rmsEnvelope(const float* data, std::size_t count, std::size_t window);
/** The first index from which every sample stays below threshold (linear), or count. */
std::size_t silentFrom(const float* data, std::size_t count, float threshold) noexcept;

/** MIDI of a file as timed events at rate: notes as 0x10 / 0x20, pitch bend as 0x30 (range 2),
    controllers as 0xB0, pressures as 0x50 / 0x60. */
struct MidiToEvents
{
    std::vector<TimedEvent> events;
    std::int64_t lengthFrames = 0;
};
/** Reads a Standard MIDI File; false with error set when it cannot be read. */
bool loadMidiEvents(const std::string& path, double sampleRate, MidiToEvents& out, std::string& error);

/** What a phrase render leaves: both channels, the observer's ledger and the voices still held
    afterwards; error is set when the file or the engine could not be had. */
struct PhraseRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
    int hostVoicesAfter = -1;
    std::string error;
};
/** Renders the MIDI file at path through a fresh engine of type on a fresh patch, in blocks of
    block frames at rate, with the per-thread generator seeded 1; prepare runs on the driver
    before the first block. */
PhraseRender renderPhrase(const std::string& path, const std::string& type, float rate, int block,
                          const std::function<void(BlockDriver&)>& prepare = {});
/** Cents from hz to the nearest of the equal-tempered keys (MIDI numbers, A4 = 440 Hz). */
double centsFromNearest(double hz, std::initializer_list<int> keys) noexcept;
/** The largest difference between two renders, sample by sample over the shorter. */
float largestDifference(const std::vector<float>& a, const std::vector<float>& b) noexcept;
} // namespace J5Test
