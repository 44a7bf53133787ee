// The bridge as a plug-in format: scanning a folder of VST 2.4 modules as a host does, making
// instances from module files, and the error a file that is no module gives.
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include "tests/plugin/hosting/ModuleFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using juce::ZNTVSTPluginFormat;
using ModuleTest::ModuleFolder;

namespace
{
struct FormatLog final : juce::Logger
{
    FormatLog() { juce::Logger::setCurrentLogger(this); }
    ~FormatLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    [[nodiscard]] bool mentions(const juce::String& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const juce::String& l) { return l.contains(text); });
    }
    juce::StringArray lines;
};

class PluginFormat : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    ZNTVSTPluginFormat format;
    const int modulesBefore = juce::ModuleHandle::getActiveModules().size();
};

juce::PluginDescription fileDescription(const std::string& path, int uniqueId = 0)
{
    juce::PluginDescription description;
    description.fileOrIdentifier = juce::String::fromUTF8(path.c_str());
    description.uniqueId = description.deprecatedUid = uniqueId;
    return description;
}

/** Plays one note through an instance for a few blocks; the loudest sample. */
float playNote(juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), 0);
        buffer.clear();
        instance.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                peak = std::isfinite(buffer.getSample(c, i)) ? std::max(peak, std::abs(buffer.getSample(c, i))) : 1.0e9f;
    }
    instance.releaseResources();
    return peak;
}

const char* const synthDescription = R"(<VSTParametersStructure>
  <Param name="Output Level" shortName="Out,Level" id="0" defaultValue="0.5" label="dB"/>
</VSTParametersStructure>)";
} // namespace

// A host scans a plug-in folder with the framework's scanner: every module is described (each
// plug-in of a shell on its own), and every file that only looks like a module is reported as
// failed, its reason logged, without a crash and without a module left loaded.
TEST_F(PluginFormat, ScanningAFolderDescribesItsModulesAndReportsTheRest)
{
    FormatLog log;
    ModuleFolder folder;
    folder.copy(ModuleTest::testSynthModule, "vst/V3TestSynth.so");
    folder.copy(ModuleTest::shellModule, "vst/shells/Shell.so");
    folder.copy(ModuleTest::noEntryModule, "vst/NoEntry.so");
    folder.write("vst/notes.so", "not a plug-in");
    folder.write("vst/readme.txt", "not a plug-in either");
    folder.fifo("vst/pipe.so");
    const std::string unreadable = folder.unreadable("vst/unreadable.so");

    juce::KnownPluginList list;
    juce::PluginDirectoryScanner scanner(list, format, juce::FileSearchPath(juce::String(folder / "vst")), true,
                                         juce::File(folder / "pedal.txt"));
    juce::String scanning;
    for (int files = 0; files < 100 && scanner.scanNextFile(true, scanning); ++files)
    {
    }

    juce::StringArray names;
    for (const auto& type : list.getTypes())
    {
        names.add(type.name);
        EXPECT_EQ(type.pluginFormatName, "VST");
        EXPECT_EQ(type.hasSharedContainer, type.fileOrIdentifier.endsWith("Shell.so")) << type.name;
    }
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(", "), "Shell High, Shell Low, V3TestSynth");

    juce::StringArray failed = scanner.getFailedFiles();
    failed.sort(false);
    juce::StringArray expectedFailures{folder / "vst/NoEntry.so", folder / "vst/notes.so"};
    if (!unreadable.empty())
        expectedFailures.add(unreadable);
    expectedFailures.sort(false);
    EXPECT_EQ(failed.joinIntoString("\n"), expectedFailures.joinIntoString("\n"));
    EXPECT_TRUE(log.mentions("NoEntry.so\" is a shared object without a VST 2.4 entry function")) << log.lines.joinIntoString("\n");
    EXPECT_TRUE(log.mentions("notes.so\" is not a shared object (no ELF header)")) << log.lines.joinIntoString("\n");
    EXPECT_EQ(juce::ModuleHandle::getActiveModules().size(), modulesBefore) << "every module is unloaded after the scan";
}

// An instance made from a module file plays, carries the parameter description found beside
// the module, and a shell's plug-ins are each made from their id; the working folder is as it was.
TEST_F(PluginFormat, MakesInstancesFromModuleFilesThatPlay)
{
    ModuleFolder folder;
    const std::string synth = folder.copy(ModuleTest::testSynthModule, "vst/V3TestSynth.so");
    folder.write("vst/V3TestSynth.vstxml", synthDescription);
    const std::string shell = folder.copy(ModuleTest::shellModule, "vst/Shell.so");
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    juce::String error;
    auto instance = format.createInstanceFromDescription(fileDescription(synth), 44100.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_GT(playNote(*instance), 0.01f);
    const auto* description = ZNTVSTPluginFormat::getVSTXML(instance.get());
    ASSERT_NE(description, nullptr);
    ASSERT_NE(description->getParamForID(0), nullptr);
    EXPECT_EQ(description->getParamForID(0)->name, "Output Level");
    instance.reset();

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::String(shell));
    ASSERT_EQ(types.size(), 2);
    const struct
    {
        const char* name;
        float level;
    } plugins[] = {{"Shell Low", 0.25f}, {"Shell High", 0.5f}};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(plugins[i].name);
        EXPECT_EQ(types[i]->name, plugins[i].name);
        auto made = format.createInstanceFromDescription(*types[i], 44100.0, 512, error);
        ASSERT_NE(made, nullptr) << error;
        EXPECT_EQ(ZNTVSTPluginFormat::getVSTXML(made.get()), nullptr);
        EXPECT_EQ(playNote(*made), plugins[i].level);
        // the shell's answer to "which plug-in" lasts only while it makes one
        EXPECT_EQ(juce::ModuleHandle::shellId(), 0);
    }
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), workingFolder);
    EXPECT_EQ(juce::ModuleHandle::getActiveModules().size(), modulesBefore);
}

