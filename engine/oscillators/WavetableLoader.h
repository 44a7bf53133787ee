#pragma once

#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/oscillators/WavetableDataRegistry.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Znt::Osc
{
/** What became of a request to select a wavetable. */
enum class WavetableLoadOutcome
{
    /** Same path as before, or an empty path: nothing loaded. */
    unchanged,
    /** A live cached list was taken. */
    fromCache,
    /** The file was read, cut, analysed and cached. */
    loaded,
    /** Nothing to read: unsupported extension, missing, unreadable or damaged file. Silent. */
    noData,
    /** Read, but not mono or not exactly numWavetables x wavetableLength frames. */
    notAWavetable,
};

struct WavetableLoadResult
{
    WavetableLoadOutcome outcome = WavetableLoadOutcome::noData;
    /** The frame list for fromCache and loaded. */
    WavetableFrames frames;
    /** The user must see the "Error" / "This file is not a wavetable" box (plain audio only;
        ".znts" files are refused silently). */
    bool showAlert = false;
    /** Why nothing was loaded, for logs and tools. */
    std::string message;
};

/** Turns the bytes of a wavetable file into a frame list and files it in the cache.
    Knows nothing of file systems: the caller reads the file (content packs, pack prefixes)
    and passes its bytes with the path it was asked for. Main thread only. */
class WavetableLoader
{
public:
    static constexpr const char* alertTitle = "Error";
    static constexpr const char* notAWavetableMessage = "This file is not a wavetable";

    /** How a path is read. */
    enum class Route
    {
        /** An engine sample file (".znts", exact case, or forced). */
        sampleFile,
        /** ".wav" or ".WAV". */
        wav,
        /** ".flac" or ".FLAC". */
        flac,
        /** Any other extension: gives no data. */
        none,
    };

    /** The extension of a path's last component, from its last '.' (empty when none, and for
        a name that only starts with a dot). */
    [[nodiscard]] static std::string_view extension(std::string_view path) noexcept;
    [[nodiscard]] static Route routeFor(std::string_view path, bool forceSampleFile) noexcept;

    /** The acceptance rule: 1 channel and exactly numWavetables x wavetableLength frames. */
    [[nodiscard]] static bool isWavetableSample(int channels, std::int64_t frames, const WavetableCutSettings& settings) noexcept;

    /** One definition per waveform of channel 0, analysed with the settings' options (remove DC
        always on), its note tables for the given note frequencies (by default the process-wide
        tuning) all built. Null when data is shorter than the settings ask for. */
    [[nodiscard]] static WavetableFrames buildWavetableFrames(const WavetableSampleData& data, const WavetableCutSettings& settings,
                                                             const WavetableDefinition::NoteFrequencies& noteFrequencies =
                                                                 WavetableDefinition::processTuning());

    /** Reads bytes by the route of path, checks the acceptance rule, builds the frames with all
        their tables and files them in the process-wide cache under {path, settings}. */
    [[nodiscard]] static WavetableLoadResult load(std::span<const std::uint8_t> bytes, const std::string& path,
                                                  const WavetableCutSettings& settings, bool forceSampleFile = false);

    /** The live cached list for {path, settings}, or null. */
    [[nodiscard]] static WavetableFrames findCached(const std::string& path, const WavetableCutSettings& settings);
};
} // namespace Znt::Osc
