#include "kernel/VstPlugin.h"

#include "kernel/InternalPlugin.h"
#include "kernel/PluginDescription.h"
#include "platform/base/FlushDenormalsScope.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Block processing of the plug-in object: rates and sizes, oversampling, and the audio path.

namespace Tolvane
{
namespace
{
constexpr int kMaxStages = 4;
constexpr int kMaxBufferFrames = 1 << 20; // per channel, at the oversampled rate

/** frames × factor, saturated to the int range (a host may announce absurd block sizes). */
int scaledFrames(int frames, int factor) noexcept
{
    return static_cast<int>(std::min<long long>(static_cast<long long>(frames) * factor, 0x7FFFFFFF));
}

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

/** Whether every sample of the non-null channels is finite. */
bool allFinite(float* const* channels, int numChannels, int frames) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (const float* x = channels[c])
            for (int k = 0; k < frames; ++k)
                if (!std::isfinite(x[k]))
                    return false;
    return true;
}
} // namespace

// Changes (main thread) ----

/** Holds rendering off for a scope: raises the change count, then waits until no block is in
    progress. A block that starts meanwhile sees the count and renders silence, so the audio
    thread never waits for this one; only this thread waits, for at most one block. */
class VstPlugin::RenderHold
{
public:
    explicit RenderHold(VstPlugin& p) noexcept : plugin(p)
    {
        // The change raises its count before it reads the block flag, the block the other way
        // round: with sequentially consistent operations one of the two always sees the other.
        plugin.changesInFlight.fetch_add(1);
        while (plugin.blockInProgress.load() != 0)
            cpuPause();
    }
    ~RenderHold() { plugin.changesInFlight.fetch_sub(1); }
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;

private:
    VstPlugin& plugin;
};

std::unique_ptr<VstPlugin::RenderSetup> VstPlugin::makeRenderSetup(int stages) const
{
    const int inputs = std::max(cEffect.numInputs, 0);
    const int outputs = std::max(cEffect.numOutputs, 0);
    const int factor = 1 << stages;
    // Longer blocks are rendered in slices, so the capacity need not follow an absurd host size.
    const long long wanted = static_cast<long long>(factor) * std::max(blockSize, 1);
    const int frames = static_cast<int>(std::min<long long>(wanted, kMaxBufferFrames));
    auto setup = std::make_unique<RenderSetup>(inputs, outputs, frames);
    setup->numStages = stages;
    setup->factor = factor;
    setup->bufferFrames = frames;
    setup->inputPointers.assign(static_cast<std::size_t>(inputs), nullptr);
    setup->outputPointers.assign(static_cast<std::size_t>(outputs), nullptr);
    setup->upsamplers.resize(static_cast<std::size_t>(inputs));
    for (auto& u : setup->upsamplers)
        u.setStages(stages);
    setup->decimators.resize(static_cast<std::size_t>(decimatorsPerOutput * outputs));
    return setup;
}

template <typename Change>
void VstPlugin::publishRenderSetup(std::unique_ptr<RenderSetup> setup, bool carryStates, Change&& change)
{
    std::unique_ptr<RenderSetup> old;
    {
        RenderHold hold(*this);
        whileRenderingHeld();
        const RenderSetup* current = renderSetup.writerView();
        if (carryStates && current != nullptr && current->numStages == setup->numStages)
        {
            // Same stages, new sizes: the filters' streams go on where the last block left them.
            std::copy_n(current->upsamplers.begin(), std::min(current->upsamplers.size(), setup->upsamplers.size()),
                        setup->upsamplers.begin());
            std::copy_n(current->decimators.begin(), std::min(current->decimators.size(), setup->decimators.size()),
                        setup->decimators.begin());
        }
        numStages = setup->numStages;
        oversamplingFactor = setup->factor;
        rateFactor = static_cast<float>(oversamplingFactor);
        inverseRateFactor = 1.0f / rateFactor;
        bufferFrames = setup->bufferFrames;
        old = renderSetup.exchange(std::move(setup)); // no block reads it: the hold is on
        change();
    }
    old.reset(); // freed after the hold, so the audio thread is silent only for the swap
}

