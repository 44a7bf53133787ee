#pragma once

#include "engine/modules/ZntPlugin.h"
#include "platform/base/PublishedPtr.h"

#include <cstdint>
#include <memory>

namespace Znt::Filter
{
/** The settings of the filters on state-variable cores ("@OTAF", "@SH101F"), as plain values. */
struct SvfFilterSettingsValues
{
    bool monoInput = false;             ///< "monoInput": filter the first input only, to both outputs
    std::int64_t oversample = 1;        ///< "oversample": 0, 1, 2 select 1, 2, 4 sub-steps
    bool cutoffApproximation = true;    ///< "cutoffApproximation": polynomial sine pair
    float cutoffOffset = 12.0f;         ///< "cutoffOffset": note offset of the cutoff, semitones
    float cutoffSmoothingTimeMs = 50.0f; ///< "cutoffSmoothingTimeMs": cutoff glide, ms (>= 0)
    float rezSmoothingTimeMs = 20.0f;   ///< "rezSmoothingTimeMs": resonance glide, ms (>= 0)
    float xfadeSmoothingTimeMs = 20.0f; ///< "xfadeSmoothingTimeMs": 12/24 dB crossfade glide, ms (>= 0)
};

/** A filter module's settings object whose values are replaced as a whole: reading a state builds
    a new value set and publishes it, so voices (audio thread) and texts (any thread) always see
    one complete set, never one being written. Voices copy the fields they use when they are built
    and at settingsChanged.

    Reading resets every field, then takes each key present with the right JSON kind (another kind
    reads as absent). "oversample" is limited to 0..2 (so every value selects a voice type), times
    to 0..10000 ms (a negative time would make a glide diverge), the offset to ±127 semitones. */
class PublishedFilterSettings : public ZntPlugin::Settings
{
public:
    using Settings::getState;
    using Settings::setState;

    /** withMonoInput: the "monoInput" key is part of the state; withCrossfade: "xfadeSmoothingTimeMs". */
    PublishedFilterSettings(bool withMonoInput, bool withCrossfade);

    /** A copy of the values in force. Any thread; wait-free. */
    [[nodiscard]] SvfFilterSettingsValues get() const noexcept;
    /** Publishes values (bounded as a state read would). Main thread. */
    void set(const SvfFilterSettingsValues& values);

    void getState(picojson::value& out) override;
    bool setState(const picojson::value& state) override;
    void resetToDefaults() override;

private:
    bool withMonoInput;
    bool withCrossfade;
    mutable Tolvane::PublishedPtr<SvfFilterSettingsValues> values;
};
} // namespace Znt::Filter

namespace Znt::Filter
{
/** A settings value set V replaced as a whole (see PublishedFilterSettings): get copies the set
    in force (any thread, wait-free), set publishes a new one (main thread). */
template <typename V>
class PublishedValues
{
public:
    PublishedValues() : values(std::make_unique<V>()) {}
    [[nodiscard]] V get() const noexcept
    {
        auto reader = values.read();
        return *reader;
    }
    void set(const V& next) { values.exchange(std::make_unique<V>(next)); }

private:
    mutable Tolvane::PublishedPtr<V> values;
};

/** A settings object over the value set V, replaced as a whole (PublishedValues): its state is
    V's keys, written by v.writeTo(object) and read by V::readFrom(state), which builds a whole
    new set (absent keys and wrong kinds read as the defaults, each value bounded). */
template <typename V>
class PublishedValueSettings : public ZntPlugin::Settings
{
public:
    using Settings::getState;
    using Settings::setState;
    void getState(picojson::value& out) override
    {
        if (!out.is<picojson::object>())
            out = picojson::value(picojson::object{});
        get().writeTo(out.get<picojson::object>());
    }
    bool setState(const picojson::value& state) override
    {
        values.set(V::readFrom(state));
        return true;
    }
    void resetToDefaults() override { values.set(V{}); }
    [[nodiscard]] V get() const noexcept { return values.get(); }

private:
    PublishedValues<V> values;
};
} // namespace Znt::Filter
