/* Builds Debian's Duktape source (from the duktape-dev package, not copied here) with the
   product's configuration. The configuration depends on DUK_COMPILING_DUKTAPE, which the source
   defines itself once included. */
#define DUK_COMPILING_DUKTAPE
#include "DuktapeConfig.h"
#undef DUK_COMPILING_DUKTAPE
#include V3_DUKTAPE_SOURCE

/* The native check of DuktapeConfig.h. It reads the clock once every 1024 calls (a regular
   expression enters it at every branch it tries). It lets pass what runs while finalizers are
   held off (finalizers themselves, a throw on its way) and error augmentation: a finalizer that
   failed would leave its native object behind, and the error being thrown or made is the one
   that stops the script. */
static duk_bool_t v3ScriptNativePastDeadline(struct duk_hthread* thr)
{
    static _Thread_local unsigned calls = 0;
    if ((++calls & 1023u) != 0 || thr->heap->pf_prevent_count != 0)
        return 0;
#if defined(DUK_USE_AUGMENT_ERROR_THROW) || defined(DUK_USE_AUGMENT_ERROR_CREATE)
    if (thr->heap->augmenting_error)
        return 0;
#endif
    return v3ScriptTimedOut(thr->heap->heap_udata);
}
