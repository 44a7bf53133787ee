#include "J5Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Olvex::J5M
{
namespace
{
std::atomic<std::uint32_t> levelMask{0};
std::atomic<J5Debug::OutputCallback> output{&J5Debug::defaultOutput};
} // namespace

void J5Debug::print(int level, const char* format, ...) noexcept
{
    if (level != 0 && (static_cast<std::uint32_t>(level) & levelMask.load(std::memory_order_relaxed)) == 0)
        return;
    char text[maxTextLength + 2];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, maxTextLength + 1, format ? format : "", args);
    va_end(args);
    if (written < 0)
        text[0] = '\0';
    output.load(std::memory_order_acquire)(text);
}

void J5Debug::setLevelMask(std::uint32_t mask) noexcept { levelMask.store(mask, std::memory_order_relaxed); }

std::uint32_t J5Debug::getLevelMask() noexcept { return levelMask.load(std::memory_order_relaxed); }

void J5Debug::setOutputCallback(OutputCallback callback) noexcept
{
    output.store(callback ? callback : &J5Debug::defaultOutput, std::memory_order_release);
}

void J5Debug::defaultOutput(const char* text) noexcept
{
    std::printf("[J5] %s\n", text);
}
} // namespace Olvex::J5M
