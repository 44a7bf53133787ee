#include "ui/ioconfig/IoMidiInDevicesList.h"

#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/toolkit/GuiProperties.h"

namespace Znt
{
IoMidiInDevicesList::IoMidiInDevicesList(Tolvane::VstPlugin* p, picojson::value* c)
    : WidgetWithMenu(Tolvane::GuiProperties::templatedRect(ioMidiInDevicesListClassName), nullptr, -1),
      IoConfigWidget(p, c)
{
    const picojson::value inputs = queryMidiInputs();
    if (!inputs.is<picojson::array>())
        return;
    const auto& names = inputs.get<picojson::array>();
    const std::int32_t index = getMidiInIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < names.size() && names[static_cast<std::size_t>(index)].is<std::string>())
        setText(names[static_cast<std::size_t>(index)].get<std::string>());
    else
        setText("Select Midi device");
}

picojson::value IoMidiInDevicesList::queryMidiInputs()
{
    picojson::value inputs;
    IoConfigQuery::read(plugin, IoConfigQuery::midiInputs, inputs);
    return inputs;
}

std::int32_t IoMidiInDevicesList::getMidiInIndex() const
{
    return IoConfigQuery::intMember(*configuration, "internalMidiIn", -1);
}

void IoMidiInDevicesList::fillMenu(Tolvane::TreeStructureWithData<std::int32_t>& tree)
{
    const picojson::value inputs = queryMidiInputs();
    if (!inputs.is<picojson::array>())
        return;
    const auto& names = inputs.get<picojson::array>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].is<std::string>()) // a name of another kind gets no entry
            tree.addItem(names[i].get<std::string>(), static_cast<std::int32_t>(i));
}

std::int32_t IoMidiInDevicesList::getSelectedIndex(Tolvane::TreeStructureWithData<std::int32_t>& tree)
{
    // Entries skip empty names, so an entry's position is not its data: look the data up.
    const std::int32_t index = getMidiInIndex();
    if (index < 0)
        return -1;
    for (const auto& [entry, data] : tree.getAllData())
        if (data == index)
            return static_cast<std::int32_t>(entry);
    return -1;
}

void IoMidiInDevicesList::onItemSelected(const std::int32_t& data, const std::string& title)
{
    setText(title);
    IoConfigQuery::setMember(*configuration, "internalMidiIn", picojson::value(static_cast<std::int64_t>(data)));
    applyConfiguration();
}
} // namespace Znt