void VstPlugin::setSampleRate(float rate)
{
    if (rate == sampleRate)
        return;
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return; // not a rate: keep the current one
    if (pluginDescription != nullptr)
        setInitialDelay(pluginDescription->getInitialDelay());
    std::lock_guard lock(pluginMutex);
    RenderHold hold(*this);
    whileRenderingHeld();
    inverseSampleRate = 1.0f / rate;
    sampleRate = rate;
    blockRate.store(rate, std::memory_order_relaxed);
    if (pluginDescription != nullptr)
        for (auto* meter : {&outputMeter, &inputMeter})
        {
            meter->setRange(pluginDescription->getVuMeterDbMin(), pluginDescription->getVuMeterDbMax());
            meter->setDbMode(pluginDescription->isVuMeterDbMode());
        }
    if (hosted() != nullptr)
    {
        hosted()->allNotesOff(0);
        hosted()->sampleRateChanged(rate * rateFactor);
    }
}

void VstPlugin::setBlockSize(VstInt32 frames)
{
    if (frames <= 0)
        return;
    std::lock_guard lock(pluginMutex);
    const RenderSetup* current = renderSetup.writerView();
    if (frames == blockSize && current != nullptr
        && current->inputPointers.size() == static_cast<std::size_t>(std::max(cEffect.numInputs, 0))
        && current->outputPointers.size() == static_cast<std::size_t>(std::max(cEffect.numOutputs, 0)))
        return;
    const bool changed = frames != blockSize;
    const VstInt32 previous = blockSize;
    blockSize = frames; // read by makeRenderSetup; blocks never read it
    std::unique_ptr<RenderSetup> setup;
    try
    {
        setup = makeRenderSetup(numStages);
    }
    catch (...)
    {
        blockSize = previous; // out of memory: keep rendering with the current setup
        throw;
    }
    publishRenderSetup(std::move(setup), true, [&] {
        if (changed && hosted() != nullptr)
            hosted()->blockSizeChanged(scaledFrames(frames, oversamplingFactor));
    });
}

void VstPlugin::layOutRenderSetup()
{
    std::lock_guard lock(pluginMutex);
    publishRenderSetup(makeRenderSetup(numStages), true, [] {});
}

void VstPlugin::setNumDecimators(int n)
{
    n = std::clamp(n, 0, kMaxStages);
    std::lock_guard lock(pluginMutex);
    if (n == numStages && renderSetup.writerView() != nullptr)
        return;
    // New upsamplers start from silence; new decimators from a cleared state.
    publishRenderSetup(makeRenderSetup(n), false, [&] {
        if (hosted() != nullptr)
        {
            hosted()->allNotesOff(0);
            hosted()->sampleRateChanged(sampleRate * rateFactor);
            hosted()->blockSizeChanged(scaledFrames(blockSize, oversamplingFactor));
        }
    });
}

void VstPlugin::setInternalPlugin(InternalPlugin* plugin)
{
    std::lock_guard lock(pluginMutex);
    // Once the hold is on no block uses the previous plug-in, so the caller may free it.
    RenderHold hold(*this);
    internalPlugin.store(plugin, std::memory_order_release);
}

// Block processing (audio thread) ----

VstInt32 VstPlugin::processEvents(VstEvents* events)
{
    if (events != nullptr && events->numEvents > 0)
        midiSeen.store(true, std::memory_order_relaxed);
    hostEvents = events;
    if (midiAggregator.getNumSources() >= 1)
        midiAggregator.setSource(0, events);
    return 0;
}

