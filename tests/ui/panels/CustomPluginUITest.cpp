// The panel root: binding controls to parameters, mirroring edits, pushes, the registry and
// the file selector's types.
#include "tests/ui/panels/PanelTestRig.h"

#include "ui/panels/PanelItems.h"

namespace PanelTest
{
namespace
{
class CustomPluginUITest : public Rig
{
protected:
    void twoKnobsOnTag5()
    {
        run("var a = new Knob('knob', 5), b = new Knob('knob', 5); window.addView(a); window.addView(b);"
            "var automated = []; b.wantAutomationNotifications = true;"
            "a.whenAutomated = function(v) { automated.push('a' + v); };"
            "b.whenAutomated = function(v) { automated.push('b' + v); };");
        root->initFromJson({}, picojson::value());
    }
};

TEST_F(CustomPluginUITest, AUserChangeSetsTheParameterOnceAndMirrors)
{
    twoKnobsOnTag5();
    auto* a = native<Tolvane::CustomKnob>("a");
    auto* b = native<Tolvane::CustomKnob>("b");
    a->setValue(0.7f);
    a->valueChanged();
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 5);
    EXPECT_FLOAT_EQ(listener.changes[0].second, 0.7f);
    EXPECT_FLOAT_EQ(b->getValue(), 0.7f);
    EXPECT_EQ(run("automated.length"), "0") << "a mirrored change is no automation";
}

TEST_F(CustomPluginUITest, PushSetsEveryBoundControlAndNotifiesTheFlaggedOne)
{
    twoKnobsOnTag5();
    root->pushParameter(5, 0.25f);
    EXPECT_FLOAT_EQ(native<Tolvane::CustomKnob>("a")->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(native<Tolvane::CustomKnob>("b")->getValue(), 0.25f);
    EXPECT_EQ(run("automated.join()"), "b0.25");
    EXPECT_TRUE(listener.changes.empty()) << "a push never goes back to the plug-in";
}

TEST_F(CustomPluginUITest, ALateControlGetsItsValueOnceButIsNotBound)
{
    host.values[6] = 0.5f;
    root->initFromJson({}, picojson::value());
    run("var late = new Knob('late', 6); window.addView(late);");
    auto* late = native<Tolvane::CustomKnob>("late");
    EXPECT_FLOAT_EQ(late->getValue(), 0.5f);
    EXPECT_EQ(late->getListener(), root);
    EXPECT_EQ(root->getNumBound(6), 0u);
    root->pushParameter(6, 0.9f);
    EXPECT_FLOAT_EQ(late->getValue(), 0.5f) << "pushes do not reach an unbound control";
    run("late.vstParameterOffset = 0;");
    EXPECT_EQ(root->getNumBound(6), 1u) << "a tag write rebinds it";
}

TEST_F(CustomPluginUITest, TagsBeyondTheParametersAreNeitherReadNorWritten)
{
    run("var far = new Knob('far', 99999); window.addView(far);");
    root->initFromJson({}, picojson::value());
    EXPECT_FLOAT_EQ(native<Tolvane::CustomKnob>("far")->getValue(), 0.f);
    EXPECT_FLOAT_EQ(root->getHostValue(99999), 0.f);
    EXPECT_FLOAT_EQ(root->getHostValue(-1), 0.f);
}

TEST_F(CustomPluginUITest, GetControlsKeepsRegistrationOrder)
{
    run("var x = [new Knob('c', 1), new Fader('c', 2), new Button('c', 3)];"
        "x.forEach(function(i) { window.addView(i); });");
    EXPECT_EQ(run("var c = window.getControls('c'); c[0] === x[0] && c[1] === x[1] && c[2] === x[2]"), "true");
    EXPECT_EQ(run("window.getControls('unknown').length"), "0");
}

TEST_F(CustomPluginUITest, ControlsBoundTwiceTakeAPushTwice)
{
    twoKnobsOnTag5();
    root->initFromJson({}, picojson::value());
    EXPECT_EQ(root->getNumBound(5), 4u);
    root->pushParameter(5, 0.5f);
    EXPECT_EQ(run("automated.join()"), "b0.5,b0.5");
}

// A control bound twice (a tag write bound it, then the panel bound every control) that goes
// away leaves no entry behind: a later push reaches only the live controls.
TEST_F(CustomPluginUITest, AControlBoundTwiceThatIsDestroyedTakesNoMorePushes)
{
    run("var box = new Panel('box'); window.addView(box);"
        "var k = new Knob('twice', 7); box.addView(k); k.vstParameterOffset = 0;");
    root->initFromJson({}, picojson::value());
    ASSERT_EQ(root->getNumBound(7), 2u);
    run("k = null; box.removeAll();");
    duk_gc(ctx, 0);
    duk_gc(ctx, 0);
    EXPECT_EQ(root->getNumBound(7), 0u) << "a destroyed control is still bound";
    root->pushParameter(7, 0.5f);
}

TEST_F(CustomPluginUITest, FileTypesComeInPairs)
{
    const auto types = Tolvane::CustomPluginUI::makeFileTypes({"Wave file", ".wav", "extra"});
    ASSERT_EQ(types.size(), 1u);
    EXPECT_STREQ(types[0].name.data(), "Wave file");
    EXPECT_STREQ(types[0].macType.data(), ".wav");
    EXPECT_STREQ(types[0].dosType.data(), "wav");
    EXPECT_STREQ(types[0].unixType.data(), "wav");
    EXPECT_STREQ(types[0].mimeType1.data(), "wav");
    EXPECT_TRUE(Tolvane::CustomPluginUI::makeFileTypes({"only"}).empty());

    std::vector<Tolvane::CustomPluginUI::FileType> seen;
    Tolvane::CustomPluginUI::setFileSelectorRunner(
        [&](Vgui::CFrame*, const std::string&, const std::string&, std::int32_t,
            const std::vector<Tolvane::CustomPluginUI::FileType>& t, bool) {
            seen = t;
            return std::vector<std::string>{"/a.wav", "/b.wav"};
        });
    EXPECT_EQ(run("window.showFileSelector('Open', '/', 0, ['Wave', '.wav'], true).join()"), "/a.wav,/b.wav");
    Tolvane::CustomPluginUI::setFileSelectorRunner(nullptr);
    ASSERT_EQ(seen.size(), 1u);
}

TEST_F(CustomPluginUITest, EditGesturesPassToTheListener)
{
    run("var g = new Knob('g', 3); window.addView(g);");
    auto* g = native<Tolvane::CustomKnob>("g");
    g->beginEdit();
    g->endEdit();
    EXPECT_EQ(listener.begins, std::vector<std::int32_t>{3});
    EXPECT_EQ(listener.ends, std::vector<std::int32_t>{3});
}

TEST_F(CustomPluginUITest, TheRootDestroysItemsNoContainerHeld)
{
    run("var kept = new Knob('kept', 1); window.registerView(kept);"
        "var modal = new Knob('m', 2); window.registerView(modal);");
    EXPECT_EQ(root->getNumRegistered(), 2u);
    root->forget();
    root = nullptr;
    EXPECT_EQ(run("kept.className"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(run("modal.className"), "Error: Invalid native object for 'this'");
}
} // namespace
} // namespace PanelTest

#include "tests/ui/toolkit/SkinTestSupport.h"

#include "platform/gui/FontRegistry.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace PanelTest
{
namespace
{
class CustomPluginUILoadTest : public Rig
{
};

/** The "v3skin-" folders under the system temporary folder (the test run's own). */
std::vector<std::string> unpackedSkins()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(ec), ec))
        if (entry.path().filename().string().rfind("v3skin-", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// An editor on a ".zip" skin: the copy it unpacks stays while the editor is open, since its
// images are read when first drawn (here after the load), and goes when the editor closes. Before,
// every open left a "v3skin-" folder behind in the temporary folder.
TEST_F(CustomPluginUILoadTest, AZipSkinsUnpackedCopyLastsAsLongAsItsEditor)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(font.empty());
    V3Test::FakeImageFactory images;
    V3Test::TempFolder zips("panels-zip");
    const std::string zipPath = zips.str() + "/skin.zip";
    {
        const std::vector<std::pair<std::string, std::string>> entries = {
            {"skin.properties", "k.image=knob.png\nk.font=DejaVu Sans-12\n"}, {"knob.png", "FAKEIMG 30 60"}, {"fonts/face.ttf", font}};
        int error = 0;
        zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& [name, data] : entries)
            ASSERT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_ENC_RAW), 0) << name;
        ASSERT_EQ(zip_close(z), 0);
    }
    const std::vector<std::string> before = unpackedSkins();
    run("var k = new Knob('k', 2); window.addView(k);");
    root->load(zipPath);
    EXPECT_EQ(root->getNumBound(2), 1u);
    EXPECT_EQ(unpackedSkins().size(), before.size() + 1) << "no private copy was made";

