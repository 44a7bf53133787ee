// The test synth as a VST 2.4 module on disk (V3TestSynth.so), for the tests of hosts that load
// plug-in files: the same plug-in the test host drives in process, behind the entry function a
// module exports. Its data folder is the user data folder (XDG_DATA_HOME).
#include "TestSynth.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return V3TestHost::testSynthEntry(host);
}