void VstPlugin::holdHostEvents(bool atStart) noexcept
{
    if (hostEvents == nullptr || heldEvents == nullptr || hostEvents->numEvents <= 0)
        return;
    for (VstInt32 i = 0; i < hostEvents->numEvents; ++i)
    {
        const VstEvent* e = hostEvents->events[i];
        if (e == nullptr || e->type != kVstMidiType)
            continue;
        const int n = heldEvents->numEvents;
        if (n >= heldEventsCapacity)
        {
            droppedHeldEvents.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        VstMidiEvent& copy = heldEventStore[static_cast<std::size_t>(n)];
        copy = *reinterpret_cast<const VstMidiEvent*>(e);
        if (atStart)
            copy.deltaFrames = 0; // its block has passed: it plays at the start of the next one
        heldEvents->events[n] = reinterpret_cast<VstEvent*>(&copy);
        heldEvents->numEvents = n + 1;
    }
}

int VstPlugin::readTransportChange() const
{
    if (!hostSendsTimeInfo)
        return 0;
    const VstTimeInfo* ti = getTimeInfo(kVstTempoValid);
    if (ti == nullptr || (ti->flags & kVstTransportChanged) == 0)
        return 0;
    return (ti->flags & kVstTransportPlaying) != 0 ? 1 : -1;
}

void VstPlugin::deliverTransportChange(int change)
{
    if (hosted() == nullptr)
        return;
    if (change > 0)
        hosted()->transportStarted();
    else if (change < 0)
        hosted()->transportStopped();
}

void VstPlugin::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    audioThreadQueue.drain();

    const int numOutputs = cEffect.numOutputs;
    const auto clearOutputs = [&] {
        if (outputs == nullptr || frames <= 0)
            return;
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::fill_n(outputs[c], frames, 0.0f);
    };

    // The host's events are used once, whatever happens to the block.
    struct ClearHostEvents
    {
        VstPlugin& plugin;
        ~ClearHostEvents()
        {
            plugin.hostEvents = nullptr;
            if (plugin.midiAggregator.getNumSources() >= 1)
                plugin.midiAggregator.clearSource(0);
        }
    } clearHostEvents{*this};

    // Every positive host rate renders (22050 and 32000 Hz included); setSampleRate refuses the
    // rest, so this only stops a block that comes before any rate at all.
    if (isClosing() || !(blockRate.load(std::memory_order_relaxed) > 0.0f))
    {
        clearOutputs();
        return;
    }

    // A block of no frames (a host's flush) has no frame to play its MIDI on: it is kept for the
    // start of the next block, so a note off or a controller sent there is not lost.
    if (frames <= 0)
    {
        holdHostEvents(true);
        return;
    }

    // Enter the block unless a change holds rendering off; then render silence and keep the
    // host's MIDI (the editor's stays in its generators) for the next rendered block.
    blockInProgress.store(1);
    if (changesInFlight.load() != 0)
    {
        blockInProgress.store(0);
        holdHostEvents(true);
        // The host reports a transport change once: it goes to the next rendered block.
        if (const int change = readTransportChange(); change != 0)
        {
            (change > 0 ? heldTransportStart : heldTransportStop) = true;
            heldTransportLast = change;
        }
        heldBlocks.fetch_add(1, std::memory_order_relaxed);
        clearOutputs();
        return;
    }
    struct LeaveBlock
    {
        std::atomic<int>& flag;
        ~LeaveBlock() { flag.store(0, std::memory_order_release); }
    } leaveBlock{blockInProgress};

    const auto setup = renderSetup.read();
    if (!setup)
    {
        clearOutputs();
        return;
    }
    FlushDenormalsScope denormals;

    const bool haveInputs = inputs != nullptr && cEffect.numInputs > 0;
    if (haveInputs)
        meterInputs(inputs, frames);

    if (heldTransportLast != 0)
    {
        // Changes of held blocks come before this block's own.
        const int last = heldTransportLast;
        const bool both = heldTransportStart && heldTransportStop;
        heldTransportStart = heldTransportStop = false;
        heldTransportLast = 0;
        if (both)
            deliverTransportChange(-last);
        deliverTransportChange(last);
    }
    bool hostTempo = false;
    if (hostSendsTimeInfo)
        if (const VstTimeInfo* ti = getTimeInfo(kVstTempoValid))
        {
            if ((ti->flags & kVstTempoValid) != 0)
            {
                // A host's zero, negative or non-finite tempo would make the inverse tempo
                // infinite (and a NaN would count as a change on every block): keep the last one.
                const auto t = static_cast<float>(ti->tempo);
                hostTempo = t > 0.0f && std::isfinite(t);
                if (hostTempo && t != tempo.load(std::memory_order_relaxed))
                    updateTempo(t);
            }
            if ((ti->flags & kVstTransportChanged) != 0 && hosted() != nullptr)
            {
                if ((ti->flags & kVstTransportPlaying) != 0)
                    hosted()->transportStarted();
                else
                    hosted()->transportStopped();
            }
        }
    // Until a tempo is set, a block without a usable host tempo plays at the initial one, not
    // at the one below it that waits for the host's first.
    if (!hostTempo && !tempoSet.load(std::memory_order_relaxed))
        updateTempo(initialTempo);

    if (engineGenerator != nullptr)
    {
        VstEvents* block = engineGenerator->swapBuffers();
        if (midiAggregator.getNumSources() >= 2)
            midiAggregator.setSource(1, block);
    }
    if (toHostGenerator != nullptr)
    {
        VstEvents* block = toHostGenerator->swapBuffers();
        if (block != nullptr && block->numEvents > 0)
            sendVstEventsToHost(block);
        if (midiAggregator.getNumSources() >= 3)
            midiAggregator.setSource(2, block);
    }

    // MIDI kept by held blocks comes first, at frame 0, then this block's own.
    const bool replayHeld = heldEvents != nullptr && heldEvents->numEvents > 0;
    if (replayHeld)
    {
        holdHostEvents(false);
        if (midiAggregator.getNumSources() >= 1)
            midiAggregator.setSource(0, heldEvents.get());
    }

    renderBlock(*setup, haveInputs ? inputs : nullptr, outputs, frames);

    if (replayHeld)
        heldEvents->numEvents = 0;

    const float gain = outputLevelScaling.load(std::memory_order_relaxed) * (setup->numStages > 0 ? 0.8f : 1.0f);
    if (gain != 1.0f && outputs != nullptr)
        for (int c = 0; c < numOutputs; ++c)
            if (float* out = outputs[c])
                for (int k = 0; k < frames; ++k)
                    out[k] *= gain;

    // The host never gets a non-finite sample: such a block goes out silent, the filters that
    // carry the stream start again, and the main thread reports it once.
    if (outputs != nullptr && frames > 0 && !allFinite(outputs, numOutputs, frames))
    {
        clearOutputs();
        for (auto& d : setup->decimators)
            d.reset();
        for (auto& u : setup->upsamplers)
            u.setStages(setup->numStages);
        nonFiniteBlocks.fetch_add(1, std::memory_order_relaxed);
    }

    if (outputs != nullptr)
        meterOutputs(outputs, frames);
}

