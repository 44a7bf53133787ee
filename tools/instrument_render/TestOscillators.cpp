#include "TestOscillators.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>

namespace InstrumentRender
{
namespace
{
const Znt::ZntPluginInfo sineInfo{"irSine", "Test Sine", "Tests", 0x0008, 0, 0.5f};
const Znt::ZntPluginInfo sawInfo{"irSaw", "Test Saw", "Tests", 0x0008, 0, 0.5f};

template <TestOscillator::Wave W>
class Typed : public TestOscillator
{
public:
    Typed(Znt::IModuleHost* host, const std::string& uid) : TestOscillator(host, uid, W) {}
};
} // namespace

const Znt::ZntPluginInfo& TestOscillator::getPluginInfo() const noexcept
{
    return wave == Wave::sine ? sineInfo : sawInfo;
}

std::unique_ptr<Tolvane::IVoiceManager> TestOscillator::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
}

void TestOscillator::registerTypes()
{
    Znt::registerModuleType<Znt::ZntOsc, Typed<Wave::sine>>(sineInfo);
    Znt::registerModuleType<Znt::ZntOsc, Typed<Wave::saw>>(sawInfo);
}

void TestOscillator::Voice::setNote(float note) noexcept
{
    const float pitch = std::clamp(note + glideOffset + getChannelPitchBend(), 0.0f, 127.0f);
    const double frequency = static_cast<double>(getTuningScale().noteToFrequency(pitch)) * static_cast<double>(totalRatio);
    const double rate = static_cast<double>(oscillator->getSampleRate());
    step = rate > 0.0 ? frequency / rate : 0.0;
}

bool TestOscillator::Voice::render(float**, float** outputs, int offset, int count) noexcept
{
    float left = 0.0f;
    float right = 0.0f;
    computeOutputGains(left, right);
    for (int i = offset; i < offset + count; ++i)
    {
        const float s = oscillator->wave == Wave::sine ? static_cast<float>(std::sin(6.283185307179586 * phase))
                                                      : static_cast<float>(2.0 * phase - 1.0);
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
        outputs[0][i] += s * left;
        outputs[1][i] += s * right;
    }
    return !isFinished();
}
} // namespace InstrumentRender
