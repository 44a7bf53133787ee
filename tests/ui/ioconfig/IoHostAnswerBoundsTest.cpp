// What a host answers is outside input: a device claiming 2,147,483,647 outputs once made the
// device menu add 2^30 entries (18 s, 3.8 GB, then the process aborted). Every count, rate list
// and name list is held to the panel's bounds, and one alert says what was refused.
#include "tests/support/RecordingAlerts.h"
#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoAudioDevicesList.h"
#include "ui/ioconfig/IoAudioSampleRateSelector.h"
#include "ui/ioconfig/IoMidiInDevicesList.h"

namespace IoConfigTest
{
namespace
{
std::string device(int id, const std::string& name, const std::string& more = "")
{
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"sr\":[44100]" + more + "}";
}

std::string list(const std::vector<std::string>& elements)
{
    std::string text = "[";
    for (const std::string& e : elements)
        text += (text.size() > 1 ? "," : "") + e;
    return text + "]";
}

/** The one alert's message, or a note that there was none or several. */
std::string onlyAlert(const V3Test::RecordingAlerts& alerts)
{
    if (alerts.count() != 1)
        return "(" + std::to_string(alerts.count()) + " alerts)";
    return alerts.alerts()[0].message;
}
} // namespace

class IoHostAnswerBounds : public Rig
{
public:
    /** The panel's device list with the host answering devices; null when it did not open. */
    Znt::IoAudioDevicesList* open(const std::string& devices, const std::string& configuration = "{}")
    {
        host.answer(Q::audioDevices, devices);
        host.answer(Q::configuration, configuration);
        return find<Znt::IoAudioDevicesList>(openPanel());
    }
    static std::size_t menuSize(Znt::IoAudioDevicesList* devices)
    {
        Znt::IoAudioDevicesList::Tree tree(Tolvane::TreeStructure::backslashSeparator);
        devices->fillMenu(tree);
        return tree.getCount();
    }
};

TEST_F(IoHostAnswerBounds, TheDeviceMenuHoldsTheHostsCountsToThePanelsBounds)
{
    std::vector<std::string> thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.push_back(device(i, "D" + std::to_string(i)));
    const struct
    {
        const char* what;
        std::string devices;
        std::size_t entries;
        const char* refused; ///< part of the alert; empty: no alert
    } cases[] = {
        {"2147483647 outputs", list({device(1, "A", ",\"nout\":2147483647")}), 64,
         "1 devices claim more than 128 outputs: only their first 64 pairs are offered."},
        {"128 outputs, the bound itself", list({device(1, "A", ",\"nout\":128")}), 64, ""},
        {"1000 devices", list(thousand), 256, "744 devices past the first 256 are not offered."},
        {"a name of 300 bytes", list({device(1, std::string(300, 'n')), device(2, "B")}), 1,
         "1 names longer than 256 bytes are not shown."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        V3Test::RecordingAlerts alerts;
        Znt::IoAudioDevicesList* devices = open(c.devices);
        ASSERT_NE(devices, nullptr);
        alerts.clear(); // opening asked once already; the menu asks again
        EXPECT_EQ(menuSize(devices), c.entries);
        if (std::string(c.refused).empty())
            EXPECT_EQ(alerts.count(), 0u) << onlyAlert(alerts);
        else
        {
            EXPECT_NE(onlyAlert(alerts).find(c.refused), std::string::npos) << onlyAlert(alerts);
            EXPECT_EQ(alerts.alerts()[0].title, "Audio Configuration");
        }
        frame->setModalView(nullptr);
    }
}

TEST_F(IoHostAnswerBounds, OnlyRatesWithinEightTo768KilohertzAreTaken)
{
    std::string rates = "1,7999,8000,44100,768000,768001,9223372036854775807,-48000";
    for (int i = 0; i < 100; ++i)
        rates += ",96000";
    V3Test::RecordingAlerts alerts;
    Znt::IoAudioDevicesList* devices =
        open("[{\"id\":1,\"name\":\"A\",\"sr\":[" + rates + "]}]", R"({"audioOut":1,"sampleRate":44100})");
    ASSERT_NE(devices, nullptr);
    auto* selector = find<Znt::IoAudioSampleRateSelector>(dynamic_cast<Znt::IoConfigPanel*>(frame->getModalView()));
    ASSERT_NE(selector, nullptr);
    std::vector<std::int64_t> expected{8000, 44100, 768000};
    expected.resize(Q::maxDeviceRates, 96000);
    EXPECT_EQ(selector->getSupportedRates(), expected);
    EXPECT_NE(onlyAlert(alerts).find("44 sample rates outside 8000 to 768000 Hz, or past the first 64 of a device"),
              std::string::npos)
        << onlyAlert(alerts);
}

TEST_F(IoHostAnswerBounds, MidiInputsPastTheBoundsAreRefusedAndTheRestKeepTheirPositions)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("\"" + (i == 1 ? std::string(1000, 'x') : "In" + std::to_string(i)) + "\"");
    host.answer(Q::midiInputs, list(names));
    host.answer(Q::configuration, "{}");
    V3Test::RecordingAlerts alerts;
    auto* inputs = find<Znt::IoMidiInDevicesList>(openPanel());
    ASSERT_NE(inputs, nullptr);
    alerts.clear();
    Tolvane::TreeStructureWithData<std::int32_t> tree(Tolvane::TreeStructure::backslashSeparator);
    inputs->fillMenu(tree);
    ASSERT_EQ(tree.getCount(), 255u) << "the first 256, less the name that is too long";
    EXPECT_EQ(tree.getItem(1), "In2");
    EXPECT_EQ(tree.getData(1), 2) << "an input's position is its identifier";
    EXPECT_NE(onlyAlert(alerts).find("44 MIDI inputs past the first 256 are not offered. 1 names longer than 256 bytes"),
              std::string::npos)
        << onlyAlert(alerts);
}

// A configured first channel near the top of the int range once overflowed while the label
// counted the pair's channels.
TEST_F(IoHostAnswerBounds, TheLabelCountsAnyConfiguredFirstChannel)
{
    Znt::IoAudioDevicesList* devices =
        open(list({device(1, "A", ",\"nout\":4")}), R"({"audioOut":1,"firstChannel":2147483646})");
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->getText(), "A (2147483647/2147483648)");
}

TEST_F(IoHostAnswerBounds, AnAnswerLongerThanAMebibyteIsNoAnswer)
{
    host.answer(Q::configuration, "{\"pad\":\"" + std::string(Q::maxAnswerBytes, ' ') + "\"}");
    V3Test::RecordingAlerts alerts;
    picojson::value out(std::string("before"));
    EXPECT_FALSE(Q::read(plugin.get(), Q::configuration, out));
    EXPECT_EQ(out.to_str(), "before");
    EXPECT_NE(onlyAlert(alerts).find("longer than 1048576 bytes"), std::string::npos) << onlyAlert(alerts);
}
} // namespace IoConfigTest
