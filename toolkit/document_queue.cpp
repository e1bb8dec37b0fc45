/*
 * Runs submitted work on a fixed set of threads, starting jobs in order as workers and the memory
 * budget allow. submit() queues a job, work_loop() takes it from the front, and run() executes it,
 * reports its progress and delivers its answer. The queue, the running list, their cost and the
 * stopping flag are shared under mutex_, and changed_ wakes both workers and stop(). Cancelling is
 * cooperative: a flag is set and the work has to look at it through this_job().
 */
#include "document_queue.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tamsel::toolkit {
namespace {

// Set by run() for as long as the work executes, and null on a thread that is running no job.
thread_local const JobControl* current_job = nullptr;

// Lets cancel_job() reach the queue without a reference to it; the queue constructed last holds
// the slot.
std::mutex registry_mutex;
DocumentQueue* registered_queue = nullptr;

Json progress_detail(const std::string& id, const char* state, int done, int total,
                     const std::string& message) {
    return {
        {"job_id", id}, {"state", state}, {"done", done}, {"total", total}, {"message", message}};
}

// What a call answers when it could not run: the bridge's envelope of a failure.
Json failure_envelope(const char* text) {
    return {{"ok", false}, {"error", text}};
}

// Document work yields the processor to the window: the page stays responsive while every worker
// converts.
void lower_this_threads_priority() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
    // Linux keeps the nice value per thread, so passing the kernel thread id lowers this worker
    // and leaves the UI thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
#endif
}

}  // namespace

void JobControl::progress(int done, int total, const std::string& message) const {
    // Stored before the early returns, so the "finished" event in run() carries the latest counts
    // even when their own report was held back.
    done_ = done;
    total_ = total;
    if (id_.empty() || !events_) return;
    // A page per few milliseconds would keep the UI thread busy: ten reports a second at most,
    // and the last page always.
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - last_report_ < std::chrono::milliseconds(100)) return;
    last_report_ = now;
    events_(progress_detail(id_, "running", done, total, message));
}

const JobControl& this_job() {
    static const JobControl never_cancelled;
    return current_job ? *current_job : never_cancelled;
}

// The registry lock is released before cancel(), which may run a waiting job's whole work on this
// thread; that work could itself call cancel_job().
bool cancel_job(const std::string& job_id) {
    DocumentQueue* queue = nullptr;
    {
        std::lock_guard lock(registry_mutex);
        queue = registered_queue;
    }
    return queue && queue->cancel(job_id);
}

struct DocumentQueue::Job {
    JobControl control;
    size_t cost = 0;
    std::function<Json()> work;
    std::function<void(Json)> done;
    // Set, under the queue's lock, before the answer goes out: a cancel that comes after the
    // answer finds nothing left to cancel, though the job is still among the running ones.
    bool answered = false;
};

DocumentQueue::DocumentQueue(size_t workers, size_t memory_budget,
                             std::function<void(const Json&)> events)
    : worker_count_(std::max<size_t>(workers, 1)),
      memory_budget_(std::max<size_t>(memory_budget, 1)),
      events_(std::move(events)) {
    {
        std::lock_guard lock(registry_mutex);
        registered_queue = this;
    }
    // Threads start last, since they use the other members at once.
    for (size_t i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work_loop(); });
}

DocumentQueue::~DocumentQueue() {
    while (!stop(std::chrono::hours(1))) {
    }
    std::lock_guard lock(registry_mutex);
    if (registered_queue == this) registered_queue = nullptr;
}

size_t DocumentQueue::default_workers() {
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 1; 16 cores
    // give 4.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
}

size_t DocumentQueue::default_memory_budget() {
    size_t physical = 0;
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) physical = size_t(status.ullTotalPhys);
#else
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) physical = size_t(pages) * size_t(page_size);
#endif
    return physical ? physical / 2 : size_t{2} << 30;
}

bool DocumentQueue::fits(const Job& job) const {
    // With a budget of 100 and 60 in use, a job of 40 starts and one of 41 waits. The empty case
    // admits a job larger than the budget, which would otherwise block the queue forever.
    return running_.empty() || running_cost_ + job.cost <= memory_budget_;
}

