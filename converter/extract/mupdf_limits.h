#pragma once
/* What one document may cost: a MuPDF context whose allocator counts the bytes it hands out and
   refuses those beyond a cap, and whose cookie aborts page interpretation past a deadline. Used
   by the engine and by the metadata service (C and C++). Contexts are never cloned: a document
   read by several threads at once gets one context per thread, each made to share the first
   one's cap and deadline (the counters they share are atomic; the rest is each context's own).

   A refused allocation makes MuPDF first empty its cache, then throw FZ_ERROR_MEMORY; after a
   failed call, tamsel_memory_limit_hit() and tamsel_time_limit_hit() tell whether a limit was
   the cause, so that the caller reports it in words the user understands. */

#include <mupdf/fitz.h>
#include <stddef.h>

#include "converter/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new context (as fz_new_context with FZ_STORE_DEFAULT) within `memory_limit` bytes, whose
   cookie aborts after `seconds` (0: no deadline). Dropped with fz_drop_context as usual. NULL
   when memory is short. */
fz_context* tamsel_new_limited_context(size_t memory_limit, double seconds);
/* The same with a cache of at most `max_store` bytes. */
fz_context* tamsel_new_limited_context_caching(size_t memory_limit, double seconds,
                                               size_t max_store);

/* A new context of its own (not a clone: no lock, nothing of `limited`'s shared but the limits)
   whose MuPDF memory and time count against those of `limited`, with a cache of at most
   `max_store` bytes. NULL when `limited` has no limits or memory is short. */
fz_context* tamsel_new_context_sharing_limits(fz_context* limited, size_t max_store);

/* The cookie to hand to fz_run_page and the like; NULL for a context without limits. */
fz_cookie* tamsel_mupdf_cookie(fz_context* ctx);

/* Whether the latest allocation of the context was refused for its cap. */
int tamsel_memory_limit_hit(fz_context* ctx);

/* How many allocations of the context have been refused for the cap (MuPDF may have recovered
   from them by emptying its cache, or gone on without what it could not allocate). */
unsigned long tamsel_memory_refusals(fz_context* ctx);

/* Whether the deadline has passed (then the cookie aborts too). */
int tamsel_time_limit_hit(fz_context* ctx);

/* MuPDF bytes the contexts that share the cap hold now, and the most they may hold. */
size_t tamsel_memory_used(fz_context* ctx);
size_t tamsel_memory_limit_of(fz_context* ctx);

/* The seconds the context was given, 0 for no deadline. */
double tamsel_time_limit_of(fz_context* ctx);

/* Contexts this thread makes from now on with tamsel_new_limited_context, and every context made
   to share their limits (on any thread), ask `should_stop(user)` now and then (from any thread
   it may be set by); once it answers non-zero, their cookie aborts. NULL stops the watching for
   contexts made later. */
void tamsel_watch_stop_request(int (*should_stop)(void* user), void* user);

#ifdef __cplusplus
}
#endif
