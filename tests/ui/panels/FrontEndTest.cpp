// The engine's front end on content folders: skin merging, scripts and "main();", parameters
// both ways, drops, the editor's opening and closing.
#include "engine/content/FileSystem.h"
#include "kernel/LocalEvents.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "platform/gui/CFrame.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"
#include "tests/support/ZipCraft.h"
#include "tests/ui/toolkit/SkinTestSupport.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/PanelItems.h"
#include "ui/panels/StandaloneFrontEndHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace FrontEndTests
{
namespace
{
/** A content folder, a host on it and a headless frame to open the editor in. */
class FrontEndTest : public ::testing::Test
{
protected:
    FrontEndTest() : main("frontend-main"), first("frontend-x1"), second("frontend-x2")
    {
        for (int i = 0; i < 8; ++i)
            host.addParameter("p" + std::to_string(i), 0.f, 0.5f);
    }
    ~FrontEndTest() override
    {
        close();
        frame->forget();
    }

    /** The content: the main folder, then two expansions. */
    void useContent()
    {
        host.setMainFileSystem(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(main.str())));
        host.addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(first.str())));
        host.addExpansion(nullptr); // an expansion without a file system is skipped
        host.addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(second.str())));
    }
    /** Opens the editor: the front-end editor attached to the frame builds the front end. */
    Znt::ZntFrontEndPluginUI* open()
    {
        editor = new Znt::FrontEndEditor(&host);
        frame->addView(editor);
        return editor->getFrontEnd();
    }
    void close()
    {
        if (editor != nullptr)
            frame->removeView(std::exchange(editor, nullptr), true);
    }
    std::string run(const std::string& text) { return host.getScripts().evaluate(text.c_str(), text.size(), true); }
    bool logged(const std::string& line) const
    {
        const auto& log = host.getLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::TempFolder main, first, second;
    Znt::StandaloneFrontEndHost host;
    Vgui::CFrame* frame = new Vgui::CFrame(Vgui::CRect(0, 0, 400, 300));
    Znt::FrontEndEditor* editor = nullptr;
};

TEST_F(FrontEndTest, LaterContentWinsAndThePcStemIsSkipped)
{
    main.write("ui/skin.properties", "k.a=main\nk.b=main\nk.c=main\n");
    first.write("ui/skin.properties", "k.a=first\nk.b=first\n");
    second.write("ui/mac.properties", "k.a=second\n");
    second.write("ui/pc.properties", "k.c=pc\n");
    useContent();
    ASSERT_NE(open(), nullptr);
    auto* store = Tolvane::GuiProperties::instance();
    EXPECT_EQ(store->getString("k.a"), "second");
    EXPECT_EQ(store->getString("k.b"), "first");
    EXPECT_EQ(store->getString("k.c"), "main") << "the pc properties were merged";
}

TEST_F(FrontEndTest, BitmapsComeFromThePrefixFolderUnderTheirValue)
{
    V3Test::FakeImageFactory images;
    Tolvane::GuiProperties::setScale("2x/", 1.f);
    main.write("ui/skin.properties", "k.backgroundBitmap=knob.png\n");
    main.write("ui/2x/knob.png", "FAKEIMG 6 4");
    main.write("ui/knob.png", "FAKEIMG 1 1");
    useContent();
    open();
    Tolvane::GuiProperties::setScale("", 1.f);
    Tolvane::CBitmapEx* bitmap = Tolvane::GuiProperties::instance()->getBitmap("k.backgroundBitmap", nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->getWidth(), 6);
}

TEST_F(FrontEndTest, ScriptsBuildThePanelAndReopeningRunsMainAgain)
{
    first.write("ui/scripts/main.js",
                "function main() { opened = (typeof opened === 'number' ? opened : 0) + 1; var k = new Knob('k', 2); window.addView(k);"
                " k.x = 10; k.y = 20; k.width = 30; k.height = 40; window.k = k; }"
                "function whenClosed() { closedCount = (typeof closedCount === 'number' ? closedCount : 0) + 1; }");
    useContent();
    host.announce(2, 0.3f);
    Znt::ZntFrontEndPluginUI* frontEnd = open();
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(run("opened"), "1");
    EXPECT_EQ(frontEnd->getViewSize(), Vgui::CRect(0, 0, 50, 80)) << "sized to its children";
    EXPECT_EQ(frontEnd->getNumBound(2), 1u);
    EXPECT_EQ(run("window.k.value.toFixed(2)"), "0.30");
    host.announce(2, 0.8f);
    EXPECT_EQ(run("window.k.value.toFixed(2)"), "0.80") << "the parameter-changed event reaches the control";

    run("var oldWindow = window;");
    close();
    EXPECT_EQ(run("String(window)"), "null");
    EXPECT_EQ(run("closedCount"), "1");
    Znt::ZntFrontEndPluginUI* again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(run("opened"), "2");
    EXPECT_EQ(run("window instanceof Panel"), "true");
    EXPECT_EQ(run("try { oldWindow.getControls('k') } catch (e) { String(e) }"),
              "Error: Invalid native object for 'this'");
}

