#include "kernel/VstPlugin.h"

#include "kernel/AlertBoxes.h"
#include "kernel/Configuration.h"
#include "kernel/Executionner.h"
#include "kernel/InternalPlugin.h"
#include "kernel/LocalEvents.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstInstancesTracker.h"
#include "platform/os/DisplayInfo.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define V3_HAS_MXCSR 1
#endif

namespace Tolvane
{
namespace
{
std::atomic<VstPlugin::UiScalingHandler> uiScalingHandler{nullptr};

constexpr int kMaxStages = 4;
constexpr int kDecimatorsPerOutput = 4;
constexpr int kMaxBufferFrames = 1 << 20; // per channel, at the oversampled rate

void cpuPause() noexcept
{
#if defined(V3_HAS_MXCSR)
    _mm_pause();
#endif
}

/** Flush-to-zero and denormals-are-zero for the life of the scope (denormal and underflow
    exceptions masked); the caller's mode comes back on every exit, also by an exception. */
class FlushDenormalsScope
{
public:
#if defined(V3_HAS_MXCSR)
    static constexpr unsigned kExceptionMasks = 0x1F80;
    static constexpr unsigned kDenormalMask = 0x0100;
    static constexpr unsigned kUnderflowMask = 0x0800;
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

    FlushDenormalsScope() noexcept : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kDenormalMask | kUnderflowMask | kFlushToZero | kDenormalsAreZero);
    }

    ~FlushDenormalsScope()
    {
        unsigned csr = _mm_getcsr();
        csr = (csr & ~kExceptionMasks) | (saved & kExceptionMasks);
        if ((saved & kFlushToZero) == 0)
            csr &= ~kFlushToZero;
        if ((saved & kDenormalsAreZero) == 0)
            csr &= ~kDenormalsAreZero;
        _mm_setcsr(csr);
    }

private:
    unsigned saved;
#endif
};

VstInt32 fourCharacterId(const std::string& text) noexcept
{
    if (text.size() < 4)
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    return static_cast<VstInt32>((b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3));
}

int descriptionInputs(const PluginDescription* d)
{
    return d != nullptr ? std::clamp(d->getNumInputs(), 0, 64) : 0;
}

int descriptionOutputs(const PluginDescription* d)
{
    return d != nullptr ? std::clamp(d->getNumOutputs(), 0, 64) : 2;
}

/** frames × factor, saturated to the int range (a host may announce absurd block sizes). */
int scaledFrames(int frames, int factor) noexcept
{
    return static_cast<int>(std::min<long long>(static_cast<long long>(frames) * factor, 0x7FFFFFFF));
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** "%03d" of value: three digits at least, with a minus sign in front of two for negatives. */
std::string threeDigits(int value)
{
    char digits[16];
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    std::string text(digits, end);
    const std::size_t width = value < 0 ? 2 : 3;
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return value < 0 ? "-" + text : text;
}
} // namespace

//==============================================================================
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

