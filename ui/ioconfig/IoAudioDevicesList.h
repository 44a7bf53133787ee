#pragma once

#include "ui/ioconfig/IoConfigClassNames.h"
#include "ui/ioconfig/IoConfigWidget.h"
#include "ui/ioconfig/WidgetWithMenu.h"
#include "ui/toolkit/TextVectorBox.h"

#include <tuple>

namespace Znt
{
/** The panel's audio output: shows the configured device (and its channel pair) and offers the
    host's devices ('znt3'), one entry per pair of outputs for a device with three or more; a
    choice stores "audioOut" and "firstChannel" and hands the device's rates to the panel's
    sample-rate selector first. */
class IoAudioDevicesList
    : public Tolvane::WidgetWithMenu<Tolvane::TextVectorBox<&ioAudioDevicesListClassName>, std::tuple<int, int>,
                                     Tolvane::TreeStructureWithData<std::tuple<int, int>>>,
      public IoConfigWidget
{
public:
    using Tree = Tolvane::TreeStructureWithData<std::tuple<int, int>>;

    IoAudioDevicesList(Tolvane::VstPlugin* plugin, picojson::value* configuration);

    /** Asks the host for its devices; an answer replaces devices, no answer keeps the last. */
    void queryDevices();
    /** "audioOut" when it is an integer, else -1. */
    [[nodiscard]] std::int32_t getAudioOutId() const;
    /** "firstChannel" when it is an integer, else 0. */
    [[nodiscard]] std::int32_t getFirstChannel() const;
    /** Hands rates to the first sample-rate selector among the sibling views. */
    void updateSampleRateSelector(const picojson::value& rates);
    [[nodiscard]] const picojson::value& getDevices() const noexcept { return devices; }

    /** Shows the configured device: asks the host, labels, passes the device's rates on. */
    bool attached(Vgui::CView* parent) override;

    void fillMenu(Tree& tree) override;
    void onItemSelected(const std::tuple<int, int>& data, const std::string& title) override;
    [[nodiscard]] std::int32_t getSelectedIndex(Tree& tree) override;

private:
    /** Position of the first device object whose "id" (0 when it has none) is the configured
        one; -1 when none is or there is no list. */
    [[nodiscard]] std::int32_t configuredDevice() const;

    picojson::value devices;
};
} // namespace Znt
