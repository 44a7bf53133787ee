// The services a patch offers its parts: its content cache, the export folder of its own owner,
// and what it reports about the parts (ParametricEQ's shadow curve follows it).

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/ReaderPathHandler.h"
#include "dsp/core/J5StreamManager.h"
#include "dsp/effects/eq/ParametricEQ.h"
#include "dsp/effects/modulation/ConvolutionLeslie.h"
#include "dsp/effects/utility/AudioRecorder.h"
#include "dsp/patch/J5Patch.h"
#include "tests/dsp/effects/support/FolderOwner.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(J5PatchServices, ParametricEqUnderAPatchAnswersItsShadowCurve)
{
    // Outside a patch key 28 has no shadow to answer.
    ParametricEQ alone(nullptr, nullptr);
    std::int64_t size = 99;
    EXPECT_EQ(alone.getData(ParametricEQ::keyShadowCurve, &size), nullptr);
    EXPECT_EQ(size, 0);

    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 64;
    J5StreamManager manager;
    manager.prepare(64, 2, 0);
    J5Patch patch(nullptr, &info, nullptr, nullptr, &manager);
    patch.setStreamInfo(&info);
    const char text[] = "<J5Part Type=\"ParametricEQ\"/>";
    ASSERT_TRUE(patch.insertPart(0, text, static_cast<std::int64_t>(sizeof text - 1), true));
    auto* eq = dynamic_cast<ParametricEQ*>(patch.getPartNode(0));
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(patch.findPartOfNode(eq), 0);
    EXPECT_EQ(patch.findPartOfNode(&alone), -1);

    // A +12 dB high-mid bell: the shadow's curve is the part's own, point for point.
    patch.setPartParameterAt(0, ParametricEQ::highMidGain, 0.8f);
    EXPECT_FLOAT_EQ(patch.getPartParameter(0, ParametricEQ::highMidGain), 0.8f);
    std::int64_t ownSize = 0, shadowSize = 0;
    const auto* own = static_cast<const float*>(eq->getData(ParametricEQ::keyCurve, &ownSize));
    const std::vector<float> ownCurve(own, own + ownSize / 4);
    const auto* shadow = static_cast<const float*>(eq->getData(ParametricEQ::keyShadowCurve, &shadowSize));
    ASSERT_NE(shadow, nullptr) << "no shadow under a patch";
    ASSERT_NE(eq->getShadow(), nullptr);
    ASSERT_EQ(shadowSize, ownSize);
    for (std::size_t k = 0; k < ownCurve.size(); ++k)
        ASSERT_NEAR(shadow[k], ownCurve[k], 1e-4f) << k;
    EXPECT_GT(*std::max_element(shadow, shadow + shadowSize / 4), 6.0f) << "the boosted bell";

    // Later changes reach the shadow too.
    patch.setPartParameterAt(0, ParametricEQ::highMidGain, 0.5f);
    EXPECT_FLOAT_EQ(eq->getShadow()->getParameter(ParametricEQ::highMidGain), 0.5f);
    shadow = static_cast<const float*>(eq->getData(ParametricEQ::keyShadowCurve, &shadowSize));
    EXPECT_LT(*std::max_element(shadow, shadow + shadowSize / 4), 1.0f);
}
