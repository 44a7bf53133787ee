#include "tests/support/ToolRun.h"

#ifdef V3_J5FX_PATH
#include "engine/oscillators/WavetableAudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using V3Test::TempFolder;

namespace
{
Znt::Osc::WavetableSampleData readJ5fxOutput(const std::string& path)
{
    const std::string bytes = V3Test::readFile(path);
    Znt::Osc::WavetableSampleData data;
    std::string error;
    EXPECT_TRUE(Znt::Osc::WavetableAudioFile::readWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), data, error))
        << error;
    return data;
}

/** "key: size 4 value v" lines of the tool's output. */
std::map<std::string, double> printedValues(const std::string& out)
{
    std::map<std::string, double> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (const auto at = line.find(": size 4 value "); at != std::string::npos)
            values[line.substr(0, at)] = std::stod(line.substr(at + 15));
    return values;
}

double meterOf(double peak) { return peak > 0.0 ? std::max(-100.0, 20.0 * std::log10(peak)) / 100.0 + 1.0 : 0.0; }

const char* const classes[] = {"Compressor", "DeEsser", "DeEsserPro", "Dyn3Compressor", "Expander", "Gain",
                               "Gate",       "Maximizer", "NoiseGate", "SafetyLimiter", "Transient"};
} // namespace

TEST(J5fx, PrintedMetersMatchTheRenderedFile)
{
    TempFolder tmp;
    for (const char* name : classes)
    {
        SCOPED_TRACE(name);
        const std::string out = tmp / (std::string(name) + ".wav");
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {name, "--signal", "bursts", "--seconds", "1", "--get", "all", "-o", out});
        ASSERT_EQ(run.code, 0) << run.err;
        const auto values = printedValues(run.out);
        const auto audio = readJ5fxOutput(out);
        ASSERT_EQ(audio.frames, 48000);
        double peakL = 0.0, peakR = 0.0, positiveL = 0.0;
        for (std::int64_t i = 0; i < audio.frames; ++i)
        {
            peakL = std::max(peakL, static_cast<double>(std::fabs(audio.channel(0)[i])));
            peakR = std::max(peakR, static_cast<double>(std::fabs(audio.channel(1)[i])));
            positiveL = std::max(positiveL, static_cast<double>(audio.channel(0)[i]));
        }
        if (values.count("omtl"))
        {
            // Gain meters signed samples: only positive excursions raise its peak.
            EXPECT_NEAR(values.at("omtl"), meterOf(std::string(name) == "Gain" ? positiveL : peakL), 1e-4);
            EXPECT_NEAR(values.at("omtr"), meterOf(peakR), std::string(name) == "Gain" ? 2e-3 : 1e-4);
        }
        if (std::string(name) == "Compressor")
        {
            EXPECT_EQ(values.size(), 1u) << "the compressor answers only \"rmet\":\n" << run.out;
            ASSERT_TRUE(values.count("rmet"));
            // The strongest reduction shows in the file as the smallest output/input ratio.
            double smallest = 1.0;
            for (std::int64_t i = 0; i < audio.frames; ++i)
            {
                const double t = static_cast<double>(i) / 48000.0;
                const double x = (i % 9600) < 4800 ? 0.8f * static_cast<float>(std::sin(6.283185307179586 * 1000.0 * t)) : 0.0;
                if (std::fabs(x) > 0.3)
                    smallest = std::min(smallest, std::fabs(audio.channel(0)[i] / x));
            }
            EXPECT_NEAR(values.at("rmet") * 100.0, 20.0 * std::log10(smallest), 0.5);
        }
        if (values.count("rmet"))
        {
            EXPECT_LE(values.at("rmet"), 0.0);
        }
    }
}

TEST(J5fx, BadArgumentsNameTheProblemAndLeaveNoFile)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "broken.wav", "RIFF, but not really");
    const std::string out = tmp / "out.wav";
    const struct
    {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"NoSuchEffect", "-o", out}, "unknown class 'NoSuchEffect'"},
        {{"Compressor", "Nope=0.5", "-o", out}, "no row 'Nope'"},
        {{"Compressor", "Ratio=1.5", "-o", out}, "from 0 to 1"},
        {{"Compressor", tmp / "missing.wav", "-o", out}, "cannot open"},
        {{"Compressor", tmp / "broken.wav", "-o", out}, "broken.wav"},
        {{"Compressor", "--channels", "6:6", "-o", out}, "channel layout '6:6' refused"},
        {{"Compressor", "--signal", "square", "-o", out}, "unknown signal"},
        {{"Compressor", "--block", "0", "-o", out}, "--block"},
        {{"Compressor", "--get", "toolong", "-o", out}, "not a key"},
    };
    for (const auto& c : cases)
    {
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, c.args);
        EXPECT_EQ(run.code, 2) << c.expected;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: j5fx"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.expected;
    }
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(J5fx, ListsRowsAndReportsAFailedWrite)
{
    TempFolder tmp;
    auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"--list"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("Maximizer\n"), std::string::npos);
    run = V3Test::runTool(tmp, V3_J5FX_PATH, {"--rows", "Compressor"});
    EXPECT_NE(run.out.find("AdaptRate"), std::string::npos);
    EXPECT_NE(run.out.find("2.0:1"), std::string::npos);
    if (const auto full = V3Test::runToolOnAFullDisk(tmp, V3_J5FX_PATH, {"Gain", "--get", "omtl"}))
        EXPECT_NE(full->code, 0) << "standard output could not be written";
    run = V3Test::runTool(tmp, V3_J5FX_PATH, {"Gain", "-o", "/proc/no-such-folder/out.wav"});
    EXPECT_EQ(run.code, 1);
    // Tempos a host may send: the effects sanitise them.
    for (const char* tempo : {"0", "-1", "nan"})
    {
        run = V3Test::runTool(tmp, V3_J5FX_PATH, {"Compressor", "--tempo", tempo, "--observer", "--idle", "--seconds", "0.1", "--get", "rmet"});
        EXPECT_EQ(run.code, tempo == std::string("nan") ? 2 : 0) << tempo << run.err;
    }
}

