#include "engine/modules/ZntVstToEffectWrapper.h"

#include "kernel/BlockSizeBuffers.h"
#include "kernel/VoiceManager.h"
#include "platform/vst2/VstInterface.h"

#include <algorithm>
#include <array>

namespace Znt
{
// Hosted VST 2 effect ----------------------------------------------------------------------------

AEffectHostedPlugin::AEffectHostedPlugin(AEffect* effect, picojson::value description)
    : effect(effect), description(std::move(description))
{
    for (int i = 0, n = getNumParameters(); i < n; ++i)
        defaults.push_back(getParameter(i));
}

AEffectHostedPlugin::~AEffectHostedPlugin()
{
    if (effect != nullptr && effect->dispatcher != nullptr)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

bool AEffectHostedPlugin::hasParameter(int index)
{
    return index >= 0 && index < getNumParameters();
}

int AEffectHostedPlugin::getNumOutputChannels() { return effect->numOutputs; }

int AEffectHostedPlugin::getNumParameters() { return std::max(0, effect->numParams); }

float AEffectHostedPlugin::getParameterDefault(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < defaults.size() ? defaults[static_cast<std::size_t>(index)] : 0.0f;
}

std::string AEffectHostedPlugin::readText(int opcode, int index)
{
    // The opcodes write at most kVstMaxParamStrLen bytes; the rest is a margin for effects
    // that write longer texts, and the last byte always ends the text.
    std::array<char, 256> buffer{};
    effect->dispatcher(effect, opcode, index, 0, buffer.data(), 0.0f);
    buffer.back() = '\0';
    return buffer.data();
}

std::string AEffectHostedPlugin::getParameterName(int index)
{
    return hasParameter(index) ? readText(effGetParamName, index) : std::string();
}

std::string AEffectHostedPlugin::getParameterDisplay(int index, float value)
{
    if (!hasParameter(index))
        return {};
    const float saved = getParameter(index);
    setParameter(index, value);
    std::string text = readText(effGetParamDisplay, index);
    setParameter(index, saved);
    return text;
}

void AEffectHostedPlugin::setStateText(const std::string& text)
{
    if (text.size() % 2 != 0)
        return;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const int hi = nibble(text[2 * i]);
        const int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data(), 0.0f);
}

std::string AEffectHostedPlugin::getStateText()
{
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || data == nullptr)
        return {};
    static const char* const digits = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<std::size_t>(size) * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (VstIntPtr i = 0; i < size; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

void AEffectHostedPlugin::resume() { effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f); }

void AEffectHostedPlugin::suspend() { effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f); }

float AEffectHostedPlugin::getParameter(int index)
{
    return effect->getParameter != nullptr && hasParameter(index) ? effect->getParameter(effect, index) : 0.0f;
}

void AEffectHostedPlugin::setParameter(int index, float value)
{
    if (effect->setParameter != nullptr && hasParameter(index))
        effect->setParameter(effect, index, value);
}

void AEffectHostedPlugin::processEvents(VstEvents* events)
{
    if (events != nullptr)
        effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
}

void AEffectHostedPlugin::processReplacing(float** inputs, float** outputs, int frames)
{
    if (effect->processReplacing != nullptr)
        effect->processReplacing(effect, inputs, outputs, frames);
}

// Settings ---------------------------------------------------------------------------------------

void ZntVstToEffectWrapper::EffectWrapperSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    out.get<picojson::object>()["dryWetMode"] = picojson::value(dryWetMode);
    if (next != nullptr)
        next->getState(out);
}

bool ZntVstToEffectWrapper::EffectWrapperSettings::setState(const picojson::value& state)
{
    dryWetMode = Tolvane::Json::getInt(state, "dryWetMode", 0);
    if (next != nullptr)
        next->setState(state);
    return true;
}

void ZntVstToEffectWrapper::EffectWrapperSettings::resetToDefaults()
{
    dryWetMode = 0;
    if (next != nullptr)
        next->resetToDefaults();
}

// Voice ------------------------------------------------------------------------------------------

int ZntVstToEffectWrapper::Voice::getNumOutputChannels() const noexcept
{
    HostedPlugin* plugin = wrapper->hosted.get();
    return plugin != nullptr ? plugin->getNumOutputChannels() : 2;
}

void ZntVstToEffectWrapper::Voice::setParameter(int index, float value, float previousValue) noexcept
{
    HostedPlugin* plugin = wrapper->hosted.get();
    const int hostedIndex = index - kNumEffectParameters;
    if (plugin != nullptr && hostedIndex >= 0 && hostedIndex < kMaxHostedParameters)
        plugin->setParameter(hostedIndex, value);
}

bool ZntVstToEffectWrapper::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    HostedPlugin* plugin = wrapper->hosted.get();
    if (plugin == nullptr || count <= 0)
        return true;
    plugin->processEvents(wrapper->midiEvents.swapBuffers());

    float* in[2] = {inputs[0] + offset, inputs[1] + offset};
    float* out[2] = {outputs[0] + offset, outputs[1] + offset};
    const std::int64_t mode = wrapper->getDryWetMode();
    Tolvane::IBlockSizeBuffers* scratch = wrapper->getScratchBuffers();
    if (mode == 0 || scratch == nullptr || scratch->getNumChannels() < 2 || scratch->getBlockSize() <= 0)
    {
        plugin->processReplacing(in, out, count);
        return true;
    }

    const float amount = getNumValues() > kDryWet ? getModulatedValue(kDryWet) : 0.0f;
    const int chunkSize = scratch->getBlockSize();
    for (int done = 0; done < count;)
    {
        const int chunk = std::min(chunkSize, count - done);
        float* wet[2] = {scratch->getChannel(0), scratch->getChannel(1)};
        for (int c = 0; c < 2; ++c)
        {
            std::fill_n(wet[c], chunk, 0.0f);
            if (static_cast<std::size_t>(c) < scratch->getChannelSizes().size())
                scratch->getChannelSizes()[static_cast<std::size_t>(c)] = chunk;
        }
        float* chunkIn[2] = {in[0] + done, in[1] + done};
        plugin->processReplacing(chunkIn, wet, chunk);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < chunk; ++i)
            {
                const float dry = chunkIn[c][i];
                out[c][done + i] = mode == 1 ? dry + wet[c][i] * amount : dry + (wet[c][i] - dry) * amount;
            }
        done += chunk;
    }
    return true;
}

