#pragma once

#include "engine/modules/ZntEffect.h"
#include "kernel/VoiceManager.h"

#include <memory>
#include <string>

namespace Znt
{
/** The base of the registered effects whose processing no description states: the five effect
    parameters only, and a voice that passes its input on unchanged.

    A stored state keeps its parameter list whole: entries beyond the five (written by a fuller
    version of the type) are kept and written back, so loading and saving loses nothing.

    Threads: as ZntEffect. */
class PassThroughEffect : public ZntEffect
{
public:
    using ZntPlugin::getState;
    using ZntPlugin::setState;

    /** Copies the span from input to output when they are different buffers; in place it does
        nothing. Audio thread, no allocation. */
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(ZntPlugin* owner) : ZntVoice(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    };

    PassThroughEffect(IModuleHost* host, const std::string& uid) : ZntEffect(host, uid) {}

    /** Two channels, getVoicePoolSize() voices. */
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** The module state with the kept parameter entries appended to "parameters". */
    void getState(picojson::value& out) override;
    void getPresetState(picojson::value& out, bool skipSelf) override;
    /** Applies the state and keeps the entries of "parameters" beyond the five. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;

    /** The stored parameter entries beyond the five, as read. */
    [[nodiscard]] const picojson::array& getExtraParameters() const noexcept { return extraParameters; }

private:
    void appendExtraParameters(picojson::value& out) const;

    picojson::array extraParameters;
};
} // namespace Znt
