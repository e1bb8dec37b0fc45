#pragma once
// Document work (decoding, MuPDF, conversions) on a bounded pool of its own, admitted by a memory
// budget, so that window operations and dialogs never wait behind it and a pile of large PDFs
// cannot exhaust the machine. Without Qt: the toolkit's Qt half feeds it bridge calls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::toolkit {

using Json = nlohmann::ordered_json;

// What a piece of document work sees of itself while it runs.
class JobControl {
  public:
    JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // Set once the job is asked to stop (cancel_job, or the program ending); the work then ends
    // as soon as it can.
    const std::atomic<bool>& cancel_flag() const { return cancelled_; }
    bool cancelled() const { return cancelled_.load(); }
    // How far the work is, for the page: `done` of `total` and a French text
    // ("Conversion, page 3 sur 12"), at most ten times a second. Nothing for a job without a
    // name. Called by the job's own work only.
    void progress(int done, int total, const std::string& message) const;

  private:
    friend class DocumentQueue;
    std::atomic<bool> cancelled_{false};
    std::string id_;
    std::function<void(const Json&)> events_;
    mutable std::atomic<int> done_{0}, total_{0};
    mutable std::chrono::steady_clock::time_point last_report_{};  // the job's own thread only
};

// The job running on this thread; elsewhere a job never cancelled, whose progress goes nowhere.
const JobControl& this_job();

// Asks the queued or running job named `job_id` to stop: false when there is none. A job still
// waiting answers at once (its work runs, already cancelled, on the caller's thread).
bool cancel_job(const std::string& job_id);

class DocumentQueue {
  public:
    // `events` receives the progress of named jobs, as the detail of a "tamsel-progress" event:
    // {job_id, state: "queued" | "running" | "finished", done, total, message}. It is called on
    // any thread and must not wait for the UI.
    DocumentQueue(size_t workers, size_t memory_budget, std::function<void(const Json&)> events);
    // Stops as stop() does, waiting for the running work however long it takes.
    ~DocumentQueue();
    DocumentQueue(const DocumentQueue&) = delete;
    DocumentQueue& operator=(const DocumentQueue&) = delete;

    // Cores, clamped to 1..4: conversions are memory-hungry, and the machine has other work.
    static size_t default_workers();
    // Half the physical memory (2 GiB when it cannot be read).
    static size_t default_memory_budget();

    // Queues `work`, estimated to need `cost` bytes at its peak, named `job_id` ("" for none).
    // It starts, in the order queued, once a worker is free and it fits in what the budget has
    // left; a job larger than the whole budget runs alone. `done` receives what `work` answers
    // (a bridge envelope) on the thread that ran it; `work` should not throw.
    void submit(std::string job_id, size_t cost, std::function<Json()> work,
                std::function<void(Json)> done);

    bool cancel(const std::string& job_id);

    // Asks the running work to stop and answers the waiting work with a failure (its work never
    // runs), then waits up to `grace` for the running work to end. Work submitted later is
    // answered the same way. False when some still runs: its threads are let go, and the queue
    // must then outlive them (end the process soon, without destroying it).
    bool stop(std::chrono::milliseconds grace);

    // Jobs running now, and queued behind them.
    size_t running() const;
    size_t waiting() const;

  private:
    struct Job;
    void work_loop();
    bool fits(const Job& job) const;  // with the lock held
    void run(Job& job);

    const size_t worker_count_;
    const size_t memory_budget_;
    const std::function<void(const Json&)> events_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::shared_ptr<Job>> running_;
    size_t running_cost_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tamsel::toolkit
