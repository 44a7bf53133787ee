#pragma once

#include "ui/ioconfig/IoConfigClassNames.h"
#include "ui/ioconfig/IoConfigWidget.h"
#include "ui/ioconfig/WidgetWithMenu.h"
#include "ui/toolkit/TextVectorBox.h"

#include <array>
#include <vector>

namespace Znt
{
/** The rates the menu offers, in menu order. */
inline constexpr std::array<std::int32_t, 6> ioAudioSampleRates{44100, 48000, 88200, 96000, 176400, 192000};

/** The panel's sample rate: shows "sampleRate" and offers the six rates, those the current
    device lacks greyed; a device that lacks the configured rate makes it fall back to 44100. */
class IoAudioSampleRateSelector
    : public Tolvane::WidgetWithMenu<Tolvane::TextVectorBox<&ioAudioSampleRateClassName>, std::int32_t,
                                     Tolvane::TreeStructureWithData<std::int32_t>>,
      public IoConfigWidget
{
public:
    using Tree = Tolvane::TreeStructureWithData<std::int32_t>;

    IoAudioSampleRateSelector(Tolvane::VstPlugin* plugin, picojson::value* configuration);

    /** "sampleRate" when it is an integer, else 44100 (Hz). */
    [[nodiscard]] std::int32_t getSampleRate() const;
    /** The current device's rates (integer elements of rates; anything else offers nothing);
        falls back to 44100, sent at once, when the configured rate is not among them. */
    void setSupportedRates(const picojson::value& rates);
    [[nodiscard]] const std::vector<std::int64_t>& getSupportedRates() const noexcept { return supportedRates; }

    void fillMenu(Tolvane::TreeStructureWithData<std::int32_t>& tree) override;
    void onItemSelected(const std::int32_t& rate, const std::string& title) override;
    [[nodiscard]] std::int32_t getSelectedIndex(Tolvane::TreeStructureWithData<std::int32_t>& tree) override;

private:
    [[nodiscard]] bool isSupported(std::int64_t rate) const;

    std::vector<std::int64_t> supportedRates;
};
} // namespace Znt