//==============================================================================
VstPlugin::VstPlugin(audioMasterCallback host, LocalEvents* events, PluginDescription* description,
                     ParametersDescription* parameters, InternalPlugin* plugin)
    : AudioEffectX(host, description != nullptr ? description->getNumPrograms() : 1,
                   parameters != nullptr ? parameters->getNumParameters() : 0),
      mainTimer(0), globalEventsQueue(&mainTimer), internalPlugin(plugin), midiAggregator(3), eventsHub(events),
      parametersDescription(parameters), pluginDescription(description),
      outputMeter(descriptionOutputs(description)), inputMeter(descriptionInputs(description)),
      lastChunkTime(mainTimer.now())
{
    if (eventsHub != nullptr)
    {
        eventsHub->setThreadQueues(&mainThreadQueue, &audioThreadQueue);
        midiActivityEvent = &eventsHub->midiActivity;
    }
    setMainThread();
    blockRate.store(sampleRate, std::memory_order_relaxed);
    cEffect.setParameter = &VstPlugin::hostSetParameter;

    char vendor[kVstMaxVendorStrLen] = {};
    getHostVendorString(vendor);
    hostIsVst2Aax = std::strcmp(vendor, "VST2AAX") == 0;

    // Buffers for the default block size, so that a block before setBlockSize is still safe.
    resizeBuffersLocked();

    if (pluginDescription == nullptr || pluginDescription->getName().empty())
        return;

    const int outputs = descriptionOutputs(pluginDescription);
    const int inputs = descriptionInputs(pluginDescription);
    decimators.resize(static_cast<std::size_t>(kDecimatorsPerOutput * outputs));
    upsamplers.resize(static_cast<std::size_t>(inputs));
    setNumDecimators(pluginDescription->getNumDecimators());

    (void)Executionner<VstInstancesTracker>::instance();

    const std::string folder = getDataPath();
    configuration = Configuration::forFolder(folder);
    if (configuration == nullptr)
        showAlert("Zintra Engine", "Unable to load configuration in " + folder + "!", 0, false);
    else
        chooseUiScale();

    Executionner<VstInstancesTracker>::instance()->insert(this);

    setUniqueID(fourCharacterId(pluginDescription->getVstId()));
    setNumInputs(inputs);
    setNumOutputs(outputs);
    isSynth(pluginDescription->isSynth());
    noTail(pluginDescription->getTailSize() < 2);
    canProcessReplacing(true);
    programsAreChunks(true);
    inputPointers.assign(static_cast<std::size_t>(inputs), nullptr);
    outputPointers.assign(static_cast<std::size_t>(outputs), nullptr);
    resizeBuffersLocked();

    midiAggregator.addSource();
    if (pluginDescription->hasMidiOut())
    {
        midiAggregator.addSource();
        midiAggregator.addSource();
        engineGenerator = std::make_unique<MidiEventsGenerator>(256);
        toHostGenerator = std::make_unique<MidiEventsGenerator>(256);
    }

    sampleRate = 0.0f;
    setSampleRate(44100.0f);

    if (hosted() != nullptr)
    {
        hosted()->volume(0, 1.0f);
        hosted()->pan(0, 0.5f);
        hosted()->pitchBend(0, 0.5f);
    }

    hostSendsTimeInfo = canHostDo("sendVstTimeInfo") == 1;
    float t = 120.0f;
    if (hostSendsTimeInfo)
    {
        const VstTimeInfo* ti = getTimeInfo(kVstTempoValid);
        t = (ti != nullptr && (ti->flags & kVstTempoValid) != 0) ? static_cast<float>(ti->tempo) : 120.0f;
        if (!(t >= 20.0f && t < 1000.0f))
            t = 120.0f;
    }
    // One below, so that the first block reading a valid host tempo reports a change.
    tempo.store(t - 1.0f);
    inverseTempo.store(1.0f / (t - 1.0f));

    suspend();

    if (eventsHub != nullptr)
    {
        subscribe(eventsHub->loadStateFromFile, [this](const std::string& path) { loadStateFromFile(path); });
        subscribe(eventsHub->saveStateToFile, [this](const std::string& path) { saveStateToFile(path); });
        subscribe(eventsHub->getDataPath, [this](std::string& out) { out = getDataPath(); });
        subscribe(eventsHub->sendNoteOn,
                  [this](unsigned char key, unsigned char velocity, unsigned char channel, bool toHost) {
                      if (channel == 255)
                          channel = static_cast<unsigned char>(getDefaultMidiChannel());
                      if (channel > 15)
                          return;
                      sendMidi(toHost, static_cast<std::uint8_t>(0x90 | channel), key & 0x7F, velocity & 0x7F);
                  });
        subscribe(eventsHub->sendControlChange,
                  [this](unsigned char controller, unsigned char value, unsigned char channel, bool toHost) {
                      if (channel == 255)
                          channel = static_cast<unsigned char>(getDefaultMidiChannel());
                      if (channel > 15)
                          return;
                      sendMidi(toHost, static_cast<std::uint8_t>(0xB0 | channel), controller & 0x7F, value & 0x7F);
                  });
        subscribe(eventsHub->sendPitchBend, [this](float bend, unsigned char channel, bool toHost) {
            if (channel == 255)
                channel = static_cast<unsigned char>(getDefaultMidiChannel());
            if (channel > 15)
                return;
            if (!(bend >= 0.0f))
                bend = std::isnan(bend) ? 0.5f : 0.0f;
            const int v = std::min(static_cast<int>(std::min(bend, 1.0f) * 16384.0f), 16383);
            sendMidi(toHost, static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(v & 0x7F),
                     static_cast<std::uint8_t>(v >> 7));
        });
    }
}

