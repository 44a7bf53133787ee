// Feeds arbitrary texts to the audio and MIDI configuration panel as a host's answers: the bytes
// up to the first 0x1E are the MIDI inputs ('znt1'), up to the next the devices ('znt3'), the
// rest the configuration ('znt4'). The panel opens in a headless editor frame against the fake
// host and every widget is used once (menus opened and an entry chosen, the slider dragged, a
// tempo typed). A host's counts must never make the panel build without bound.

#include "kernel/JsonWriter.h"
#include "platform/os/Alerts.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/ioconfig_sim/IoConfigSim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
struct SilentAlerts final : Tolvane::Platform::AlertBackend
{
    int show(const Tolvane::Platform::AlertRequest&) override { return 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static SilentAlerts alerts;
    static const bool silenced = (Tolvane::Platform::setAlertBackend(&alerts), true);
    (void)silenced;
    static const std::string path = V3Fuzz::scratchPath("-answers.json");

    const std::string input(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> texts;
    for (std::size_t start = 0; texts.size() < 3;)
    {
        const std::size_t end = texts.size() < 2 ? input.find('\x1e', start) : std::string::npos;
        texts.push_back(input.substr(std::min(start, input.size()), end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? input.size() : end + 1;
    }
    picojson::object answers;
    answers["znt1"] = picojson::value(texts[0]);
    answers["znt3"] = picojson::value(texts[1]);
    answers["znt4"] = picojson::value(texts[2]);
    std::string file;
    Znt::serializeJson(picojson::value(answers), file);
    if (!V3Fuzz::writeScratch(path, reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))
        return 0;

    Znt::IoConfigSimulation simulation;
    if (!simulation.loadAnswers(path).empty())
        return 0;
    simulation.openFrame(400, 300);
    const std::vector<std::vector<std::string>> steps = {
        {"open"},          {"midi", "1"},      {"device", "0"},  {"device", "1", "0"}, {"rate", "1"},
        {"buffer", "0.5"}, {"tempo", "140.5"}, {"reset"},        {"close"},
    };
    for (const auto& step : steps)
        (void)simulation.run(step);
    return 0;
}
