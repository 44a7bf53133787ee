// The tools given what a hostile or careless user can hand them: JSON nested 100,000 deep,
// outputs that are devices or FIFOs, inputs without end, and audio at absurd sample rates.
// Every run is bounded: a tool that hangs is killed and fails its test.

#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using V3Test::runToolWithin;
using V3Test::sourceDir;
using V3Test::TempFolder;
using V3Test::ToolRun;

constexpr int kToolLimitSeconds = 120;

std::string deeplyNested()
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "{\"a\":";
    return text + "1" + std::string(100000, '}');
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** A node that is not a regular file, in a temporary folder. */
struct OutputNode
{
    const char* kind;
    std::function<bool(const std::string&)> make;
    std::function<bool(const std::string&)> stillThere;
};

/** A FIFO and, where the process may make one (root), a private copy of the null device. */
std::vector<OutputNode> outputNodes(const TempFolder& tmp)
{
    std::vector<OutputNode> nodes{
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const std::string& p) { return fs::is_fifo(p); }},
    };
    const std::string probe = tmp / "probe-device";
    if (::mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        nodes.push_back({"private null device",
                         [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
                         [](const std::string& p) { return fs::is_character_file(p); }});
    std::error_code ec;
    fs::remove(probe, ec);
    return nodes;
}

/** Reads a FIFO while a tool writes into it, so the writer never blocks on a full pipe; holding
    it open for writing too lets the tool's open return at once. */
class FifoDrain
{
public:
    explicit FifoDrain(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NONBLOCK))
    {
        if (fd >= 0)
            reader = std::thread([this] {
                char buffer[65536];
                while (!stop.load())
                {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 20) > 0)
                        while (true)
                        {
                            const ssize_t n = ::read(fd, buffer, sizeof buffer);
                            if (n <= 0)
                                break;
                            received.append(buffer, static_cast<std::size_t>(n));
                        }
                }
            });
    }
    ~FifoDrain() { finish(); }
    /** Everything the tool wrote (call after the tool ended). */
    const std::string& finish()
    {
        if (reader.joinable())
        {
            stop.store(true);
            reader.join();
            char buffer[65536];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(n));
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return received;
    }

private:
    int fd;
    std::atomic<bool> stop{false};
    std::string received;
    std::thread reader;
};

/** A minimal PCM WAV header of 16-bit mono at rate, with frames of silence. */
std::string wavAt(std::uint32_t rate, std::uint32_t frames)
{
    auto le = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string w = "RIFF";
    le(w, 36 + 2 * frames, 4);
    w += "WAVEfmt ";
    le(w, 16, 4);
    le(w, 1, 2);
    le(w, 1, 2);
    le(w, rate, 4);
    le(w, rate * 2, 4);
    le(w, 2, 2);
    le(w, 16, 2);
    w += "data";
    le(w, 2 * frames, 4);
    w.append(2 * frames, '\0');
    return w;
}
} // namespace

// A preset, a content description or a panel nested 100,000 deep once overflowed the stack of
// every tool that read it; each refuses it, naming the depth.
TEST(HostileInputTools, JsonNested100000DeepIsRefusedWithTheDepthNamed)
{
    TempFolder tmp;
    const std::string deep = deeplyNested();
    V3Test::writeFile(tmp / "deep.json", deep);
    for (const char* file : {"pluginDescription.json", "parameters.json", "tempoDivisions.json"})
        V3Test::writeFile(tmp / (std::string("content/") + file), deep);
    const struct
    {
        const char* tool;
        std::string program;
        std::vector<std::string> arguments;
    } cases[] = {
        {"zntrender --preset", V3_TOOL_ZNTRENDER,
         {"--preset", tmp / "deep.json", "--midi", sourceDir() + "/content/midi/phrase.mid", "--out", tmp / "out.wav"}},
        {"preset_roundtrip", V3_TOOL_PRESET_ROUNDTRIP, {tmp / "deep.json", "-o", tmp / "out.json"}},
        {"zntdesc", V3_ZNTDESC_PATH, {tmp / "content"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tool);
        const ToolRun run = runToolWithin(tmp, kToolLimitSeconds, c.program, c.arguments);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "nesting deeper than 256 levels")) << run.err;
    }
}

