#pragma once

namespace Znt
{
/** Registers every filter module of this library ("@OTAF", "@SH101F", "@RCSMPL", "@2PLP", "@2ZHP",
    "@Allpass", the multimode "@XPANDF" and the five Darnex filters "@DRXF...") in the effects
    factory.
    Idempotent: a second registration of an id is ignored. */
void registerFilterModules();
} // namespace Znt