// Module -----------------------------------------------------------------------------------------

ZntVstToEffectWrapper::ZntVstToEffectWrapper(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid), wrapperSettings(std::make_unique<EffectWrapperSettings>())
{
    settings = wrapperSettings.get();
}

ZntVstToEffectWrapper::~ZntVstToEffectWrapper()
{
    if (isStarted())
        stop();
    // The voices reach the hosted plug-in: they go before it.
    deleteVoiceManager();
    hosted.reset();
    settings = nullptr;
}

int ZntVstToEffectWrapper::getHostedParameterCount() const
{
    return hosted != nullptr ? std::clamp(hosted->getNumParameters(), 0, kMaxHostedParameters) : 0;
}

void ZntVstToEffectWrapper::start()
{
    ZntEffect::start();
    if (hosted != nullptr)
        hosted->resume();
}

void ZntVstToEffectWrapper::stop()
{
    if (hosted != nullptr)
        hosted->suspend();
    ZntEffect::stop();
}

int ZntVstToEffectWrapper::getNumParameters()
{
    return kNumEffectParameters + getHostedParameterCount();
}

std::string ZntVstToEffectWrapper::getParameterName(int index)
{
    if (index < kNumEffectParameters)
        return ZntEffect::getParameterName(index);
    if (hosted == nullptr)
        return "?";
    return index - kNumEffectParameters < getHostedParameterCount() ? hosted->getParameterName(index - kNumEffectParameters) : std::string();
}

float ZntVstToEffectWrapper::getParameterDefaultValue(int index)
{
    if (index < kNumEffectParameters)
        return ZntEffect::getParameterDefaultValue(index);
    if (hosted == nullptr || index - kNumEffectParameters >= getHostedParameterCount())
        return 0.0f;
    return hosted->getParameterDefault(index - kNumEffectParameters);
}

std::string ZntVstToEffectWrapper::parameterValueToText(int index, float value)
{
    if (index < kNumEffectParameters)
        return ZntEffect::parameterValueToText(index, value);
    if (hosted == nullptr || index - kNumEffectParameters >= getHostedParameterCount())
        return {};
    return hosted->getParameterDisplay(index - kNumEffectParameters, value);
}

bool ZntVstToEffectWrapper::applyPresetState(const picojson::value& value, bool fromFullState)
{
    const bool result = ZntEffect::applyPresetState(value, fromFullState);
    if (const picojson::value* description = Tolvane::Json::find(value, "wrappedPlugin"))
    {
        if (hosted == nullptr || !(hosted->getDescription() == *description))
            setWrappedPlugin(createWrappedPlugin(*description), false);
    }
    if (const auto* chunk = Tolvane::Json::getAs<std::string>(value, "chunk"); chunk != nullptr && hosted != nullptr)
    {
        hosted->setStateText(*chunk);
        // Voices push the module's values into the hosted plug-in when they start: the module
        // takes the loaded ones over first, so the chunk's values are what plays.
        syncParametersFromPlugin();
    }
    return result;
}

void ZntVstToEffectWrapper::getPresetState(picojson::value& out, bool skipSelf)
{
    ZntEffect::getPresetState(out, skipSelf);
    if (hosted == nullptr)
        return;
    auto& object = out.get<picojson::object>();
    object["chunk"] = picojson::value(hosted->getStateText());
    picojson::value description = hosted->getDescription();
    if (!description.is<picojson::null>())
        object["wrappedPlugin"] = std::move(description);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntVstToEffectWrapper::createVoiceManager()
{
    return makeVoicePool<Voice>(this, getNumOutputChannels());
}

void ZntVstToEffectWrapper::queueMidiMessage(const std::uint8_t* bytes) noexcept
{
    if (bytes != nullptr)
        midiEvents.addMidiEvent(bytes[0], bytes[1], bytes[2], bytes[3], 0);
}

void ZntVstToEffectWrapper::setWrappedPlugin(std::unique_ptr<HostedPlugin> plugin, bool applyParameters)
{
    const bool wasStarted = isStarted();
    const bool hadVoices = voiceManagerSlot().writerView() != nullptr;
    if (wasStarted)
        stop();
    // No voice may still run the old plug-in once it is deleted.
    deleteVoiceManager();
    hosted = std::move(plugin);
    if (hosted != nullptr && applyParameters)
        syncParametersFromPlugin();
    if (wasStarted)
        start();
    // Voices hold one value per parameter: the new parameter count needs new voices.
    if (hadVoices)
        rebuildVoices(false, true);
}

void ZntVstToEffectWrapper::syncParametersFromPlugin()
{
    if (hosted == nullptr)
        return;
    const int n = getHostedParameterCount();
    resizeParameterValues(kNumEffectParameters + n);
    for (int i = 0; i < n; ++i)
        setParameterValue(kNumEffectParameters + i, hosted->getParameter(i));
    // Growing the values rebuilt the voices: a global module needs its voice running again.
    if (isStarted() && getContainerModule() == nullptr)
        startGlobalVoice();
}
} // namespace Znt