VstPlugin::~VstPlugin()
{
    closing.store(true, std::memory_order_release);

    std::string* parked = pendingChunk.exchange(nullptr);
    while (pendingReaders.load() != 0)
        cpuPause();
    delete parked;

    outputMeter.setActive(false);
    inputMeter.setActive(false);

    idleCall.cancel();
    queueDrainCall.cancel();

    delete editor;
    editor = nullptr;
    cEffect.flags &= ~effFlagsHasEditor;

    engineGenerator.reset();
    toHostGenerator.reset();

    auto* tracker = Executionner<VstInstancesTracker>::instance();
    tracker->erase(this);
    if (tracker->size() == 0)
        IExecutionner::releaseAll();
    configuration = nullptr;

    unsubscribeAll();
    if (eventsHub != nullptr)
        eventsHub->setThreadQueues(nullptr, nullptr);
    delete eventsHub;
    eventsHub = nullptr;
}

//==============================================================================
VstIntPtr VstPlugin::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effClose:
        prepareForClose();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt); // deletes this
    case effEditOpen:
    {
        const int result = openEditor(ptr);
        startIdleTimer();
        return result;
    }
    case effEditClose:
        stopIdleTimer();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    default:
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
}

void VstPlugin::suspend()
{
    suspended.store(true, std::memory_order_relaxed);
    if (hosted() != nullptr)
        hosted()->suspend();
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->pluginSuspended();
    queueDrainCall.cancel();
}

void VstPlugin::resume()
{
    wantEvents(1);
    AudioEffectX::resume();
    if (hosted() != nullptr)
        hosted()->resume();
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->pluginResumed();
    queueDrainCall = mainTimer.addCall([this](void*& data) { return drainMainThreadQueue(data); }, 0);
    suspended.store(false, std::memory_order_relaxed);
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
    decimators.resize(static_cast<std::size_t>(kDecimatorsPerOutput * cEffect.numOutputs));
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

//==============================================================================
// Parameters

void VstPlugin::hostSetParameter(AEffect* effect, VstInt32 index, float value)
{
    // Called by the host through the record: nothing may unwind into it.
    try
    {
        auto* self = static_cast<VstPlugin*>(AudioEffect::fromAeffect(effect));
        if (self != nullptr && self->canParameterBeAutomated(index))
            self->setParameter(index, value);
    }
    catch (...)
    {
    }
}

void VstPlugin::setParameter(VstInt32 index, float value)
{
    if (!isClosing() && hosted() != nullptr)
        setInternalParameter(index, value);
}

float VstPlugin::getParameter(VstInt32 index)
{
    InternalPlugin* plugin = hosted();
    return plugin != nullptr ? plugin->getParameterValue(index) : 0.0f;
}

void VstPlugin::setInternalParameter(int index, float value)
{
    InternalPlugin* plugin = hosted();
    if (index >= 0 && plugin != nullptr && index < plugin->getNumParameters())
        plugin->setParameterValue(index, value);
}

void VstPlugin::setParameterAutomated(VstInt32 index, float value)
{
    if (index < 0 || index >= numParams)
        return;
    if (canParameterBeAutomated(index))
        AudioEffectX::setParameterAutomated(index, value);
    else
        setParameter(index, value);
}

bool VstPlugin::canParameterBeAutomated(VstInt32 index)
{
    return index >= 0 && index < numParams && parametersDescription != nullptr
           && parametersDescription->canBeAutomated(index);
}

bool VstPlugin::beginEdit(VstInt32 index)
{
    if (index < 0 || index >= numParams)
        return false;
    if (hosted() != nullptr)
        hosted()->beginParameterEdit(index);
    return canParameterBeAutomated(index) ? AudioEffectX::beginEdit(index) : true;
}

bool VstPlugin::endEdit(VstInt32 index)
{
    if (index < 0 || index >= numParams)
        return false;
    if (hosted() != nullptr)
        hosted()->endParameterEdit(index);
    return canParameterBeAutomated(index) ? AudioEffectX::endEdit(index) : true;
}

void VstPlugin::getParameterLabel(VstInt32 index, char* label)
{
    vstCopyText(label, "", kVstMaxParamStrLen);
}

void VstPlugin::getParameterDisplay(VstInt32 index, char* text)
{
    const double scaled = static_cast<double>(getParameter(index)) * 100.0;
    const int value = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, -1.0e9, 1.0e9)) : 0;
    vstCopyText(text, threeDigits(value).c_str(), kVstMaxParamStrLen);
}

