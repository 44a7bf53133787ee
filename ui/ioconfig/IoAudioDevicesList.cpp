#include "ui/ioconfig/IoAudioDevicesList.h"

#include "kernel/VstPlugin.h"
#include "platform/gui/CViewContainer.h"
#include "ui/ioconfig/IoAudioSampleRateSelector.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/toolkit/GuiProperties.h"

#include <fmt/format.h>

namespace Znt
{
namespace
{
/** The string "name" of a device object, or null. */
const std::string* nameOf(const picojson::value& device)
{
    const picojson::value* n = IoConfigQuery::member(device, "name");
    return n != nullptr && n->is<std::string>() ? &n->get<std::string>() : nullptr;
}

/** Counted in 64 bits: a host's "firstChannel" may be any 32-bit value. */
std::string pairSuffix(std::int64_t first, std::int64_t second) { return fmt::format(" ({}/{})", first, second); }

/** "sr" of a device; an absent or wrong-kind member offers no rate. */
picojson::value ratesOf(const picojson::value& device)
{
    const picojson::value* r = IoConfigQuery::member(device, "sr");
    return r != nullptr ? *r : picojson::value(picojson::array{});
}
} // namespace

IoAudioDevicesList::IoAudioDevicesList(Tolvane::VstPlugin* p, picojson::value* c)
    : WidgetWithMenu(Tolvane::GuiProperties::templatedRect(ioAudioDevicesListClassName), nullptr, -1),
      IoConfigWidget(p, c)
{
}

void IoAudioDevicesList::queryDevices()
{
    IoConfigQuery::read(plugin, IoConfigQuery::audioDevices, devices);
}

std::int32_t IoAudioDevicesList::getAudioOutId() const
{
    return IoConfigQuery::intMember(*configuration, "audioOut", -1);
}

std::int32_t IoAudioDevicesList::getFirstChannel() const
{
    return IoConfigQuery::intMember(*configuration, "firstChannel", 0);
}

std::int32_t IoAudioDevicesList::configuredDevice() const
{
    if (!devices.is<picojson::array>())
        return -1;
    const std::int64_t id = getAudioOutId();
    const auto& list = devices.get<picojson::array>();
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (!list[i].is<picojson::object>())
            continue;
        const picojson::value* v = IoConfigQuery::member(list[i], "id");
        const std::int64_t deviceId = v != nullptr && v->is<std::int64_t>() ? v->get<std::int64_t>() : 0;
        if (deviceId == id)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

void IoAudioDevicesList::updateSampleRateSelector(const picojson::value& rates)
{
    auto* container = dynamic_cast<Vgui::CViewContainer*>(getParentView());
    if (container == nullptr)
        return;
    for (std::size_t i = 0; i < container->getNbViews(); ++i)
        if (auto* selector = dynamic_cast<IoAudioSampleRateSelector*>(container->getView(i)))
        {
            selector->setSupportedRates(rates);
            return;
        }
}

bool IoAudioDevicesList::attached(Vgui::CView* parent)
{
    const bool result = WidgetWithMenu::attached(parent);
    // Containers also attach their children on adding and after removal, without a frame:
    // only the panel being shown counts.
    if (getFrame() == nullptr)
        return result;
    queryDevices();
    if (!devices.is<picojson::array>())
        return result;
    std::string label = "Select Audio device";
    const std::int32_t index = configuredDevice();
    if (index >= 0)
    {
        const picojson::value& device = devices.get<picojson::array>()[static_cast<std::size_t>(index)];
        if (const std::string* name = nameOf(device))
        {
            updateSampleRateSelector(ratesOf(device));
            label = *name;
            const std::int32_t outputs = IoConfigQuery::intMember(device, "nout", 2);
            const std::int32_t first = getFirstChannel();
            if (outputs >= 3 && first != 0)
                label += pairSuffix(std::int64_t{first} + 1, std::int64_t{first} + 2);
        }
    }
    setText(label);
    return result;
}

void IoAudioDevicesList::fillMenu(Tree& tree)
{
    queryDevices();
    if (!devices.is<picojson::array>())
        return;
    const auto& list = devices.get<picojson::array>();
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const std::string* name = nameOf(list[i]);
        if (name == nullptr)
            continue;
        const int index = static_cast<int>(i);
        const std::int32_t outputs = IoConfigQuery::intMember(list[i], "nout", 2);
        if (outputs < 3)
        {
            tree.addItem(*name, std::make_tuple(index, 0));
            continue;
        }
        for (int k = 0; k < outputs / 2; ++k)
            tree.addItem(*name + pairSuffix(2 * k + 1, 2 * k + 2), std::make_tuple(index, 2 * k));
    }
}

std::int32_t IoAudioDevicesList::getSelectedIndex(Tree& tree)
{
    const std::int32_t device = configuredDevice();
    if (device < 0)
        return -1;
    const std::tuple<int, int> wanted{device, getFirstChannel()};
    for (const auto& [entry, data] : tree.getAllData())
        if (data == wanted)
            return static_cast<std::int32_t>(entry);
    return -1;
}

void IoAudioDevicesList::onItemSelected(const std::tuple<int, int>& data, const std::string& title)
{
    if (!devices.is<picojson::array>())
        return;
    const auto& list = devices.get<picojson::array>();
    const auto index = static_cast<std::size_t>(std::get<0>(data));
    if (index >= list.size())
        return;
    // Copies: the rate fallback sends the configuration, which never touches devices, but the
    // element must outlive any change of it.
    const picojson::value device = list[index];
    updateSampleRateSelector(ratesOf(device));
    setText(title);
    const picojson::value* id = IoConfigQuery::member(device, "id");
    IoConfigQuery::setMember(*configuration, "audioOut", id != nullptr ? *id : picojson::value());
    IoConfigQuery::setMember(*configuration, "firstChannel", picojson::value(static_cast<std::int64_t>(std::get<1>(data))));
    applyConfiguration();
}
} // namespace Znt
