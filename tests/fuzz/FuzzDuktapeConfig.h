/* Duktape configuration of the script fuzz target: Debian's configuration plus an execution
   timeout check, so a runaway script ends with a RangeError instead of running forever. The
   check reads the heap's budget (Znt::ScriptHeapBudget) through the heap's user data. */
#pragma once

#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) v3FuzzScriptTimedOut(udata)

#ifdef __cplusplus
extern "C"
#endif
duk_bool_t v3FuzzScriptTimedOut(void* udata);
