// Hand-made hostile states through the host's chunk: each shipped preset's own state with all
// of its modules' settings, or all of its modulation links' amounts, ranges and curves, at
// ±1e30 together (one module at a time is ExtremeStateValues' sweep), its links of every kind
// out of range, its modulators linked to themselves, round each other in cycles and to every
// other module, and its layers' main envelopes named as their other modulators. Each loads or
// is refused, none crashes or hangs, and what plays is finite and bounded; the instance plays
// its sound again afterwards.

#include "tests/plugin/engine/EngineFixture.h"
#include "tests/support/ShortForm.h"

#include "engine/instrument/ZntInstrument.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/MidiEvents.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace HostileValuesTest
{
using namespace EngineTest;

/** The peak of a chord (48, 60, 64, 67) held for frames in blocks of 64; -1 when a sample was
    not finite. */
float chordPeak(Znt::V3SPERA& engine, int frames)
{
    constexpr int block = 64;
    std::vector<float> left(block), right(block);
    float* outputs[] = {left.data(), right.data()};
    VstEventsPtr events = allocateVstEvents(4);
    std::vector<VstMidiEvent> store(4);
    const std::uint8_t keys[] = {48, 60, 64, 67};
    for (int i = 0; i < 4; ++i)
    {
        Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(i)], 0x90, keys[i], 100, 0, 0);
        events->events[i] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(i)]);
    }
    events->numEvents = 4;
    engine.processEvents(events.get());
    float peak = 0.0f;
    for (int done = 0; done < frames; done += block)
    {
        engine.processReplacing(nullptr, outputs, block);
        for (int i = 0; i < block; ++i)
            for (const float x : {left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]})
            {
                if (!std::isfinite(x))
                    return -1.0f;
                peak = std::max(peak, std::fabs(x));
            }
    }
    for (int i = 0; i < 4; ++i)
        Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(i)], 0x80, keys[i], 0, 0, 0);
    engine.processEvents(events.get());
    for (int done = 0; done < 4096; done += block)
        engine.processReplacing(nullptr, outputs, block);
    return peak;
}

std::string stateOf(Znt::V3SPERA& engine)
{
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data);
    return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

/** Calls f on every object inside value (value itself included). */
void eachObject(picojson::value& value, const std::function<void(picojson::object&)>& f)
{
    if (value.is<picojson::object>())
    {
        f(value.get<picojson::object>());
        for (auto& [key, member] : value.get<picojson::object>())
            eachObject(member, f);
    }
    else if (value.is<picojson::array>())
        for (picojson::value& element : value.get<picojson::array>())
            eachObject(element, f);
}

/** Every number inside value becomes x. */
void setNumbers(picojson::value& value, double x)
{
    if (value.is<double>() || value.is<std::int64_t>())
        value = picojson::value(x);
    else if (value.is<picojson::array>())
        for (picojson::value& element : value.get<picojson::array>())
            setNumbers(element, x);
    else if (value.is<picojson::object>())
        for (auto& [key, member] : value.get<picojson::object>())
            setNumbers(member, x);
}

/** One hostile change of a state. */
struct Change
{
    std::string name;
    std::function<void(picojson::value&)> apply;
};

