#include "engine/oscillators/WavetableLoader.h"

namespace Znt::Osc
{
std::string_view WavetableLoader::extension(std::string_view path) noexcept
{
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return name.substr(dot);
}

WavetableLoader::Route WavetableLoader::routeFor(std::string_view path, bool forceSampleFile) noexcept
{
    const auto ext = extension(path);
    if (forceSampleFile || ext == ".znts")
        return Route::sampleFile;
    if (ext == ".wav" || ext == ".WAV")
        return Route::wav;
    if (ext == ".flac" || ext == ".FLAC")
        return Route::flac;
    return Route::none;
}

bool WavetableLoader::isWavetableSample(int channels, std::int64_t frames, const WavetableCutSettings& settings) noexcept
{
    return channels == 1 && frames == settings.acceptedFrames();
}

WavetableFrames WavetableLoader::buildWavetableFrames(const WavetableSampleData& data, const WavetableCutSettings& settings,
                                                      const WavetableDefinition::NoteFrequencies& noteFrequencies)
{
    const auto n = static_cast<std::size_t>(settings.wavetableLength);
    const auto count = static_cast<std::size_t>(settings.numWavetables);
    if (data.channels < 1 || settings.numWavetables < 1 || settings.wavetableLength < 2 || data.frames < settings.acceptedFrames()
        || data.samples.size() < static_cast<std::size_t>(data.frames) * static_cast<std::size_t>(data.channels))
        return nullptr;

    std::vector<std::unique_ptr<WavetableDefinition>> frames;
    frames.reserve(count);
    const float* source = data.channel(0);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto definition = std::make_unique<WavetableDefinition>(n, static_cast<std::size_t>(settings.numHarmonics));
        definition->setUseNoteTables(true, false);
        definition->setOptions(settings.tablesPerOctave, settings.fixedTableSize, settings.removeRipples, true);
        definition->setWaveform(source + i * n, n);
        definition->planTables(noteFrequencies);
        frames.push_back(std::move(definition));
    }
    return std::make_shared<const WavetableFrameList>(std::move(frames), settings);
}

WavetableLoadResult WavetableLoader::load(std::span<const std::uint8_t> bytes, const std::string& path,
                                          const WavetableCutSettings& settings, bool forceSampleFile)
{
    WavetableLoadResult result;
    const Route route = routeFor(path, forceSampleFile);
    WavetableSampleData data;
    // Nothing holding more samples than one wavetable can be one, so nothing larger is decoded.
    WavetableReadLimits limits;
    limits.maxSamples = settings.acceptedFrames();
    bool read = false;
    switch (route)
    {
    case Route::sampleFile: read = WavetableAudioFile::readZnts(bytes, data, result.message, limits); break;
    case Route::wav: read = WavetableAudioFile::readWav(bytes, data, result.message, limits); break;
    case Route::flac: read = WavetableAudioFile::readFlac(bytes, data, result.message, limits); break;
    case Route::none: result.message = "Wavetables are read from .znts, .wav and .flac files"; break;
    }
    if (!read && WavetableAudioFile::isTooLongError(result.message))
    {
        result.outcome = WavetableLoadOutcome::notAWavetable;
        result.showAlert = route != Route::sampleFile;
        result.message = notAWavetableMessage;
        return result;
    }
    if (!read)
    {
        result.outcome = WavetableLoadOutcome::noData;
        return result;
    }
    if (!isWavetableSample(data.channels, data.frames, settings))
    {
        result.outcome = WavetableLoadOutcome::notAWavetable;
        result.showAlert = route != Route::sampleFile;
        result.message = notAWavetableMessage;
        return result;
    }
    result.frames = buildWavetableFrames(data, settings);
    if (!result.frames)
    {
        result.outcome = WavetableLoadOutcome::notAWavetable;
        result.message = notAWavetableMessage;
        return result;
    }
    WavetableDataRegistry::instance().add({path, settings}, result.frames);
    result.outcome = WavetableLoadOutcome::loaded;
    return result;
}

WavetableFrames WavetableLoader::findCached(const std::string& path, const WavetableCutSettings& settings)
{
    return WavetableDataRegistry::instance().find({path, settings});
}
} // namespace Znt::Osc
