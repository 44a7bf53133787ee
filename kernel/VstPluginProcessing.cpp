#include "kernel/VstPlugin.h"

#include "kernel/FlushDenormalsScope.h"
#include "kernel/InternalPlugin.h"
#include "kernel/PluginDescription.h"

#include <algorithm>
#include <cmath>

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
} // namespace

void VstPlugin::ChannelBuffers::resize(int channelCount, int newFrames)
{
    channelCount = std::max(channelCount, 0);
    newFrames = std::max(newFrames, 0);
    if (newFrames == frames && static_cast<int>(channels.size()) == channelCount)
        return;
    const std::size_t stride = (static_cast<std::size_t>(newFrames) + 15u) & ~std::size_t{15};
    storage.assign(stride * static_cast<std::size_t>(channelCount), 0.0f);
    channels.resize(static_cast<std::size_t>(channelCount));
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c] = storage.data() + c * stride;
    frames = newFrames;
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
    const bool changed = frames != blockSize;
    blockSize = frames;
    resizeBuffersLocked();
    if (changed && hosted() != nullptr)
        hosted()->blockSizeChanged(scaledFrames(frames, oversamplingFactor));
}

void VstPlugin::resizeBuffersLocked()
{
    // Longer blocks are rendered in slices, so the capacity need not follow an absurd host size.
    const long long frames = static_cast<long long>(oversamplingFactor) * std::max(blockSize, 1);
    bufferFrames = static_cast<int>(std::min<long long>(frames, kMaxBufferFrames));
    inputBuffers.resize(cEffect.numInputs, bufferFrames);
    outputBuffers.resize(cEffect.numOutputs, bufferFrames);
    inputPointers.assign(static_cast<std::size_t>(cEffect.numInputs), nullptr);
    outputPointers.assign(static_cast<std::size_t>(cEffect.numOutputs), nullptr);
    // One upsampler per input and a chain of decimators per output, whatever the channel counts
    // were when the stages were chosen (a bare object has no description to size them from).
    upsamplers.resize(static_cast<std::size_t>(cEffect.numInputs));
    for (auto& u : upsamplers)
        if (u.getFactor() != oversamplingFactor)
            u.setStages(numStages);
    decimators.resize(static_cast<std::size_t>(decimatorsPerOutput * cEffect.numOutputs));
}

void VstPlugin::setNumDecimators(int n)
{
    n = std::clamp(n, 0, kMaxStages);
    if (n == numStages)
        return;
    // Everything the block reads changes under the mutex: an upsampler with a larger factor
    // in the middle of a block would write past the buffers laid out for the old one.
    std::lock_guard lock(pluginMutex);
    for (auto& u : upsamplers)
        u.setStages(n);
    if (hosted() != nullptr)
        hosted()->allNotesOff(0);
    numStages = n;
    oversamplingFactor = 1 << n;
    rateFactor = static_cast<float>(oversamplingFactor);
    inverseRateFactor = 1.0f / rateFactor;
    if (n > 0)
        for (auto& d : decimators)
            d.reset();
    resizeBuffersLocked();
    if (hosted() != nullptr)
    {
        hosted()->sampleRateChanged(sampleRate * rateFactor);
        hosted()->blockSizeChanged(scaledFrames(blockSize, oversamplingFactor));
    }
}

void VstPlugin::setInternalPlugin(InternalPlugin* plugin)
{
    std::lock_guard lock(pluginMutex);
    internalPlugin.store(plugin, std::memory_order_release);
}

//==============================================================================
// Block processing

