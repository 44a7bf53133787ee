#include "tools/ioconfig_sim/IoConfigSim.h"

#include "tests/ui/toolkit/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace
{
struct SimRun
{
    int status;
    std::string out;
    std::string err;
};

class IoConfigSimTest : public ::testing::Test
{
public:
    IoConfigSimTest() : folder("ioconfig-sim") {}
    SimRun run(const std::string& answers, const std::string& scenario)
    {
        const std::string a = folder.write("answers.json", answers);
        const std::string s = folder.write("scenario.txt", scenario);
        std::ostringstream out, err;
        const int status = Znt::runIoConfigSim({a, s}, out, err);
        return {status, out.str(), err.str()};
    }
    V3Test::TempFolder folder;
};

const char* const answers = R"({
  "isZntHost": 1,
  "znt4": "{\"internalMidiIn\":0,\"audioOut\":2,\"sampleRate\":48000,\"host\":\"x\"}",
  "znt1": "[\"Keys\",\"Pads\"]",
  "znt3": "[{\"id\":2,\"name\":\"Card\",\"nout\":4,\"sr\":[44100,48000]},{\"id\":5,\"name\":\"USB\",\"sr\":[44100]}]"
})";

TEST_F(IoConfigSimTest, RunsAScenarioAndPrintsEveryQueryAndText)
{
    const SimRun r = run(answers, "# a whole session\nopen\nrate 3\nrate 1\nmidi 1\ndevice 2\nbuffer 0.8\ntempo 140\nclose\nreset\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected =
        "> open\nquery znt4\nquery znt4\nquery znt1\nquery znt3\n"
        "> rate 3\n"                                  // 96000 is greyed: nothing
        "> rate 1\nsend znt5\n{\n\t\"audioOut\":2,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":0,\n\t\"sampleRate\":48000\n}\n"
        "> midi 1\nquery znt1\nsend znt5\n{\n\t\"audioOut\":2,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":1,\n\t\"sampleRate\":48000\n}\n"
        "> device 2\nquery znt3\nsend znt5\n{\n\t\"audioOut\":2,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":1,\n\t\"sampleRate\":44100\n}\n"
        "send znt5\n{\n\t\"audioOut\":5,\n\t\"firstChannel\":0,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":1,\n\t\"sampleRate\":44100\n}\n"
        "> buffer 0.8\nsend znt5\n{\n\t\"audioOut\":5,\n\t\"bufferSize\":1024,\n\t\"firstChannel\":0,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":1,\n\t\"sampleRate\":44100\n}\n"
        "> tempo 140\nsend znt5\n{\n\t\"audioOut\":5,\n\t\"bufferSize\":1024,\n\t\"firstChannel\":0,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":1,\n\t\"sampleRate\":44100,\n\t\"tempo\":140.0\n}\n"
        "> close\n"
        "> reset\nquery znt4\nsend znt5\n{\n\t\"audioOut\":2,\n\t\"host\":\"x\",\n\t\"internalMidiIn\":0,\n\t\"sampleRate\":48000\n}\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(IoConfigSimTest, MalformedFilesAndImpossibleStepsFailWithAMessage)
{
    struct Case
    {
        const char* what;
        std::string answers;
        std::string scenario;
        const char* message;
    };
    const Case cases[] = {
        {"answers not JSON", "{\"znt4\":", "open\n", "syntax error"},
        {"answers not an object", "[1]", "open\n", "not a JSON object"},
        {"unknown selector", R"({"znt2":"{}"})", "open\n", "unknown member \"znt2\""},
        {"wrong result kind", R"({"znt4":{"result":1.5,"text":"{}"}})", "open\n", "result"},
        {"unknown step", answers, "open\nfly away\n", "scenario.txt:2: unknown step 'fly'"},
        {"no panel", answers, "midi 0\n", "no panel is open"},
        {"bad number", answers, "open\nrate x\n", "needs an entry number"},
        {"buffer out of range", answers, "open\nbuffer 2\n", "from 0 to 1"},
        {"no button", R"({"isZntHost":0})", "open\n", "no button"},
        {"no widgets", R"({"znt4":{"result":1,"text":"{}"}})", "open\nmidi 0\n", "no widgets"},
    };
    for (const Case& c : cases)
    {
        const SimRun r = run(c.answers, c.scenario);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    std::ostringstream out, err;
    EXPECT_EQ(Znt::runIoConfigSim({"only-one"}, out, err), 2);
    EXPECT_EQ(Znt::runIoConfigSim({folder.str() + "/missing.json", folder.str() + "/missing.txt"}, out, err), 1);
}

TEST_F(IoConfigSimTest, TheProgramAnswersHelp)
{
    const std::string command = std::string("'") + V3_IOCONFIG_SIM + "' --help > '" + folder.str() + "/help.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ostringstream out, err;
    EXPECT_EQ(Znt::runIoConfigSim({"--help"}, out, err), 0);
    EXPECT_NE(out.str().find("Usage: ioconfig_sim"), std::string::npos);
}
} // namespace
