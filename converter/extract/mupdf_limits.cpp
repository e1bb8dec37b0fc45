// C++ for its atomics, which the contexts sharing one document's limits count with; the
// functions MuPDF calls are plain ones that throw nothing.

#include "converter/extract/mupdf_limits.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// The cap and deadline of one document, shared by the contexts that read it.
struct Budget {
    size_t memory_limit = 0;
    std::atomic<size_t> memory_used = 0;
    double seconds = 0;  // 0 for no deadline
    Clock::time_point deadline;
    std::atomic<bool> time_exceeded = false;
    std::atomic<int> contexts = 1;  // freed with the last one
    // Asked now and then whether the document's work is to stop (a cancel); may be null.
    int (*should_stop)(void* user) = nullptr;
    void* stop_user = nullptr;
};

// The stop request of the contexts this thread makes (tamsel_watch_stop_request).
thread_local int (*thread_should_stop)(void* user) = nullptr;
thread_local void* thread_stop_user = nullptr;

// One context's own part.
struct Limits {
    Budget* budget = nullptr;
    bool memory_refused = false;  // the latest request was refused
    unsigned long refusals = 0;
    unsigned calls = 0;
    fz_cookie cookie{};
    void* context_block = nullptr;  // the context itself: MuPDF frees it last, and these with it
};

// Each block carries its size in front, kept to the strictest alignment malloc gives.
constexpr size_t block_header = 16;
// The clock and the stop request are looked at once in this many allocations.
constexpr unsigned clock_every = 64;

void drop_budget(Budget* budget) {
    if (budget->contexts.fetch_sub(1) == 1) delete budget;
}

// Whether the deadline has passed, for this context or one that shares it; the cookie aborts
// from then on.
bool past_deadline(Limits* limits) {
    Budget* budget = limits->budget;
    if (budget->seconds == 0) return false;
    if (!budget->time_exceeded.load() && Clock::now() > budget->deadline)
        budget->time_exceeded.store(true);
    if (budget->time_exceeded.load()) limits->cookie.abort = 1;
    return limits->cookie.abort != 0;
}

// Allocation is frequent while a page runs: a cheap place to look at the clock and the stop
// request now and then.
void tick(Limits* limits) {
    Budget* budget = limits->budget;
    if ((budget->seconds == 0 && !budget->should_stop) || ++limits->calls % clock_every != 0)
        return;
    if (budget->should_stop && budget->should_stop(budget->stop_user)) limits->cookie.abort = 1;
    past_deadline(limits);
}

// Counts `size` more bytes against the cap; false (and the request marked refused) when they
// do not fit.
bool reserve(Limits* limits, size_t size) {
    Budget* budget = limits->budget;
    size_t used = budget->memory_used.load();
    do {
        if (size > budget->memory_limit - used) {
            limits->memory_refused = true;
            limits->refusals++;
            return false;
        }
    } while (!budget->memory_used.compare_exchange_weak(used, used + size));
    return true;
}

void release(Limits* limits, size_t size) {
    limits->budget->memory_used.fetch_sub(size);
}

void* limited_malloc(void* user, size_t size) {
    Limits* limits = static_cast<Limits*>(user);
    tick(limits);
    if (!reserve(limits, size)) return nullptr;
    char* block = static_cast<char*>(std::malloc(size + block_header));
    if (!block) {
        release(limits, size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    limits->memory_refused = false;
    return block + block_header;
}

void limited_free(void* user, void* ptr) {
    Limits* limits = static_cast<Limits*>(user);
    if (!ptr) return;
    char* block = static_cast<char*>(ptr) - block_header;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    release(limits, size);
    std::free(block);
    if (ptr == limits->context_block) {
        drop_budget(limits->budget);
        delete limits;
    }
}

void* limited_realloc(void* user, void* old, size_t size) {
    Limits* limits = static_cast<Limits*>(user);
    if (!old) return limited_malloc(user, size);
    if (size == 0) {
        limited_free(user, old);
        return nullptr;
    }
    tick(limits);
    char* block = static_cast<char*>(old) - block_header;
    size_t old_size;
    std::memcpy(&old_size, block, sizeof old_size);
    if (size > old_size && !reserve(limits, size - old_size)) return nullptr;
    char* grown = static_cast<char*>(std::realloc(block, size + block_header));
    if (!grown) {
        if (size > old_size) release(limits, size - old_size);
        return nullptr;
    }
    if (size < old_size) release(limits, old_size - size);
    std::memcpy(grown, &size, sizeof size);
    limits->memory_refused = false;
    return grown + block_header;
}

// A context counting against `budget`, which it holds from then on.
fz_context* new_context_within(Budget* budget, size_t max_store) {
    Limits* limits = new (std::nothrow) Limits;
    if (!limits) return nullptr;
    limits->budget = budget;
    budget->contexts.fetch_add(1);
    fz_alloc_context alloc = {limits, limited_malloc, limited_realloc, limited_free};
    fz_context* ctx = fz_new_context(&alloc, nullptr, max_store);
    if (!ctx) {
        drop_budget(budget);
        delete limits;
        return nullptr;
    }
    // fz_new_context makes its first allocation for the context itself.
    limits->context_block = ctx;
    return ctx;
}

// The limits of a context made here, nullptr for any other.
Limits* limits_of(fz_context* ctx) {
    return ctx && ctx->alloc.malloc == limited_malloc ? static_cast<Limits*>(ctx->alloc.user)
                                                      : nullptr;
}

}  // namespace

fz_context* tamsel_new_limited_context(size_t memory_limit, double seconds) {
    return tamsel_new_limited_context_caching(memory_limit, seconds, FZ_STORE_DEFAULT);
}

fz_context* tamsel_new_limited_context_caching(size_t memory_limit, double seconds,
                                               size_t max_store) {
    Budget* budget = new (std::nothrow) Budget;
    if (!budget) return nullptr;
    budget->memory_limit = memory_limit;
    budget->seconds = seconds > 0 ? seconds : 0;
    if (seconds > 0)
        budget->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));
    budget->should_stop = thread_should_stop;
    budget->stop_user = thread_stop_user;
    fz_context* ctx = new_context_within(budget, max_store);
    drop_budget(budget);  // held by the context from now on, if there is one
    return ctx;
}

fz_context* tamsel_new_context_sharing_limits(fz_context* limited, size_t max_store) {
    Limits* limits = limits_of(limited);
    return limits ? new_context_within(limits->budget, max_store) : nullptr;
}

void tamsel_watch_stop_request(int (*should_stop)(void* user), void* user) {
    thread_should_stop = should_stop;
    thread_stop_user = user;
}

fz_cookie* tamsel_mupdf_cookie(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits ? &limits->cookie : nullptr;
}

int tamsel_memory_limit_hit(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits && limits->memory_refused;
}

unsigned long tamsel_memory_refusals(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits ? limits->refusals : 0;
}

// Also true once the deadline has passed, even if no allocation noticed it yet.
int tamsel_time_limit_hit(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits && past_deadline(limits);
}

size_t tamsel_memory_used(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits ? limits->budget->memory_used.load() : 0;
}

size_t tamsel_memory_limit_of(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits ? limits->budget->memory_limit : 0;
}

double tamsel_time_limit_of(fz_context* ctx) {
    Limits* limits = limits_of(ctx);
    return limits ? limits->budget->seconds : 0;
}