TEST_F(FrontEndTest, EditsReachTheEngineAndGesturesTheScripts)
{
    first.write("ui/scripts/main.js",
                "var edits = []; function beginEdit(t) { edits.push('b' + t); } function endEdit(t) { edits.push('e' + t); }"
                "function main() { window.a = new Knob('a', 3); window.addView(window.a);"
                " window.far = new Knob('far', 99999); window.addView(window.far);"
                " window.loose = new Knob('loose', -1); window.addView(window.loose); }");
    useContent();
    open();
    auto* a = host.getScripts().getContext() ? editor->getFrontEnd()->getControls("a").front() : nullptr;
    ASSERT_NE(a, nullptr);
    a->getControl()->setValue(0.75f);
    a->getControl()->valueChanged();
    EXPECT_TRUE(logged("set 3 0.75"));
    auto* far = editor->getFrontEnd()->getControls("far").front()->getControl();
    far->setValue(0.5f);
    far->valueChanged();
    EXPECT_EQ(std::count_if(host.getLog().begin(), host.getLog().end(),
                            [](const std::string& l) { return l.rfind("set ", 0) == 0; }),
              1)
        << "a tag beyond the parameters never reaches the engine";
    auto* loose = editor->getFrontEnd()->getControls("loose").front()->getControl();
    loose->beginEdit();
    loose->endEdit();
    EXPECT_EQ(run("edits.join()"), "b-1,e-1");

    // A gesture on a bound control reaches the host once, around its changes; the script hears
    // "beginEdit(3)" once, from the engine's begin of the edit. A gesture a script brackets (a
    // reset, a typed value) is the same gesture, and nested brackets count as one.
    run("edits = []");
    host.clearLog();
    auto* bound = a->getControl();
    bound->beginEdit();
    run("window.a.beginEdit(); window.a.setValueAutomated(0.25); window.a.endEdit();");
    bound->endEdit();
    const std::vector<std::string> hostSaw = {"eval beginEdit(3)", "begin 3", "set 3 0.25", "eval endEdit(3)", "end 3"};
    std::vector<std::string> seen;
    for (const auto& line : host.getLog())
        if (line.rfind("eval window", 0) != 0 && line.rfind("eval edits", 0) != 0)
            seen.push_back(line);
    EXPECT_EQ(seen, hostSaw);
    EXPECT_EQ(run("edits.join()"), "b3,e3");

    // A control taken out in the middle of a gesture ends it.
    host.clearLog();
    run("window.a.beginEdit(); window.a.destroy();");
    EXPECT_TRUE(logged("end 3"));
}

TEST_F(FrontEndTest, AnUnknownParameterNameAlertsAndLeavesTheTagUnbound)
{
    useContent();
    Znt::ZntFrontEndPluginUI* frontEnd = open();
    ASSERT_NE(frontEnd, nullptr);
    alerts.clear(); // "main();" without a main is a script error of its own
    picojson::object item;
    item["parameter"] = picojson::value(std::string("nothing"));
    EXPECT_EQ(frontEnd->computeParameterTag(picojson::value(item)), -1);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error looking up parameter");
    EXPECT_EQ(alerts.alerts()[0].message, "nothing");
    item["parameter"] = picojson::value(std::string("p4"));
    EXPECT_EQ(frontEnd->computeParameterTag(picojson::value(item)), 4);
}

