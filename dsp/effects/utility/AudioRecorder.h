#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <memory>
#include <string>

namespace Olvex::J5M
{
class J5ExportFolder;

/** A bar-synchronised loop recorder: in "Record" it writes the stereo input into a 16-second
    ring; "Pause" and "Play" take effect at the next bar line, and "Play" loops the last 1, 2 or
    4 bars in place of the input. It keeps a min/max overview at three zoom levels for a display
    and exports the last bars as a 24-bit stereo WAV with the tempo ("acid" chunk).

    Export (setData key 8) is the one main-thread key: it runs outside process, under the owner's
    lock, and writes only inside the export folder its parent offers (J5ExportFolder), which
    writes the file whole or not at all; without one every export answers false. */
class AudioRecorder : public EffectFrame
{
public:
    static constexpr std::int32_t maxOverviewWidth = 320;

    AudioRecorder(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** 5: the change counter (int32); 6: the overview window (v int16 pairs); 7: the play
        position (float, -1 when not playing). */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** 9: the overview width (int32, limited to 1..320); 8: export to the file name (a string
        of size bytes, relative to the export folder, ending in ".wav"; one that would leave the
        folder is refused). */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    /** The frames one export writes: samples per bar x bars, halved until it fits the ring. */
    [[nodiscard]] std::int64_t loopFrames() const noexcept;
    [[nodiscard]] bool isPlaying() const noexcept { return playing; }
    [[nodiscard]] bool isRecording() const noexcept { return !notRecording; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct OverviewRing
    {
        std::int16_t points[4 * maxOverviewWidth][2] = {};
        std::int32_t write = 0;
        bool half = false;           ///< a point waits to be merged into the next level
        std::int16_t pending[2] = {}; ///< that point
    };

    [[nodiscard]] double beatInBar() const noexcept;
    void clearOverview() noexcept;
    void overviewSample(float h) noexcept;
    void addPoint(int level, std::int16_t minimum, std::int16_t maximum) noexcept;
    [[nodiscard]] static bool exportName(const void* data, std::int64_t size, std::string& out);
    bool exportLoop(J5ExportFolder& folder, const std::string& name);

    std::unique_ptr<float[]> ring;
    std::int32_t ringFloats = 0; ///< S = (int)(fs) x 32
    std::int32_t write = 0, barStart = 0, play = 0;

    int bars = 2;
    bool notRecordingTarget = false, playingTarget = false;
    bool notRecording = false, playing = false;
    bool continuous = false;
    float gain = 1.0f, inverse = 1.0f;
    double samplesPerBar = 96000.0;

    std::int32_t overviewWidth = 160;
    OverviewRing overview[3];
    float pointStep = 0.0f, pointAccumulator = 0.0f;
    float runningMin = 0.0f, runningMax = 0.0f;
    std::atomic<std::int32_t> changeCounter{0};
    double beatAtLastPoint = 0.0;

    float positionValue = -1.0f;
    std::int32_t counterValue = 0;
};
} // namespace Olvex::J5M