VstInt32 VstPlugin::processEvents(VstEvents* events)
{
    if (events != nullptr && events->numEvents > 0)
        midiSeen.store(true, std::memory_order_relaxed);
    if (midiAggregator.getNumSources() >= 1)
        midiAggregator.setSource(0, events);
    return 0;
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
        MidiEventsAggregator& aggregator;
        ~ClearHostEvents()
        {
            if (aggregator.getNumSources() >= 1)
                aggregator.clearSource(0);
        }
    } clearHostEvents{midiAggregator};

    if (isClosing() || blockRate.load(std::memory_order_relaxed) < 44100.0f)
    {
        clearOutputs();
        return;
    }

    std::lock_guard lock(pluginMutex);
    FlushDenormalsScope denormals;

    const bool haveInputs = inputs != nullptr && cEffect.numInputs > 0;
    if (haveInputs)
        meterInputs(inputs, frames);

    if (hostSendsTimeInfo)
        if (const VstTimeInfo* ti = getTimeInfo(kVstTempoValid))
        {
            if ((ti->flags & kVstTempoValid) != 0)
            {
                // A host's zero, negative or non-finite tempo would make the inverse tempo
                // infinite (and a NaN would count as a change on every block): keep the last one.
                const auto t = static_cast<float>(ti->tempo);
                if (t > 0.0f && std::isfinite(t) && t != tempo.load(std::memory_order_relaxed))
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

    renderBlock(haveInputs ? inputs : nullptr, outputs, frames);

    const float gain = outputLevelScaling.load(std::memory_order_relaxed) * (numStages > 0 ? 0.8f : 1.0f);
    if (gain != 1.0f && outputs != nullptr)
        for (int c = 0; c < numOutputs; ++c)
            if (float* out = outputs[c])
                for (int k = 0; k < frames; ++k)
                    out[k] *= gain;

    if (outputs != nullptr)
        meterOutputs(outputs, frames);
}

void VstPlugin::renderBlock(float** inputs, float** outputs, int frames)
{
    const int numInputs = inputs != nullptr ? cEffect.numInputs : 0;
    const int numOutputs = cEffect.numOutputs;

    // One reading for the whole block: whether the input is scaled decides both the slice
    // length (our buffers or the host's) and each slice's copies, and these must agree.
    blockInputScaling = inputLevelScaling.load(std::memory_order_relaxed);

    // Whether the host's buffers can be used in place, or the block goes through our buffers.
    bool copyInputs = false;
    if (numStages == 0 && numInputs > 0)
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

    const bool useBuffers = numStages > 0 || copyInputs || nullOutput;
    const int maxSlice = useBuffers ? bufferFrames / oversamplingFactor : frames;
    if (maxSlice <= 0)
        return;

    slicedEvents.beginBlock(midiAggregator);
    for (int start = 0; start < frames;)
    {
        const int length = std::min(maxSlice, frames - start);
        renderSlice(inputs, outputs, start, length);
        start += length;
    }
}

void VstPlugin::renderSlice(float** inputs, float** outputs, int start, int length)
{
    const int factor = oversamplingFactor;
    const int rendered = length * factor;
    const int numInputs = inputs != nullptr ? cEffect.numInputs : 0;
    const int numOutputs = cEffect.numOutputs;

    float** in = nullptr;
    if (numInputs > 0)
    {
        bool direct = numStages == 0 && blockInputScaling == 1.0f && inputs != outputs;
        for (int c = 0; c < numInputs && direct; ++c)
        {
            direct = inputs[c] != nullptr;
            for (int d = 0; d < numOutputs && direct && outputs != nullptr; ++d)
                direct = inputs[c] != outputs[d];
        }
        for (int c = 0; c < numInputs; ++c)
        {
            const float* source = inputs[c] != nullptr ? inputs[c] + start : nullptr;
            float* buffer = inputBuffers.channels[static_cast<std::size_t>(c)];
            if (direct)
                inputPointers[static_cast<std::size_t>(c)] = inputs[c] + start;
            else if (source == nullptr)
            {
                std::fill_n(buffer, rendered, 0.0f);
                inputPointers[static_cast<std::size_t>(c)] = buffer;
            }
            else
            {
                if (numStages > 0)
                    upsamplers[static_cast<std::size_t>(c)].process(source, buffer, length);
                else
                    std::copy_n(source, length, buffer);
                inputPointers[static_cast<std::size_t>(c)] = buffer;
            }
        }
        if (blockInputScaling != 1.0f)
            for (int c = 0; c < numInputs; ++c)
                for (int k = 0; k < rendered; ++k)
                    inputPointers[static_cast<std::size_t>(c)][k] *= blockInputScaling;
        in = inputPointers.data();
    }

    for (int c = 0; c < numOutputs; ++c)
    {
        float* host = outputs != nullptr ? outputs[c] : nullptr;
        float* target = (numStages > 0 || host == nullptr) ? outputBuffers.channels[static_cast<std::size_t>(c)]
                                                            : host + start;
        std::fill_n(target, rendered, 0.0f);
        outputPointers[static_cast<std::size_t>(c)] = target;
    }

    slicedEvents.setSlice(start, start + length, factor);
    if (InternalPlugin* plugin = hosted())
        plugin->processEventsAndRender(&slicedEvents, in, outputPointers.data(), rendered);

    if (numStages > 0 && outputs != nullptr)
        for (int c = 0; c < numOutputs; ++c)
        {
            if (outputs[c] == nullptr)
                continue;
            float* buffer = outputBuffers.channels[static_cast<std::size_t>(c)];
            for (int s = numStages - 1; s >= 0; --s)
            {
                float* destination = s == 0 ? outputs[c] + start : buffer;
                decimators[static_cast<std::size_t>(c * numStages + s)].process(buffer, destination, length << s);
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