/** An in-window drag package of a given kind. */
class KindPackage : public Tolvane::IDragable, public Znt::IDragKind
{
public:
    explicit KindPackage(std::int32_t k) : kind(k) {}
    std::int32_t getDragKind() const override { return kind; }
    std::uint32_t getCount() const override { return 1; }
    Type getDataType(std::uint32_t) const override { return kText; }
    std::string getData(std::uint32_t, Type& type) const override
    {
        type = kText;
        return "ref";
    }
    void onDragStart(const Vgui::CPoint&, const Vgui::CButtonState&) override {}
    void onDragEnd(const Vgui::CPoint&, const Vgui::CButtonState&) override {}
    void onDragFinished() override {}
    bool getDragRepresentation(Vgui::CRect&, std::string&) override { return false; }
    Vgui::CView* getView() override { return nullptr; }

private:
    std::int32_t kind;
};

TEST_F(FrontEndTest, DropsBecomeHandlerCallsOnTheItemUnderThePoint)
{
    first.write("ui/skin.properties", "target.position=0x0\ntarget.size=40x40\nfiller.position=0x0\nfiller.size=200x100\n");
    first.write("ui/scripts/main.js",
                "var drops = []; function main() { var f = new Knob('filler', -1); window.addView(f);"
                " var t = new Knob('target', -1); window.addView(t);"
                " ['whenDropSampleFile','whenDropFile','whenDropFolder','whenDropRegion','whenDropProjectSample']"
                ".forEach(function(n) { t[n] = function(p) { drops.push(n + ':' + p); }; }); }");
    useContent();
    Znt::ZntFrontEndPluginUI* frontEnd = open();
    ASSERT_NE(frontEnd, nullptr);
    Vgui::FilesDataPackage files({"/x/Loop.WAV", "/x/Loop.flac", "/x/Loop.Wav", main.str()});
    EXPECT_TRUE(frontEnd->onDrop(&files, {10, 10}));
    EXPECT_EQ(run("drops.join()"), "whenDropSampleFile:/x/Loop.WAV,whenDropSampleFile:/x/Loop.flac,"
                                   "whenDropFile:/x/Loop.Wav,whenDropFolder:" + main.str());
    run("drops = []");
    KindPackage region(53), sample(55), other(54);
    EXPECT_TRUE(frontEnd->onDrop(&region, {10, 10}));
    EXPECT_TRUE(frontEnd->onDrop(&sample, {10, 10}));
    EXPECT_FALSE(frontEnd->onDrop(&other, {10, 10})) << "kind 54 is refused";
    EXPECT_EQ(run("drops.join()"), "whenDropRegion:ref,whenDropProjectSample:ref");
    run("drops = []");
    Vgui::FilesDataPackage outside({"/x/a.wav"});
    EXPECT_TRUE(frontEnd->onDrop(&outside, {500, 500})) << "empty space takes the drop";
    EXPECT_EQ(run("drops.length"), "0");
    Vgui::FilesDataPackage none({});
    EXPECT_FALSE(frontEnd->onDrop(&none, {10, 10}));
}

TEST_F(FrontEndTest, AFileDroppedOnAnItemReachesTheFrontEndThroughTheFrame)
{
    first.write("ui/skin.properties", "target.position=0x0\ntarget.size=40x40\n");
    first.write("ui/scripts/main.js",
                "var drops = []; function main() { var t = new Knob('target', -1); window.addView(t);"
                " t.whenDropSampleFile = function(p) { drops.push(p); }; }");
    useContent();
    open();
    Vgui::FilesDataPackage files({"/x/Loop.wav"});
    EXPECT_TRUE(frame->platformOnDrop(&files, {5, 5}));
    EXPECT_EQ(run("drops.join()"), "/x/Loop.wav");
}

TEST_F(FrontEndTest, TheConfigurationButtonFollowsAnyNonZeroAnswer)
{
    useContent();
    host.setCanDoAnswer(-1);
    open();
    EXPECT_NE(editor->getConfigurationButton(), nullptr) << "-1 counts as yes";
    close();
    host.setCanDoAnswer(0);
    open();
    EXPECT_EQ(editor->getConfigurationButton(), nullptr);
}

TEST_F(FrontEndTest, WithoutAProjectTheEditorStaysAnEmptyScrollView)
{
    useContent();
    host.setProject(false);
    host.setCanDoAnswer(1);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(editor->getContent()->getNbViews(), 0u);
    EXPECT_EQ(editor->getConfigurationButton(), nullptr);
}

