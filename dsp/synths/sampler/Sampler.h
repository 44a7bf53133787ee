#pragma once

#include "dsp/blocks/content/Sample.h"
#include "dsp/blocks/content/SamplePlayer.h"
#include "dsp/synths/sampler/SamplerShell.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Olvex::J5M
{
class ContentCache;

/** One Sampler note: the shell's voice, the map it plays (null when no region was found), the
    sample player and the right-hand ladder. */
struct SamplerVoice : SamplerShellVoice
{
    SampleMap* map = nullptr;
    SamplePlayer player;
    SamplerLadder ladderRight;
    float baseIncrement = 0.0f; ///< source frames per output frame at pitch factor 1
};

/** Sample playback on the classic synth base: a sample map loaded by path through the patch's
    content cache (keyed data 195), one region per note played by a SamplePlayer, each channel
    through the shell's ladder low-pass. Type name "Sampler".

    A replaced map is retired, not freed: it waits until no voice plays it, then the audio thread
    hands it to the cache's release queue, which the cache's idle drains on the loading thread.
    setData runs on the message thread, process on the audio thread. */
class Sampler : public SamplerShell
{
public:
    static constexpr std::int32_t contentKey = engineRowIndex; ///< 195
    /** Maps that may wait for their last voice at once; a further replacement is refused. */
    static constexpr int retiredCapacity = 32;

    Sampler(xvDSP_Parent* parent, xvStreamInfo* info);
    ~Sampler() override;

    /** Key 195 with a non-empty path: the same path answers true at once; otherwise the map is
        loaded (shared) and replaces the current one, which is retired. A failed load, a path
        that is no sample map, a full retirement list, any other key or an empty text answer
        false and keep the current map. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Key 195 with a map: its path and length + 1; otherwise null and 0. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Hands back the oldest retired map once no voice plays it (at most one per block), then
        the shell's processing. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void startNote(const xvEvent* event, bool glide, int voiceId) noexcept override;

    [[nodiscard]] SampleMap* getCurrentMap() const noexcept { return currentMap.load(std::memory_order_acquire); }
    [[nodiscard]] int retiredCount() const noexcept;

protected:
    bool renderVoice(J5SynthVoice* voice, float* left, float* right, std::int64_t frames) noexcept override;

private:
    void retireOldest() noexcept;

    std::atomic<SampleMap*> currentMap{nullptr};
    /** Retired maps, oldest at read: each in a release node made on the message thread, so the
        audio thread only links it into the cache's queue. */
    ContentListNode* retired[retiredCapacity] = {};
    std::atomic<std::uint32_t> retiredWrite{0};
    std::atomic<std::uint32_t> retiredRead{0};
    ContentCache* contentCache = nullptr;
    std::string contentPath;
};
} // namespace Olvex::J5M
