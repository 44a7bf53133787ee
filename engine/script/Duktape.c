/* Builds Debian's Duktape source (from the duktape-dev package, not copied here) with the
   product's configuration. The configuration depends on DUK_COMPILING_DUKTAPE, which the source
   defines itself once included. */
#define DUK_COMPILING_DUKTAPE
#include "DuktapeConfig.h"
#undef DUK_COMPILING_DUKTAPE
#include V3_DUKTAPE_SOURCE
