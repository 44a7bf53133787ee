#pragma once

namespace Olvex::J5M
{
/** Eight tap times (seconds) and gains of one channel of a room type. */
struct ReflectionPattern
{
    float time[8];
    float gain[8];
};

/** Room types 1..15 of the stereo early reflections, per channel (left, right). Types 14 and 15
    use five taps; the last three have time and gain 0. */
struct StereoRoomType
{
    float time[2][8];
    float gain[2][8];
};
extern const StereoRoomType stereoRoomTypes[15];

/** Room types 1..15 of the surround early reflections, five lines each. */
struct SurroundRoomType
{
    ReflectionPattern line[5];
};
extern const SurroundRoomType surroundRoomTypes[15];

/** Tap-time span (seconds) over all five lines of each surround room type 1..15. */
struct TimeSpan
{
    float first;
    float last;
};
inline constexpr TimeSpan surroundRoomSpans[15] = {{0.0078f, 0.0347f}, {0.0178f, 0.049f},  {0.0107f, 0.042f},  {0.0221f, 0.045f},
                                                   {0.019f, 0.0469f},  {0.0193f, 0.0534f}, {0.0134f, 0.0579f}, {0.0242f, 0.0577f},
                                                   {0.023f, 0.0451f},  {0.0197f, 0.0519f}, {0.0284f, 0.0569f}, {0.026f, 0.0591f},
                                                   {0.0201f, 0.1098f}, {0.0236f, 0.0507f}, {0.0184f, 0.0511f}};
} // namespace Olvex::J5M
