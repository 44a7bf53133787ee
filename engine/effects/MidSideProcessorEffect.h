#pragma once

#include "engine/effects/PassThroughEffect.h"

#include <string>

namespace Znt
{
class ParallelEffectChain;

/** "@MSPR", "Mid-Side Processor": a routing effect that holds an inner module, a parallel
    effect chain saved under the state key "innerModule". Its audio passes through unchanged (no
    description states its processing).

    Restoring a state replaces the inner module: the old one is announced with the hub's
    moduleRemoved (its uid), so the instrument detaches it, and only then destroyed; the new one
    is built from the state's "innerModule" (a default chain when the key is missing or
    malformed).

    Threads: main thread for state and the inner module; voices on the audio thread. */
class MidSideProcessorEffect final : public PassThroughEffect
{
public:
    using PassThroughEffect::getState;
    using PassThroughEffect::setState;

    static const ZntPluginInfo info;
    static constexpr const char* kInnerModuleKey = "innerModule";

    MidSideProcessorEffect(IModuleHost* host, const std::string& uid);
    /** Destroys the inner module. */
    ~MidSideProcessorEffect() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    /** Builds the inner module when there is none yet. */
    void start() override;
    /** The module state plus "innerModule". */
    void getState(picojson::value& out) override;
    /** The module state, then a new inner module (see class comment). False, with nothing
        changed, for a non-object. */
    bool setState(const picojson::value& value) override;

    [[nodiscard]] ParallelEffectChain* getInnerModule() const noexcept { return inner; }

private:
    void replaceInnerModule(const picojson::value* state);

    ParallelEffectChain* inner = nullptr;
};
} // namespace Znt
