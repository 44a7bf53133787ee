// What an adapter offers the DSP effect it owns: the content of the instrument that hosts it and
// the user data folder's "recordings" folder, where exports are written whole or not at all.

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/effects/distortion/ProfiledDistortion.h"
#include "dsp/effects/modulation/ConvolutionLeslie.h"
#include "engine/adapters/J5OwnerServices.h"
#include "engine/adapters/ZntJ5Effect.h"
#include "engine/instrument/InstrumentServices.h"
#include "tests/engine/adapters/AdaptedRig.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
/** Engine services whose content is the repository's content folder. */
struct SourceContent : Znt::InstrumentServices
{
    bool readContentFile(const std::string& expansionId, const std::string& path, std::string& text) override
    {
        ++reads;
        std::ifstream in(V3Test::sourceDir() + "/content/" + path, std::ios::binary);
        if (!expansionId.empty() || !in)
            return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    int reads = 0;
};

/** XDG_DATA_HOME pointed at a fresh folder for the scope. */
struct UserDataHome
{
    UserDataHome()
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        saved = old ? old : "";
        hadValue = old != nullptr;
        setenv("XDG_DATA_HOME", folder.str().c_str(), 1);
    }
    ~UserDataHome()
    {
        if (hadValue)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::path recordings() const { return folder.path / "Corvalune" / "V3SPERA" / "recordings"; }
    V3Test::TempFolder folder;
    std::string saved;
    bool hadValue = false;
};

const Znt::ZntPluginInfo leslieInfo{"@J5LeslieForTests", "J5LeslieForTests", "J5", 0x1016, 0, 0.1f};
} // namespace

template <>
struct Znt::ZntJ5EffectTraits<Olvex::J5M::ConvolutionLeslie> : Znt::ZntJ5EffectTraitsBase<Olvex::J5M::ConvolutionLeslie>
{
    static const ZntPluginInfo& pluginInfo() noexcept { return leslieInfo; }
};

namespace V3Test::Adapters
{
TEST(J5OwnerServices, AnAdaptedEffectLoadsTheInstrumentsContent)
{
    AdaptedRig rig;
    SourceContent content;
    rig.instrument->setServices(&content);
    Znt::ZntJ5Effect<Olvex::J5M::ConvolutionLeslie> leslie(rig.instrument.get(), "leslie");
    EXPECT_TRUE(leslie.getEffect().hasImpulses()) << "the impulses were not found through the instrument";
    EXPECT_EQ(leslie.getEffect().getImpulseCount(), 32);
    EXPECT_GT(content.reads, 0);

    // Paths that would leave the content never reach the instrument.
    Znt::J5OwnerServices services = Znt::J5OwnerServices::forModule(rig.instrument.get());
    auto* cache = static_cast<Olvex::J5M::ContentCache*>(const_cast<void*>(services.answer(Olvex::J5M::ContentCache::parentKey, nullptr)));
    ASSERT_NE(cache, nullptr);
    const int before = content.reads;
    EXPECT_EQ(cache->load("../README.md", false, false), nullptr);
    EXPECT_EQ(content.reads, before);
    rig.instrument->setServices(nullptr);
}

TEST(J5OwnerServices, ProfiledDistortionWritesItsCaptureIntoTheRecordingsFolder)
{
    UserDataHome home;
    AdaptedRig rig;
    ASSERT_TRUE(rig.load(parseDocument(quilloInstrumentWith(R"({"path":"@J5ProfiledDistortion","uid":"fx"})"))));
    auto* fx = dynamic_cast<Znt::ZntEffect*>(rig.instrument->findPlugin("fx"));
    ASSERT_NE(fx, nullptr);
    constexpr int writeAction = 5 + 71;
    Stereo out;
    fx->setParameterValue(writeAction, 1.0f);
    rig.render(out, AdaptedRig::kSpan); // the row reaches the effect on the audio side
    fx->idle();                          // the module's idle call writes the capture
    const auto file = home.recordings() / Olvex::J5M::ProfiledDistortion::profileFileName;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(V3Test::readFile(file).rfind("1.f, ", 0), 0u);
    EXPECT_EQ(V3Test::filesIn(home.recordings()), (std::vector<std::string>{Olvex::J5M::ProfiledDistortion::profileFileName}))
        << "a temporary file stayed";
}

TEST(J5OwnerServices, TheExportFolderRefusesNamesThatLeaveIt)
{
    V3Test::TempFolder tmp;
    Znt::FolderExport exports((tmp.path / "recordings").string());
    std::string error;
    const char* refused[] = {"../out.txt", "/tmp/out.txt", "a/../../out.txt", "a//out.txt", "."};
    for (const char* name : refused)
    {
        EXPECT_FALSE(exports.writeFile(name, "x", error)) << name;
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "out.txt"));
    ASSERT_TRUE(exports.writeFile("takes/one.txt", "bytes", error)) << error;
    EXPECT_EQ(V3Test::readFile(tmp.path / "recordings" / "takes" / "one.txt"), "bytes");
}
} // namespace V3Test::Adapters
