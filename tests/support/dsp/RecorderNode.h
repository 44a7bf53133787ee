#pragma once

// A node that records the events it is handed, stamped with the frames it has rendered so far,
// and can answer the accessory-target query while recording the keyed messages it receives.

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace J5Test
{
class RecorderNode final : public Olvex::J5M::xvDSP
{
public:
    struct Seen
    {
        int kind, key, value;
        std::int64_t frame;
    };
    struct Message
    {
        std::string code;
        std::int64_t size;
        std::uint8_t bytes[8];
    };

    RecorderNode(Olvex::J5M::xvDSP_Parent* parent, Olvex::J5M::xvStreamInfo* info, bool target = false)
        : xvDSP(parent, info), answersTarget(target)
    {
        seen.reserve(8192);
        messages.reserve(8192);
    }
    int processEvent(const Olvex::J5M::xvEvent* e) noexcept override
    {
        if (seen.size() < seen.capacity())
            seen.push_back({e->type(), e->data1, e->data2, clock});
        return 1;
    }
    void process(float**, float**, std::int64_t frames, std::uint64_t*, std::int64_t) noexcept override { clock += frames; }
    const void* getData(std::int32_t key, std::int64_t* size) override
    {
        if (answersTarget && key == Olvex::J5M::fourCC("acct"))
        {
            if (size)
                *size = 4;
            return &answersTarget;
        }
        return xvDSP::getData(key, size);
    }
    bool setData(std::int32_t key, const void* data, std::int64_t size) override
    {
        Message m{std::string(4, ' '), size, {}};
        for (int i = 0; i < 4; ++i)
            m.code[static_cast<std::size_t>(i)] = static_cast<char>((key >> (24 - 8 * i)) & 0xFF);
        if (data && size > 0)
            std::memcpy(m.bytes, data, static_cast<std::size_t>(size < 8 ? size : 8));
        if (messages.size() < messages.capacity())
            messages.push_back(m);
        return true;
    }

    /** Note starts (kind 0x10) by frame. */
    [[nodiscard]] std::vector<std::int64_t> onFrames() const
    {
        std::vector<std::int64_t> t;
        for (const auto& s : seen)
            if (s.kind == 0x10)
                t.push_back(s.frame);
        return t;
    }
    [[nodiscard]] std::vector<std::int64_t> offFrames() const
    {
        std::vector<std::int64_t> t;
        for (const auto& s : seen)
            if (s.kind == 0x80)
                t.push_back(s.frame);
        return t;
    }
    [[nodiscard]] std::vector<int> onKeys() const
    {
        std::vector<int> k;
        for (const auto& s : seen)
            if (s.kind == 0x10)
                k.push_back(s.key);
        return k;
    }

    std::int64_t clock = 0;
    bool answersTarget;
    std::vector<Seen> seen;
    std::vector<Message> messages;
};
} // namespace J5Test
