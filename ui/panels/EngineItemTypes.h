#pragma once

#include "ui/panels/CustomChannelVuLed.h"
#include "ui/panels/CustomChannelVuMeter.h"
#include "ui/panels/CustomContainer.h"
#include "ui/panels/CustomKeyboard.h"
#include "ui/panels/CustomMidiInputLed.h"
#include "ui/panels/CustomMidiLearnButton.h"
#include "ui/panels/CustomPad.h"
#include "ui/panels/CustomStereoVisualizer.h"
#include "ui/panels/CustomWaveformDisplayer.h"
#include "ui/panels/CustomXYPad.h"
#include "ui/panels/CustomZntItem.h"
#include "ui/panels/PanelItems.h"
#include "ui/panels/Wheel.h"

#include <duktape.h>

namespace Znt
{
/** "Modwheel": a knob item that sends controller 1 as it moves. */
class CustomModWheel : public CustomZntItem<ModWheel<Tolvane::CustomKnob>>
{
public:
    explicit CustomModWheel(const char* className) : CustomZntItem(className) {}
};
/** "Pitchwheel": a knob item that sends pitch bends and springs back to the centre. */
class CustomPitchWheel : public PitchWheel<Tolvane::CustomKnob>
{
public:
    explicit CustomPitchWheel(const char* className) : PitchWheel(className) {}
};
/** Registers "VuLed", "VuMeter", "Keyboard", "Pad", "Modwheel", "Pitchwheel", "Waveform",
    "XYPad", "MidiInputLed", "MidiLearnButton" and "StereoVisualizer" with their base links
    (run right after the panel item types). */
void registerEngineItemTypes(duk_context* ctx);
} // namespace Znt