void VstPlugin::renderBlock(RenderSetup& setup, float** inputs, float** outputs, int frames)
{
    // The setup was laid out for the channel counts; never index past what it holds.
    const int numInputs = inputs != nullptr ? std::min(cEffect.numInputs, static_cast<int>(setup.inputPointers.size())) : 0;
    const int numOutputs = std::min(cEffect.numOutputs, static_cast<int>(setup.outputPointers.size()));

    // One reading for the whole block: whether the input is scaled decides both the slice
    // length (our buffers or the host's) and each slice's copies, and these must agree.
    blockInputScaling = inputLevelScaling.load(std::memory_order_relaxed);

    // Whether the host's buffers can be used in place, or the block goes through our buffers.
    bool copyInputs = false;
    if (setup.numStages == 0 && numInputs > 0)
    {
        copyInputs = blockInputScaling != 1.0f || (outputs != nullptr && inputs == outputs);
        for (int c = 0; c < numInputs && !copyInputs; ++c)
        {
            copyInputs = inputs[c] == nullptr;
            for (int d = 0; d < numOutputs && !copyInputs && outputs != nullptr; ++d)
                copyInputs = inputs[c] == outputs[d];
        }
    }
    bool nullOutput = outputs == nullptr;
    for (int c = 0; c < numOutputs && !nullOutput; ++c)
        nullOutput = outputs[c] == nullptr;

    const bool useBuffers = setup.numStages > 0 || copyInputs || nullOutput;
    const int maxSlice = useBuffers ? setup.bufferFrames / setup.factor : frames;
    if (maxSlice <= 0)
        return;

    slicedEvents.beginBlock(midiAggregator);
    for (int start = 0; start < frames;)
    {
        const int length = std::min(maxSlice, frames - start);
        renderSlice(setup, inputs, outputs, start, length);
        start += length;
    }
}