    auto* store = Tolvane::GuiProperties::instance();
    Tolvane::CBitmapEx* image = store->getBitmap("k.image", nullptr);
    ASSERT_NE(image, nullptr) << "the image was not read after the load";
    EXPECT_EQ(image->getWidth(), 30);
    EXPECT_TRUE(Vgui::FontRegistry::instance().isRegistered("DejaVu Sans"));
    Tolvane::CFontDescEx* face = store->getFont("k.font", nullptr);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getPlatformFont()->getFamily(), "DejaVu Sans");
    face->forget();

    root->forget();
    root = nullptr;
    EXPECT_EQ(unpackedSkins(), before) << "the closed editor left its unpacked skin behind";
    EXPECT_EQ(store->getBitmap("k.image", nullptr), image) << "a drawn image outlives the copy";
}

TEST_F(CustomPluginUILoadTest, LoadMergesASkinFolderButThePcFileAndBindsControls)
{
    V3Test::TempFolder folder("panels-load");
    folder.write("mac.properties", "k.a=mac\n");
    folder.write("pc.properties", "k.b=pc\n");
    run("var k = new Knob('k', 2); window.addView(k);");
    root->load(folder.str());
    EXPECT_EQ(Tolvane::GuiProperties::instance()->getString("k.a"), "mac");
    EXPECT_EQ(Tolvane::GuiProperties::instance()->getString("k.b"), "");
    EXPECT_EQ(root->getNumBound(2), 1u);
}
} // namespace
} // namespace PanelTest
