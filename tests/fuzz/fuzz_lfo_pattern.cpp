// Feeds arbitrary text to ModernAnalogV2 as a Mod LFO pattern file (".lfo"), the way the engine
// loads one: the folder and bank are set by their data keys, the file is named by the preset row
// and read at idle time, and the engine then renders. Every row must stay a finite normalised
// value and the output finite.

#include "dsp/synths/modernanalog/ModernAnalogV2.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Parameters.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace Olvex::J5M;

/** A private folder "LFO/Bank A" and the preset row value naming the file written there. */
struct Folder
{
    Folder()
    {
        root = V3Fuzz::scratchPath("-lfo");
        std::filesystem::create_directories(root + "/LFO/Bank A");
        // The first preset of the bank: the file read for the row value that names it.
        static const ModernAnalogV2Settings settings = [] {
            ModernAnalogV2Settings s;
            s.modLfoBankA[0] = true;
            return s;
        }();
        for (int k = 1; k <= 1000 && name.empty(); ++k)
            if (const char* n = ModernAnalogV2Parameters::modLfoPresetName(0, k / 1000.0f, settings); n != nullptr)
            {
                name = n;
                value = k / 1000.0f;
            }
    }
    std::string root, name;
    float value = 0.0f;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Folder folder;
    if (folder.name.empty() ||
        !V3Fuzz::writeScratch(folder.root + "/LFO/Bank A/" + folder.name + ".lfo", bytes, size))
        return 0;
    static xvStreamInfo info = [] {
        xvStreamInfo i;
        i.setSampleRate(48000.0f);
        i.blockSize = 64;
        return i;
    }();
    ModernAnalogV2 engine(nullptr, &info);
    engine.setData(ModernAnalogV2::folderKey, folder.root.c_str(), static_cast<std::int64_t>(folder.root.size() + 1));
    engine.setData(ModernAnalogV2::bank1Key, "Bank A", 7);
    std::vector<float> left(64), right(64), third(64);
    float* out[3] = {left.data(), right.data(), third.data()};
    std::uint64_t flags = 0;
    // The preset row asks for the file on the audio thread; idle reads it, the next block plays it.
    engine.setParameter(ModernAnalogV2Parameters::mod1Preset, folder.value);
    engine.process(out, out, 64, &flags, 0);
    engine.idle();
    flags = 0;
    engine.process(out, out, 64, &flags, 0);
    for (int row = 0; row < ModernAnalogV2::rowCount; ++row)
    {
        const float v = engine.getParameter(row);
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            __builtin_trap();
    }
    for (float v : left)
        if (!std::isfinite(v))
            __builtin_trap();
    return 0;
}
