// render-panel given hostile input: descriptions nested 100,000 deep, content scripts that never
// end, outputs that are devices or FIFOs, and a skin of huge values. Each run ends (a guard
// fails the test if one does not) with a clear error or a bounded result.

#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ZipCraft.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
class HostileInputRender : public ::testing::Test
{
protected:
    HostileInputRender()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / ("render-hostile-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~HostileInputRender() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text) const
    {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    int run(const std::vector<std::string>& args, const char* what)
    {
        V3Test::HangGuard guard(std::string("render-panel with ") + what, std::chrono::seconds(60));
        std::ostringstream out, err;
        const int status = Tolvane::runRenderPanel(args, out, err);
        errors = err.str();
        return status;
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
    fs::path dir;
    std::string errors;
};

const char* smallPanel = R"({"size": "[60, 40]", "class": "Panel", "items": [
  {"type": "box", "class": "Box", "position": "[10, 10]", "size": "[30, 20]"}]})";

/** Sets key=value in a skin file, in place of the key's line (appended when it has none). */
void setSkinValue(const fs::path& file, const std::string& key, const std::string& value)
{
    std::ifstream in(file);
    std::string text, line;
    bool found = false;
    while (std::getline(in, line))
    {
        if (line.rfind(key + "=", 0) == 0)
        {
            line = key + "=" + value;
            found = true;
        }
        text += line + "\n";
    }
    if (!found)
        text += key + "=" + value + "\n";
    std::ofstream(file, std::ios::trunc) << text;
}

std::string deeplyNested()
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "{\"a\":";
    return text + "1" + std::string(100000, '}');
}
} // namespace

// A panel description, a host-answer file or an event list nested 100,000 deep once overflowed
// the stack; each is refused, naming the depth.
TEST_F(HostileInputRender, DescriptionsNested100000DeepAreRefused)
{
    const std::string deep = write("deep.json", deeplyNested());
    const std::string out = (dir / "out.png").string();
    const struct
    {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"--panel", {"--panel", deep, "--out", out}},
        {"--ioconfig", {"--ioconfig", deep, "--out", out}},
        {"--events", {"--panel", write("panel.json", smallPanel), "--events", deep, "--out", out}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(run(c.args, c.what), 1) << c.what;
        EXPECT_NE(errors.find("nesting deeper than 256 levels"), std::string::npos) << c.what << ": " << errors;
    }
    EXPECT_FALSE(fs::exists(out));
}

