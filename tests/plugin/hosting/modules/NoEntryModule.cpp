// A shared object that loads but is no VST 2.4 plug-in: it exports no entry function.
extern "C" __attribute__((visibility("default"))) int v3NotAPlugin()
{
    return 42;
}
