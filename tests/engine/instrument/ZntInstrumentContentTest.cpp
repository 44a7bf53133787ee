#include "engine/content/FileSystem.h"
#include "engine/content/ZntProject.h"
#include "kernel/JsonObject.h"
#include "tests/support/engine/InstrumentOnProject.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

picojson::value contentTestDescription(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(Tolvane::JsonText::parse(text, v).empty());
    return v;
}

// Modules reach the project's content and description through their instrument (panel presets).
TEST(ZntInstrumentContent, AnswersTheProjectsPacksAndDescription)
{
    const fs::path folder = V3Test::testTemp() / ("v3_instrument_content_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        V3Test::InstrumentOnProject on(contentTestDescription(R"({"wantsPanelPresetNotifications":true})"), "u", [] {});
        Znt::ZntInstrument& instrument = *on.instrument;
        ASSERT_NE(instrument.getDescriptionMember("wantsPanelPresetNotifications"), nullptr);
        EXPECT_TRUE(instrument.getDescriptionMember("wantsPanelPresetNotifications")->get<bool>());
        EXPECT_EQ(instrument.getDescriptionMember("missing"), nullptr);
        // Without a loaded project there is no content.
        EXPECT_EQ(instrument.getMainContentFileSystem(), nullptr);
        EXPECT_EQ(instrument.getUserContentFileSystem(), nullptr);

        Znt::ZntProject project(nullptr);
        ASSERT_NE(project.addExpansion(folder.string(), ""), nullptr);
        on.project.project = &project;
        ASSERT_NE(instrument.getMainContentFileSystem(), nullptr);
        EXPECT_EQ(fs::path(instrument.getMainContentFileSystem()->getPath()), folder);
        EXPECT_EQ(instrument.getUserContentFileSystem(), nullptr);
        on.project.project = nullptr;
    }
    fs::remove_all(folder);
}
} // namespace
