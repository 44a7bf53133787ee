// The audio road: prepare and release, blocks with their MIDI and time information, bypass, tail.
#include "plugin/bridge/ZNTVSTPluginInstance.h"

#include "plugin/bridge/SpeakerArrangements.h"
#include "plugin/bridge/VST2BypassParameter.h"
#include "plugin/bridge/VstTimeInfoUpdate.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace ZntBridge
{
namespace
{
thread_local int audioBlockDepth = 0;
} // namespace

bool isInsideAudioBlock() noexcept
{
    return audioBlockDepth > 0;
}
} // namespace ZntBridge

namespace juce
{
namespace
{
/** Bytes reserved for a block's MIDI, both ways: about 3600 short messages. */
constexpr size_t midiBufferBytes = 32768;

/** Marks the calling thread as inside a block for a scope. */
struct AudioBlockScope
{
    AudioBlockScope() noexcept { ++ZntBridge::audioBlockDepth; }
    ~AudioBlockScope() { --ZntBridge::audioBlockDepth; }
    AudioBlockScope(const AudioBlockScope&) = delete;
    AudioBlockScope& operator=(const AudioBlockScope&) = delete;
};

/** Names the calling thread as the one inside an instance's block for a scope. */
struct BlockThreadScope
{
    explicit BlockThreadScope(std::atomic<std::thread::id>& owner) noexcept : thread(owner)
    {
        thread.store(std::this_thread::get_id(), std::memory_order_release);
    }
    ~BlockThreadScope() { thread.store(std::thread::id{}, std::memory_order_release); }
    BlockThreadScope(const BlockThreadScope&) = delete;
    BlockThreadScope& operator=(const BlockThreadScope&) = delete;
    std::atomic<std::thread::id>& thread;
};

/** Steps a bypass fade over buffer's first numChannels channels, frame by frame: towards
    length (silence) when bypassed, else towards 0 (full level); position is the frames done. */
template <typename FloatType>
void stepBypassFade(AudioBuffer<FloatType>& buffer, int numChannels, bool bypassed, int& position, int length) noexcept
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        position = bypassed ? std::min(length, position + 1) : std::max(0, position - 1);
        const auto gain = static_cast<FloatType>(1.0 - static_cast<double>(position) / static_cast<double>(length));
        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer(c)[i] *= gain;
    }
}

template <typename FloatType>
void growPointers(std::vector<FloatType*>& pointers, int numChannels)
{
    if (static_cast<int>(pointers.size()) < numChannels)
        pointers.resize(static_cast<size_t>(numChannels), nullptr);
}

/** The system's microsecond counter, low 32 bits, as nanoseconds. */
double hostNanoseconds() noexcept
{
    const auto ticks = Time::getHighResolutionTicks();
    const auto perSecond = Time::getHighResolutionTicksPerSecond();
    const auto micros = static_cast<uint64>(static_cast<double>(ticks) * 1.0e6 / static_cast<double>(perSecond));
    return static_cast<double>(static_cast<uint32>(micros)) * 1000.0;
}
} // namespace

// Prepare and release ------------------------------------------------------------------------

/** Holds blocks off for a scope: raises the hold count, then waits until no block is in
    progress. The count goes up before the block flag is read, and a block sets its flag before
    it reads the count (both sequentially consistent): one of the two always sees the other. */
class ZNTVSTPluginInstance::BlockHold
{
public:
    explicit BlockHold(ZNTVSTPluginInstance& i) noexcept : instance(i)
    {
        instance.blockHolds.fetch_add(1);
        // A call made from inside the block itself (a host answering the engine's callback)
        // cannot wait for that block to end.
        while (instance.blockBusy.load() != 0
               && instance.blockThread.load(std::memory_order_acquire) != std::this_thread::get_id())
            std::this_thread::yield();
    }
    ~BlockHold() { instance.blockHolds.fetch_sub(1); }
    BlockHold(const BlockHold&) = delete;
    BlockHold& operator=(const BlockHold&) = delete;

private:
    ZNTVSTPluginInstance& instance;
};

