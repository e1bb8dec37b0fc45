/*
 * Gives a MuPDF context an allocator that counts bytes against a limit and uses allocations as
 * moments to check a deadline and a stop request. The two kinds of limit act differently: a
 * request over the memory limit gets NULL, while a passed deadline or a stop request only sets the
 * cookie's abort flag, which ends runs that were given that cookie. One record per context holds
 * all of this; it is found again through the context's allocator and freed with the context's own
 * block.
 */
#include "converter/extract/mupdf_limits.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct tamsel_mupdf_limits {
    size_t memory_limit;
    size_t memory_used;
    int memory_refused; /* the latest request was refused */
    double seconds;
    double deadline; /* CLOCK_MONOTONIC seconds; 0 for none */
    int time_exceeded;
    unsigned calls;
    int (*should_stop)(void* user);
    void* stop_user;
    fz_cookie cookie;
    void* context_block; /* the context itself: MuPDF frees it last, and these limits with it */
} tamsel_mupdf_limits;

/* Each block carries its size in front, kept to the strictest alignment malloc gives. */
#define TAMSEL_BLOCK_HEADER ((size_t)16)

static double tamsel_monotonic_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static _Thread_local int (*tamsel_thread_should_stop)(void* user);
static _Thread_local void* tamsel_thread_stop_user;

/* Affects only contexts made later on this thread, as each copies the pair when it is made; `user`
   must stay valid while such a context allocates. */
void tamsel_watch_stop_request(int (*should_stop)(void* user), void* user) {
    tamsel_thread_should_stop = should_stop;
    tamsel_thread_stop_user = user;
}

/* Allocation is frequent while a page runs: a cheap place to look at the clock and the stop
   request now and then. */
static void tamsel_limits_tick(tamsel_mupdf_limits* limits) {
    /* Looks on every 64th call; with neither a deadline nor a stop request it returns before
       counting. */
    if ((limits->deadline == 0 && !limits->should_stop) || (++limits->calls & 63) != 0) return;
    if (limits->should_stop && limits->should_stop(limits->stop_user)) limits->cookie.abort = 1;
    if (limits->deadline != 0 && tamsel_monotonic_seconds() > limits->deadline) {
        limits->time_exceeded = 1;
        limits->cookie.abort = 1;
    }
}

static void* tamsel_limited_malloc(void* user, size_t size) {
    tamsel_mupdf_limits* limits = (tamsel_mupdf_limits*)user;
    tamsel_limits_tick(limits);
    /* memory_used never exceeds memory_limit, so the subtraction cannot wrap. With 900 of 1000
       bytes used, a request for 100 passes and one for 101 is refused. Headers are not counted. */
    if (size > limits->memory_limit - limits->memory_used) {
        limits->memory_refused = 1;
        return NULL;
    }
    char* block = (char*)malloc(size + TAMSEL_BLOCK_HEADER);
    if (!block) return NULL;
    memcpy(block, &size, sizeof size);
    limits->memory_used += size;
    /* After a NULL, MuPDF evicts from its store and asks again, so a success here means the
       refusal was overcome. */
    limits->memory_refused = 0;
    return block + TAMSEL_BLOCK_HEADER;
}

static void tamsel_limited_free(void* user, void* ptr) {
    tamsel_mupdf_limits* limits = (tamsel_mupdf_limits*)user;
    if (!ptr) return;
    char* block = (char*)ptr - TAMSEL_BLOCK_HEADER;
    size_t size;
    memcpy(&size, block, sizeof size);
    limits->memory_used -= size;
    free(block);
    /* The record goes last, since the count above is still kept in it. */
    if (ptr == limits->context_block) free(limits);
}

