#pragma once

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5Debug.h"
#include "dsp/core/J5File.h"

#include "AudioFileBuilder.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace V3Test
{
/** A path handler that answers "%Session" with a folder and records what it was asked to
    resolve; files open through the file factory as with the default handler. */
class SessionPathHandler final : public Olvex::J5M::J5PathHandler
{
public:
    static inline std::string session;
    static inline std::vector<std::string> resolved;

    int resolvePath(char* path, int) override
    {
        resolved.emplace_back(path);
        return 0;
    }
    Olvex::J5M::J5File* openFile(const char* path) override { return Olvex::J5M::openFile(path, 0); }
    const char* lookupVariable(const char* name) override
    {
        return std::string(name) == "%Session" && !session.empty() ? session.c_str() : nullptr;
    }
    static Olvex::J5M::J5PathHandler* make(Olvex::J5M::ContentCache*) { return new SessionPathHandler(); }
};

struct RecordingListener final : Olvex::J5M::ContentCacheListener
{
    std::vector<std::pair<int, std::string>> events;
    void contentEvent(int code, const char* path) override { events.emplace_back(code, path ? path : ""); }
    [[nodiscard]] int count(int code) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.first == code ? 1 : 0;
        return n;
    }
};

/** The library's diagnostics, captured for the life of the object (every level). */
struct DebugCapture
{
    static inline std::vector<std::string> printed;
    static void record(const char* text) { printed.emplace_back(text); }
    DebugCapture()
    {
        printed.clear();
        Olvex::J5M::J5Debug::setOutputCallback(&record);
        Olvex::J5M::J5Debug::setLevelMask(0xffffffffu);
    }
    ~DebugCapture()
    {
        Olvex::J5M::J5Debug::setOutputCallback(nullptr);
        Olvex::J5M::J5Debug::setLevelMask(0);
    }
    [[nodiscard]] static bool saw(const std::string& text)
    {
        for (const auto& p : printed)
            if (p.find(text) != std::string::npos)
                return true;
        return false;
    }
};

/** A fresh folder of fixtures, a cache with the session path handler and a listener. */
class ContentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = V3Test::testTemp() / ("v3content-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SessionPathHandler::session = (dir / "session").string();
        SessionPathHandler::resolved.clear();
        std::filesystem::create_directories(dir / "session");
        Olvex::J5M::setPathHandlerFactory(&SessionPathHandler::make);
        cache = std::make_unique<Olvex::J5M::ContentCache>();
        cache->setListener(&listener);
    }
    void TearDown() override
    {
        cache.reset();
        Olvex::J5M::setPathHandlerFactory(nullptr);
        SessionPathHandler::session.clear();
        std::filesystem::remove_all(dir);
    }

    std::string write(const std::string& name, const Bytes& bytes)
    {
        const auto path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string writeText(const std::string& name, const std::string& text) { return write(name, Bytes(text.begin(), text.end())); }

    /** A mono 16-bit WAV of frames ramp values at rate. */
    static Bytes monoWav(int frames, std::uint32_t rate = 44100)
    {
        return wav({{"fmt ", fmtChunk(1, 1, rate, 16)}, {"data", pcm16(frames)}});
    }
    std::string writeWav(const std::string& name, int frames = 16, std::uint32_t rate = 44100) { return write(name, monoWav(frames, rate)); }

    std::filesystem::path dir;
    RecordingListener listener;
    std::unique_ptr<Olvex::J5M::ContentCache> cache;
};
} // namespace V3Test