// Asked to write into a device or a FIFO, a tool writes into it and leaves it as it was: run as
// root on the system's null device, replacing it with a regular file would break the machine.
TEST(HostileInputTools, OutputsToADeviceOrAFifoAreWrittenInPlace)
{
    TempFolder tmp;
    const std::string example = sourceDir() + "/tools/j5patch/examples/example.xml";
    const std::string phrase = sourceDir() + "/content/midi/phrase.mid";
    const struct
    {
        const char* what;
        std::string program;
        std::function<std::vector<std::string>(const std::string&)> arguments;
        bool text; ///< a text, written in one stream; a WAV needs its header sizes written last
    } cases[] = {
        {"j5patch --save", V3_TOOL_J5PATCH, [&](const std::string& out) {
             return std::vector<std::string>{example, phrase, tmp / "patch.wav", "--save", out};
         }, true},
        {"j5patch WAV", V3_TOOL_J5PATCH, [&](const std::string& out) {
             return std::vector<std::string>{example, phrase, out};
         }, false},
        {"j5synth WAV", V3_J5SYNTH_PATH, [&](const std::string& out) {
             return std::vector<std::string>{"TestSynth", phrase, out, "--block", "512"};
         }, false},
    };
    int made = 0;
    for (const OutputNode& node : outputNodes(tmp))
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + " into a " + node.kind);
            const std::string out = tmp / ("node-" + std::to_string(made++));
            ASSERT_TRUE(node.make(out)) << std::strerror(errno);
            FifoDrain drain(out);
            const ToolRun run = runToolWithin(tmp, kToolLimitSeconds, c.program, c.arguments(out));
            const std::string received = drain.finish();
            EXPECT_TRUE(node.stillThere(out)) << "the node was replaced";
            if (std::string(node.kind) == "FIFO" && !c.text)
            {
                // A pipe cannot take back the sizes of a WAV header: a clear failure, nothing replaced.
                EXPECT_NE(run.code, V3Test::kToolKilledAtLimit) << run.err;
                continue;
            }
            EXPECT_EQ(run.code, 0) << run.err;
            if (c.text && std::string(node.kind) == "FIFO")
                EXPECT_TRUE(contains(received, "<J5Patch")) << received.substr(0, 200);
        }
    // Nothing else was left in the folder: no temporary file, no renamed node.
    for (const std::string& name : V3Test::filesIn(tmp.path))
        EXPECT_TRUE(name.rfind("node-", 0) == 0 || name == "patch.wav" || name.rfind("tool-std", 0) == 0) << name;
}

// An input without end (j5run once read the zero device until its allocation failed at 2.1 GB),
// and audio at a rate no audio has, end with a clear error.
TEST(HostileInputTools, EndlessInputsAndAbsurdRatesAreRefused)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "one-hertz.wav", wavAt(1, 4000));
    V3Test::writeFile(tmp / "huge-rate.wav", wavAt(4000000, 4000));
    const std::string phrase = sourceDir() + "/content/midi/phrase.mid";
    // A zero device of the test's own: an input without end.
    const std::string zero = V3Test::privateDeviceIn(tmp.str(), V3Test::PrivateDevice::zero, "an endless input");
    const std::string endless = "\"" + zero + "\" is larger than 134217728 bytes";
    const struct
    {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        int code;
        std::string message;
    } cases[] = {
        {"j5fx reading the zero device", V3_J5FX_PATH, {"Gain", zero, "-o", tmp / "fx.wav"}, 2, endless},
        {"j5run reading the zero device", V3_J5RUN_PATH, {"pitch", zero}, 1, endless},
        {"j5synth --input at 1 Hz", V3_J5SYNTH_PATH,
         {"TestSynth", phrase, tmp / "synth.wav", "--input", tmp / "one-hertz.wav"}, 1, "outside 1000 to 768000 Hz"},
        {"j5synth --input at 4 MHz", V3_J5SYNTH_PATH,
         {"TestSynth", phrase, tmp / "synth.wav", "--input", tmp / "huge-rate.wav"}, 1, "outside 1000 to 768000 Hz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (zero.empty() && c.message == endless)
            continue;
        const ToolRun run = runToolWithin(tmp, kToolLimitSeconds, c.program, c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
}

// A FIFO named like content (the parameters file, a wavetable) or given as a tool's preset or
// MIDI file once held zntdesc and zntrender until killed: the open waited for a writer. It is
// refused at once, as a file that cannot be read.
TEST(HostileInputTools, AFifoNamedLikeContentIsRefusedWithoutBlocking)
{
    TempFolder tmp;
    fs::copy(sourceDir() + "/content", tmp.path / "content", fs::copy_options::recursive);
    for (const char* name : {"parameters.json", "wavetables/02-Formant Sweep.znts"})
    {
        fs::remove(tmp.path / "content" / name);
        ASSERT_EQ(::mkfifo((tmp.path / "content" / name).c_str(), 0600), 0) << name;
    }
    const struct
    {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        int code;
        const char* message;
    } cases[] = {
        {"zntdesc", V3_ZNTDESC_PATH, {tmp / "content"}, 1, "parameters.json in "},
        {"zntrender", V3_TOOL_ZNTRENDER,
         {"--preset", sourceDir() + "/content/presets/wavetable-formant.json", "--midi",
          sourceDir() + "/content/midi/phrase.mid", "--out", tmp / "out.wav", "--content", tmp / "content"},
         0, "\"wavetables/02-Formant Sweep.znts\" could not be loaded"},
        // Inputs the user names are no content, but a FIFO there held the tool as long.
        {"zntrender --preset", V3_TOOL_ZNTRENDER,
         {"--preset", tmp / "content/parameters.json", "--midi", sourceDir() + "/content/midi/phrase.mid", "--out",
          tmp / "out.wav"},
         1, "content/parameters.json\" is a FIFO, not a file to read"},
        {"zntrender --midi", V3_TOOL_ZNTRENDER,
         {"--preset", sourceDir() + "/content/presets/wavetable-formant.json", "--midi", tmp / "content/parameters.json",
          "--out", tmp / "out.wav"},
         1, "content/parameters.json\" is a FIFO, not a file to read"},
        {"zntrender --content", V3_TOOL_ZNTRENDER,
         {"--preset", sourceDir() + "/content/presets/wavetable-formant.json", "--midi",
          sourceDir() + "/content/midi/phrase.mid", "--out", tmp / "out.wav", "--content", tmp / "content/parameters.json"},
         1, "content/parameters.json\" is neither a folder nor a file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ToolRun run = runToolWithin(tmp, 30, c.program, c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
    EXPECT_TRUE(fs::is_fifo(tmp.path / "content/parameters.json"));
}