void ZNTVSTPluginInstance::prepareToPlay(double rate, int samplesPerBlockExpected)
{
    // One hold of the message thread for all the engine calls below, not one each: from a host
    // thread every hold waits for the message thread's next turn.
    const MessageThreadScope messageThread;
    const BlockHold hold(*this);
    setRateAndBufferSizeDetails(rate, samplesPerBlockExpected);

    if (getBusCount(true) <= 1 && getBusCount(false) <= 1)
    {
        const auto inputSet = getBusCount(true) > 0 ? getChannelLayoutOfBus(true, 0) : AudioChannelSet::disabled();
        const auto outputSet = getBusCount(false) > 0 ? getChannelLayoutOfBus(false, 0) : AudioChannelSet::disabled();
        ZntBridge::SpeakerArrangementRecord inputArrangement(inputSet), outputArrangement(outputSet);
        dispatchToEngine(effSetSpeakerArrangement, 0, reinterpret_cast<pointer_sized_int>(inputArrangement.get()),
                         outputArrangement.get(), 0.0f);
    }

    ZntBridge::resetVstTimeInfo(vstHostTime, rate);

    initialiseEngine(rate, samplesPerBlockExpected);
    if (!initialised)
        return;

    wantsMidi = wantsMidi || engineCanDo("receiveVstMidiEvent") || isSynth();
    if (wantsMidi)
        midiEventsToSend.ensureSize(256);
    else
        midiEventsToSend.freeEvents();

    engineMidiInBlock.clear();
    engineMidiInBlock.ensureSize(midiBufferBytes);
    {
        const std::lock_guard<std::mutex> writers(engineMidiWriters);
        for (auto& pending : engineMidiBuffers)
        {
            pending.clear();
            pending.ensureSize(midiBufferBytes);
        }
    }
    hostMidiStorage.clear();
    hostMidiStorage.ensureSize(midiBufferBytes);
    adoptHostMidiStorage = true;
    engineHeardLastBlock = false;

    dispatchToEngine(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    dispatchToEngine(effSetBlockSize, 0, std::max(16, samplesPerBlockExpected), nullptr, 0.0f);

    if (supportsDoublePrecisionProcessing())
        dispatchToEngine(effSetProcessPrecision, 0, isUsingDoublePrecision() ? kVstProcessPrecision64 : kVstProcessPrecision32,
                         nullptr, 0.0f);

    const int numChannels = jmax(1, vstEffect->numInputs, vstEffect->numOutputs);
    const int numSamples = std::max(0, samplesPerBlockExpected);
    floatChannels.tmpBuffer.setSize(numChannels, numSamples, false, false, true);
    floatChannels.channelBuffer.calloc(static_cast<size_t>(numChannels));
    floatChannels.channelBufferSize = numChannels;
    doubleChannels.tmpBuffer.setSize(numChannels, numSamples, false, false, true);
    doubleChannels.channelBuffer.calloc(static_cast<size_t>(numChannels));
    doubleChannels.channelBufferSize = numChannels;
    outOfPlaceBuffer.setSize(std::max(1, vstEffect->numOutputs), numSamples, false, false, true);

    if (!isPowerOn)
    {
        dispatchToEngine(effMainsChanged, 0, 1, nullptr, 0.0f);
        isPowerOn = true;
    }

    // Engines without an editor are nudged to announce their first parameter once.
    if (!hasEditor() && vstEffect->numParams > 0)
    {
        const float value = getEngineParameter(0);
        setEngineParameter(0, value < 0.5f ? 1.0f : 0.0f);
        setEngineParameter(0, value);
    }

    dispatchToEngine(effStartProcess, 0, 0, nullptr, 0.0f);
    setLatencySamples(vstEffect->initialDelay);
}

void ZNTVSTPluginInstance::releaseResources()
{
    const MessageThreadScope messageThread;
    const BlockHold hold(*this);
    if (initialised)
    {
        dispatchToEngine(effStopProcess, 0, 0, nullptr, 0.0f);
        dispatchToEngine(effMainsChanged, 0, 0, nullptr, 0.0f);
        isPowerOn = false;
    }

    floatChannels.channelBuffer.free();
    floatChannels.channelBufferSize = 0;
    doubleChannels.channelBuffer.free();
    doubleChannels.channelBufferSize = 0;
    floatChannels.tmpBuffer.setSize(0, 0);
    doubleChannels.tmpBuffer.setSize(0, 0);
    outOfPlaceBuffer.setSize(1, 1);

    engineMidiInBlock.clear();
    {
        const std::lock_guard<std::mutex> writers(engineMidiWriters);
        for (auto& pending : engineMidiBuffers)
            pending.clear();
    }
    midiEventsToSend.freeEvents();
}

void ZNTVSTPluginInstance::reset()
{
    const MessageThreadScope messageThread;
    if (isPowerOn)
    {
        dispatchToEngine(effMainsChanged, 0, 0, nullptr, 0.0f);
        isPowerOn = false;
        dispatchToEngine(effMainsChanged, 0, 1, nullptr, 0.0f);
        isPowerOn = true;
    }
}

// Capabilities ----------------------------------------------------------------------------

bool ZNTVSTPluginInstance::producesMidi() const
{
    return engineCanDo("sendVstMidiEvent");
}

bool ZNTVSTPluginInstance::supportsMPE() const
{
    return engineCanDo("MPE");
}

bool ZNTVSTPluginInstance::supportsDoublePrecisionProcessing() const
{
    constexpr int32 both = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    return vstEffect != nullptr && (vstEffect->flags & both) == both;
}

double ZNTVSTPluginInstance::getTailLengthSeconds() const
{
    if (vstEffect == nullptr || (vstEffect->flags & effFlagsNoSoundInStop) != 0)
        return 0.0;
    const auto samples = dispatchToEngine(effGetTailSize, 0, 0, nullptr, 0.0f);
    if (samples >= std::numeric_limits<int32>::max())
        return std::numeric_limits<double>::infinity();
    const double rate = getSampleRate();
    if (samples >= 0 && rate > 0.0)
        return static_cast<double>(samples) / rate;
    return 0.0;
}

AudioProcessorParameter* ZNTVSTPluginInstance::getBypassParameter() const
{
    return vstSupportsBypass ? bypassParam.get() : nullptr;
}

// Blocks ----------------------------------------------------------------------------------

void ZNTVSTPluginInstance::processBlock(AudioBuffer<float>& buffer, MidiBuffer& midi)
{
    processAudio(buffer, midi, floatChannels, false);
}

void ZNTVSTPluginInstance::processBlock(AudioBuffer<double>& buffer, MidiBuffer& midi)
{
    processAudio(buffer, midi, doubleChannels, false);
}

void ZNTVSTPluginInstance::processBlockBypassed(AudioBuffer<float>& buffer, MidiBuffer& midi)
{
    processAudio(buffer, midi, floatChannels, true);
}

void ZNTVSTPluginInstance::processBlockBypassed(AudioBuffer<double>& buffer, MidiBuffer& midi)
{
    processAudio(buffer, midi, doubleChannels, true);
}

void ZNTVSTPluginInstance::sendEventsToEngine(const MidiBuffer& midi, int numSamples)
{
    midiEventsToSend.clear();
    midiEventsToSend.ensureSize(1);
    if (numSamples > 0 && bypassedReleases.any())
        bypassedReleases.flush([this](const std::uint8_t* m) { midiEventsToSend.addEvent(m, 3, 0); });
    // The events of an empty block (a host's flush) go at its frame 0: the engine keeps them for
    // the start of the next block it renders.
    for (const auto metadata : midi)
        midiEventsToSend.addEvent(metadata.data, metadata.numBytes,
                                  jlimit(0, std::max(0, numSamples - 1), metadata.samplePosition));
    vstEffect->dispatcher(vstEffect, effProcessEvents, 0, 0, midiEventsToSend.getEvents(), 0.0f);
}

template <typename FloatType>
void ZNTVSTPluginInstance::processAudio(AudioBuffer<FloatType>& buffer, MidiBuffer& midi,
                                        ChannelPointers<FloatType>& channels, bool bypassed)
{
    const AudioBlockScope audioBlock;
    const BlockThreadScope blockThreadScope(blockThread);
    blockBusy.store(1);
    struct LeaveBlock
    {
        std::atomic<int>& flag;
        ~LeaveBlock() { flag.store(0); }
    } leaveBlock{blockBusy};
    if (blockHolds.load() != 0)
    {
        // A prepare or release is rebuilding what blocks use: silence, and what ends notes
        // reaches the engine with the next block it renders.
        if (wantsMidi)
            for (const auto metadata : midi)
                bypassedReleases.note(metadata.data, metadata.numBytes);
        midi.clear();
        for (int c = std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); --c >= 0;)
            buffer.clear(c, 0, buffer.getNumSamples());
        return;
    }
    if (adoptHostMidiStorage)
    {
        // The first block after a prepare hands the host's MIDI buffer the storage reserved
        // then: it keeps it for good, and the events it holds now move along.
        adoptHostMidiStorage = false;
        hostMidiStorage.data.clearQuick();
        hostMidiStorage.data.addArray(midi.data);
        midi.swapWith(hostMidiStorage);
    }
    if (vstSupportsBypass)
    {
        if (bypassed)
        {
            if (bypassParam->getValue() == 0.0f || !lastProcessBlockCallWasBypass)
                bypassParam->setValue(1.0f);
        }
        else if (lastProcessBlockCallWasBypass)
            bypassParam->setValue(0.0f);
        lastProcessBlockCallWasBypass = bypassed;
    }
    const int bypassFadeLength = std::max(1, roundToInt(getSampleRate() * bypassFadeSeconds));
    bypassFadePosition = std::min(bypassFadePosition, bypassFadeLength);
    if (!vstSupportsBypass && bypassed && !engineHeardLastBlock)
        bypassFadePosition = bypassFadeLength;
    engineHeardLastBlock = false;
    if (!vstSupportsBypass && bypassed && bypassFadePosition == bypassFadeLength)
    {
        // The engine holds its voices through the bypass: what ends notes meanwhile reaches it
        // with the next block it gets.
        if (wantsMidi)
            for (const auto metadata : midi)
                bypassedReleases.note(metadata.data, metadata.numBytes);
        AudioProcessor::processBlockBypassed(buffer, midi);
        return;
    }
    const bool bypassFading = !vstSupportsBypass && (bypassed || bypassFadePosition > 0);

    const int numSamples = buffer.getNumSamples();
    const int m = vstEffect != nullptr ? std::max(vstEffect->numInputs, vstEffect->numOutputs) : 0;

    // Silence until the engine is initialised and prepared: an unprepared instance has no
    // pointer block to stand in for channels the host buffer lacks.
    const bool canRun = initialised && vstEffect != nullptr && channels.channelBufferSize > 0
                        && channels.channelBufferSize >= m;
    if (!canRun)
    {
        if (!buffer.hasBeenCleared())
            for (int c = std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); --c >= 0;)
                buffer.clear(c, 0, numSamples);
    }
    else
    {
        try
        {
            if (auto* head = getPlayHead())
                if (const auto position = head->getPosition())
                    ZntBridge::updateVstTimeInfo(vstHostTime, *position);
            vstHostTime.nanoSeconds = hostNanoseconds();

            if (wantsMidi)
                sendEventsToEngine(midi, numSamples);

            if (buffer.getNumChannels() < m)
            {
                if (channels.tmpBuffer.getNumSamples() < numSamples)
                    channels.tmpBuffer.setSize(channels.tmpBuffer.getNumChannels(), numSamples);
                channels.tmpBuffer.clear();
            }
            for (int k = 0; k < m; ++k)
                channels.channelBuffer[k] = k < buffer.getNumChannels() ? buffer.getWritePointer(k)
                                                                        : channels.tmpBuffer.getWritePointer(k);

            AudioBuffer<FloatType> view(channels.channelBuffer.get(), m, numSamples);
            invokeProcess(view, channels);
            if (bypassFading)
                stepBypassFade(buffer, std::min(getTotalNumOutputChannels(), buffer.getNumChannels()), bypassed,
                               bypassFadePosition, bypassFadeLength);
            engineHeardLastBlock = true;
        }
        catch (...)
        {
            // An engine that throws out of its process call gives a silent block.
            for (int c = std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); --c >= 0;)
                buffer.clear(c, 0, numSamples);
        }
    }

    takeEngineMidi(midi);
}

