// The project's and expansions' script members, on an engine whose main pack and user pack
// are folders written by the test.

#include "tests/engine/script/api/ScriptApiFixture.h"

#include "engine/content/ZntProject.h"

#include <zlib.h>

namespace
{
using namespace ScriptApiTest;

std::string zlibOf(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
             static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

Content packContent(const std::string& name)
{
    Content c = scriptContent(name);
    writeFile(c.pack / "contentDescription.json", R"({"name":"Main Pack","expansionID":"MAIN","hidden":true})");
    writeFile(c.pack / "multisamples" / "a" / "piano.zntm", "x");
    writeFile(c.pack / "samples" / "kick.znts", "x");
    writeFile(c.pack / "samples" / "snare.znts", "x");
    writeFile(c.pack / "lib" / "util.js", "function twice(x) { return 2 * x; }\nvar libLoaded = true;");
    writeFile(c.pack / "lib" / "broken.js", "function (");
    writeFile(c.pack / "lib" / "self.js", "var depth = (typeof depth === 'number' ? depth : 0) + 1;\n"
                                          "plugin.project.getExpansion(0).importFile('lib/self.js');");
    writeFile(c.pack / "lib" / "a.js", "plugin.project.getExpansion(0).importFile('lib/b.js');");
    writeFile(c.pack / "lib" / "b.js", "plugin.project.getExpansion(0).importFile('lib/a.js');");
    writeFile(c.pack / "lib" / "uses-broken.js", "plugin.project.getExpansion(0).importFile('lib/broken.js');");
    writeFile(c.pack / "lib" / "nul.txt", std::string("before\0after", 12));
    writeFile(c.pack / "lib" / "packed.txt", zlibOf("inflated text"));
    return c;
}

TEST(ProjectScriptApi, ExpansionMembersReadThePacksLists)
{
    EngineOnContent e(packContent("pack-lists"));
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); return [x.name, x.id, x.isHidden, x.isPlayable].join()"),
              "Main Pack,MAIN,true,true");
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); return [x.numPresets, x.getPreset(0), x.getPreset(1)].join()"),
              "2,Big Saw.zntp,Init.zntp");
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); return [x.numMultisamples, x.getMultisample(0)].join()"),
              "1,a/piano.zntm") << "never asked for, still counted";
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); return [x.numSamples, x.getSample(1)].join()"), "2,snare.znts");
    // Out of range: null, not "".
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); return [x.getPreset(2), x.getMultisample(-1), "
                     "x.getSample(2)].map(String).join()"),
              "null,null,null");
    EXPECT_EQ(e.eval("plugin.project.getExpansion(0).name = 'y'"), "TypeError: Property does not have getter or setter.");
    EXPECT_EQ(e.eval("plugin.project.numExpansions = 3"), "TypeError: Property does not have getter or setter.");
}

TEST(ProjectScriptApi, LookupsByIdAndIndex)
{
    EngineOnContent e(packContent("pack-lookups"));
    const std::tuple<const char*, const char*> cases[] = {
        {"plugin.project.getExpansionById('HOME') === plugin.project.userExpansion", "true"},
        {"plugin.project.getExpansionById('MAIN') === plugin.project.getExpansion(0)", "true"},
        {"plugin.project.getExpansionById('home')", "null"},
        {"plugin.project.getExpansion(-1)", "null"},
        {"plugin.project.getExpansion(plugin.project.numExpansions)", "null"},
        {"plugin.project.userExpansion.name + '/' + plugin.project.userExpansion.id", "User Content/HOME"},
        {"'[' + plugin.project.getUserInstrument(0) + ']'", "[]"},
        {"plugin.instrument.project === plugin.project", "true"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(std::string("return ") + code), expected) << code;
}

TEST(ProjectScriptApi, ReadFileInflatesAndStopsAtTheFirstZeroByte)
{
    EngineOnContent e(packContent("pack-read"));
    EXPECT_EQ(e.eval("return plugin.project.getExpansion(0).readFile('lib/packed.txt')"), "inflated text");
    EXPECT_EQ(e.eval("return plugin.project.getExpansion(0).readFile('lib/nul.txt')"), "before");
    EXPECT_EQ(e.eval("return '[' + plugin.project.getExpansion(0).readFile('lib/missing.txt') + ']'"), "[]");
    EXPECT_EQ(e.eval("return '[' + plugin.project.getExpansion(0).readFile('../data.zntz/lib/util.js') + ']'"), "[]")
        << "a path leaving the pack is refused";
}

TEST(ProjectScriptApi, ImportFileDefinesGlobalsAndReportsItsOwnErrors)
{
    EngineOnContent e(packContent("pack-import"));
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); x.importFile('lib/util.js'); return twice(21)"), "42");
    e.env.alerts.clear();
    EXPECT_EQ(e.eval("var x = plugin.project.getExpansion(0); x.importFile('lib/broken.js'); return 'went on'"), "went on");
    ASSERT_EQ(e.env.alerts.alerts().size(), 1u) << "exactly one box for the broken file";
    EXPECT_EQ(e.env.alerts.alerts()[0].title, "Script Error");
    EXPECT_EQ(e.eval("plugin.project.getExpansion(0).importFile('lib/missing.js'); return 'quiet'"), "quiet");
    EXPECT_EQ(e.env.alerts.alerts().size(), 1u);
    // A file that imports itself ends at the script engine's native depth limit, with one box
    // that says so and where: the file, how deep, and that it imports itself.
    e.env.alerts.clear();
    EXPECT_EQ(e.eval("plugin.project.getExpansion(0).importFile('lib/self.js'); return 'went on'"), "went on");
    const int depth = std::stoi(e.eval("return depth"));
    EXPECT_GT(depth, 100);
    ASSERT_EQ(e.env.alerts.alerts().size(), 1u);
    EXPECT_EQ(e.env.alerts.alerts()[0].title, "Script Error");
    EXPECT_EQ(e.env.alerts.alerts()[0].message,
              "RangeError: calls nested too deep (the script engine's limit of native calls)\nin lib/self.js, imported " +
                  std::to_string(depth + 1) + " deep (lib/self.js imports itself)");
}

