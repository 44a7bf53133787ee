// The frame grid: its boundaries fall on the frames counted from the reset whatever calls the
// frames come in, silent stretches counted by advance; the per-frame forms agree with split.

#include "dsp/blocks/FrameGrid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace Olvex::J5M;

/** What a run over a grid did, in frames from the reset: 's' start work, 'e' end work, 'p' a piece. */
struct Event
{
    char kind;
    std::int64_t frame, count;
    bool operator==(const Event&) const = default;
};

/** Frames 0 .. total - 1 in calls of `call` frames; the frames in [silentFrom, silentTo) pass by
    advance in calls of their own, as a silent tail does. */
std::vector<Event> runGrid(std::int32_t period, std::int64_t total, std::int64_t call, std::int64_t silentFrom, std::int64_t silentTo)
{
    FrameGrid grid(period);
    grid.reset();
    std::vector<Event> events;
    for (std::int64_t done = 0; done < total;)
    {
        std::int64_t n = std::min(call, total - done);
        if (done < silentTo && done + n > silentFrom)
        {
            // Calls are cut at the silent stretch's edges so it passes in calls of its own.
            if (done < silentFrom)
                n = silentFrom - done;
            else
            {
                n = std::min(n, silentTo - done);
                grid.advance(n);
                done += n;
                continue;
            }
        }
        const std::int64_t base = done;
        grid.split(
            n, [&](std::int64_t at) { events.push_back({'s', base + at, 0}); },
            [&](std::int64_t start, std::int64_t count) {
                EXPECT_EQ(grid.position(), (base + start) % period) << "position() inside a piece is that of its first frame";
                events.push_back({'p', base + start, count});
            },
            [&](std::int64_t at) { events.push_back({'e', base + at, 0}); });
        done += n;
    }
    return events;
}

TEST(FrameGrid, BoundariesFallOnTheFramesCountedFromTheResetAtEveryCallSize)
{
    struct Case
    {
        std::int32_t period;
        std::int64_t silentFrom, silentTo;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, 0, "a one-frame grid: every frame starts and ends a cell"},
        {16, 0, 0, "no silence"},
        {32, 40, 301, "a silent stretch that starts and ends inside cells"},
        {37, 0, 111, "silence from the reset to a boundary"},
        {512, 100, 1900, "a silent stretch longer than several cells"},
    };
    constexpr std::int64_t total = 2100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The start and end work expected: at every multiple of the period, outside the silence.
        std::vector<Event> boundaries;
        for (std::int64_t f = 0; f <= total; ++f)
        {
            const bool rendered = f < c.silentFrom || f >= c.silentTo;
            const bool renderedBefore = f > 0 && (f - 1 < c.silentFrom || f - 1 >= c.silentTo);
            if (f % c.period == 0 && f > 0 && renderedBefore)
                boundaries.push_back({'e', f, 0});
            if (f % c.period == 0 && f < total && rendered)
                boundaries.push_back({'s', f, 0});
        }
        for (std::int64_t call : {1, 7, 32, 100, 4096})
        {
            SCOPED_TRACE("calls of " + std::to_string(call));
            const std::vector<Event> events = runGrid(c.period, total, call, c.silentFrom, c.silentTo);
            std::vector<Event> work;
            std::int64_t covered = 0;
            for (const Event& e : events)
                if (e.kind == 'p')
                {
                    // No piece crosses a boundary, and the pieces cover the rendered frames.
                    EXPECT_LE(e.frame % c.period + e.count, c.period) << "piece at " << e.frame;
                    EXPECT_GT(e.count, 0);
                    covered += e.count;
                }
                else
                    work.push_back(e);
            EXPECT_EQ(covered, total - (c.silentTo - c.silentFrom));
            EXPECT_EQ(work, boundaries);
        }
    }
}

TEST(FrameGrid, FrameFormsAgreeWithSplitAndCountSilence)
{
    for (std::int32_t period : {1, 3, 16, 29})
    {
        SCOPED_TRACE(period);
        FrameGrid starts(period), ends(period);
        std::int64_t frame = 0;
        const auto renderFrames = [&](std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i, ++frame)
            {
                EXPECT_EQ(starts.frameStartsCell(), frame % period == 0) << "frame " << frame;
                EXPECT_EQ(ends.frameEndsCell(), frame % period == period - 1) << "frame " << frame;
            }
        };
        renderFrames(50);
        starts.advance(1234567);
        ends.advance(1234567);
        frame += 1234567;
        EXPECT_EQ(starts.position(), frame % period);
        EXPECT_EQ(starts.framesToBoundary(), period - frame % period);
        renderFrames(50);
    }
}

TEST(FrameGrid, PeriodsBelowOneFrameAreOneFrame)
{
    FrameGrid grid(0);
    EXPECT_EQ(grid.period(), 1);
    grid.reset(-5);
    EXPECT_EQ(grid.period(), 1);
    grid.reset(48);
    grid.advance(50);
    EXPECT_EQ(grid.position(), 2);
    grid.reset();
    EXPECT_EQ(grid.period(), 48);
    EXPECT_TRUE(grid.atBoundary());
}
} // namespace
