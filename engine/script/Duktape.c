/* Builds Debian's Duktape source (from the duktape-dev package, not copied here) with the
   product's configuration. The configuration depends on DUK_COMPILING_DUKTAPE, which the source
   defines itself once included. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* pthread_getattr_np */
#endif
#define DUK_COMPILING_DUKTAPE
#include "DuktapeConfig.h"
#undef DUK_COMPILING_DUKTAPE
#include V3_DUKTAPE_SOURCE

#include <pthread.h>
#include <stddef.h>

/* Whether the calling thread's native stack is more than half used. Each heap counts only its
   own nested native calls against its limit, so a chain that passes between heaps (code that
   runs itself on the other instances, importing as it goes) was bounded only by the number of
   instances, and could run the thread out of stack: past half of it, the script is stopped as
   at the depth limit, and the other half is left for the unwinding and the error's box. The
   bounds are read once per thread; a thread whose bounds cannot be read is not checked. */
static int v3NativeStackPastHalf(void)
{
    static _Thread_local const char* floor = NULL;
    static _Thread_local int known = 0;
    char here;
    if (!known)
    {
        pthread_attr_t attributes;
        void* lowest = NULL;
        size_t size = 0;
        known = 1;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            if (pthread_attr_getstack(&attributes, &lowest, &size) == 0 && lowest != NULL && size > 0)
                floor = (const char*) lowest + size / 2; /* the stack grows down from lowest + size */
            pthread_attr_destroy(&attributes);
        }
    }
    return floor != NULL && &here < floor;
}

/* The native check of DuktapeConfig.h. It reads the clock once every 1024 calls (a regular
   expression enters it at every branch it tries), and the stack's depth at every call. It lets
   pass what runs while finalizers are held off (finalizers themselves, a throw on its way) and
   error augmentation: a finalizer that failed would leave its native object behind, and the
   error being thrown or made is the one that stops the script. */
static duk_bool_t v3ScriptNativePastDeadline(struct duk_hthread* thr)
{
    static _Thread_local unsigned calls = 0;
    const int sampled = (++calls & 1023u) == 0;
    const int deep = v3NativeStackPastHalf();
    if ((!sampled && !deep) || thr->heap->pf_prevent_count != 0)
        return 0;
#if defined(DUK_USE_AUGMENT_ERROR_THROW) || defined(DUK_USE_AUGMENT_ERROR_CREATE)
    if (thr->heap->augmenting_error)
        return 0;
#endif
    return deep || v3ScriptTimedOut(thr->heap->heap_udata);
}
