// The real Executor: a pool for task bodies and a separate, larger pool for
// bodies that block on the network or long copies, so those never starve the
// short tasks.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/commands.hpp"

namespace orvex::core::commands {

namespace {

class Pool {
public:
    explicit Pool(unsigned threads) {
        workers_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }
    void push(std::function<void()> job) {
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // No task is ever dropped: queued jobs still run on the way out.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job();
            } catch (...) {
                // The dispatcher's jobs answer their own failures; nothing may end a worker.
            }
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

class ThreadPools final : public Executor {
public:
    ThreadPools() : tasks_(std::max(2u, std::thread::hardware_concurrency())), blocking_(16) {}
    void spawn(RunsOn where, std::function<void()> job) override {
        (where == RunsOn::pool ? blocking_ : tasks_).push(std::move(job));
    }

private:
    Pool tasks_;
    Pool blocking_;
};

}  // namespace

std::unique_ptr<Executor> make_thread_pools() { return std::make_unique<ThreadPools>(); }

}  // namespace orvex::core::commands
