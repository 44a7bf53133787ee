#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
class J5PartSlot;

/** Binds one control source of a patch (a MIDI controller, an edit knob or a keyswitch) to one
    destination: a parameter of a part, or its mute or solo. Assignments on one source form a
    chain owned by the first; raw-mode ones are also listed on the destination's slot, which adds
    their bipolar offsets to the parameter's base value. */
class J5Assignment
{
public:
    /** Modes; the patch state names them by their first letters ("S", "R", "P", ...). */
    enum Mode : std::int32_t
    {
        scaled = 0,
        switched = 1,
        raw = 2,
        passThrough = 3,
        momentaryOn = 4,
        trigger = 5,
        toggle = 6,
        hold = 7,
        velocity = 8,
        modeG = 9,
        modeD = 10
    };

    J5Assignment() = default;
    virtual ~J5Assignment();

    J5Assignment(const J5Assignment&) = delete;
    J5Assignment& operator=(const J5Assignment&) = delete;

    /** Links other after the last assignment of this chain (which then owns it). */
    virtual void append(J5Assignment* other);

    /** The value to send for input x (0..1; negative marks a release), or -1 for nothing. */
    float apply(float x) noexcept;
    /** When active: value 0 and the minimum; otherwise -1. */
    float restart() noexcept;
    /** The current effect as a bipolar offset: (min + (max - min) x value) x 2 - 1. */
    [[nodiscard]] float bipolarValue() const noexcept { return (minimum + (maximum - minimum) * value) * 2.0f - 1.0f; }

    [[nodiscard]] J5PartSlot* getPart() const noexcept { return part; }
    [[nodiscard]] std::int32_t getParameter() const noexcept { return parameter; }
    [[nodiscard]] bool isActive() const noexcept { return active; }
    [[nodiscard]] float getMinimum() const noexcept { return minimum; }
    [[nodiscard]] float getMaximum() const noexcept { return maximum; }
    [[nodiscard]] std::int32_t getMode() const noexcept { return mode; }
    [[nodiscard]] float getValue() const noexcept { return value; }
    [[nodiscard]] bool isReplaceable() const noexcept { return replaceable; }
    [[nodiscard]] J5Assignment* getChainNext() const noexcept { return chainNext.get(); }

    void setPart(J5PartSlot* p) noexcept { part = p; }
    void setParameter(std::int32_t index) noexcept { parameter = index; replaceable = false; }
    void setActive(bool on) noexcept { active = on; replaceable = false; }
    void setMinimum(float v) noexcept { minimum = v; replaceable = false; }
    void setMaximum(float v) noexcept { maximum = v; replaceable = false; }
    void setMode(std::int32_t m) noexcept { mode = m; replaceable = false; }
    void setReplaceable(bool on) noexcept { replaceable = on; }
    /** Restores a saved state value (the patch state keeps it). */
    void setValue(float v) noexcept { value = v; }

    /** Cuts the chain after this assignment and hands the rest to the caller. */
    [[nodiscard]] J5Assignment* detachNext() noexcept { return chainNext.release(); }
    /** Makes next this assignment's successor; the current one is not deleted (the caller has
        taken it). */
    void replaceNext(J5Assignment* next) noexcept
    {
        (void)chainNext.release();
        chainNext.reset(next);
    }

    /** The next raw-mode assignment in the destination slot's list (not owned). */
    J5Assignment* slotNext = nullptr;

private:
    std::unique_ptr<J5Assignment> chainNext;
    bool active = true;
    J5PartSlot* part = nullptr;
    std::int32_t parameter = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float value = 0.5f;
    std::int32_t mode = scaled;
    bool replaceable = false;
};
} // namespace Olvex::J5M