// Content scripts that never end (main() looping, allocating without end, waiting) are stopped
// at the limits given on the command line, with a box naming the script; the render fails.
TEST_F(HostileInputRender, ContentScriptsThatNeverEndAreStopped)
{
    // The allocator gets time enough to meet its heap limit first.
    const struct
    {
        const char* what;
        const char* main;
        const char* time;
        const char* why;
    } cases[] = {
        {"a loop", "while (true) {}", "0.3", "ran past its limit of 0.3 s"},
        {"an endless allocator", "var a = [], s = 'x'; while (true) { s = s + s; a.push(s); };", "20",
         "its heap reached its limit of 32 MiB"},
        {"a wait", "sleep(100000000);", "0.3", "ran past its limit of 0.3 s"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string content = "content" + std::to_string(index++);
        write(content + "/ui/skin.properties", "base.size=60x40\n");
        write(content + "/ui/scripts/main.js", std::string("function main() { ") + c.main + " }\n");
        EXPECT_EQ(run({"--content", (dir / content).string(), "--out", (dir / "never.png").string(), "--script-time", c.time,
                       "--script-memory", "32"},
                      c.what),
                  1)
            << c.what;
        EXPECT_NE(errors.find("Script Error: Script \"main();\" was stopped after "), std::string::npos) << c.what << ": " << errors;
        EXPECT_NE(errors.find(c.why), std::string::npos) << c.what << ": " << errors;
    }
    EXPECT_EQ(run({"--content", (dir / "content0").string(), "--out", "x.png", "--script-time", "0"}, "a bad limit"), 2);
    EXPECT_NE(errors.find("--script-time expects seconds"), std::string::npos) << errors;
}

// A panel item's handler that never ends (a click's, a canvas's drawing) once held the editor
// for ever: handlers ran with no deadline. Each is stopped at the limits like any script entry,
// with a box naming it, and the editor goes on to its picture.
TEST_F(HostileInputRender, HandlersThatNeverEndAreStopped)
{
    const struct
    {
        const char* what;
        const char* handler;
        const char* body;
        const char* time;
        const char* why;
    } cases[] = {
        {"a click's loop", "whenClick", "while (true) {}", "0.3", "ran past its limit of 0.3 s"},
        {"a click's endless allocator", "whenClick", "var a = [], s = 'x'; while (true) { s = s + s; a.push(s); }", "20",
         "its heap reached its limit of 32 MiB"},
        {"a drawing's loop", "draw", "while (true) {}", "0.3", "ran past its limit of 0.3 s"},
    };
    const std::string click = write("click.json", R"([{"mouse":"down","x":20,"y":15},{"mouse":"up","x":20,"y":15}])");
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string content = "handler" + std::to_string(index++);
        write(content + "/ui/skin.properties", "base.size=200x100\nspot.position=10x10\nspot.size=30x20\ncv.size=200x100\n");
        const std::string item = std::string(c.handler) == "draw" ? "new Canvas('cv', -1)" : "new Panel('spot')";
        write(content + "/ui/scripts/main.js", "function main() { var p = new Panel('base'); window.addView(p); var s = " + item +
                                                   "; p.addView(s); s." + c.handler + " = function() { " + c.body +
                                                   " }; }\nfunction whenClosed() {}\n");
        const std::string png = (dir / (content + ".png")).string();
        EXPECT_EQ(run({"--content", (dir / content).string(), "--events", click, "--out", png, "--script-time", c.time,
                       "--script-memory", "32"},
                      c.what),
                  1)
            << c.what;
        EXPECT_NE(errors.find(std::string("Script Error: Script \"") + c.handler + "\" was stopped after "), std::string::npos)
            << c.what << ": " << errors;
        EXPECT_NE(errors.find(c.why), std::string::npos) << c.what << ": " << errors;
        EXPECT_TRUE(Vgui::CBitmap::fromFile(png)) << c.what;
    }
}

// "destroy" on the panel root ("window") released the editor's own reference: the editor then
// released it again and aborted, or drew a freed root. The root stays the editor's; other
// items are still destroyed.
TEST_F(HostileInputRender, AScriptCannotDestroyTheWindow)
{
    const struct
    {
        const char* what;
        const char* main;
    } cases[] = {
        {"in main()", "window.destroy();"},
        {"twice", "window.destroy(); window.destroy();"},
        {"from a click", "s.whenClick = function() { window.destroy(); window.destroy(); };"},
        {"with its items", "s.destroy(); window.destroy(); s = new Panel('spot'); p.addView(s);"},
    };
    const std::string click = write("click.json", R"([{"mouse":"down","x":20,"y":15},{"mouse":"up","x":20,"y":15}])");
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string content = "window" + std::to_string(index++);
        write(content + "/ui/skin.properties", "base.size=200x100\nbase.backgroundColor=#000000\nspot.position=10x10\n"
                                                "spot.size=30x20\nspot.backgroundColor=#C81E1E\n");
        write(content + "/ui/scripts/main.js", std::string("function main() { var p = new Panel('base'); window.addView(p);"
                                                           " var s = new Panel('spot'); p.addView(s); ") +
                                                   c.main + " }\nfunction whenClosed() {}\n");
        const std::string png = (dir / (content + ".png")).string();
        EXPECT_EQ(run({"--content", (dir / content).string(), "--events", click, "--out", png}, c.what), 0) << c.what << ": " << errors;
        auto image = Vgui::CBitmap::fromFile(png);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->getWidth(), 200) << c.what;
    }
}

