#include "ui/ioconfig/IoAudioSampleRateSelector.h"

#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/toolkit/GuiProperties.h"

#include <algorithm>

namespace Znt
{
IoAudioSampleRateSelector::IoAudioSampleRateSelector(Tolvane::VstPlugin* p, picojson::value* c)
    : WidgetWithMenu(Tolvane::GuiProperties::templatedRect(ioAudioSampleRateClassName), nullptr, -1),
      IoConfigWidget(p, c)
{
    setText(std::to_string(getSampleRate()));
}

std::int32_t IoAudioSampleRateSelector::getSampleRate() const
{
    return IoConfigQuery::intMember(*configuration, "sampleRate", 44100);
}

bool IoAudioSampleRateSelector::isSupported(std::int64_t rate) const
{
    return std::find(supportedRates.begin(), supportedRates.end(), rate) != supportedRates.end();
}

void IoAudioSampleRateSelector::setSupportedRates(const picojson::value& rates)
{
    supportedRates.clear();
    if (rates.is<picojson::array>())
        for (const auto& r : rates.get<picojson::array>())
            if (r.is<std::int64_t>())
                supportedRates.push_back(r.get<std::int64_t>());
    if (isSupported(getSampleRate()))
        return;
    onItemSelected(44100, "44100");
}

void IoAudioSampleRateSelector::fillMenu(Tolvane::TreeStructureWithData<std::int32_t>& tree)
{
    for (const std::int32_t rate : ioAudioSampleRates)
    {
        const std::string digits = std::to_string(rate);
        tree.addItem(isSupported(rate) ? digits : "\x01! " + digits, rate);
    }
}

std::int32_t IoAudioSampleRateSelector::getSelectedIndex(Tolvane::TreeStructureWithData<std::int32_t>& tree)
{
    const std::int32_t rate = getSampleRate();
    for (std::size_t i = 0; i < tree.getCount(); ++i)
        if (tree.getData(i) == rate)
            return static_cast<std::int32_t>(i);
    return -1;
}

void IoAudioSampleRateSelector::onItemSelected(const std::int32_t& rate, const std::string& title)
{
    setText(title);
    IoConfigQuery::setMember(*configuration, "sampleRate", picojson::value(static_cast<std::int64_t>(rate)));
    applyConfiguration();
}
} // namespace Znt