void VstPlugin::getParameterName(VstInt32 index, char* text)
{
    std::string name;
    if (index >= 0 && index < numParams && parametersDescription != nullptr)
        name = parametersDescription->getParameterName(index);
    vstCopyText(text, name.c_str(), kVstMaxParamStrLen);
}

//==============================================================================
// Programs, names and capabilities

void VstPlugin::setProgramName(const char* name)
{
    if (hosted() == nullptr)
        return;
    // The host's buffer holds kVstMaxProgNameLen bytes; do not read past it.
    const std::size_t length = name != nullptr ? strnlen(name, kVstMaxProgNameLen - 1) : 0;
    hosted()->setName(std::string(name != nullptr ? name : "", length));
}

void VstPlugin::getProgramName(char* name)
{
    const std::string text = hosted() != nullptr ? hosted()->getName() : std::string();
    vstCopyText(name, text.c_str(), kVstMaxProgNameLen);
}

bool VstPlugin::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
{
    if (index != 0)
        return false;
    getProgramName(text);
    return true;
}

bool VstPlugin::getInputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (pluginDescription == nullptr || properties == nullptr || index < 0
        || index >= pluginDescription->getNumInputs())
        return false;
    vstCopyText(properties->label, pluginDescription->getInputName(index).c_str(), kVstMaxLabelLen);
    properties->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return true;
}

bool VstPlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (pluginDescription == nullptr || properties == nullptr || index < 0
        || index >= pluginDescription->getNumOutputs())
        return false;
    vstCopyText(properties->label, pluginDescription->getOutputName(index).c_str(), kVstMaxLabelLen);
    properties->flags = (index % 2 == 0) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return true;
}

VstInt32 VstPlugin::getNumMidiOutputChannels()
{
    return (pluginDescription != nullptr && pluginDescription->hasMidiOut()) ? 16 : 0;
}

VstInt32 VstPlugin::getGetTailSize()
{
    if (pluginDescription == nullptr)
        return 0;
    const double samples = static_cast<double>(pluginDescription->getTailSize()) * sampleRate / 44100.0;
    return static_cast<VstInt32>(std::clamp(samples, -2.0e9, 2.0e9));
}

bool VstPlugin::getEffectName(char* name)
{
    vstCopyText(name, pluginDescription != nullptr ? pluginDescription->getName().c_str() : "", kVstMaxEffectNameLen);
    return true;
}

bool VstPlugin::getVendorString(char* text)
{
    vstCopyText(text, pluginDescription != nullptr ? pluginDescription->getVendorName().c_str() : "",
                kVstMaxVendorStrLen);
    return true;
}

bool VstPlugin::getProductString(char* text)
{
    vstCopyText(text, pluginDescription != nullptr ? pluginDescription->getProductName().c_str() : "",
                kVstMaxProductStrLen);
    return true;
}

VstInt32 VstPlugin::getVendorVersion()
{
    return pluginDescription != nullptr ? pluginDescription->getVendorVersion() : 0;
}

VstIntPtr VstPlugin::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (index == kVstWheelIndex && value == kVstWheelValue && editor != nullptr)
        return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

VstInt32 VstPlugin::canDo(const char* text)
{
    if (text == nullptr || pluginDescription == nullptr)
        return 0;
    for (const auto& name : pluginDescription->getCanDos())
        if (name == text)
            return 1;
    return 0;
}

