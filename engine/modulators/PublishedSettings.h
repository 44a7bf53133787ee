#pragma once

#include "engine/modules/ZntPlugin.h"
#include "kernel/Json.h"
#include "platform/base/PublishedPtr.h"

#include <memory>

namespace Znt
{
/** A module's settings object whose values the audio thread reads while the main thread
    loads new ones: every load and reset builds a fresh Values record and publishes it as a
    whole; voices read the published record through a reader hold and never see a
    half-written one.

    Values is a plain record with
    - default construction giving the defaults of a load,
    - `void load(const picojson::value& object)`: reads the keys present (the defaults stay for
      missing keys and for keys of the wrong JSON kind),
    - `void save(picojson::object& object) const`,
    - `static Values afterReset()`: the values of a module state without settings. */
template <typename Values>
class PublishedSettings : public ZntPlugin::Settings
{
public:
    using Settings::getState;
    using Settings::setState;

    PublishedSettings() : live(std::make_unique<Values>()) {}

    void getState(picojson::value& out) override
    {
        if (!out.is<picojson::object>())
            out = picojson::value(picojson::object{});
        current.save(out.get<picojson::object>());
    }
    bool setState(const picojson::value& value) override
    {
        Values fresh;
        fresh.load(value);
        replace(fresh);
        return true;
    }
    void resetToDefaults() override { replace(Values::afterReset()); }

    /** The main thread's view (the values last loaded). */
    [[nodiscard]] const Values& values() const noexcept { return current; }
    /** Replaces every value (main thread). */
    void replace(const Values& next)
    {
        current = next;
        live.publish(std::make_unique<Values>(next));
    }
    /** A hold on the published values for one use on the audio thread. */
    [[nodiscard]] typename Tolvane::PublishedPtr<Values>::Reader read() noexcept { return live.read(); }

private:
    Values current;
    Tolvane::PublishedPtr<Values> live;
};
} // namespace Znt
