// The document queue: its workers and memory budget bound what runs at once, jobs start in
// order, cancel reaches running and waiting jobs, stop ends promptly; the page hears each
// named job's states in order.

#include "toolkit/document_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>

namespace tamsel::toolkit {
namespace {

using namespace std::chrono_literals;

// A gate jobs wait at until the test opens it.
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Records what the page would hear, and what ran.
struct Watch {
    std::mutex mutex;
    std::vector<std::string> events;  // "job:state"
    std::vector<std::string> started;
    int running = 0, most_running = 0;

    std::function<void(const Json&)> sink() {
        return [this](const Json& detail) {
            std::lock_guard lock(mutex);
            events.push_back(detail["job_id"].get<std::string>() + ":" +
                             detail["state"].get<std::string>());
        };
    }
    // A job that waits at `gate`, noting when it starts and how many run with it.
    std::function<Json()> job(const std::string& name, Gate& gate) {
        return [this, name, &gate] {
            {
                std::lock_guard lock(mutex);
                started.push_back(name);
                most_running = std::max(most_running, ++running);
            }
            gate.wait();
            std::lock_guard lock(mutex);
            --running;
            return Json{{"ok", true}, {"value", name}};
        };
    }
    std::vector<std::string> started_now() {
        std::lock_guard lock(mutex);
        return started;
    }
};

template <class Condition>
bool eventually(Condition condition) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(5ms))
        if (condition()) return true;
    return false;
}

// What `done` receives, awaitable.
struct Answers {
    std::mutex mutex;
    std::map<std::string, std::promise<Json>> promises;
    std::function<void(Json)> for_job(const std::string& name) {
        std::lock_guard lock(mutex);
        return [promise = &promises[name]](Json answer) { promise->set_value(std::move(answer)); };
    }
    Json get(const std::string& name) {
        std::future<Json> future;
        {
            std::lock_guard lock(mutex);
            future = promises[name].get_future();
        }
        if (future.wait_for(5s) != std::future_status::ready) return Json("no answer");
        return future.get();
    }
};

TEST(DocumentQueue, WorkersAndTheMemoryBudgetBoundWhatRunsAndJobsStartInOrder) {
    Watch watch;
    Answers answers;
    Gate gate;
    // Two workers, a budget of 100 bytes.
    DocumentQueue queue(2, 100, watch.sink());
    queue.submit("a", 40, watch.job("a", gate), answers.for_job("a"));
    queue.submit("b", 40, watch.job("b", gate), answers.for_job("b"));
    queue.submit("c", 10, watch.job("c", gate), answers.for_job("c"));
    ASSERT_TRUE(eventually([&] { return watch.started_now().size() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(watch.started_now().size(), 2u) << "two workers";
    gate.open();
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(answers.get(name)["value"], name);
    EXPECT_EQ(watch.most_running, 2);

    // A job too big for what is left of the budget waits though a worker is free, and those
    // queued behind it wait too; one bigger than the whole budget runs, alone.
    Gate second;
    queue.submit("d", 70, watch.job("d", second), answers.for_job("d"));
    ASSERT_TRUE(eventually([&] { return watch.started_now().size() == 4; }));
    queue.submit("e", 70, watch.job("e", second), answers.for_job("e"));
    queue.submit("f", 1, watch.job("f", second), answers.for_job("f"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(watch.started_now().size(), 4u);
    EXPECT_EQ(queue.waiting(), 2u);
    second.open();
    for (const char* name : {"d", "e", "f"}) EXPECT_EQ(answers.get(name)["value"], name);
    Gate third;
    third.open();
    queue.submit("huge", 1000, watch.job("huge", third), answers.for_job("huge"));
    EXPECT_EQ(answers.get("huge")["value"], "huge");
    // a and b start side by side on the two workers, in either order, and so do e and f once d
    // ends; the rest in turn.
    std::vector<std::string> started = watch.started_now();
    ASSERT_EQ(started.size(), 7u);
    std::sort(started.begin(), started.begin() + 2);
    std::sort(started.begin() + 4, started.begin() + 6);
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "huge"}));

    std::lock_guard lock(watch.mutex);
    const auto& events = watch.events;
    auto position = [&](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };
    // c waited for a worker: the page heard it queued before it ran, then finished.
    EXPECT_LT(position("c:queued"), position("c:running"));
    EXPECT_LT(position("c:running"), position("c:finished"));
    EXPECT_EQ(position("a:queued"), std::ptrdiff_t(events.size())) << "a never waited";
}

TEST(DocumentQueue, CancelReachesTheRunningJobAndAnswersAWaitingOneAtOnce) {
    Watch watch;
    Answers answers;
    Gate never;
    DocumentQueue queue(1, 100, watch.sink());
    // The running job ends when it sees its cancel.
    queue.submit(
        "running", 1,
        [] {
            while (!this_job().cancelled()) std::this_thread::sleep_for(1ms);
            return Json{{"ok", true}, {"value", "stopped"}};
        },
        answers.for_job("running"));
    ASSERT_TRUE(eventually([&] { return queue.running() == 1; }));
    queue.submit(
        "waiting", 1,
        [] {
            return Json{{"ok", true}, {"value", this_job().cancelled()}};
        },
        answers.for_job("waiting"));
    EXPECT_FALSE(cancel_job("nobody"));
    EXPECT_TRUE(cancel_job("waiting"));
    // Answered while the only worker is still busy: its work saw the cancel.
    EXPECT_EQ(answers.get("waiting")["value"], true);
    EXPECT_EQ(queue.running(), 1u);
    EXPECT_TRUE(cancel_job("running"));
    EXPECT_EQ(answers.get("running")["value"], "stopped");
    EXPECT_FALSE(cancel_job("running")) << "already over";
}

TEST(DocumentQueue, StopAsksTheRunningWorkToEndAndAnswersTheWaitingWork) {
    Watch watch;
    Answers answers;
    auto* queue = new DocumentQueue(1, 100, watch.sink());
    queue->submit(
        "obeys", 1,
        [] {
            while (!this_job().cancelled()) std::this_thread::sleep_for(1ms);
            return Json{{"ok", true}, {"value", "stopped"}};
        },
        answers.for_job("obeys"));
    queue->submit(
        "waits", 1,
        [] {
            return Json{{"ok", true}, {"value", "ran"}};
        },
        answers.for_job("waits"));
    ASSERT_TRUE(eventually([&] { return queue->running() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue->stop(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(answers.get("obeys")["value"], "stopped");
    EXPECT_EQ(answers.get("waits"), (Json{{"ok", false}, {"error", "Le programme se ferme"}}));
    queue->submit(
        "late", 1,
        [] {
            return Json{{"ok", true}};
        },
        answers.for_job("late"));
    EXPECT_EQ(answers.get("late")["ok"], false);
    delete queue;

    // Work that does not stop in time is let go: stop says so within its grace.
    Gate later;
    // Kept for good, as the program keeps it: its let-go thread may still use it.
    static DocumentQueue* const stuck = new DocumentQueue(1, 100, nullptr);
    std::promise<void> ended;
    stuck->submit(
        "", 1,
        [&] {
            later.wait();
            return Json{{"ok", true}};
        },
        [&](Json) { ended.set_value(); });
    ASSERT_TRUE(eventually([&] { return stuck->running() == 1; }));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_FALSE(stuck->stop(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 400ms);
    later.open();
    ended.get_future().wait();
}

}  // namespace
}  // namespace tamsel::toolkit
