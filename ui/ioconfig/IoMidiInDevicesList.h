#pragma once

#include "ui/ioconfig/IoConfigClassNames.h"
#include "ui/ioconfig/IoConfigWidget.h"
#include "ui/ioconfig/WidgetWithMenu.h"
#include "ui/toolkit/TextVectorBox.h"

namespace Znt
{
/** The panel's MIDI input: shows the configured input's name and offers the host's inputs
    ('znt1', asked again at every opening); a choice stores its position as "internalMidiIn". */
class IoMidiInDevicesList
    : public Tolvane::WidgetWithMenu<Tolvane::TextVectorBox<&ioMidiInDevicesListClassName>, std::int32_t,
                                     Tolvane::TreeStructureWithData<std::int32_t>>,
      public IoConfigWidget
{
public:
    IoMidiInDevicesList(Tolvane::VstPlugin* plugin, picojson::value* configuration);

    /** The host's input names, or null without an answer. */
    [[nodiscard]] picojson::value queryMidiInputs();
    /** "internalMidiIn" when it is an integer, else -1. */
    [[nodiscard]] std::int32_t getMidiInIndex() const;

    void fillMenu(Tolvane::TreeStructureWithData<std::int32_t>& tree) override;
    void onItemSelected(const std::int32_t& data, const std::string& title) override;
    /** The entry whose stored position is the configured one; -1 when none is. */
    [[nodiscard]] std::int32_t getSelectedIndex(Tolvane::TreeStructureWithData<std::int32_t>& tree) override;
};
} // namespace Znt
