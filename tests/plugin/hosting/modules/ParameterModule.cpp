// A VST 2.4 effect with four parameters and nothing else: it keeps their values, names them
// "P0" to "P3" with the label "raw" and shows each value in decimal. A parameter description
// beside it is what the tests give it.
#include "platform/vst2/VstInterface.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr int parameterCount = 4;

struct ParameterEffect
{
    AEffect effect;
    float values[parameterCount] = {0.0f, 0.0f, 0.0f, 0.0f};
};

ParameterEffect& of(AEffect* e)
{
    return *static_cast<ParameterEffect*>(e->object);
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    const bool inRange = index >= 0 && index < parameterCount;
    switch (opcode)
    {
        case effClose: delete &of(e); return 1;
        case effGetParamName:
            if (ptr != nullptr && inRange)
                std::snprintf(static_cast<char*>(ptr), 8, "P%d", static_cast<int>(index));
            return 0;
        case effGetParamLabel:
            if (ptr != nullptr)
                std::strcpy(static_cast<char*>(ptr), "raw");
            return 0;
        case effGetParamDisplay:
            if (ptr != nullptr && inRange)
                std::snprintf(static_cast<char*>(ptr), 8, "%.3f", static_cast<double>(of(e).values[index]));
            return 0;
        case effCanBeAutomated: return inRange ? 1 : 0;
        case effGetVendorString:
            if (ptr != nullptr)
                std::strcpy(static_cast<char*>(ptr), "V3 Tests");
            return 1;
        default: return 0;
    }
}

void setParameter(AEffect* e, VstInt32 index, float value)
{
    if (index >= 0 && index < parameterCount)
        of(e).values[index] = value;
}

float getParameter(AEffect* e, VstInt32 index)
{
    return index >= 0 && index < parameterCount ? of(e).values[index] : 0.0f;
}

void process(AEffect*, float**, float** outputs, VstInt32 frames)
{
    for (int c = 0; c < 2; ++c)
        std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
}
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    auto* self = new ParameterEffect;
    self->effect.object = self;
    self->effect.dispatcher = &dispatch;
    self->effect.setParameter = &setParameter;
    self->effect.getParameter = &getParameter;
    self->effect.processReplacing = &process;
    self->effect.numParams = parameterCount;
    self->effect.numOutputs = 2;
    self->effect.flags = effFlagsCanReplacing;
    self->effect.uniqueID = vstFourCC("Prms");
    return &self->effect;
}
