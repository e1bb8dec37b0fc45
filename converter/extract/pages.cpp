#include "converter/extract/pages.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "converter/limits.h"

namespace tamsel::converter {
namespace {

// MuPDF's cache of each reader beside the first when several read at once: all of them
// together within a quarter of the memory cap, so that what some keep cached never starves the
// pages others are reading (each empties only its own cache when memory runs short).
constexpr size_t cache_share_of_cap = 4;

// What became of one page read on a worker.
struct Outcome {
    bool read = false;
    std::exception_ptr error;
    // The cap refused MuPDF memory meanwhile (another worker holding it, perhaps): the page may
    // lack what one thread alone would have read, so it is read again alone.
    bool pressed = false;
};

// The page as one thread reading the pages in order reads it, limits checked after it.
PageModel read_alone(PdfReader& reader, int index) {
    PageModel model;
    try {
        model = reader.extract_page(index);
    } catch (const std::exception&) {
        reader.check_limits();  // a limit, when one was the cause, says more than the page
        throw;
    }
    reader.check_limits();
    return model;
}

bool stopped(const ReadingWatch& watch) {
    return watch.stopped && watch.stopped();
}

bool read_in_order(PdfReader& reader, int first, int last, const PageArrival& arrival,
                   const ReadingWatch& watch) {
    for (int index = first; index <= last; index++) {
        if (stopped(watch)) return false;
        arrival(index - first, read_alone(reader, index));
        if (watch.progress) watch.progress(index - first + 1, last - first + 1);
    }
    return true;
}

// The pages the workers share: handed out in order, none past a page that failed.
class Shared {
  public:
    Shared(int first, int last, const PageArrival& arrival, const ReadingWatch& watch)
        : first_(first),
          last_(last),
          arrival_(arrival),
          watch_(watch),
          next_(first),
          stop_after_(last),
          outcomes_(static_cast<size_t>(last - first + 1)) {}

    // Reads pages with `reader` until none is left.
    void read_with(PdfReader& reader) {
        for (int index = next_++; index <= stop_after_.load(); index = next_++) {
            if (stopped(watch_)) {
                stop_after(first_ - 1);
                stopped_ = true;
                break;
            }
            Outcome& outcome = outcomes_[static_cast<size_t>(index - first_)];
            unsigned long refusals = reader.memory_refusals();
            try {
                PageModel model = reader.extract_page(index);
                outcome.pressed = reader.memory_refusals() != refusals;
                // A page the cap pressed is read again alone: what it holds now is not kept.
                if (!outcome.pressed) arrive(index, std::move(model));
                outcome.read = true;
            } catch (...) {
                outcome.error = std::current_exception();
                outcome.pressed = reader.memory_refusals() != refusals;
            }
            if (outcome.error && !outcome.pressed) stop_after(index - 1);
            if (outcome.read) tell_progress();
        }
        if (reader.repaired_since_open()) repaired_ = true;
    }

    bool repaired() const { return repaired_; }
    bool was_stopped() const { return stopped_; }

    // The pages as one thread would have read them: those the cap pressed (or that no worker
    // reached) read again with `reader` alone; the first failure thrown.
    bool finish_in_order(PdfReader& reader) {
        for (int index = first_; index <= last_; index++) {
            if (stopped(watch_)) return false;
            Outcome& outcome = outcomes_[static_cast<size_t>(index - first_)];
            if (outcome.pressed || (!outcome.read && !outcome.error)) {
                arrive(index, read_alone(reader, index));
                if (!outcome.read) tell_progress();  // not counted yet
                continue;
            }
            reader.check_time_limit();
            if (outcome.error) std::rethrow_exception(outcome.error);
        }
        return true;
    }

  private:
    void arrive(int index, PageModel&& page) {
        std::lock_guard lock(arrival_lock_);
        arrival_(index - first_, std::move(page));
    }

    // Nothing is told once the reading is stopped: the caller hears of no page after it stopped
    // the reading, as from one thread.
    void tell_progress() {
        if (!watch_.progress) return;
        std::lock_guard lock(progress_lock_);
        if (stopped(watch_)) return;
        try {
            watch_.progress(++read_, last_ - first_ + 1);
        } catch (...) {
            // What the caller hears is no reason to lose a page.
        }
    }

    void stop_after(int index) {
        int current = stop_after_.load();
        while (index < current && !stop_after_.compare_exchange_weak(current, index)) {
        }
    }

    const int first_, last_;
    const PageArrival& arrival_;
    const ReadingWatch& watch_;
    std::mutex arrival_lock_;
    std::mutex progress_lock_;
    int read_ = 0;  // pages read, under progress_lock_
    std::atomic<bool> stopped_ = false;
    std::atomic<int> next_;
    std::atomic<int> stop_after_;
    std::atomic<bool> repaired_ = false;
    std::vector<Outcome> outcomes_;  // each written by the one worker that took its page
};

}  // namespace

bool extract_pages(PdfReader& reader, const std::string& path, int first, int last, int workers,
                   const PageArrival& arrival, const ReadingWatch& watch) {
    workers = std::min(workers, last - first + 1);
    if (workers <= 1) return read_in_order(reader, first, last, arrival, watch);
    Shared shared(first, last, arrival, watch);
    // No more than the conversion's own reader has: a long document's pictures do not pile up
    // in any of them.
    const size_t cache_bytes =
        std::min(reader.memory_limit() / cache_share_of_cap / static_cast<size_t>(workers),
                 TAMSEL_CONVERSION_CACHE_BYTES);
    {
        std::vector<std::jthread> helpers;
        for (int w = 1; w < workers; w++)
            helpers.emplace_back([&] {
                try {
                    PdfReader own(path, reader, cache_bytes);
                    shared.read_with(own);
                } catch (...) {
                    // A reader that cannot open leaves its pages to the others.
                }
            });
        shared.read_with(reader);
    }  // the helpers joined, their readers and the memory they held gone
#ifdef __GLIBC__
    // What each helper freed stays in its thread's own malloc arena, out of reach of the passes
    // over the whole document that come next on this thread: given back to the system instead.
    malloc_trim(0);
#endif
    if (shared.was_stopped()) return false;
    if (shared.repaired() || reader.repaired_since_open()) {
        // Which pages were read before the repair depends on the threads: read them all again,
        // as one thread from a reader opened anew.
        reader = PdfReader(path, reader, TAMSEL_CONVERSION_CACHE_BYTES);
        return read_in_order(reader, first, last, arrival, ReadingWatch{nullptr, watch.stopped});
    }
    return shared.finish_in_order(reader);
}

}  // namespace tamsel::converter