TEST_F(FrontEndTest, WithoutJavascriptNoScriptRuns)
{
    first.write("ui/scripts/main.js", "var ran = true; function main() { ran = 'main'; }");
    useContent();
    host.setJavascriptSupport(false);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(run("typeof ran"), "undefined");
    EXPECT_EQ(run("typeof window"), "undefined");
}

TEST_F(FrontEndTest, APresetNotifiesThePanelAndRefreshesControls)
{
    first.write("ui/scripts/main.js",
                "var events = []; function main() { window.notifyEvent = function(e) { events.push(e); };"
                " window.k = new Knob('k', 1); window.addView(window.k); }");
    useContent();
    open();
    host.getPresetLoadedEvent().fire();
    EXPECT_EQ(run("events.join()"), "whenPresetChanged");
    EXPECT_TRUE(logged("eval if (window && window.notifyEvent) window.notifyEvent('whenPresetChanged')"));
}
/** A plug-in object without host: what the editor shell needs to open. */
struct EditorPlugin : Tolvane::VstPlugin
{
    explicit EditorPlugin(Tolvane::PluginDescription* d) : VstPlugin(nullptr, new Tolvane::LocalEvents(this), d, nullptr, nullptr) {}
};

TEST_F(FrontEndTest, TheEngineEditorOpensTheFrontEndInItsFrame)
{
    first.write("ui/scripts/main.js", "var opened = 0; function main() { opened++; window.addView(new Panel('p')); }"
                                      "function whenClosed() {}");
    useContent();
    Tolvane::JsonPluginDescription description(R"({"editorWidth":300,"editorHeight":200})");
    EditorPlugin plugin(&description);
    Znt::EngineEditor engineEditor(&plugin, &host);
    int window = 0;
    ASSERT_TRUE(engineEditor.open(&window));
    ASSERT_NE(engineEditor.getFrontEndEditor(), nullptr);
    EXPECT_NE(engineEditor.getFrontEndEditor()->getFrontEnd(), nullptr);
    EXPECT_EQ(run("opened + ':' + (window instanceof Panel)"), "1:true");
    engineEditor.close();
    EXPECT_EQ(engineEditor.getFrontEndEditor(), nullptr);
    EXPECT_EQ(run("String(window)"), "null") << "closing the frame removes the front end";
}

/** A content file system that counts the opens of each path, over the real one. */
class CountingFileSystem : public Znt::FileSystem
{
public:
    explicit CountingFileSystem(std::unique_ptr<Znt::FileSystem> inner) : inner(std::move(inner)) {}

    class Counted : public Handle
    {
    public:
        Counted(Handle* handle, std::map<std::string, int>& opens) : handle(handle), opens(opens) {}
        bool open(const std::string& path, unsigned flags) override
        {
            ++opens[path];
            return handle->open(path, flags);
        }
        void close() override { handle->close(); }
        bool seek(std::int32_t offset, int origin) override { return handle->seek(offset, origin); }
        std::size_t read(void* b, std::size_t s, std::size_t n) override { return handle->read(b, s, n); }
        std::size_t write(const void* b, std::size_t s, std::size_t n) override { return handle->write(b, s, n); }
        std::int64_t tell() override { return handle->tell(); }
        bool isEof() override { return handle->isEof(); }

    private:
        std::unique_ptr<Handle> handle;
        std::map<std::string, int>& opens;
    };

    Handle* createHandle() override
    {
        Handle* handle = inner->createHandle();
        return handle != nullptr ? new Counted(handle, opens) : nullptr;
    }
    bool removeFile(const std::string&) override { return false; }
    bool renameFile(const std::string&, const std::string&) override { return false; }
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override
    {
        inner->enumerateFiles(callback, folder, depth);
    }
    bool isFile(const std::string& path) override { return inner->isFile(path); }
    bool isHidden(const std::string& path) override { return inner->isHidden(path); }
    bool createDirectory(const std::string&) override { return false; }
    std::string getPath() const override { return inner->getPath(); }
    std::int64_t statedSize(const std::string& path) override { return inner->statedSize(path); }
    std::string getDamage() const override { return inner->getDamage(); }

    std::map<std::string, int> opens;

private:
    std::unique_ptr<Znt::FileSystem> inner;
};

/** An archive entry that states size bytes but holds only a few: refused on its stated size,
    it costs nothing to make or to refuse. */