// A module with a ".vstxml" beside it: each parameter the description has takes its name, short
// names, default, label, steps, switch and value strings from it, and its value texts from the
// value type (both ways); a parameter the description lacks keeps what the module says.
TEST_F(PluginFormat, TheDescriptionBesideAModuleShapesTheParametersItPublishes)
{
    ModuleFolder folder;
    const std::string module = folder.copy(ModuleTest::parameterModule, "vst/Parameters.so");
    folder.write("vst/Parameters.vstxml", R"(<VSTParametersStructure>
  <ValueType name="Wave" label="shape">
    <Entry name="Sine"/><Entry name="Saw"/><Entry name="Square"/>
  </ValueType>
  <Template name="Band">
    <Param id="first+1" name="Band Gain" shortName="Gain" label="dB" defaultValue="0.25"/>
  </Template>
  <Param id="0" name="Oscillator Wave" shortName="Osc Wave,Wave" type="Wave" numberOfStates="3" defaultValue="0.5"/>
  <Param id="1" name="Filter On" type="switch" defaultValue="1"/>
  <Group name="Bands" template="Band" values="first=1"/>
</VSTParametersStructure>)");
    juce::String error;
    auto instance = format.createInstanceFromDescription(fileDescription(module), 44100.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    const auto& parameters = instance->getParameters();
    ASSERT_EQ(parameters.size(), 4);

    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const struct
    {
        const char* name;
        const char* shortName; // the name in 5 characters
        const char* label; // the module's when the description gives none
        float defaultValue;
        int steps;
        bool isSwitch;
        const char* valueStrings;
        std::vector<std::pair<float, const char*>> texts;
    } expected[] = {
        {"Oscillator Wave", "Wave", "raw", 0.5f, 3, false, "Sine|Saw|Square", {{0.1f, "Sine"}, {0.5f, "Saw"}, {1.0f, "Square"}}},
        {"Filter On", "Filter On", "raw", 1.0f, 2, true, "", {{0.4f, "Off"}, {0.5f, "On"}}},
        {"Band Gain", "Gain", "dB", 0.25f, continuous, false, "", {}},
        {"P3", "P3", "raw", 0.0f, continuous, false, "", {}}, // not described: the module's own
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        auto* p = parameters[i];
        EXPECT_EQ(p->getName(64), e.name);
        EXPECT_EQ(p->getName(5), e.shortName);
        EXPECT_EQ(p->getLabel(), e.label);
        EXPECT_FLOAT_EQ(p->getDefaultValue(), e.defaultValue);
        EXPECT_EQ(p->getNumSteps(), e.steps);
        EXPECT_EQ(p->isDiscrete(), e.steps != continuous);
        EXPECT_EQ(p->isBoolean(), e.isSwitch);
        EXPECT_EQ(p->getAllValueStrings().joinIntoString("|"), e.valueStrings);
        for (const auto& [value, text] : e.texts)
        {
            EXPECT_EQ(p->getText(value, 64), text) << value;
            const float back = p->getValueForText(text);
            EXPECT_EQ(p->getText(back, 64), text) << "\"" << text << "\" reads as " << back;
        }
    }
    EXPECT_FLOAT_EQ(parameters[0]->getValueForText("Square"), (2.0f / 3.0f + 1.0f) / 2.0f) << "the middle of its range";
    parameters[0]->setValue(0.9f);
    EXPECT_EQ(parameters[0]->getCurrentValueAsText(), "Square");
    parameters[3]->setValue(0.5f);
    EXPECT_EQ(parameters[3]->getCurrentValueAsText(), "0.500") << "an undescribed parameter shows the module's text";
}

// A description whose file is no module gives no instance and an error that says which file and
// why; nothing crashes, nothing stays loaded, and the working folder is as it was.
TEST_F(PluginFormat, AFileThatIsNoModuleGivesAClearError)
{
    ModuleFolder folder;
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    const struct
    {
        const char* what;
        juce::PluginDescription description;
        const char* reason;
    } cases[] = {
        {"a missing file", fileDescription(folder / "missing.so"), "No such file or directory"},
        {"a file of another kind", fileDescription(folder.write("notes.txt", "text")), "is not a VST 2.4 module (a \".so\" file)"},
        {"a text file named as a module", fileDescription(folder.write("notes.so", "text")), "is not a shared object (no ELF header)"},
        {"a folder", fileDescription(folder.folder("folder.so")), "is a folder"},
        {"a FIFO", fileDescription(folder.fifo("pipe.so")), "is not a regular file"},
        {"a shared object without entry", fileDescription(folder.copy(ModuleTest::noEntryModule, "noentry.so")),
         "without a VST 2.4 entry function"},
        {"a shell plug-in the shell does not have", fileDescription(folder.copy(ModuleTest::shellModule, "shell.so"), 12345),
         "made no VST 2.4 effect"},
        {"an unreadable module", fileDescription(folder.unreadable("unreadable.so")), "Permission denied"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.description.fileOrIdentifier.isEmpty())
            continue; // a root process reads every file: there is no unreadable one to try
        juce::String error;
        EXPECT_EQ(format.createInstanceFromDescription(c.description, 44100.0, 512, error), nullptr);
        EXPECT_TRUE(error.startsWith("Unable to load VST-2 plug-in file: ")) << error;
        EXPECT_TRUE(error.contains(c.reason)) << error;
        EXPECT_TRUE(error.contains(juce::File(c.description.fileOrIdentifier).getFileName())) << error;
        EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), workingFolder);
        EXPECT_EQ(juce::ModuleHandle::getActiveModules().size(), modulesBefore);
    }
}
