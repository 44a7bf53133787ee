#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace Olvex::J5M
{
/** Boundary work that does nothing: the default of FrameGrid::split's end-of-cell step, or the
    piece of a silent tail that only runs the grid's work. */
struct NoGridWork
{
    template <typename... Args> constexpr void operator()(Args&&...) const noexcept {}
};

/** A grid of cells of `period` frames counted from the reset, whatever calls the frames come in:
    work done at its boundaries falls on the same frames at every host call size. The owner
    resets it with its own state and counts every frame it lets pass, silent tails too (advance),
    unless its rule is to count only the frames it renders.

    Two forms: split() cuts a call into pieces at the boundaries, for owners that render runs;
    frameStartsCell() / frameEndsCell() count one frame, for owners that render frame by frame. */
class FrameGrid
{
public:
    /** period in frames, at least 1. */
    explicit constexpr FrameGrid(std::int32_t period = 1) noexcept : cell(std::max<std::int32_t>(period, 1)) {}

    /** Back to the first frame of a cell. */
    constexpr void reset() noexcept { phase = 0; }
    /** Back to the first frame of a cell, with a new period (at least 1). */
    constexpr void reset(std::int32_t period) noexcept
    {
        cell = std::max<std::int32_t>(period, 1);
        phase = 0;
    }

    [[nodiscard]] constexpr std::int32_t period() const noexcept { return cell; }
    /** Frames since the last boundary, 0..period-1. */
    [[nodiscard]] constexpr std::int32_t position() const noexcept { return phase; }
    /** The next frame is the first of a cell. */
    [[nodiscard]] constexpr bool atBoundary() const noexcept { return phase == 0; }
    /** Frames up to the next boundary, 1..period. */
    [[nodiscard]] constexpr std::int32_t framesToBoundary() const noexcept { return cell - phase; }

    /** Counts frames (0 or more) that pass without the grid's work, as a silent tail does. */
    constexpr void advance(std::int64_t frames) noexcept
    {
        phase = static_cast<std::int32_t>((phase + frames % cell) % cell);
    }

    /** Counts the frame being rendered; true when it is the first of its cell. */
    constexpr bool frameStartsCell() noexcept
    {
        const bool starts = phase == 0;
        if (++phase == cell)
            phase = 0;
        return starts;
    }
    /** Counts the frame being rendered; true when it is the last of its cell. */
    constexpr bool frameEndsCell() noexcept
    {
        if (++phase < cell)
            return false;
        phase = 0;
        return true;
    }

    /** Cuts frames into pieces that end at the grid's boundaries. For each piece in order:
        atStart() when it starts a cell, then piece(start, count), then atEnd() when it ends one.
        start is the piece's first frame from the first of the call; atStart and atEnd may take
        the frame of their boundary the same way. While piece runs, position() is that of its
        first frame. */
    template <typename AtStart, typename Piece, typename AtEnd = NoGridWork>
    void split(std::int64_t frames, AtStart&& atStart, Piece&& piece, AtEnd&& atEnd = {}) noexcept
    {
        for (std::int64_t done = 0; done < frames;)
        {
            if (phase == 0)
                boundaryWork(atStart, done);
            const std::int64_t n = std::min<std::int64_t>(frames - done, cell - phase);
            piece(done, n);
            done += n;
            phase += static_cast<std::int32_t>(n);
            if (phase == cell)
            {
                phase = 0;
                boundaryWork(atEnd, done);
            }
        }
    }

private:
    template <typename Work> static void boundaryWork(Work& work, std::int64_t frame) noexcept
    {
        if constexpr (std::is_invocable_v<Work&, std::int64_t>)
            work(frame);
        else
            work();
    }

    std::int32_t cell;      ///< frames of one cell
    std::int32_t phase = 0; ///< frames since the last boundary
};
} // namespace Olvex::J5M