V3Test::CraftedEntry statedOnly(const std::string& name, std::uint64_t size)
{
    V3Test::CraftedEntry entry = V3Test::craftedEntry(name, "FAKEIMG 2 2", 0);
    entry.size = size;
    return entry;
}

// One bitmap named by many keys was once read, and inflated, once per key: sixteen keys on a
// 256 MiB bitmap kept the editor opening for over a minute. It is read once per opening, and not
// again while the skin store holds it.
TEST_F(FrontEndTest, ABitmapNamedByManyKeysIsReadOnce)
{
    V3Test::FakeImageFactory images;
    std::string keys;
    for (int i = 0; i < 16; ++i)
        keys += "k" + std::to_string(i) + ".backgroundBitmap=" + (i % 2 == 0 ? "big.png" : "BIG.png") + "\n";
    main.write("ui/skin.properties", keys);
    main.write("ui/big.png", "FAKEIMG 3 2");
    auto counting = std::make_unique<CountingFileSystem>(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(main.str())));
    CountingFileSystem* content = counting.get();
    host.setMainFileSystem(std::move(counting));
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(content->opens["ui/big.png"], 1);
    EXPECT_EQ(images.decodes, 1);
    ASSERT_NE(Tolvane::GuiProperties::instance()->getBitmap("k15.backgroundBitmap", nullptr), nullptr);
    close();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(content->opens["ui/big.png"], 1) << "opened again, the editor takes the decoded bitmap";
    for (const auto& box : alerts.alerts())
        EXPECT_NE(box.title, "Skin") << box.message;
}

// A font file that cannot be registered (no font, or one FreeType refuses) is named in the
// skin's box, and the skin goes on without it.
TEST_F(FrontEndTest, AFontThatCannotBeRegisteredIsNamedInTheSkinBox)
{
    main.write("ui/skin.properties", "k.a=1\n");
    main.write("ui/fonts/broken.ttf", std::string("\x00\x01\x00\x00\x00\x01 not a font", 16));
    useContent();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(Tolvane::GuiProperties::instance()->getString("k.a"), "1");
    std::vector<std::string> skin;
    for (const auto& box : alerts.alerts())
        if (box.title == "Skin")
            skin.push_back(box.message);
    ASSERT_EQ(skin.size(), 1u);
    EXPECT_NE(skin.front().find("the font \"ui/fonts/broken.ttf\""), std::string::npos) << skin.front();
    EXPECT_NE(skin.front().find("cannot be registered as a font"), std::string::npos) << skin.front();
}

