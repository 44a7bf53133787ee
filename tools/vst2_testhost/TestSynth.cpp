#include "TestSynth.h"

#include "kernel/LocalEvents.h"
#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "kernel/VoiceManager.h"
#include "kernel/VstPlugin.h"

#include <cmath>
#include <numbers>

namespace V3TestHost
{
namespace
{
std::string descriptionText = R"({"name":"Test Synth"})";
std::string parametersText = R"([{"n":"Volume"}])";
std::string dataFolderText;

constexpr int kPolyphony = 32;

/** The descriptions, built before the plug-in object that reads them. */
struct TestSynthDescriptions
{
    TestSynthDescriptions()
    {
        if (!dataFolderText.empty())
            description.setDataFolder(dataFolderText);
    }

    Tolvane::JsonPluginDescription description{descriptionText};
    Tolvane::JsonParametersDescription parameters{parametersText};
};

/** The plug-in object of the test synth: owns its descriptions and its synth. */
class TestSynthPlugin final : private TestSynthDescriptions, public Tolvane::VstPlugin
{
public:
    explicit TestSynthPlugin(audioMasterCallback host)
        : TestSynthDescriptions(),
          VstPlugin(host, new Tolvane::LocalEvents(this), &description, &parameters, nullptr)
    {
        synth = std::make_unique<TestSynth>(getEventsHub());
        synth->volume(0, 1.0f);
        synth->pan(0, 0.5f);
        synth->pitchBend(0, 0.5f);
        synth->start();
        setInternalPlugin(synth.get());
        synth->sampleRateChanged(getEffectiveSampleRate());
    }

    ~TestSynthPlugin() override
    {
        setInternalPlugin(nullptr);
        synth.reset();
    }

    void setBlockSize(VstInt32 frames) override
    {
        VstPlugin::setBlockSize(frames);
        synth->flushParameterChanges();
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override
    {
        synth->flushParameterChanges();
        try
        {
            VstPlugin::processReplacing(inputs, outputs, frames);
        }
        catch (...)
        {
            // A block that fails is silent; the host's audio thread never sees the exception.
            for (int c = 0; c < getNumOutputs(); ++c)
                if (outputs != nullptr && outputs[c] != nullptr)
                    std::fill_n(outputs[c], frames, 0.0f);
        }
    }

private:
    std::unique_ptr<TestSynth> synth;
};
} // namespace

//==============================================================================
SineVoice::SineVoice(TestSynth* owner) noexcept : IVoiceWithFadeout(owner), synth(owner) {}

void SineVoice::startVoice() noexcept
{
    IVoiceWithFadeout::startVoice();
    phase = 0.0;
    attack = 0.0f;
}

bool SineVoice::render(float**, float** outputs, int offset, int count) noexcept
{
    const float rate = synth->getSampleRate();
    if (!gate && !isFadingOut())
        startFadeout(1.0f / (0.05f * rate));
    const double semitones = (static_cast<double>(key) - 69.0) + (static_cast<double>(bend) - 0.5) * 4.0;
    const double increment = 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, semitones / 12.0) / rate;
    const float amplitude = 0.2f * static_cast<float>(velocity) / 127.0f * synth->getVolume();
    const float attackStep = 1.0f / (0.005f * rate);
    for (int k = offset; k < offset + count; ++k)
    {
        attack = std::min(1.0f, attack + attackStep);
        const float x = static_cast<float>(std::sin(phase)) * amplitude * attack * advanceFade();
        phase += increment;
        if (phase > 2.0 * std::numbers::pi)
            phase -= 2.0 * std::numbers::pi;
        outputs[0][k] += x;
        outputs[1][k] += x;
    }
    return !isFinished();
}

//==============================================================================
TestSynth::TestSynth(Tolvane::LocalEvents* hub) : InternalSynth(hub, nullptr, "testSynth")
{
    recreateVoiceManager();
}

void TestSynth::parameterChanged(int index, float value) noexcept
{
    if (index == 0)
        outputVolume = value;
}

void TestSynth::render(float** inputs, float** outputs, int start, int count) noexcept
{
    InternalSynth::render(inputs, outputs, start, count);
}

std::unique_ptr<Tolvane::IVoiceManager> TestSynth::createVoiceManager()
{
    return std::make_unique<Tolvane::VoiceManager<SineVoice>>(this, 2, kPolyphony);
}

void setTestSynthTexts(std::string pluginDescription, std::string parameters, std::string dataFolder)
{
    descriptionText = std::move(pluginDescription);
    parametersText = std::move(parameters);
    dataFolderText = std::move(dataFolder);
}

AEffect* testSynthEntry(audioMasterCallback host)
{
    try
    {
        return (new TestSynthPlugin(host))->getAeffect();
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace V3TestHost
