#pragma once

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/midi/MidiProcessorHandler.h"

#include <cstdint>

namespace Olvex::J5M::Midi
{
/** A tempo-locked step sequencer of N steps and M parallel lanes that an engine drives once per
    block; it plays note-ons and note-offs at frames inside the block into the engine's handler.
    Instances: <32, 4> (OBSynth, chords of up to four notes) and <128, 1> (Sh101). The owner
    writes the settings directly. Audio thread only; nothing allocates after construction. */
template <int N, int M>
class StepSequencer
{
public:
    static constexpr std::int32_t tie = 128;
    static constexpr std::int32_t none = 129;

    struct Step
    {
        std::int32_t note = 130; ///< 0-127, 128 Tie, 129 None; 130 (nothing) until written
        std::uint8_t velocity = 64;
        bool enabled = true;
    };
    struct Lane
    {
        std::int32_t baseNote = 0;
        std::int32_t soundingNote = -1;
        Step steps[N];
    };

    /** Collects the note-offs of a legato hand-over, to send after the next step's note-ons.
        Holds one per lane; when full the oldest is sent to the owner at once instead of
        growing (the list never grows on the audio thread). */
    class NoteOffDeferredMidiHandler final : public MidiProcessorHandler
    {
    public:
        static constexpr int capacity = M;

        void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept override
        {
            if (owner)
                owner->noteOn(note, velocity, frameTime);
        }
        void noteOff(std::int32_t note, std::int32_t frameTime) noexcept override
        {
            if (count == capacity)
            {
                if (owner)
                    owner->noteOff(notes[0], frameTime);
                for (int i = 1; i < count; ++i)
                    notes[i - 1] = notes[i];
                --count;
            }
            notes[count++] = note;
        }
        [[nodiscard]] const J5StreamCopy* streamInfo() const noexcept override { return owner ? owner->streamInfo() : nullptr; }
        /** Sends every collected note to the owner at frame and empties the list. */
        void flush(std::int32_t frame) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (owner)
                    owner->noteOff(notes[i], frame);
            count = 0;
        }
        [[nodiscard]] int size() const noexcept { return count; }

        MidiProcessorHandler* owner = nullptr;

    private:
        std::int32_t notes[capacity] = {};
        int count = 0;
    };

    explicit StepSequencer(MidiProcessorHandler* ownerHandler = nullptr) noexcept : owner(ownerHandler)
    {
        deferredHandler.owner = ownerHandler;
        for (float& g : gate)
            g = 0.5f;
    }
    virtual ~StepSequencer() = default;
    StepSequencer(const StepSequencer&) = delete;
    StepSequencer& operator=(const StepSequencer&) = delete;

    /** The owner's block entry. */
    void tick(std::int64_t frames) noexcept
    {
        if (!running)
        {
            if constexpr (M > 1)
                stopPending = true;
            else if (activeNotes != 0)
                stopPending = true;
        }
        else if (recordMode)
        {
            if constexpr (M > 1)
            {
                if (chordCounter >= 0)
                {
                    chordCounter += static_cast<std::int32_t>(frames);
                    if (chordCounter > chordWindow)
                    {
                        chordCounter = -1;
                        if (++currentStep >= N)
                            currentStep = 0;
                        oddStep = !oddStep;
                    }
                }
            }
            if (activeNotes != 0)
                stopPending = true;
        }
        else
            process(frames);
        if (stopPending)
        {
            stopPending = false;
            activeNotes = 0;
            for (Lane& lane : lanes)
                if (lane.soundingNote >= 0 && lane.soundingNote <= 127)
                {
                    if (owner)
                        owner->noteOff(lane.soundingNote, 1);
                    lane.soundingNote = -1;
                }
        }
    }

    /** The sequencer proper: events at exact frames of this block. */
    void process(std::int64_t frames) noexcept
    {
        const J5StreamCopy* info = owner ? owner->streamInfo() : nullptr;
        if (followTransport && (!info || !info->playing))
        {
            deferredHandler.flush(lastEventOffset);
            if (gateOpen || tiePending)
            {
                gateOpen = false;
                endStep(lastEventOffset, true);
                deferredHandler.flush(lastEventOffset);
            }
            lastEventOffset = 0;
            resyncPending = true;
            return;
        }
        if (resyncPending)
        {
            resyncPending = false;
            stepCounter = stepLength;
            if (followTransport && info)
            {
                const double p = info->songPosition;
                const double s = info->samplesPerBeat;
                const auto whole = static_cast<std::int64_t>(p);
                const auto into = static_cast<std::int64_t>((p - static_cast<double>(whole)) * s);
                startDelay = into == 0 ? 0 : static_cast<std::int32_t>(static_cast<std::int64_t>(s) - into);
                const std::int32_t len = stepLength > 0 ? stepLength : 1;
                const auto k = static_cast<std::int64_t>(static_cast<double>((startDelay != 0 ? 1 : 0) + whole) *
                                                         static_cast<float>(s) / len);
                const std::int32_t l = wrapLength();
                currentStep = static_cast<std::int32_t>(((k % l) + l) % l);
                oddStep = (k & 1) != 0;
            }
        }
        if (startDelay > frames)
        {
            startDelay -= static_cast<std::int32_t>(frames);
            return;
        }
        startDelay = 0;
        std::int64_t offset = 0, remaining = frames;
        while (remaining > 0)
        {
            const float sign = gateOpen == oddStep ? -1.0f : 1.0f;
            const float d = (1.0f + sign * swing) * static_cast<float>(stepLength);
            std::int64_t target;
            if (gateOpen)
                target = static_cast<std::int64_t>(d * (useGlobalGate ? globalGate : gate[stepIndex()]));
            else
                target = static_cast<std::int64_t>(d);
            // Zero-length steps would fire forever at one frame: each event takes at least one.
            target = target < 1 ? 1 : target;
            std::int64_t wait = target - stepCounter;
            if (wait >= remaining)
            {
                stepCounter += static_cast<std::int32_t>(remaining);
                break;
            }
            wait = wait > 0 ? wait : 0;
            stepCounter += static_cast<std::int32_t>(wait);
            remaining -= wait;
            offset += wait;
            const auto at = static_cast<std::int32_t>(offset);
            if (gateOpen)
            {
                gateOpen = false;
                endStep(at, false);
                currentStep = nextStep(currentStep);
                oddStep = !oddStep;
            }
            else
            {
                startStep(at);
                deferredHandler.flush(at);
                gateOpen = true;
                stepCounter = 0;
            }
        }
    }