// A skin that cannot be shown is refused before its files are inflated or decoded, with one box
// naming the file and the limit: the bitmaps of a content are judged by their stated sizes, by
// what they take together and by the pixels their headers state.
TEST_F(FrontEndTest, ASkinPastItsLimitsIsRefusedBeforeItIsRead)
{
    using UI = Znt::ZntFrontEndPluginUI;
    std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    png += std::string("\0\0\x20\0\0\0\x20\0", 8); // 8192 x 8192
    png += std::string(64, '\0');
    const struct
    {
        const char* what;
        std::vector<V3Test::CraftedEntry> bitmaps; ///< a0.png, a1.png ..., named "aN.png" and "AN.png"
        const char* refused;                       ///< the bitmap the box names (in name order)
        std::string why;
        int decodes;
    } cases[] = {
        {"a bitmap stating 256 MiB", {statedOnly("ui/a0.png", 256u << 20), statedOnly("ui/a1.png", 11)}, "ui/A0.png",
         "it is 268435456 bytes, more than the " + std::to_string(UI::kMaxSkinFileBytes) + " one skin file may", 1},
        {"three of 60 MiB", {statedOnly("ui/a0.png", 60u << 20), statedOnly("ui/a1.png", 60u << 20), statedOnly("ui/a2.png", 60u << 20)},
         "ui/A2.png", "past the " + std::to_string(UI::kMaxSkinBytes) + " bytes its files may take in all", 0},
        {"three of 8192 x 8192 pixels",
         {V3Test::craftedEntry("ui/a0.png", png), V3Test::craftedEntry("ui/a1.png", png), V3Test::craftedEntry("ui/a2.png", png)},
         "ui/A2.png", "it is 8192 x 8192 pixels, which would take the skin past the " + std::to_string(UI::kMaxSkinPixels), 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        V3Test::SingletonReset fresh;
        V3Test::RecordingAlerts boxes;
        V3Test::FakeImageFactory images;
        std::vector<V3Test::CraftedEntry> entries = c.bitmaps;
        std::string keys;
        for (std::size_t i = 0; i < c.bitmaps.size(); ++i)
            keys += "k" + std::to_string(i) + ".a=a" + std::to_string(i) + ".png\nk" + std::to_string(i) + ".b=A" +
                    std::to_string(i) + ".png\n";
        entries.push_back(V3Test::craftedEntry("ui/skin.properties", keys));
        const std::string zip = main.write("content.zip", V3Test::craftZip(entries));
        Znt::StandaloneFrontEndHost content;
        content.setMainFileSystem(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(zip)));
        Znt::FrontEndEditor* opened = new Znt::FrontEndEditor(&content);
        frame->addView(opened);
        ASSERT_NE(opened->getFrontEnd(), nullptr);
        frame->removeView(opened, true);
        EXPECT_EQ(images.decodes, c.decodes);
        std::vector<Tolvane::Platform::AlertRequest> skin;
        for (const auto& box : boxes.alerts())
            if (box.title == "Skin")
                skin.push_back(box);
        ASSERT_EQ(skin.size(), 1u) << "one box says what the skin refused";
        const auto& box = skin.front();
        EXPECT_NE(box.message.find("the bitmap \"" + std::string(c.refused) + "\" of \"" + zip + "\" is refused: "),
                  std::string::npos) << box.message;
        EXPECT_NE(box.message.find(c.why), std::string::npos) << box.message;
    }
}
// The skin store's own budget (every instance's skins together) is said in the skin's box too.
TEST_F(FrontEndTest, ABitmapPastTheStoresBudgetIsNamedInTheSkinBox)
{
    V3Test::FakeImageFactory images;
    Tolvane::GuiProperties::setBitmapBudget(3u << 20); // three bitmaps of 512 x 512
    std::string keys;
    for (int i = 0; i < 4; ++i)
    {
        main.write("ui/b" + std::to_string(i) + ".png", "FAKEIMG 512 512");
        keys += "k" + std::to_string(i) + ".backgroundBitmap=b" + std::to_string(i) + ".png\n";
    }
    main.write("ui/skin.properties", keys);
    useContent();
    ASSERT_NE(open(), nullptr);
    std::vector<std::string> skin;
    for (const auto& box : alerts.alerts())
        if (box.title == "Skin")
            skin.push_back(box.message);
    Tolvane::GuiProperties::setBitmapBudget(Tolvane::GuiProperties::kDefaultBitmapBudget);
    ASSERT_EQ(skin.size(), 1u);
    EXPECT_NE(skin.front().find("the bitmap \"ui/b3.png\""), std::string::npos) << skin.front();
    EXPECT_NE(skin.front().find("would hold more than 3 MiB decoded"), std::string::npos) << skin.front();
    EXPECT_NE(Tolvane::GuiProperties::instance()->getBitmap("k0.backgroundBitmap", nullptr), nullptr) << "those within it stay";
}

TEST_F(FrontEndTest, ASkinWithoutTheEditAndClosingHooksShowsOnlyItsOwnErrorOnceAnOpening)
{
    // A skin without the optional hooks, whose main() fails the same way at every opening.
    first.write("ui/scripts/main.js",
                "function main() { window.a = new Knob('a', 3); window.addView(window.a); window.b = new Knob('b', 20); "
                "window.addView(window.b); missing.call(); }");
    useContent();
    for (int opening = 0; opening < 5; ++opening)
    {
        open();
        for (const char* name : {"a", "b"})
        {
            auto* control = editor->getFrontEnd()->getControls(name).front()->getControl();
            for (int gesture = 0; gesture < 10; ++gesture)
            {
                control->beginEdit();
                control->setValue(0.1f * static_cast<float>(gesture));
                control->valueChanged();
                control->endEdit();
            }
        }
        close();
    }
    // main()'s own failure is said at each opening; the hooks it left out say nothing.
    std::vector<std::string> boxes;
    for (const auto& box : alerts.alerts())
        boxes.push_back(box.title + ": " + box.message);
    EXPECT_EQ(boxes, std::vector<std::string>(5, "Script Error: ReferenceError: identifier 'missing' undefined"));
}

} // namespace
} // namespace FrontEndTests