static void* tamsel_limited_realloc(void* user, void* old, size_t size) {
    tamsel_mupdf_limits* limits = (tamsel_mupdf_limits*)user;
    if (!old) return tamsel_limited_malloc(user, size);
    if (size == 0) {
        tamsel_limited_free(user, old);
        return NULL;
    }
    tamsel_limits_tick(limits);
    char* block = (char*)old - TAMSEL_BLOCK_HEADER;
    size_t old_size;
    memcpy(&old_size, block, sizeof old_size);
    /* Only the growth is charged: with 900 of 1000 used, going from 400 to 600 bytes needs 200 and
       is refused. The old block then stays valid and counted. */
    if (size > old_size && size - old_size > limits->memory_limit - limits->memory_used) {
        limits->memory_refused = 1;
        return NULL;
    }
    char* grown = (char*)realloc(block, size + TAMSEL_BLOCK_HEADER);
    if (!grown) return NULL;
    memcpy(grown, &size, sizeof size);
    limits->memory_used = limits->memory_used - old_size + size;
    limits->memory_refused = 0;
    return grown + TAMSEL_BLOCK_HEADER;
}

fz_context* tamsel_new_limited_context(size_t memory_limit, double seconds) {
    tamsel_mupdf_limits* limits = (tamsel_mupdf_limits*)calloc(1, sizeof *limits);
    if (!limits) return NULL;
    limits->memory_limit = memory_limit;
    limits->seconds = seconds > 0 ? seconds : 0;
    /* Zero or negative seconds leave the deadline at 0, which the checks read as none. */
    limits->deadline = seconds > 0 ? tamsel_monotonic_seconds() + seconds : 0;
    limits->should_stop = tamsel_thread_should_stop;
    limits->stop_user = tamsel_thread_stop_user;
    fz_alloc_context alloc = {limits, tamsel_limited_malloc, tamsel_limited_realloc,
                              tamsel_limited_free};
    fz_context* ctx = fz_new_context(&alloc, NULL, FZ_STORE_DEFAULT);
    if (!ctx) {
        /* context_block is still NULL here, so blocks freed while fz_new_context gave up did not
           take the record with them. */
        free(limits);
        return NULL;
    }
    /* fz_new_context makes its first allocation for the context itself. */
    limits->context_block = ctx;
    return ctx;
}

/* The limits of a context made by tamsel_new_limited_context, NULL for any other. */
static tamsel_mupdf_limits* tamsel_limits_of(fz_context* ctx) {
    /* The malloc pointer marks our contexts; without this test another allocator's user data would
       be cast to limits. */
    return ctx && ctx->alloc.malloc == tamsel_limited_malloc ? (tamsel_mupdf_limits*)ctx->alloc.user
                                                             : NULL;
}

/* The cookie lies inside the limits record, so the pointer is good only as long as the context. */
fz_cookie* tamsel_mupdf_cookie(fz_context* ctx) {
    tamsel_mupdf_limits* limits = tamsel_limits_of(ctx);
    return limits ? &limits->cookie : NULL;
}

/* Ask right after a failure: the next allocation that succeeds clears the flag. */
int tamsel_memory_limit_hit(fz_context* ctx) {
    tamsel_mupdf_limits* limits = tamsel_limits_of(ctx);
    return limits && limits->memory_refused;
}

/* Also true once the deadline has passed, even if no allocation noticed it yet. */
int tamsel_time_limit_hit(fz_context* ctx) {
    tamsel_mupdf_limits* limits = tamsel_limits_of(ctx);
    if (limits && limits->deadline != 0 && tamsel_monotonic_seconds() > limits->deadline) {
        limits->time_exceeded = 1;
        limits->cookie.abort = 1;
    }
    /* time_exceeded is never cleared, so once this is true it stays true. */
    return limits && limits->time_exceeded;
}

size_t tamsel_memory_used(fz_context* ctx) {
    tamsel_mupdf_limits* limits = tamsel_limits_of(ctx);
    return limits ? limits->memory_used : 0;
}

size_t tamsel_memory_limit_of(fz_context* ctx) {
    tamsel_mupdf_limits* limits = tamsel_limits_of(ctx);
    return limits ? limits->memory_limit : 0;
}

double tamsel_time_limit_of(fz_context* ctx) {
    tamsel_mupdf_limits* limits = tamsel_limits_of(ctx);
    return limits ? limits->seconds : 0;
}