template <typename FloatType>
void ZNTVSTPluginInstance::invokeProcess(AudioBuffer<FloatType>& view, ChannelPointers<FloatType>& channels)
{
    const int numChannels = view.getNumChannels();
    const int numSamples = view.getNumSamples();
    FloatType* const* viewChannels = view.getArrayOfWritePointers();

    if constexpr (std::is_same_v<FloatType, float>)
    {
        if ((vstEffect->flags & effFlagsCanReplacing) != 0 && vstEffect->processReplacing != nullptr)
        {
            growPointers(channels.inputs, numChannels);
            growPointers(channels.outputs, numChannels);
            std::copy(viewChannels, viewChannels + numChannels, channels.inputs.begin());
            std::copy(viewChannels, viewChannels + numChannels, channels.outputs.begin());
            vstEffect->processReplacing(vstEffect, channels.inputs.data(), channels.outputs.data(), numSamples);
        }
        else
        {
            const int numOutputs = vstEffect->numOutputs;
            outOfPlaceBuffer.setSize(numOutputs, numSamples, false, false, true);
            outOfPlaceBuffer.clear();
            growPointers(channels.inputs, numChannels);
            growPointers(channels.outputs, numOutputs);
            std::copy(viewChannels, viewChannels + numChannels, channels.inputs.begin());
            for (int c = 0; c < numOutputs; ++c)
                channels.outputs[static_cast<size_t>(c)] = outOfPlaceBuffer.getWritePointer(c);

            // The accumulating call adds to its outputs; a missing one leaves them silent.
            if (vstEffect->process != nullptr)
                vstEffect->process(vstEffect, channels.inputs.data(), channels.outputs.data(), numSamples);

            if (numOutputs > 0 && numSamples > 0)
                for (int c = 0; c < numOutputs; ++c)
                    view.copyFrom(c, 0, outOfPlaceBuffer, c, 0, numSamples);
        }
    }
    else
    {
        growPointers(channels.inputs, numChannels);
        growPointers(channels.outputs, numChannels);
        std::copy(viewChannels, viewChannels + numChannels, channels.inputs.begin());
        std::copy(viewChannels, viewChannels + numChannels, channels.outputs.begin());
        if (vstEffect->processDoubleReplacing != nullptr)
            vstEffect->processDoubleReplacing(vstEffect, channels.inputs.data(), channels.outputs.data(), numSamples);
        else
            view.clear();
    }
}

template void ZNTVSTPluginInstance::processAudio<float>(AudioBuffer<float>&, MidiBuffer&, ChannelPointers<float>&, bool);
template void ZNTVSTPluginInstance::processAudio<double>(AudioBuffer<double>&, MidiBuffer&, ChannelPointers<double>&, bool);
} // namespace juce
