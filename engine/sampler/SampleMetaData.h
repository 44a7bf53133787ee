#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Znt
{
/** What is known of one sample file without its frames: channel count, frame count, root note,
    the sample path recorded in the file, and where it came from (pack id and path in that pack).

    Immutable once made: the registry hands the same object to every user, so a user that needs
    another root note takes a copy (withRootNote), which is marked changed. Any thread. */
class SampleMetaData
{
public:
    /** Largest channel count a sample may have. */
    static constexpr int maxChannels = 8;

    /** A validated metadata object, or null when channels is outside 1..maxChannels, frames is
        below 1 or rootNote outside 0..127. packId: the content pack's id ("" for the main one);
        path: the file's path in that pack. */
    [[nodiscard]] static std::shared_ptr<const SampleMetaData> create(int channels, std::int64_t frames, int rootNote,
                                                                     std::string recordedPath, std::string packId,
                                                                     std::string path);

    /** "<ID>:" + path for a pack id, else path: the key both caches file samples under. */
    [[nodiscard]] static std::string qualifiedPath(const std::string& packId, const std::string& path);

    [[nodiscard]] int getNumChannels() const noexcept { return channels; }
    [[nodiscard]] std::int32_t getNumFrames() const noexcept { return frames; }
    /** MIDI note of the recording, 60 unless the file says otherwise. */
    [[nodiscard]] int getRootNote() const noexcept { return rootNote; }
    /** True for a copy whose root note a user changed. */
    [[nodiscard]] bool isChanged() const noexcept { return changed; }
    /** The sample path recorded inside a ".znts" file; "" for plain audio and for a recorded
        path that would leave its pack. */
    [[nodiscard]] const std::string& getRecordedPath() const noexcept { return recordedPath; }
    [[nodiscard]] const std::string& getPackId() const noexcept { return packId; }
    [[nodiscard]] const std::string& getPath() const noexcept { return path; }
    [[nodiscard]] std::string getQualifiedPath() const { return qualifiedPath(packId, path); }

    /** A private copy with another root note, marked changed; the registered object is left as
        it was. Null for a note outside 0..127. */
    [[nodiscard]] std::shared_ptr<const SampleMetaData> withRootNote(int note) const;

private:
    SampleMetaData() = default;

    int channels = 0;
    std::int32_t frames = 0;
    int rootNote = 60;
    bool changed = false;
    std::string recordedPath;
    std::string packId;
    std::string path;
};

using SampleMetaDataPtr = std::shared_ptr<const SampleMetaData>;

/** A process-wide map from pack-qualified paths to objects of type T, holding weak references
    only: an entry lives as long as some user holds its object. Locked, so the loader thread may
    file what it read; never used on the audio thread. */
template <typename T>
class WeakSampleCache
{
public:
    /** The live object filed under key, or null. */
    [[nodiscard]] std::shared_ptr<T> find(const std::string& key) const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = entries.find(key);
        return it == entries.end() ? nullptr : it->second.lock();
    }
    /** Files object under key unless a live one is there already; returns the one filed (the
        earlier one wins, so two loads of one path end up sharing). Drops dead entries. */
    std::shared_ptr<T> add(const std::string& key, const std::shared_ptr<T>& object)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(entries, [](const auto& entry) { return entry.second.expired(); });
        auto [it, inserted] = entries.try_emplace(key, object);
        if (!inserted)
        {
            if (auto live = it->second.lock())
                return live;
            it->second = object;
        }
        return object;
    }
    /** Entries held, live or dead. */
    [[nodiscard]] std::size_t size() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        entries.clear();
    }

private:
    mutable std::mutex mutex;
    std::map<std::string, std::weak_ptr<T>> entries;
};

/** The process-wide cache of sample metadata, keyed by pack-qualified path. Created on first
    use through Tolvane::Executionner, freed when the last plug-in instance closes. */
class SampleMetaDataRegistry : public WeakSampleCache<const SampleMetaData>
{
public:
    SampleMetaDataRegistry() = default;
    /** The process-wide registry, created on first use. Main thread or loader thread. */
    static SampleMetaDataRegistry& instance();
};
} // namespace Znt