std::vector<Change> changes()
{
    std::vector<Change> all;
    for (const double x : {1e30, -1e30})
    {
        const std::string at = x > 0 ? " = 1e30" : " = -1e30";
        all.push_back({"every module setting" + at, [x](picojson::value& v) {
                           eachObject(v, [x](picojson::object& o) {
                               if (const auto it = o.find("pluginSettings"); it != o.end())
                                   setNumbers(it->second, x);
                           });
                       }});
        all.push_back({"every link's amount, range and curve" + at, [x](picojson::value& v) {
                           eachObject(v, [x](picojson::object& o) {
                               const auto it = o.find("links");
                               if (it == o.end() || !it->second.is<picojson::array>())
                                   return;
                               for (picojson::value& link : it->second.get<picojson::array>())
                                   if (link.is<picojson::object>())
                                       for (const char* key : {"k", "m", "M", "lsa"})
                                           link.get<picojson::object>()[key] = picojson::value(x);
                           });
                       }});
    }
    all.push_back({"links of every kind, curve and output out of range", [](picojson::value& v) {
                       eachObject(v, [](picojson::object& o) {
                           const auto it = o.find("links");
                           if (it == o.end() || !it->second.is<picojson::array>())
                               return;
                           for (picojson::value& link : it->second.get<picojson::array>())
                               if (link.is<picojson::object>())
                               {
                                   auto& l = link.get<picojson::object>();
                                   l["t"] = picojson::value(std::int64_t{1} << 40);
                                   l["ls"] = picojson::value(std::int64_t{-7});
                                   l["s"] = picojson::value(std::int64_t{1} << 31);
                                   l["p"] = picojson::value(std::int64_t{127});
                               }
                       });
                   }});
    // Every module that links anything links to itself, to every other such module (a cycle
    // through all of them) and to every other module (the layers and the instrument included).
    all.push_back({"modulators linked to themselves, round each other and to every module", [](picojson::value& v) {
                       std::vector<std::string> uids;
                       eachObject(v, [&](picojson::object& o) {
                           const auto uid = o.find("uid");
                           if (o.count("path") != 0 && uid != o.end() && uid->second.is<std::string>())
                               uids.push_back(uid->second.get<std::string>());
                       });
                       eachObject(v, [&](picojson::object& o) {
                           const auto it = o.find("links");
                           if (it == o.end() || !it->second.is<picojson::array>())
                               return;
                           for (const std::string& uid : uids)
                               for (const std::int64_t p : {std::int64_t{0}, std::int64_t{3}, std::int64_t{9}})
                                   for (const std::int64_t mode : {std::int64_t{0}, std::int64_t{1}, std::int64_t{4}})
                                   {
                                       picojson::object l;
                                       l["uid"] = picojson::value(uid);
                                       l["p"] = picojson::value(p);
                                       l["t"] = picojson::value(mode);
                                       l["k"] = picojson::value(1e30);
                                       l["m"] = picojson::value(-1e30);
                                       l["M"] = picojson::value(1e30);
                                       it->second.get<picojson::array>().emplace_back(std::move(l));
                                   }
                       });
                   }});
    // A layer's main envelope (which ends its voices) named as each other modulator of the layer.
    for (const bool last : {false, true})
        all.push_back({std::string("every layer's main envelope its ") + (last ? "last" : "first") + " modulator", [last](picojson::value& v) {
                           eachObject(v, [last](picojson::object& o) {
                               const auto mods = o.find("mods");
                               if (o.count("mainEnv") == 0 || mods == o.end() || !mods->second.is<picojson::array>()
                                   || mods->second.get<picojson::array>().empty())
                                   return;
                               const auto& list = mods->second.get<picojson::array>();
                               const picojson::value& m = last ? list.back() : list.front();
                               if (m.is<picojson::object>() && m.contains("uid"))
                                   o["mainEnv"] = m.get("uid");
                           });
                       }});
    return all;
}
} // namespace HostileValuesTest

TEST(EngineHostileValues, HugeValuesAndLinkCyclesInEveryModuleKindPlayFiniteAndBounded)
{
    namespace H = HostileValuesTest;
    using EngineTest::Environment;
    Environment env;
    const EngineTest::Content c = EngineTest::packedDefaultContent("hostile-values");
    Znt::V3SPERA* engine = env.open(c);
    engine->setSampleRate(48000.0f);
    engine->setBlockSize(64);
    engine->resume();
    const std::vector<H::Change> all = H::changes();
    const int frames = V3Test::shortForm() ? 2048 : 6000;
    for (const std::string& preset : EngineTest::gridPresets())
    {
        SCOPED_TRACE(preset);
        const std::string shortForm = R"({"internalPresetPath":")" + preset + R"("})";
        engine->setChunk(const_cast<char*>(shortForm.data()), static_cast<VstInt32>(shortForm.size()));
        ASSERT_EQ(engine->getInstrument()->internalPresetPath, preset);
        const std::string state = H::stateOf(*engine);
        picojson::value parsed;
        ASSERT_TRUE(Tolvane::JsonText::parse(state, parsed).empty()) << state.substr(0, 200);
        for (const H::Change& change : all)
        {
            SCOPED_TRACE(change.name);
            picojson::value changed = parsed;
            change.apply(changed);
            std::string text;
            Znt::serializeJson(changed, text);
            env.alerts.clear();
            engine->setChunk(text.data(), static_cast<VstInt32>(text.size()));
            const float peak = H::chordPeak(*engine, frames);
            EXPECT_GE(peak, 0.0f) << "a sample that is not finite";
            EXPECT_LT(peak, 16.0f);
        }
        engine->setChunk(const_cast<char*>(state.data()), static_cast<VstInt32>(state.size()));
        EXPECT_GT(H::chordPeak(*engine, frames), 0.01f) << "the sound plays again";
    }
    engine->suspend();
    Environment::close(engine);
}
