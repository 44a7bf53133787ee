#include "ui/ioconfig/IoConfigPanel.h"

#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoAudioBufferSizeSlider.h"
#include "ui/ioconfig/IoAudioDevicesList.h"
#include "ui/ioconfig/IoAudioSampleRateSelector.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/ioconfig/IoMidiInDevicesList.h"
#include "ui/ioconfig/IoTempoEditor.h"

namespace Znt
{
IoConfigPanel::IoConfigPanel(Tolvane::VstPlugin* plugin, const picojson::value& c) : configuration(c)
{
    addView(new CloseButton(2, nullptr, -1));
    // A syntax error is no answer: never a partial configuration under the widgets.
    if (!IoConfigQuery::read(plugin, IoConfigQuery::configuration, configuration))
        return;
    // The sample-rate selector comes before the device list, which finds it when attached.
    addView(new IoMidiInDevicesList(plugin, &configuration));
    addView(new IoAudioSampleRateSelector(plugin, &configuration));
    addView(new IoAudioDevicesList(plugin, &configuration));
    addView(new ioAudioBufferSizeSlider(plugin, &configuration));
    addView(new ioTempoEditor(plugin, &configuration));
}

// The widgets point into configuration: they go first.
IoConfigPanel::~IoConfigPanel() { removeAll(true); }
} // namespace Znt
