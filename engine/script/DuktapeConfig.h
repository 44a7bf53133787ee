/* Duktape configuration of the product: Debian's configuration plus an execution-time check, so
   a script that loops without allocating still ends at its deadline with a RangeError. Debian's
   shared library has no such check, so the product builds Debian's Duktape source with this
   (Duktape.c). The check reads the heap's budget (Znt::ScriptHeapBudget) through the heap's
   user data; it runs every 256 Ki instructions.
   Regular expressions, the default sort's number texts and native calls run in C without a
   bytecode instruction (one regular expression may take 10^9 steps, some 10 s), so Duktape's
   native check, which those paths call on entry, reads the same deadline (Duktape.c), and
   stops a script that has used half of its thread's native stack. */
#pragma once

#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) v3ScriptTimedOut(udata)

#ifdef __cplusplus
extern "C"
#endif
    duk_bool_t
    v3ScriptTimedOut(void* udata);

#if defined(DUK_COMPILING_DUKTAPE)
struct duk_hthread;
static duk_bool_t v3ScriptNativePastDeadline(struct duk_hthread* thr);
/* Expanded only inside duk_native_stack_check(duk_hthread* thr). */
#define DUK_USE_NATIVE_STACK_CHECK() v3ScriptNativePastDeadline(thr)
#endif