TEST(ProjectScriptApi, AnImportedFilesErrorNamesTheFileAndTheChainThatLedThere)
{
    EngineOnContent e(packContent("pack-import-chain"));
    const struct
    {
        const char* file;
        const char* where; // the box's text after its first line (the error)
    } cases[] = {
        {"lib/broken.js", "in lib/broken.js"},
        {"lib/uses-broken.js", "in lib/broken.js, imported 2 deep (by lib/uses-broken.js)"},
    };
    for (const auto& c : cases)
    {
        e.env.alerts.clear();
        EXPECT_EQ(e.eval(std::string("plugin.project.getExpansion(0).importFile('") + c.file + "'); return 'went on'"),
                  "went on");
        ASSERT_EQ(e.env.alerts.alerts().size(), 1u) << c.file;
        const std::string message = e.env.alerts.alerts()[0].message;
        EXPECT_EQ(message.rfind("SyntaxError", 0), 0u) << message;
        EXPECT_EQ(message.substr(message.find('\n') + 1), c.where) << c.file;
    }
    // Two files that import each other: one box, naming the round.
    e.env.alerts.clear();
    EXPECT_EQ(e.eval("plugin.project.getExpansion(0).importFile('lib/a.js'); return 'went on'"), "went on");
    ASSERT_EQ(e.env.alerts.alerts().size(), 1u);
    const std::string message = e.env.alerts.alerts()[0].message;
    EXPECT_EQ(message.rfind("RangeError: calls nested too deep", 0), 0u) << message;
    const bool endsInA = message.find("\nin lib/a.js, imported ") != std::string::npos;
    EXPECT_NE(message.find(endsInA ? " deep (files importing each other: lib/a.js > lib/b.js > lib/a.js)"
                                   : " deep (files importing each other: lib/b.js > lib/a.js > lib/b.js)"),
              std::string::npos)
        << message;
    EXPECT_EQ(e.eval("return 'the heap still runs'"), "the heap still runs");
}

TEST(ProjectScriptApi, LoadPresetLoadsFromThePackAndIgnoresBadIndexes)
{
    EngineOnContent e(packContent("pack-load"));
    e.eval("plugin.project.getExpansion(0).loadPreset(2)");
    e.eval("plugin.project.getExpansion(0).loadPreset(-1)");
    EXPECT_EQ(e.instrument()->getName(), "Init");
    e.eval("plugin.project.getExpansion(0).loadPreset(0)");
    EXPECT_EQ(e.instrument()->getName(), "Big Saw");
}

TEST(ProjectScriptApi, UserInstrumentsAreCountedAfterAReload)
{
    EngineOnContent e(packContent("pack-user"));
    const fs::path user = e.engine->getProject()->getUserContentFolder();
    EXPECT_EQ(e.eval("return plugin.project.numUserInstruments"), "0");
    writeFile(user / "presets" / "Mine.zntp", minimalPreset("Mine"));
    EXPECT_EQ(e.eval("return plugin.project.numUserInstruments"), "0") << "copied in by other means";
    int notices = 0;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(e.engine->getProject()->presetListChanged, [&] { ++notices; });
    EXPECT_EQ(e.eval("plugin.project.reloadUserInstruments(); return plugin.project.numUserInstruments + ' ' + "
                     "plugin.project.getUserInstrument(0)"),
              "1 Mine.zntp");
    EXPECT_EQ(notices, 1);
}

// U6: the user file system a script holds stays valid when a rescan replaces the pack's own.
TEST(ProjectScriptApi, UserFilesystemSurvivesARescan)
{
    EngineOnContent e(packContent("pack-rescan"));
    EXPECT_EQ(e.eval("fsBefore = plugin.project.userFilesystem; fsBefore.save('rescan-note.txt', 'one'); return 'ok'"), "ok");
    e.eval("plugin.project.reloadUserInstruments()");
    e.eval("plugin.saveUserPreset('Fresh')"); // rescans the user pack once more
    EXPECT_EQ(e.eval("return fsBefore === plugin.project.userFilesystem"), "true");
    EXPECT_EQ(e.eval("return fsBefore.load('rescan-note.txt')"), "one");
    EXPECT_NE(e.eval("return fsBefore.enumerate('zntp').join()").find("presets/Fresh.zntp"), std::string::npos);
}
} // namespace
