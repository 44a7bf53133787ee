// A VST 2.4 shell module of two small effects. Created while the host answers the current-id
// query with 0 it is the shell, which lists its plug-ins (ids 'ShA1' and 'ShB2', then the
// first again, as a shell that never ends its list would); created with one of those ids it
// is that plug-in: two outputs holding a constant level (0.25 for the first, 0.5 for the second).
#include "platform/vst2/VstInterface.h"

#include <cstring>

namespace
{
constexpr VstInt32 firstId = vstFourCC("ShA1");
constexpr VstInt32 secondId = vstFourCC("ShB2");

struct ShellEffect
{
    AEffect effect;
    VstInt32 id = 0;   ///< 0 for the shell itself
    int listed = 0;    ///< how far the shell's list has gone
};

ShellEffect& of(AEffect* e)
{
    return *static_cast<ShellEffect*>(e->object);
}

void copyText(void* ptr, const char* text)
{
    if (ptr != nullptr)
        std::strcpy(static_cast<char*>(ptr), text);
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    ShellEffect& self = of(e);
    switch (opcode)
    {
        case effClose: delete &self; return 1;
        case effGetPlugCategory: return self.id == 0 ? kPlugCategShell : 1;
        case effShellGetNextPlugin:
        {
            static const VstInt32 ids[] = {firstId, secondId, firstId};
            static const char* const names[] = {"Shell Low", "Shell High", "Shell Low"};
            if (self.id != 0 || self.listed >= 3)
                return 0;
            copyText(ptr, names[self.listed]);
            return ids[self.listed++];
        }
        case effGetProductString:
            copyText(ptr, self.id == 0 ? "Shell" : self.id == firstId ? "Shell Low" : "Shell High");
            return 1;
        case effGetVendorString: copyText(ptr, "V3 Tests"); return 1;
        default: return 0;
    }
}

void process(AEffect* e, float**, float** outputs, VstInt32 frames)
{
    const float level = of(e).id == firstId ? 0.25f : 0.5f;
    for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[c][i] = level;
}
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    const auto id = static_cast<VstInt32>(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
    if (id != 0 && id != firstId && id != secondId)
        return nullptr;
    auto* self = new ShellEffect;
    self->id = id;
    self->effect.object = self;
    self->effect.dispatcher = &dispatch;
    self->effect.processReplacing = &process;
    self->effect.numOutputs = id == 0 ? 0 : 2;
    self->effect.flags = effFlagsCanReplacing;
    self->effect.uniqueID = id == 0 ? vstFourCC("Shel") : id;
    return &self->effect;
}
