#pragma once

#include <cstddef>
#include <memory>

namespace Tolvane::Dsp
{
/** One band-limited single-cycle table: a power-of-two number of samples that players
    index with `mask`, so a read never needs a division or a branch to wrap. */
template <typename T>
class Wavetable
{
public:
    /** Frees samples the table allocated itself; leaves storage it was lent alone. */
    struct Release
    {
        bool owned = true;
        void operator()(T* p) const noexcept
        {
            if (owned)
                delete[] p;
        }
    };

    /** Creates a zeroed table of length samples; length must be a power of two (at least 1). */
    explicit Wavetable(std::size_t length)
        : length(length), samples(new T[length](), Release{true}), size(length), invSize(1.0 / static_cast<double>(length)),
          mask(length - 1)
    {
    }

    /** A table of length samples kept in storage (as it is, not zeroed), which must hold them and
        outlive the table. */
    Wavetable(std::size_t length, T* storage) noexcept
        : length(length), samples(storage, Release{false}), size(length), invSize(1.0 / static_cast<double>(length)),
          mask(length - 1)
    {
    }

    Wavetable(const Wavetable&) = delete;
    Wavetable& operator=(const Wavetable&) = delete;

    /** Number of samples M. */
    std::size_t length;
    /** The M samples. */
    std::unique_ptr<T[], Release> samples;
    /** M again (kept for readers that use either name). */
    std::size_t size;
    /** 1 / M. */
    double invSize;
    /** M - 1: the index wrap. */
    std::size_t mask;
};
} // namespace Tolvane::Dsp
