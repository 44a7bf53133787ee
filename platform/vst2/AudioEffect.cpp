#include "platform/vst2/AudioEffect.h"

namespace
{
AudioEffect* effectOf(AEffect* e) noexcept
{
    return AudioEffect::fromAeffect(e);
}

// The host calls these through plain function pointers: an exception must never unwind into it.
// What a failed call leaves is the neutral answer (0, or silence for a block).

VstIntPtr dispatchEffect(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) noexcept
{
    try
    {
        auto* fx = effectOf(e);
        return fx != nullptr ? fx->dispatcher(opcode, index, value, ptr, opt) : 0;
    }
    catch (...)
    {
        return 0;
    }
}

template <typename Sample>
void silence(AEffect* e, Sample** outputs, VstInt32 frames) noexcept
{
    if (outputs == nullptr || frames <= 0)
        return;
    for (VstInt32 c = 0; c < e->numOutputs; ++c)
        if (outputs[c] != nullptr)
            for (VstInt32 k = 0; k < frames; ++k)
                outputs[c][k] = Sample(0);
}

void processReplacingEffect(AEffect* e, float** inputs, float** outputs, VstInt32 frames) noexcept
{
    auto* fx = effectOf(e);
    if (fx == nullptr || frames < 0)
        return;
    try
    {
        fx->processReplacing(inputs, outputs, frames);
    }
    catch (...)
    {
        silence(e, outputs, frames);
    }
}

void processDoubleReplacingEffect(AEffect* e, double** inputs, double** outputs, VstInt32 frames) noexcept
{
    auto* fx = effectOf(e);
    if (fx == nullptr || frames < 0)
        return;
    try
    {
        fx->processDoubleReplacing(inputs, outputs, frames);
    }
    catch (...)
    {
        silence(e, outputs, frames);
    }
}

void setParameterEffect(AEffect* e, VstInt32 index, float value) noexcept
{
    try
    {
        auto* fx = effectOf(e);
        if (fx != nullptr && index >= 0 && index < fx->getNumParams())
            fx->setParameter(index, value);
    }
    catch (...)
    {
    }
}

float getParameterEffect(AEffect* e, VstInt32 index) noexcept
{
    try
    {
        auto* fx = effectOf(e);
        if (fx != nullptr && index >= 0 && index < fx->getNumParams())
            return fx->getParameter(index);
    }
    catch (...)
    {
    }
    return 0.0f;
}
} // namespace

AudioEffect::AudioEffect(audioMasterCallback host, VstInt32 numPrograms_, VstInt32 numParams_)
    : audioMaster(host), numPrograms(numPrograms_ < 0 ? 0 : numPrograms_), numParams(numParams_ < 0 ? 0 : numParams_)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = nullptr;
    cEffect.setParameter = setParameterEffect;
    cEffect.getParameter = getParameterEffect;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.object = this;
    cEffect.uniqueID = vstFourCC("NoEf");
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEffect;
    cEffect.processDoubleReplacing = processDoubleReplacingEffect;
}

AudioEffect::~AudioEffect()
{
    delete editor;
    editor = nullptr;
    // A host that still holds the record sees a dead effect.
    cEffect.magic = 0;
    cEffect.object = nullptr;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect) noexcept
{
    if (effect == nullptr || effect->magic != kEffectMagic)
        return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        // The host lets go of the effect whatever close says: it is deleted all the same.
        try
        {
            close();
        }
        catch (...)
        {
        }
        delete this;
        return 1;
    case effSetProgram:
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr != nullptr)
            setProgramName(static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr != nullptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr != nullptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr != nullptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr != nullptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        return (editor != nullptr && ptr != nullptr && editor->getRect(static_cast<ERect**>(ptr))) ? 1 : 0;
    case effEditOpen:
        return (editor != nullptr && editor->open(ptr)) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr)
            editor->idle();
        return 0;
    case effGetChunk:
        return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setEditor(AEffEditor* newEditor) noexcept
{
    // The effect owns its editor: one that is replaced goes now, not with the effect.
    if (editor != newEditor)
        delete editor;
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    if (audioMaster == nullptr)
        return 0;
    return audioMaster(const_cast<AEffect*>(&cEffect), opcode, index, value, ptr, opt);
}

VstInt32 AudioEffect::getMasterVersion() const
{
    const auto v = callHost(audioMasterVersion);
    return v != 0 ? static_cast<VstInt32>(v) : 1;
}
