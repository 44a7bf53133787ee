// Feeds arbitrary text to DrumSynth's kit load as the two files of a kit: the bytes up to the
// first 0x1E are the sound file (".adss"), the rest the macro file (".adsm"); an input that
// starts with 'R' loads while restoring state. Every parameter must stay finite and every macro
// must drive only layer rows, at most seven.

#include "dsp/synths/drumsynth/DrumSynth.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace Olvex::J5M;
    static xvStreamInfo info;
    DrumSynth drums(nullptr, &info);
    std::string text(reinterpret_cast<const char*>(bytes), size);
    if (!text.empty() && text[0] == 'R')
        drums.setData(DrumSynth::restoringStateKey, nullptr, 0);
    const std::size_t split = text.find('\x1e');
    const std::string sound = text.substr(0, split);
    const std::string macros = split == std::string::npos ? std::string() : text.substr(split + 1);
    drums.applyKit(&sound, split == std::string::npos ? nullptr : &macros);
    drums.adoptPending();
    for (int row = 0; row < DrumSynth::parameterCount; ++row)
        if (!std::isfinite(drums.getParameter(row)))
            __builtin_trap();
    for (const DrumMacroSlot& slot : drums.sound().macros)
    {
        if (slot.count < 0 || slot.count > DrumMacroSlot::maxTargets)
            __builtin_trap();
        for (int i = 0; i < slot.count; ++i)
            if (slot.target[i] < 17 || slot.target[i] >= DrumSynth::parameterCount)
                __builtin_trap();
    }
    drums.idle();
    return 0;
}
