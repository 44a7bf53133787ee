#pragma once

#include "engine/content/FileSystem.h"
#include "engine/oscillators/WavetableFileReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace V3Test
{
/** The packed default content (built with the tests) as the wavetables' content, for renders of
    the shipped wavetable presets in the test's own process. */
inline void installPackedContent()
{
    std::shared_ptr<Znt::FileSystem> fileSystem(Znt::FileSystem::openPath(V3_DATA_ZNTZ));
    ASSERT_TRUE(fileSystem) << V3_DATA_ZNTZ;
    auto content = std::make_shared<Znt::Osc::WavetableContent>();
    content->packs.push_back({"MAIN", std::move(fileSystem)});
    Znt::Osc::WavetableFileReader::setContent(std::move(content));
}
} // namespace V3Test
