// Reads arbitrary bytes as a patch state (and as the text of one part) into a patch with the
// library's registered part types, renders a block, writes the state back and reads the written
// text into fresh patches, whose saved texts must settle.

#include "dsp/core/J5Debug.h"
#include "dsp/core/J5StreamManager.h"
#include "dsp/patch/J5Patch.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
struct Host
{
    Host()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 64;
        manager.prepare(64, 2, 0);
        patch = std::make_unique<J5Patch>(nullptr, &info, nullptr, nullptr, &manager);
    }
    void render()
    {
        patch->setStreamInfo(&info);
        float* outs[2] = {host.data(), host.data() + 64};
        float* parts[8];
        for (int c = 0; c < 8; ++c)
            parts[c] = scratch.data() + 64 * c;
        manager.beginBlock(nullptr, outs, 64, 0);
        std::uint64_t flags = 0;
        patch->process(parts, parts, 64, &flags, 0);
        manager.endBlock(64, 0);
        patch->idle();
    }
    std::string state()
    {
        int n = 0;
        const char* text = patch->getState(&n);
        return std::string(text, static_cast<std::size_t>(n));
    }

    xvStreamInfo info;
    J5StreamManager manager;
    std::unique_ptr<J5Patch> patch;
    std::vector<float> scratch = std::vector<float>(64 * 8), host = std::vector<float>(128);
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    J5Debug::setOutputCallback([](const char*) {});
    J5Debug::setLevelMask(0);
    // An exact-size copy, so a read past the length is caught by the address sanitizer.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), bytes, size);
    const auto length = static_cast<std::int64_t>(size);

    Host first;
    if (first.patch->setData(fourCC("chnk"), copy.get(), length))
    {
        first.render();
        // The XML reader ends an attribute value at '=' or an apostrophe, so a name holding one
        // comes back shortened once; from then on a saved text must load to itself.
        const std::string saved = first.state();
        Host second;
        if (!second.patch->setData(fourCC("chnk"), saved.data(), static_cast<std::int64_t>(saved.size())))
            __builtin_trap();
        const std::string again = second.state();
        Host third;
        if (!third.patch->setData(fourCC("chnk"), again.data(), static_cast<std::int64_t>(again.size())) ||
            third.state() != again)
            __builtin_trap();
        second.patch->setData(fourCC("para"), copy.get(), length);
    }
    Host parts;
    if (parts.patch->insertPart(0, copy.get(), length, true))
    {
        parts.patch->replacePart(0, copy.get(), length, false);
        parts.render();
        int n = 0;
        char* text = parts.patch->getPartState(0, &n, true);
        parts.patch->setPartState(0, text, n, true, 0, true);
        delete[] text;
        parts.patch->removePart(0);
    }
    return 0;
}