    void startStep(std::int32_t offset) noexcept
    {
        for (Lane& lane : lanes)
        {
            const Step& s = lane.steps[stepIndex()];
            if (s.note >= 0 && s.note <= 127 && s.enabled)
            {
                const std::int32_t n = s.note + transpose + lane.baseNote;
                if (n == lane.soundingNote)
                    lastEventOffset = offset; // held over by a legato hand-over: no new attack
                else if (n >= 0 && n <= 127)
                {
                    lane.soundingNote = n;
                    if (owner)
                        owner->noteOn(n, s.velocity, offset);
                    ++activeNotes;
                    lastEventOffset = offset;
                }
            }
            else if (s.note == tie)
                lastEventOffset = offset;
        }
    }

    void endStep(std::int32_t offset, bool force) noexcept
    {
        const bool legatoHandOver = (!useGlobalGate && gate[stepIndex()] == 1.0f) || legato;
        MidiProcessorHandler* target = legatoHandOver ? static_cast<MidiProcessorHandler*>(&deferredHandler) : owner;
        tiePending = false;
        const std::int32_t next = nextStep(currentStep);
        for (Lane& lane : lanes)
        {
            const std::int32_t s = lane.soundingNote;
            if (s < 0)
                continue;
            const Step& ns = lane.steps[next];
            bool keep = false;
            if (!force)
            {
                if (ns.enabled && ns.note == tie)
                    keep = true;
                else if (legatoHandOver && ns.enabled && ns.note >= 0 && ns.note <= 127 &&
                         ns.note + lane.baseNote + transpose == s)
                    keep = true;
            }
            if (keep)
            {
                tiePending = true;
                continue;
            }
            if (s <= 127)
            {
                if (target)
                    target->noteOff(s, offset);
                --activeNotes;
                lastEventOffset = offset;
            }
            lane.soundingNote = -1;
        }
    }

    // Settings and state (the owner writes them) ----
    Lane lanes[M];
    bool running = false;
    bool followTransport = true;
    bool recordMode = false;
    bool resyncPending = false;
    MidiProcessorHandler* owner = nullptr;
    std::int32_t stepLength = 2000;
    std::int32_t currentStep = 0;
    std::int32_t transpose = 0;
    std::int32_t recordLane = 0;
    std::int32_t length = N;
    bool legato = false;
    bool useGlobalGate = true;
    float globalGate = 0.5f;
    float swing = 0.0f;
    bool oddStep = false;
    float gate[N];
    std::int32_t startDelay = 0;
    std::int32_t lastEventOffset = 0;
    bool gateOpen = false;
    bool tiePending = false;
    bool stopPending = false;
    std::int32_t activeNotes = 0;
    std::int32_t stepCounter = 0;
    std::int32_t chordCounter = -1;
    std::int32_t chordWindow = 2205;
    NoteOffDeferredMidiHandler deferredHandler;

private:
    [[nodiscard]] std::int32_t wrapLength() const noexcept
    {
        if (recordMode)
            return N;
        return length < 1 ? 1 : (length > N ? N : length);
    }
    [[nodiscard]] std::int32_t stepIndex() const noexcept
    {
        return currentStep >= 0 && currentStep < N ? currentStep : 0;
    }
    [[nodiscard]] std::int32_t nextStep(std::int32_t s) const noexcept
    {
        const std::int32_t n = s + 1;
        return n >= wrapLength() || n < 0 ? 0 : n;
    }
};

/** The step-note list: note names "C0" .. "G10", then "Tie" and "None" (130 items). */
class ParameterTypeStringStepSeqNote : public xvParameterTypeString
{
public:
    ParameterTypeStringStepSeqNote();
    /** The shared item text, built once. */
    static const char* itemText();
};

namespace SH101
{
/** Sh101's identical step-note list. */
using ParameterTypeStringStepSeqNote = Midi::ParameterTypeStringStepSeqNote;
}

extern template class StepSequencer<32, 4>;
extern template class StepSequencer<128, 1>;
} // namespace Olvex::J5M::Midi
