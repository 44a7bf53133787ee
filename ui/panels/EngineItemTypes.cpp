#include "ui/panels/EngineItemTypes.h"

namespace Znt
{
namespace
{
namespace SB = ScriptBinding;

template <typename C, typename Base>
void registerOne(duk_context* ctx, const char* name)
{
    SB::registerConstructor<C, const char*>(ctx, name);
    SB::setBaseClass<Base, C>(ctx);
}
} // namespace

void registerEngineItemTypes(duk_context* ctx)
{
    using Item = Tolvane::CustomPanelItem;
    registerOne<CustomChannelVuLed, Item>(ctx, "VuLed");
    registerOne<CustomChannelVuMeter, Item>(ctx, "VuMeter");
    registerOne<CustomKeyboard, Item>(ctx, "Keyboard");
    registerOne<CustomPad, Tolvane::CustomContainer>(ctx, "Pad");
    registerOne<CustomModWheel, Tolvane::CustomKnob>(ctx, "Modwheel");
    registerOne<CustomPitchWheel, Tolvane::CustomKnob>(ctx, "Pitchwheel");
    registerOne<CustomWaveformDisplayer, Item>(ctx, "Waveform");
    SB::registerConstructor<CustomXYPad, const char*, std::int32_t, std::int32_t>(ctx, "XYPad");
    SB::setBaseClass<Tolvane::CustomContainer, CustomXYPad>(ctx);
    registerOne<CustomMidiInputLed, Tolvane::CustomButton>(ctx, "MidiInputLed");
    registerOne<CustomMidiLearnButton, Tolvane::CustomButton>(ctx, "MidiLearnButton");
    registerOne<CustomStereoVisualizer, Item>(ctx, "StereoVisualizer");
}
} // namespace Znt
