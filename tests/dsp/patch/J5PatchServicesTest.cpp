// The services a patch offers its parts: its content cache, and the export folder of its own
// owner.

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/ReaderPathHandler.h"
#include "dsp/core/J5StreamManager.h"
#include "dsp/effects/modulation/ConvolutionLeslie.h"
#include "dsp/effects/utility/AudioRecorder.h"
#include "dsp/patch/J5Patch.h"
#include "tests/dsp/effects/support/FolderOwner.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace Olvex::J5M;

TEST(J5PatchServices, PartsLoadThroughThePatchsCacheAndExportThroughItsOwner)
{
    ContentCache cache;
    cache.setPathHandler(std::make_unique<ReaderPathHandler>([](const std::string& path, std::vector<std::uint8_t>& bytes) {
        std::ifstream in(V3Test::sourceDir() + "/content/" + path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return static_cast<bool>(in) || !bytes.empty();
    }));
    V3Test::Effects::FolderOwner owner;
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 64;
    J5StreamManager manager;
    manager.prepare(64, 2, 0);
    J5Patch patch(&owner, &info, &cache, nullptr, &manager);
    patch.setStreamInfo(&info);
    for (const char* text : {"<J5Part Type=\"ConvolutionLeslie\"/>", "<J5Part Type=\"AudioRecorder\"/>"})
        ASSERT_TRUE(patch.insertPart(patch.getPartCount(), text, static_cast<std::int64_t>(std::strlen(text)), true)) << text;

    auto* leslie = dynamic_cast<ConvolutionLeslie*>(patch.getPartNode(0));
    ASSERT_NE(leslie, nullptr);
    EXPECT_TRUE(leslie->hasImpulses()) << "the part found no impulses through the patch";

    auto* recorder = dynamic_cast<AudioRecorder*>(patch.getPartNode(1));
    ASSERT_NE(recorder, nullptr);
    const char name[] = "take.wav";
    EXPECT_TRUE(recorder->setData(8, name, 8)) << "the export found no folder through the patch";
    EXPECT_EQ(owner.entries(), 1u);
    EXPECT_EQ(owner.read("take.wav").rfind("RIFF", 0), 0u);
}