VstPlugCategory VstPlugin::getPlugCategory()
{
    return pluginDescription != nullptr ? static_cast<VstPlugCategory>(pluginDescription->getPluginCategory())
                                        : AudioEffectX::getPlugCategory();
}

//==============================================================================
// State

bool VstPlugin::useCompression()
{
    return pluginDescription != nullptr && pluginDescription->useCompression();
}

VstInt32 VstPlugin::getChunk(void** data, bool isPreset)
{
    const auto now = mainTimer.now();
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastChunkTime).count();
    // A host that asks very often is served the last text for 10 ms (never an empty one).
    const bool fromCache = hostIsVst2Aax && elapsedMs < 10 && !chunkCache.empty();
    if (!fromCache)
    {
        beforeStateSave();
        chunkCache = hosted() != nullptr ? hosted()->getState(useCompression()) : std::string();
        if (chunkCache.size() <= 2)
            chunkCache = placeholderState;
    }
    lastChunkTime = now;
    if (data != nullptr)
        *data = chunkCache.data();
    return static_cast<VstInt32>(chunkCache.size());
}

VstInt32 VstPlugin::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    if (isClosing())
        return 0;
    const bool hasData = data != nullptr && byteSize > 0;
    if (hasData && !isMainThread())
    {
        auto* text = new std::string(static_cast<const char*>(data), static_cast<std::size_t>(byteSize));
        std::string* previous = pendingChunk.exchange(text);
        while (pendingReaders.load() != 0)
            cpuPause();
        delete previous; // superseded before the main thread took it
        return 1;
    }
    applyPendingChunk();
    const std::string text = hasData ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(byteSize))
                                     : std::string();
    setStateFromString(text);
    return 0;
}

void VstPlugin::applyPendingChunk()
{
    // Take the parked text out first: a text parked meanwhile stays parked for the next call.
    pendingReaders.fetch_add(1);
    std::unique_ptr<std::string> taken(pendingChunk.exchange(nullptr));
    pendingReaders.fetch_sub(1);
    if (taken != nullptr && !taken->empty())
    {
        displayUpdateNeeded.store(true, std::memory_order_relaxed);
        setStateFromString(*taken);
    }
}

int VstPlugin::setStateFromString(const std::string& text)
{
    if (text.size() < 3 || text == placeholderState)
        return resetState();
    if (hosted() == nullptr)
        return 0;
    return hosted()->setState(text) ? 1 : 0;
}

int VstPlugin::loadStateFromFile(const std::string& path)
{
    return setStateFromString(readWholeFile(path));
}

bool VstPlugin::saveStateToFile(const std::string& path)
{
    beforeStateSave();
    if (hosted() == nullptr)
        return false;
    hosted()->saveToFile(path, false);
    return true;
}

//==============================================================================
// Main thread: idle call, editor, queues

void VstPlugin::prepareForClose()
{
    closing.store(true, std::memory_order_release);
    queueDrainCall.cancel();
    globalEventsQueue.flushNow();
}

void VstPlugin::startIdleTimer()
{
    if (wantsIdleTimer())
        idleCall = mainTimer.addCall([this](void*&) { return onIdle(); }, 50);
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->restoreViewState();
}

void VstPlugin::stopIdleTimer()
{
    idleCall.cancel();
    if (auto* hooks = dynamic_cast<EditorHooks*>(editor))
        hooks->saveViewState();
}

bool VstPlugin::onIdle()
{
    applyPendingChunk();
    if (displayUpdateNeeded.exchange(false, std::memory_order_relaxed))
        updateDisplay();
    if (eventsHub != nullptr)
        eventsHub->idle.fire();
    if (editor == nullptr)
        return false;
    const bool active = midiSeen.exchange(false, std::memory_order_relaxed);
    if (active != midiShown)
    {
        if (midiActivityEvent != nullptr)
            midiActivityEvent->fire(active);
        midiShown = active;
    }
    editor->idle();
    return true;
}