// The PNG written into a FIFO, or a private copy of the null device where the process may make
// one, arrives there and the node stays what it was: never replaced by a regular file.
TEST_F(HostileInputRender, APngWrittenToAFifoOrADeviceLeavesItInPlace)
{
    const std::string json = write("panel.json", smallPanel);
    const std::string fifo = (dir / "out.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK); // both ends: the write never blocks
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run({"--panel", json, "--out", fifo}, "a FIFO as output"), 0) << errors;
    char head[8] = {};
    EXPECT_EQ(::read(reader, head, sizeof head), 8);
    ::close(reader);
    EXPECT_EQ(std::string(head + 1, 3), "PNG");
    EXPECT_TRUE(fs::is_fifo(fifo));

    const std::string device = (dir / "null-device").string();
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    {
        EXPECT_EQ(run({"--panel", json, "--out", device, "--log", device}, "a device as output"), 0) << errors;
        EXPECT_TRUE(fs::is_character_file(device));
    }
    else
        std::cout << "[ NOTE     ] no private device here: " << std::strerror(errno) << "\n";
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A skin of huge values: a border two billion pixels wide once drew two billion rectangles, and
// sizes of two billion pixels hung the render or crashed it. Sizes are held to what a screen
// shows, a border fills its box at most, and the render ends with a picture.
TEST_F(HostileInputRender, ASkinOfHugeValuesRendersWithinTheScreen)
{
    const fs::path ui = dir / "content/ui";
    fs::create_directories(ui);
    fs::copy(V3_CONTENT_UI_DIR, ui, fs::copy_options::recursive);
    const std::string huge = "2000000000x2000000000";
    for (const char* key : {"frontPanel.size", "frontWave.size", "frontWave.canvasSize.size", "frontKeys.whiteKey.size",
                            "frontKeys.blackKey.size"})
        setSkinValue(ui / "frontpanel.properties", key, huge);
    setSkinValue(ui / "skin.properties", "Box.border", "2000000000");

    const std::string front = (dir / "front.png").string();
    EXPECT_EQ(run({"--content", (dir / "content").string(), "--size", "300x200", "--out", front}, "a skin of huge sizes"), 0)
        << errors;
    const std::string box = (dir / "box.png").string();
    EXPECT_EQ(run({"--panel", write("panel.json", smallPanel), "--skin", ui.string(), "--out", box}, "a border of 2e9 pixels"), 0)
        << errors;
    for (const std::string& png : {front, box})
    {
        auto image = Vgui::CBitmap::fromFile(png);
        ASSERT_TRUE(image) << png;
        EXPECT_LE(image->getWidth(), 8192) << png;
    }
}

// A ".zip" content whose skin names 40 bitmaps, each entry a stream of 256 MiB of zeros, once
// took 50 s and 570 MB to open the editor (1.2 s a key, on the host's main thread). Entries that
// share one stream refuse the archive at once; entries with a stream each are refused by their
// stated size, without inflating. Either way the editor says why.
TEST_F(HostileInputRender, AZipContentOfBombBitmapsFailsFastSayingWhy)
{
    std::string skin = "base.size=60x40\n";
    for (int i = 0; i < 40; ++i)
        skin += "Bomb" + std::to_string(i) + ".bitmap=b" + std::to_string(i) + ".png\n";
    const V3Test::CraftedEntry bomb = V3Test::zeroBombEntry("ui/b0.png", 256u << 20);
    const struct
    {
        const char* what;
        bool shared;
        int status;
        const char* why;
    } cases[] = {
        {"one stream for every bitmap", true, 1, "share stored data"},
        {"a stream for each bitmap", false, 0, "it is 268435456 bytes, more than the 67108864 one skin file may"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<V3Test::CraftedEntry> entries{
            V3Test::craftedEntry("ui/skin.properties", skin),
            V3Test::craftedEntry("ui/scripts/main.js", "function main() { window.addView(new Panel('base')); }\n"), bomb};
        for (int i = 1; i < 40; ++i)
        {
            V3Test::CraftedEntry e = c.shared ? V3Test::CraftedEntry{} : bomb;
            e.name = "ui/b" + std::to_string(i) + ".png";
            e.sharesDataOf = c.shared ? 2 : -1;
            entries.push_back(e);
        }
        const std::string content = write(std::string(c.shared ? "shared" : "apart") + ".zip", V3Test::craftZip(entries));
        EXPECT_EQ(run({"--content", content, "--out", (dir / "bomb.png").string()}, c.what), c.status) << errors;
        EXPECT_NE(errors.find("Skin: Part of the skin cannot be read: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.why), std::string::npos) << errors;
    }
}