// Every row --rows lists is a row the render takes, by its id or by the number it is listed
// under, the extra rows included (ProfiledDistortion lists 72, the last of them "DistWriteAction",
// 71, which "71=1" once did not set); a number past the list is refused.
TEST(J5fx, TakesEveryRowItListsByIdOrNumber)
{
    TempFolder tmp;
    const auto listed = V3Test::runTool(tmp, V3_J5FX_PATH, {"--rows", "ProfiledDistortion"});
    ASSERT_EQ(listed.code, 0);
    std::istringstream lines(listed.out);
    std::vector<std::pair<std::string, std::string>> rows; // number, id
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string number, id;
        if (fields >> number >> id)
            rows.emplace_back(number, id);
    }
    ASSERT_EQ(rows.size(), 72u);
    EXPECT_EQ(rows.back(), (std::pair<std::string, std::string>{"71", "DistWriteAction"}));
    const auto render = [&](const std::string& setting, const std::string& name) {
        const std::string out = tmp / (name + ".wav");
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"ProfiledDistortion", "--signal", "sine:220", "--seconds", "0.05", "-o", out, setting});
        EXPECT_EQ(run.code, 0) << setting << ": " << run.err;
        return V3Test::readFile(out);
    };
    for (const std::size_t row : {std::size_t{0}, std::size_t{9}, rows.size() - 1})
        EXPECT_EQ(render(rows[row].first + "=1", "by-number"), render(rows[row].second + "=1", "by-id")) << "row " << rows[row].first;
    EXPECT_NE(render("0=1", "deep"), render("0=0", "dry")) << "the number reached no row";
    const auto past = V3Test::runTool(tmp, V3_J5FX_PATH, {"ProfiledDistortion", "--signal", "sine:220", "--seconds", "0.05", "72=1"});
    EXPECT_EQ(past.code, 2);
    EXPECT_NE(past.err.find("has no row '72'"), std::string::npos) << past.err;
}