int VstPlugin::openEditor(void* parentWindow)
{
    return (editor != nullptr && editor->open(parentWindow)) ? 1 : 0;
}

bool VstPlugin::drainMainThreadQueue(void*& userData)
{
    mainThreadQueue.drain();
    return true;
}

std::string VstPlugin::getDataPath()
{
    return pluginDescription != nullptr ? pluginDescription->getDataPath() : std::string();
}

std::string VstPlugin::getPluginDataPath(const std::string& relative)
{
    const std::string folder = getDataPath();
    if (relative.empty())
        return folder;
    if (relative.front() == '/' || folder.empty())
        return relative;
    return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

void VstPlugin::updateTempo(float bpm)
{
    if (bpm == tempo.load(std::memory_order_relaxed))
        return;
    tempo.store(bpm, std::memory_order_relaxed);
    inverseTempo.store(1.0f / bpm, std::memory_order_relaxed);
    tempoChanged.store(true, std::memory_order_relaxed);
    if (eventsHub == nullptr || !eventsHub->tempoChanged.hasSubscribers())
        return;
    // The audio thread calls this: the tempo travels in the message itself through the
    // preallocated lock-free queue (runs at once on the main thread), so nothing is allocated.
    const auto bits = static_cast<std::uintptr_t>(std::bit_cast<std::uint32_t>(bpm));
    mainThreadQueue.post(
        [](void* self, void* value) {
            auto* plugin = static_cast<VstPlugin*>(self);
            const auto tempoBits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
            if (plugin->eventsHub != nullptr)
                plugin->eventsHub->tempoChanged.fire(std::bit_cast<float>(tempoBits));
        },
        this, reinterpret_cast<void*>(bits));
}

MidiEventsGenerator* VstPlugin::generatorFor(bool toHost) const noexcept
{
    return toHost ? toHostGenerator.get() : engineGenerator.get();
}

void VstPlugin::sendMidi(bool toHost, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    if (auto* generator = generatorFor(toHost))
        generator->addMidiEvent(status, data1, data2, 0, 0);
}

VstPlugin::UiScalingHandler VstPlugin::setUiScalingHandler(UiScalingHandler handler) noexcept
{
    return uiScalingHandler.exchange(handler);
}

void VstPlugin::chooseUiScale()
{
    double s = 0.0;
    if (!parseDouble(configuration->getStringProperty("scaling", "0.0"), s) || !std::isfinite(s) || s < 0.0)
        s = 0.0;
    std::string folder;
    if (s != 0.0)
        folder = configuration->getStringProperty("scalingFolder", "");
    else
    {
        const auto& scales = pluginDescription->getValue("uiScales");
        const auto& folders = pluginDescription->getValue("uiScalesFolders");
        const auto display = Platform::getMainDisplaySize();
        if (display && scales.is<picojson::array>() && folders.is<picojson::array>()
            && scales.get<picojson::array>().size() == folders.get<picojson::array>().size())
        {
            const double w = pluginDescription->getEditorWidth();
            const double h = pluginDescription->getEditorHeight();
            const auto& scaleList = scales.get<picojson::array>();
            const auto& folderList = folders.get<picojson::array>();
            for (std::size_t i = 0; i < scaleList.size(); ++i)
            {
                double x = 0.0;
                if (scaleList[i].is<double>())
                    x = scaleList[i].get<double>();
                else if (scaleList[i].is<std::int64_t>())
                    x = static_cast<double>(scaleList[i].get<std::int64_t>());
                else
                    break; // not a scale: the list ends here
                if (w * x >= display->width || h * x >= display->height)
                    break;
                s = x;
                folder = folderList[i].is<std::string>() ? folderList[i].get<std::string>() : std::string();
            }
        }
    }
    if (!(s > 0.0))
    {
        folder.clear();
        s = 1.0;
    }
    uiScale = static_cast<float>(s);
    uiScaleFolder = folder;
    configuration->setStringProperty("scaling", formatFixed(s, 6));
    configuration->setStringProperty("scalingFolder", folder);
    configuration->save();
    if (auto handler = uiScalingHandler.load())
        handler(folder, uiScale);
}
} // namespace Tolvane
