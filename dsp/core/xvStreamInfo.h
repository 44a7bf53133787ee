#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The host's stream and transport state, shared by a host and every node it drives. Nodes read
    it and never write it (a voice-managed synth advances the song position). Owned by the host;
    it must outlive the nodes that point to it. */
struct xvStreamInfo
{
    float sampleRate = 44100.0f;             ///< Hz
    float inverseSampleRate = 1.0f / 44100.0f; ///< 1 / sampleRate; 0 when the rate is 0
    std::int32_t blockSize = 4096;           ///< largest frame count of one process call
    std::int32_t inputChannels = 2;
    std::int32_t outputChannels = 2;         ///< channels the base process clears
    double songPosition = 0.0;               ///< in beats
    double barStart = 0.0;                   ///< song position of the current bar's start, in beats
    double beatsPerBar = 4.0;
    double tempo = 120.0;                    ///< beats per minute
    double beatsPerSample = 0.0;             ///< tempo / (sampleRate x 60); 0 until setSampleRate or setTempo
    double samplesPerBeat = 0.0;             ///< 1 / beatsPerSample; 0 while that is 0
    bool playing = false;                    ///< the host transport runs
    /** Two spare buffers released with the record; nothing in the library fills them. */
    std::unique_ptr<float[]> buffers[2];

    /** Stores bpm and re-derives the beat lengths; false (nothing changed) when bpm equals the
        stored tempo or is not a finite number. */
    bool setTempo(double bpm) noexcept;

    /** Stores the rate (Hz) and its inverse and re-derives the beat lengths. A rate that is not
        a positive finite number is stored as 0, with every derived value 0. */
    void setSampleRate(float rate) noexcept;
    /** As setSampleRate(float); a null pointer changes nothing. */
    void setSampleRate(const float* rate) noexcept;

    /** Recomputes beatsPerSample and samplesPerBeat from the stored tempo and rate. */
    void updateTempoDerived() noexcept;

    /** barStart from the song position: the start of its last whole bar of beatsPerBar beats
        (4 where beatsPerBar is not positive). */
    void updateBarStart() noexcept;

    /** Moves the song position on by frames and returns the new position in beats. */
    double advancePosition(int frames) noexcept;
};

/** The rate (Hz) a node runs at: the stream's, or fallback where there is no stream or its rate
    is not positive (a rate not yet set, or one setSampleRate refused). */
[[nodiscard]] inline float streamRate(const xvStreamInfo* info, float fallback = 44100.0f) noexcept
{
    return info && info->sampleRate > 0.0f ? info->sampleRate : fallback;
}
} // namespace Olvex::J5M