TEST(J5fx, RendersAProfiledDistortionModelAndPrintsItsProfileRows)
{
    TempFolder tmp;
    const std::string out = tmp / "pd.wav";
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"ProfiledDistortion", "DistModel=0.875", "DistMasterDrive=0.7", "--observer", "--signal", "sine:110", "--seconds", "0.3", "-o", out});
    ASSERT_EQ(run.code, 0) << run.err;
    int notifications = 0;
    for (std::size_t at = run.out.find("observer: kind 1 index"); at != std::string::npos; at = run.out.find("observer: kind 1 index", at + 1))
        ++notifications;
    EXPECT_GE(notifications, 53) << "the 53 profile rows of the model are written through the observer";
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(J5fx, VinylWithTheSameSeedWritesTheSameFile)
{
    TempFolder tmp;
    std::string bytes[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string out = tmp / ("vinyl" + std::to_string(i) + ".wav");
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"Vinyl", "--signal", "silence", "--seed", "7", "--seconds", "0.5", "-o", out});
        ASSERT_EQ(run.code, 0) << run.err;
        bytes[i] = V3Test::readFile(out);
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST(J5fx, OffersTheEffectItsContentAndAnExportFolder)
{
    TempFolder tmp;
    // The rotating speaker's impulses come from the shipped pack; without content it adds nothing.
    const auto peakOf = [](const Znt::Osc::WavetableSampleData& audio) {
        float p = 0.0f;
        for (std::int64_t i = 0; i < audio.frames; ++i)
            p = std::max(p, std::fabs(audio.channel(0)[i]));
        return p;
    };
    std::filesystem::create_directories(tmp.path / "empty");
    // Content that is not there is named, and the silent render it leaves fails.
    const struct
    {
        std::string content;
        bool sounds;
    } contents[] = {{V3_DATA_ZNTZ, true}, {tmp / "empty", false}};
    for (const auto& c : contents)
    {
        const std::string out = tmp / "leslie.wav";
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"ConvolutionLeslie", "--content", c.content, "--signal", "sine:1000", "--seconds", "0.2", "-o", out});
        EXPECT_EQ(run.code, c.sounds ? 0 : 3) << run.err;
        EXPECT_EQ(run.err.find("found no content") == std::string::npos, c.sounds) << run.err;
        EXPECT_EQ(peakOf(readJ5fxOutput(out)) > 0.05f, c.sounds) << c.content;
    }
    // Silence in, silence out: nothing was expected, so the missing content is only named.
    const auto quiet = V3Test::runTool(tmp, V3_J5FX_PATH, {"ConvolutionLeslie", "--content", tmp / "empty", "--signal", "silence", "--seconds", "0.1"});
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_NE(quiet.err.find("found no content \"tonewheels/"), std::string::npos) << quiet.err;
    const auto missing = V3Test::runTool(tmp, V3_J5FX_PATH, {"ConvolutionLeslie", "--content", tmp / "nothing-here"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("cannot open the content"), std::string::npos) << missing.err;

    // The recorder's export lands in the export folder, whole; a name leaving it is refused.
    const std::string folder = tmp / "takes";
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"AudioRecorder", "--seconds", "2.5", "--export-folder", folder, "--data", "8=one.wav",
                                                          "--data", "8=../escape.wav"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("data 8: taken\ndata 8: refused\n"), std::string::npos) << run.out;
    EXPECT_EQ(V3Test::filesIn(folder), std::vector<std::string>{"one.wav"});
    EXPECT_EQ(readJ5fxOutput(tmp / "takes/one.wav").channels, 2);
    EXPECT_FALSE(std::filesystem::exists(tmp / "escape.wav"));
}

TEST(J5fx, DrivesTheFiveChannelPathOfTheSurroundEqualiser)
{
    // A 200 Hz tone into all five channels, the low-mid bell there at +18 dB: every channel, the
    // surround pair and the centre too, comes out louder than flat (a two-channel path would leave
    // three of them as they are).
    TempFolder tmp;
    const std::string flat = tmp / "flat.wav", boosted = tmp / "boosted.wav";
    for (const auto& [out, settings] : {std::pair{flat, std::vector<std::string>{}}, std::pair{boosted, std::vector<std::string>{"LowMidGain=1"}}})
    {
        std::vector<std::string> args = {"SurroundParametricEQ", "--channels", "5:5", "--signal", "sine:200", "--seconds", "0.5", "-o", out};
        args.insert(args.end(), settings.begin(), settings.end());
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, args);
        ASSERT_EQ(run.code, 0) << run.err;
    }
    const auto a = readJ5fxOutput(flat), b = readJ5fxOutput(boosted);
    ASSERT_EQ(a.channels, 5);
    ASSERT_EQ(b.channels, 5);
    const auto energy = [](const Znt::Osc::WavetableSampleData& audio, int c) {
        double e = 0.0;
        for (std::int64_t i = 4800; i < audio.frames; ++i)
            e += static_cast<double>(audio.channel(c)[i]) * audio.channel(c)[i];
        return e;
    };
    for (int c = 0; c < 5; ++c)
    {
        EXPECT_GT(energy(a, c), 0.0) << "channel " << c << " silent";
        EXPECT_GT(energy(b, c), 4.0 * energy(a, c)) << "channel " << c << " not boosted";
    }
}
#endif

TEST(J5fx, ParametricEqCurvePrintsFrequencyAndLevel)
{
    // The curve as CSV rows "frequency,dB" over 20 Hz .. 20 kHz, rising in frequency; a +12 dB
    // bell at 2 kHz shows near its centre.
    V3Test::TempFolder tmp;
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH,
                                     {"ParametricEQ", "--signal", "impulse", "--get", "27", "HighMidGain=0.8"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::size_t header = run.out.find("frequency,dB\n");
    ASSERT_NE(header, std::string::npos) << run.out;
    std::istringstream rows(run.out.substr(header + 13));
    std::string line;
    double previous = 0.0, first = -1.0, last = 0.0, atCentre = -100.0;
    int count = 0;
    while (std::getline(rows, line) && !line.empty() && line.find(',') != std::string::npos)
    {
        const double hz = std::stod(line.substr(0, line.find(',')));
        const double db = std::stod(line.substr(line.find(',') + 1));
        if (first < 0.0)
            first = hz;
        EXPECT_GT(hz, previous) << line;
        previous = last = hz;
        if (hz > 1800.0 && hz < 2200.0)
            atCentre = std::max(atCentre, db);
        ++count;
    }
    EXPECT_GT(count, 10);
    EXPECT_NEAR(first, 20.0, 0.01);
    EXPECT_LE(last, 20000.0);
    EXPECT_GT(atCentre, 6.0) << "the boosted bell";
}
