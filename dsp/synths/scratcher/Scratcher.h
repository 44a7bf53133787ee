#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/scratcher/ScratchCurve.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Olvex::J5M
{
class Sample;

/** A turntable scratch: one loaded sample played forward and backward along a motion curve
    and gated by a fader curve, both in beats. Each of the 128 notes may hold its own scratch
    (motion, fader, name); notes 60, 62 and 64 come with one. Monophonic: a note-on plays its
    note's scratch from "Start" in the sample. Type name "Scratcher".

    Curves and content that setData replaces are exchanged atomically; the old ones wait on a
    list that idle frees once no render is running, so process never reads freed memory.
    Threads: setData, getData, getParameterInfo and idle on the main thread; process,
    processEvent and setParameter on the audio thread. */
class Scratcher : public xvDSP
{
public:
    static constexpr std::int32_t contentKey = 5;
    static constexpr std::int32_t curveTableKey = 391;
    static constexpr std::int32_t installCurveKey = 392;
    static constexpr std::int32_t parameterCount = 390;

    /** What key 392 takes: a curve in the array form for a note's motion (0) or fader (1). The
        curve is copied; the caller keeps its block. */
    struct CurveRecord
    {
        std::int32_t note;
        std::int32_t which;
        const void* curve;
    };
    static_assert(sizeof(CurveRecord) == 16, "the record's layout is part of the data key");

    Scratcher(xvDSP_Parent* parent, xvStreamInfo* info);
    ~Scratcher() override;

    /** 5: sample path (true whenever a path is given; a failed load keeps the old sample);
        6 + 3n / 7 + 3n: curve text of note n's motion / fader (false for a count outside
        1..10000); 8 + 3n: the note's name; 392: a CurveRecord of exactly its size. Other keys
        answer false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** 5: the sample's path; 6 + 3n / 7 + 3n: the curve as text (valid until the next call);
        8 + 3n: the name; 391: the 256 curve blocks (note x 2 + which; null where none), valid
        until the next call or a curve change. Otherwise null and size 0. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    /** Frees replaced curves and samples once no render is running. */
    void idle() override;
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Kinds 0x10..0xB0: 0x10/0x90 start the note's scratch (velocity 0 stops it), 0x20/0x80
        stop the playing note, 0x30 bends, 0xB0 120/123 stop; all answer 1. Others answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    [[nodiscard]] double getPosition() const noexcept { return position; }
    [[nodiscard]] float getTime() const noexcept { return time; }
    [[nodiscard]] float getNoteRate() const noexcept { return noteRate; }
    [[nodiscard]] float getTimeStep() const noexcept { return timeStep; }
    [[nodiscard]] float getPitchOverSpeed() const noexcept { return pitchOverSpeed; }
    [[nodiscard]] int getPlayingNote() const noexcept { return playingNote; }
    [[nodiscard]] int retiredCount() const noexcept { return static_cast<int>(retiredCurves.size() + retiredSamples.size()); }

private:
    void installCurve(int note, int which, std::unique_ptr<ScratchCurve> curve);
    void replaceContent(Sample* next);
    [[nodiscard]] float readChannel(const Sample& s, std::int64_t frame, int channel) const noexcept;

    // Parameters and derived values ----
    float stepSeconds = 1.0f / 44100.0f;
    float levelGain = 1.0f;
    float startFraction = 0.0f;
    float timeStep = 1.0f / 44100.0f; ///< speed factor / fs
    float pitchOverSpeed = 1.0f;
    float velocityPitch = 0.0f;      ///< log rate per velocity step
    float beatsPerSecond = 2.0f, secondsPerBeat = 0.5f;
    float gainSmoothing = 100.0f / 44100.0f;
    float dcCoefficient = 100.0f / 44100.0f;

    // Playing state ----
    float time = 0.0f; ///< curve time, beats
    float noteRate = 0.0f;
    float bendFactor = 1.0f;
    float noteGain = 0.0f;
    float smoothedGain = 0.0f;
    double position = 0.0; ///< sample frames
    float toneH[2] = {}, toneL[2] = {};
    float toneCoefficient = 1.0f;
    float dcState[2] = {};
    float lastCurvePosition = 0.0f;
    int playingNote = -1;
    std::int32_t motionIndex = 0, faderIndex = 0;
    const ScratchCurve* seenMotion = nullptr; ///< the curves the indices belong to
    const ScratchCurve* seenFader = nullptr;

    // Content, curves and names ----
    std::atomic<Sample*> content{nullptr};
    std::atomic<ScratchCurve*> curves[128][2] = {};
    std::atomic<int> renders{0}; ///< process calls running
    std::vector<std::unique_ptr<ScratchCurve>> retiredCurves; ///< main thread
    std::vector<Sample*> retiredSamples;                      ///< main thread, one reference each
    std::string names[128];
    std::string textBuffer;
    const void* curveTable[256] = {};
    std::vector<xvParameterInfo> rows; ///< this node's own table: ids of the note rows below
    std::vector<std::string> rowIds;
};
} // namespace Olvex::J5M
