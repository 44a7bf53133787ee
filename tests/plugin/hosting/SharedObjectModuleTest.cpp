// Loading VST 2.4 modules from disk and finding them in folders.
#include "plugin/hosting/SharedObjectModule.h"

#include "tests/plugin/hosting/ModuleFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using ModuleTest::ModuleFolder;
using ZntBridge::SharedObjectModule;

namespace
{
VstIntPtr plainHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion: return kVstVersion;
        case audioMasterGetSampleRate: return 44100;
        case audioMasterGetBlockSize: return 512;
        default: return 0;
    }
}

/** Makes folder the working folder for as long as it lives. */
struct WorkingFolder
{
    explicit WorkingFolder(const std::string& folder) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

/** Plays one note through an effect for a few blocks; the loudest sample. */
float playNote(AEffect* effect)
{
    const auto call = [effect](VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    };
    call(effOpen);
    call(effSetSampleRate, 0, nullptr, 44100.0f);
    call(effSetBlockSize, 512);
    call(effMainsChanged, 1);

    VstMidiEvent note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 69;
    note.midiData[2] = 100;
    auto events = allocateVstEvents(1);
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    call(effProcessEvents, 0, events.get());

    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        effect->processReplacing(effect, nullptr, outputs, 512);
        for (float x : left)
            peak = std::isfinite(x) ? std::max(peak, std::abs(x)) : 1.0e9f;
    }
    call(effMainsChanged, 0);
    call(effClose);
    return peak;
}
} // namespace

// A module found by a bare file name is the file of the working folder (the loader would search
// its library folders for such a name); its entry makes a plug-in that plays.
TEST(SharedObjectModule, LoadsAModuleFileAndItsEntryMakesAPlugInThatPlays)
{
    ModuleFolder folder;
    const std::string copy = folder.copy(ModuleTest::testSynthModule, "plugins/V3TestSynth.so");
    std::string error;
    std::unique_ptr<SharedObjectModule> module;
    {
        const WorkingFolder here(folder / "plugins");
        module = SharedObjectModule::open("V3TestSynth.so", error);
    }
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(module->getPath(), copy);

    AEffect* effect = module->getEntry()(&plainHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_GT(playNote(effect), 0.01f);
}

// What a plug-in folder holds besides modules is refused with a sentence that names the file and
// says why, before the loader runs any of it; nothing blocks (a FIFO) or crashes.
TEST(SharedObjectModule, RefusesEveryFileThatIsNotAModuleWithItsReason)
{
    ModuleFolder folder;
    std::string elfHeaderOnly("\x7f" "ELF", 4);
    elfHeaderOnly += std::string(60, '\0');
    const struct
    {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"a missing file", folder / "missing.so", "No such file or directory"},
        {"a text file", folder.write("notes.so", "these are notes, not a plug-in\n"), "is not a shared object (no ELF header)"},
        {"an empty file", folder.write("empty.so", ""), "is not a shared object (no ELF header)"},
        {"a folder", folder.folder("folder.so"), "is a folder"},
        {"a FIFO", folder.fifo("pipe.so"), "is not a regular file"},
        {"a link to nothing", folder.symlink(folder / "gone.so", "link.so"), "No such file or directory"},
        {"a damaged shared object", folder.write("damaged.so", elfHeaderOnly), "cannot load"},
        {"a shared object without entry", folder.copy(ModuleTest::noEntryModule, "noentry.so"),
         "is a shared object without a VST 2.4 entry function (VSTPluginMain)"},
        {"an unreadable module", folder.unreadable("unreadable.so"), "Permission denied"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.path.empty())
            continue; // a root process reads every file: there is no unreadable one to try
        std::string error;
        EXPECT_EQ(SharedObjectModule::open(c.path, error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(std::filesystem::path(c.path).filename().string()), std::string::npos)
            << "the error names the file: " << error;
    }
}

// A scan lists the module files by name and kind only: regular ".so" files, through links, each
// folder once even when a link leads back up the tree or a folder is listed twice.
TEST(SharedObjectModule, FindsModuleFilesInFoldersEachFolderOnce)
{
    ModuleFolder folder;
    const std::string root = folder.folder("vst");
    folder.copy(ModuleTest::testSynthModule, "vst/a.so");
    folder.write("vst/readme.txt", "not a module");
    folder.write("vst/b.so.txt", "not a module either");
    folder.fifo("vst/pipe.so");
    folder.copy(ModuleTest::noEntryModule, "vst/sub/c.so");
    folder.copy(ModuleTest::testSynthModule, "vst/bundle.so/d.so");
    folder.symlink(root, "vst/sub/loop");
    folder.symlink(folder / "vst/a.so", "vst/sub/linked.so");

    const std::vector<std::string> flat = {folder / "vst/a.so"};
    const std::vector<std::string> deep = {folder / "vst/a.so", folder / "vst/bundle.so/d.so", folder / "vst/sub/c.so",
                                           folder / "vst/sub/linked.so"};
    EXPECT_EQ(ZntBridge::findModuleFiles({root}, false), flat);
    EXPECT_EQ(ZntBridge::findModuleFiles({root, folder / "missing", root + "/."}, true), deep);
    EXPECT_TRUE(ZntBridge::findModuleFiles({folder / "vst/a.so"}, true).empty()) << "a file is no folder to search";
}
