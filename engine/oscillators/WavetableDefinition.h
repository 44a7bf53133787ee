#pragma once

#include "engine/oscillators/Wavetable.h"
#include "kernel/Json.h"
#include "kernel/SampleDataProvider.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Znt::Osc
{
/** One waveform of a wavetable: its harmonic spectrum and the band-limited tables rendered
    from it, one table per group of MIDI notes, so high notes play without aliasing.

    Building has two steps: planTables decides which table each note plays, buildTables renders
    the planned tables (into storage lent by the owner, if any). rebuildTables does both.

    Planned and built on one thread while no voice reads it; afterwards voices only read
    getTableForNote. It offers its first table to displays. */
class WavetableDefinition : public Tolvane::ISampleDataProviderInterface
{
public:
    using Table = Tolvane::Dsp::Wavetable<float>;
    /** Frequency in Hz of every MIDI note 0..127. */
    using NoteFrequencies = std::array<float, 128>;

    /** The note frequencies of the process-wide tuning scale (Tolvane::TuningScale::getDefault). */
    static NoteFrequencies processTuning();

    /** A definition for waveforms of waveformLength samples (a power of two, at least 2)
        keeping numHarmonics harmonics. The harmonic count is limited to waveformLength / 2:
        an analysis cannot tell more partials apart, and rendering more would read past
        the work arrays. No tables exist until rebuildTables. */
    WavetableDefinition(std::size_t waveformLength, std::size_t numHarmonics);
    ~WavetableDefinition();

    WavetableDefinition(const WavetableDefinition&) = delete;
    /** Copies the options and the spectrum (as many harmonics as both hold), then rebuilds. */
    WavetableDefinition& operator=(const WavetableDefinition& other);

    //==============================================================================
    /** Note tables (true) or one full-band table for every note (false, the default). */
    void setUseNoteTables(bool enable, bool rebuild);
    /** tablesPerOctave 1..12 (12 / it is the note step between tables; other values are
        limited to that range); no rebuild. */
    void setOptions(int tablesPerOctave, bool fixedTableSize, bool removeRipples, bool removeDC);

    /** Analyses count samples (waveformLength are used; fewer are padded with zeros) into
        levels (peak 1 over harmonics 1 and up) and phases (0.5 = cosine phase zero). No rebuild. */
    void setWaveform(const float* samples, std::size_t count);
    void setWaveform(const Table& table);

    /** Renders the tables and the note map with the process-wide tuning. */
    void rebuildTables();
    /** Renders the tables and the note map for the given note frequencies. */
    void rebuildTables(const NoteFrequencies& noteFrequencies);

    /** Decides the note map for the given note frequencies and drops every table, building
        none (a single-table definition builds its one table). No voice may read meanwhile. */
    void planTables(const NoteFrequencies& noteFrequencies);
    /** Renders the planned tables that are not built yet. No voice may read meanwhile. Returns
        the tables rendered. */
    std::size_t buildTables();
    /** Lends the planned tables their storage: storage[i] (null: allocated when built) must hold
        getTableLength(i) samples, aligned to 16 bytes, and outlive this definition's tables. Tables
        already built keep theirs. The next planTables drops the loan. */
    void setTableStorage(std::vector<float*> storage);
    /** Where table index will be kept when it is built (null: allocated then, or out of range). */
    [[nodiscard]] float* getTableStorage(std::size_t index) const noexcept
    {
        return index < tableStorage.size() ? tableStorage[index] : nullptr;
    }

    /** Harmonic k (0..numHarmonics-1; others are ignored). No rebuild. */
    void setLevel(std::size_t k, float value) noexcept;
    void setPhase(std::size_t k, float value) noexcept;
    /** All levels 0, all phases 0.5; no rebuild. */
    void clear() noexcept;

    /** Imports the first channel of a WAV file image, resampled linearly to waveformLength
        points, then rebuilds. On failure the spectrum is left cleared, the tables stay and
        error (when given) says why. */
    bool loadFromWav(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

    /** Writes "levels" and "phases" (arrays of numbers) into object. */
    void getState(picojson::value& object) const;
    /** Reads "levels" and "phases" when present (at most numHarmonics entries each;
        non-numbers keep their value), then rebuilds when asked. */
    void setState(const picojson::value& object, bool rebuild);

    //==============================================================================
    /** The table a MIDI note plays; keys above 127 use note 127's table. Null while it is not
        built. Audio-thread safe. */
    [[nodiscard]] const Table* getTableForNote(unsigned note) const noexcept
    {
        return notePointers[note > 127 ? 127 : note].load(std::memory_order_acquire);
    }
    [[nodiscard]] std::size_t getTableIndexForNote(unsigned note) const noexcept { return noteTable[note > 127 ? 127 : note]; }
    /** Tables planned, built or not. */
    [[nodiscard]] std::size_t getNumTables() const noexcept { return tables.size(); }
    /** Planned table index; null while it is not built. */
    [[nodiscard]] const Table* getTable(std::size_t index) const noexcept
    {
        return index < tables.size() ? tables[index].get() : nullptr;
    }
    /** Harmonics planned for a table index (0 outside the plan). */
    [[nodiscard]] std::size_t getTableHarmonics(std::size_t index) const noexcept
    {
        return index < tableHarmonics.size() ? tableHarmonics[index] : 0;
    }
    /** Samples planned for a table index (0 outside the plan). */
    [[nodiscard]] std::size_t getTableLength(std::size_t index) const noexcept
    {
        return index < tableLengths.size() ? tableLengths[index] : 0;
    }
    /** Sum of the lengths of the built tables, in samples. */
    [[nodiscard]] std::size_t getTotalTableSamples() const noexcept;

    [[nodiscard]] std::size_t getWaveformLength() const noexcept { return waveformLength; }
    [[nodiscard]] std::size_t getNumHarmonics() const noexcept { return numHarmonics; }
    [[nodiscard]] const std::vector<float>& getLevels() const noexcept { return levels; }
    [[nodiscard]] const std::vector<float>& getPhases() const noexcept { return phases; }
    [[nodiscard]] int getTablesPerOctave() const noexcept { return tablesPerOctave; }
    [[nodiscard]] bool usesNoteTables() const noexcept { return !singleTable; }

    //==============================================================================
    // Display. The providers read the first table (the full-band one) live, so a rebuild
    // shows without a new provider; they refer to the definition or table, which must
    // outlive them. Each maps its width in display points onto the table (length / width
    // samples per point, 1 when there are no points); reads outside the table answer 0.

    /** 1. */
    [[nodiscard]] std::int32_t getNumWaveforms() override { return 1; }
    /** The first table over width points; the index and flags are not used. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int index, int width, int flags) override;
    [[nodiscard]] std::string getWaveformName(int) override { return {}; }
    /** The first table of definition (null: a provider of no samples) over width points. */
    [[nodiscard]] static std::unique_ptr<Tolvane::SampleProvider> getWaveformIndirectProvider(const WavetableDefinition* definition,
                                                                                            int width, int flags);
    /** The samples of table (null: none) over width points. */
    [[nodiscard]] static std::unique_ptr<Tolvane::SampleProvider> getWavetableWaveformProvider(const Table* table, int width,
                                                                                             int flags);

    //==============================================================================
    // Named edits. None rebuilds; the caller does (for instance through a WavetableObserver).
    // Harmonic ranges [first, end) are limited to the harmonics held.

    /** Waveform edits, (source table, amount, shape): registered, without effect. */
    void warpX(const Table& source, float amount, float shape) noexcept;
    void warpY(const Table& source, float amount, float shape) noexcept;

    /** Level 0 and phase 0.5 for every / every odd / every even harmonic in [first, end). */
    void clearAll(std::size_t first, std::size_t end) noexcept;
    void clearOdds(std::size_t first, std::size_t end) noexcept;
    void clearEvens(std::size_t first, std::size_t end) noexcept;
    /** Tapers [first, end) by cos^2 from 1 down towards 0. */
    void removeRipplesEdit(std::size_t first, std::size_t end) noexcept;

    /** Waveform edits by name ("WarpX", "WarpY"). */
    struct WaveformProcessors
    {
        using Edit = void (WavetableDefinition::*)(const Table&, float, float) noexcept;
        /** The edit of that name, or null. */
        static Edit find(std::string_view name);
        /** All names in byte order. */
        static std::vector<std::string> names();
    };

    /** Spectral edits by name ("Clear all", "Clear odds", "Clear evens", "Remove ripples"). */
    struct SpectralProcessors
    {
        using Edit = void (WavetableDefinition::*)(std::size_t, std::size_t) noexcept;
        static Edit find(std::string_view name);
        static std::vector<std::string> names();
    };

private:
    struct TableScratch;
    /** The bins a table of length m and harmonicCount harmonics fills: harmonics 0..n-1 at bins
        0..n-1, all above are 0. */
    [[nodiscard]] std::size_t spectrumBins(const TableScratch& scratch, std::size_t m, std::size_t harmonicCount) const noexcept;
    /** Fills bins 0..bins-1 of a spectrum (re, im) with the harmonics a table of length m and
        harmonicCount harmonics keeps (options applied, harmonic k at bin k), 0 past them. */
    void tableSpectrum(const TableScratch& scratch, std::size_t m, std::size_t harmonicCount, std::size_t bins, float* re,
                       float* im) const;
    /** Renders one or two tables of equal length in one inverse transform (second may be null). */
    void renderTables(TableScratch& scratch, Table& first, std::size_t firstHarmonics, Table* second,
                      std::size_t secondHarmonics) const;
    /** Points every note at its table. */
    void publishNotePointers() noexcept;

    int tablesPerOctave = 12;
    bool fixedTableSize = true;
    bool removeRipples = false;
    bool removeDC = false;
    std::size_t waveformLength;
    std::size_t numHarmonics;
    /** Planned tables, null until built; tableHarmonics[i] harmonics, tableLengths[i] samples. */
    std::vector<std::unique_ptr<Table>> tables;
    std::vector<std::size_t> tableHarmonics;
    std::vector<std::size_t> tableLengths;
    /** Storage lent to the planned tables (see setTableStorage); empty when none is. */
    std::vector<float*> tableStorage;
    std::vector<float> levels;
    std::vector<float> phases;
    std::array<std::size_t, 128> noteTable{};
    /** What each note plays, for the audio thread. */
    std::array<std::atomic<const Table*>, 128> notePointers{};
    bool singleTable = true;
};

/** Told when a definition's spectrum was edited; rebuilds that definition's tables. */
class WavetableObserver
{
public:
    virtual ~WavetableObserver() = default;
    virtual void wavetableChanged(WavetableDefinition& definition) { definition.rebuildTables(); }
};
} // namespace Znt::Osc