void VstPlugin::renderSlice(RenderSetup& setup, float** inputs, float** outputs, int start, int length)
{
    const int factor = setup.factor;
    const int rendered = length * factor;
    // The setup was laid out for the channel counts; never index past what it holds.
    const int numInputs = inputs != nullptr ? std::min(cEffect.numInputs, static_cast<int>(setup.inputPointers.size())) : 0;
    const int numOutputs = std::min(cEffect.numOutputs, static_cast<int>(setup.outputPointers.size()));

    float** in = nullptr;
    if (numInputs > 0)
    {
        bool direct = setup.numStages == 0 && blockInputScaling == 1.0f && inputs != outputs;
        for (int c = 0; c < numInputs && direct; ++c)
        {
            direct = inputs[c] != nullptr;
            for (int d = 0; d < numOutputs && direct && outputs != nullptr; ++d)
                direct = inputs[c] != outputs[d];
        }
        for (int c = 0; c < numInputs; ++c)
        {
            const float* source = inputs[c] != nullptr ? inputs[c] + start : nullptr;
            float* buffer = setup.inputBuffers.getChannel(c);
            if (direct)
                setup.inputPointers[static_cast<std::size_t>(c)] = inputs[c] + start;
            else if (source == nullptr)
            {
                std::fill_n(buffer, rendered, 0.0f);
                setup.inputPointers[static_cast<std::size_t>(c)] = buffer;
            }
            else
            {
                if (setup.numStages > 0)
                    setup.upsamplers[static_cast<std::size_t>(c)].process(source, buffer, length);
                else
                    std::copy_n(source, length, buffer);
                setup.inputPointers[static_cast<std::size_t>(c)] = buffer;
            }
        }
        if (blockInputScaling != 1.0f)
            for (int c = 0; c < numInputs; ++c)
                for (int k = 0; k < rendered; ++k)
                    setup.inputPointers[static_cast<std::size_t>(c)][k] *= blockInputScaling;
        in = setup.inputPointers.data();
    }

    for (int c = 0; c < numOutputs; ++c)
    {
        float* host = outputs != nullptr ? outputs[c] : nullptr;
        float* target = (setup.numStages > 0 || host == nullptr) ? setup.outputBuffers.getChannel(c)
                                                            : host + start;
        std::fill_n(target, rendered, 0.0f);
        setup.outputPointers[static_cast<std::size_t>(c)] = target;
    }

    slicedEvents.setSlice(start, start + length, factor);
    if (InternalPlugin* plugin = hosted())
        plugin->processEventsAndRender(&slicedEvents, in, setup.outputPointers.data(), rendered);

    if (setup.numStages > 0 && outputs != nullptr)
        for (int c = 0; c < numOutputs; ++c)
        {
            if (outputs[c] == nullptr)
                continue;
            float* buffer = setup.outputBuffers.getChannel(c);
            for (int s = setup.numStages - 1; s >= 0; --s)
            {
                float* destination = s == 0 ? outputs[c] + start : buffer;
                setup.decimators[static_cast<std::size_t>(c * setup.numStages + s)].process(buffer, destination, length << s);
            }
        }
}

void VstPlugin::meterInputs(float** buffers, VstInt32 frames)
{
    inputMeter.process(buffers, 0, frames);
}

void VstPlugin::meterOutputs(float** buffers, VstInt32 frames)
{
    outputMeter.process(buffers, 0, frames);
}
} // namespace Tolvane
