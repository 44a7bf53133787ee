#include "engine/oscillators/WavetableSlot.h"

#include "kernel/AlertBoxes.h"

#include <emmintrin.h>

namespace Znt::Osc
{
WavetableLoadResult WavetableSlot::setWavetable(const std::string& path, bool forceSampleFile, const WavetableCutSettings& settings,
                                                const FileReader& readFile)
{
    WavetableLoadResult result;
    result.outcome = WavetableLoadOutcome::unchanged;
    if (path == wavetablePath)
        return result;
    wavetablePath = path;
    if (path.empty())
        return result;

    if (auto cached = WavetableLoader::findCached(path, settings))
    {
        swapWavetables(cached);
        result.outcome = WavetableLoadOutcome::fromCache;
        result.frames = std::move(cached);
        return result;
    }

    const auto route = WavetableLoader::routeFor(path, forceSampleFile);
    if (route == WavetableLoader::Route::none)
    {
        result.outcome = WavetableLoadOutcome::noData;
        result.message = "Wavetables are read from .znts, .wav and .flac files";
        return result;
    }
    const auto bytes = readFile ? readFile(path, route == WavetableLoader::Route::sampleFile) : std::nullopt;
    if (!bytes)
    {
        result.outcome = WavetableLoadOutcome::noData;
        result.message = "The file could not be read";
        return result;
    }

    result = WavetableLoader::load(*bytes, path, settings, forceSampleFile);
    if (result.outcome == WavetableLoadOutcome::loaded)
        swapWavetables(result.frames);
    else if (result.showAlert)
        Tolvane::showAlert(WavetableLoader::alertTitle, WavetableLoader::notAWavetableMessage, 0, false);
    return result;
}

void WavetableSlot::swapWavetables(WavetableFrames next)
{
    audioWavetables.exchange(next.get(), std::memory_order_seq_cst);
    while (wavetableReaders.load(std::memory_order_seq_cst) != 0)
        _mm_pause();
    // The new reference is stored before the old one is released.
    WavetableFrames old = std::exchange(wavetables, std::move(next));
    old.reset();
    ++displayVersion;
}
} // namespace Znt::Osc