void DocumentQueue::submit(std::string job_id, size_t cost, std::function<Json()> work,
                           std::function<void(Json)> done) {
    auto job = std::make_shared<Job>();
    job->control.id_ = std::move(job_id);
    job->control.events_ = events_;
    job->cost = cost;
    job->work = std::move(work);
    job->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            // It waits when the jobs ahead of it (running, or queued and about to run) hold every
            // worker or, with it, more than the budget.
            size_t ahead_cost = running_cost_;
            for (const auto& queued : queue_) ahead_cost += queued->cost;
            const size_t ahead = running_.size() + queue_.size();
            // With two workers, a budget of 100 and a job of 70 running, a job of 40 is reported
            // as queued because 110 exceeds the budget. The event goes out with mutex_ held, so
            // its handler must not call back into this queue.
            const bool waits =
                ahead >= worker_count_ || (ahead > 0 && ahead_cost + job->cost > memory_budget_);
            // Told before any worker can take it, so that "queued" never follows "running".
            if (waits && !job->control.id_.empty() && events_)
                events_(progress_detail(job->control.id_, "queued", 0, 0, "En attente"));
            queue_.push_back(job);
            // A job still set after this block was refused, and is answered outside the lock.
            job = nullptr;
        }
    }
    if (job) {
        job->done(failure_envelope("Le programme se ferme"));
        return;
    }
    changed_.notify_all();
}

void DocumentQueue::work_loop() {
    lower_this_threads_priority();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Only the front job is considered, so a small job never overtakes a large one that is
        // waiting for memory.
        changed_.wait(lock,
                      [&] { return stopping_ || (!queue_.empty() && fits(*queue_.front())); });
        if (stopping_) return;
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        running_.push_back(job);
        running_cost_ += job->cost;
        lock.unlock();
        run(*job);
        lock.lock();
        // Freed cost may admit the next job, and an emptied running_ is what stop() waits for.
        running_cost_ -= job->cost;
        std::erase(running_, job);
        changed_.notify_all();
    }
}

// Called without mutex_ held, by a worker or by cancel() on its caller's thread. That caller may
// itself be inside a job, so the outer job is restored afterwards.
void DocumentQueue::run(Job& job) {
    const std::string& id = job.control.id_;
    if (!id.empty() && events_) events_(progress_detail(id, "running", 0, 0, "En cours"));
    const JobControl* outer = current_job;
    current_job = &job.control;
    Json answer;
    try {
        answer = job.work();
    } catch (...) {
        // An exception leaving a worker's thread function would terminate the process.
        answer = failure_envelope("Erreur inconnue");
    }
    current_job = outer;
    if (!id.empty() && events_)
        events_(progress_detail(id, "finished", job.control.done_, job.control.total_, ""));
    {
        std::lock_guard lock(mutex_);
        job.answered = true;
    }
    job.done(std::move(answer));
}

bool DocumentQueue::cancel(const std::string& job_id) {
    // Unnamed jobs share the empty id, so matching it would cancel them all.
    if (job_id.empty()) return false;
    bool found = false;
    std::vector<std::shared_ptr<Job>> waiting;
    {
        std::lock_guard lock(mutex_);
        for (auto& job : running_)
            if (job->control.id_ == job_id && !job->answered) {
                job->control.cancelled_ = true;
                found = true;
            }
        for (auto it = queue_.begin(); it != queue_.end();) {
            if ((*it)->control.id_ == job_id) {
                waiting.push_back(*it);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // What queued behind it may fit now.
    if (!waiting.empty()) changed_.notify_all();
    for (auto& job : waiting) {
        // The flag is set before the work starts, so the work sees it from its first check.
        job->control.cancelled_ = true;
        run(*job);
    }
    return found || !waiting.empty();
}

bool DocumentQueue::stop(std::chrono::milliseconds grace) {
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            // Only the first call drops the queue and sets the flags; a repeated call, as in the
            // destructor's loop, just waits again.
            stopping_ = true;
            dropped.swap(queue_);
            for (auto& job : running_) job->control.cancelled_ = true;
        }
    }
    changed_.notify_all();
    for (auto& job : dropped) {
        if (!job->control.id_.empty() && events_)
            events_(progress_detail(job->control.id_, "finished", 0, 0, ""));
        job->done(failure_envelope("Le programme se ferme"));
    }
    bool ended = false;
    {
        std::unique_lock lock(mutex_);
        ended = changed_.wait_for(lock, grace, [&] { return running_.empty(); });
    }
    for (auto& worker : workers_) {
        if (!worker.joinable()) continue;
        if (ended)
            worker.join();
        else
            worker.detach();
    }
    // Joined or detached, the threads are no longer owned here, so a later stop() has none to
    // handle.
    workers_.clear();
    return ended;
}

// A snapshot that may be outdated on return. A waiting job that cancel() is running counts neither
// here nor in waiting().
size_t DocumentQueue::running() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

size_t DocumentQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace tamsel::toolkit
