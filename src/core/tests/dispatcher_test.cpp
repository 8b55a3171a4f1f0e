/*
 * Tests the command dispatcher, its command table and the thread pools it hands work to.
 * small_table supplies one body for each kind of outcome the dispatcher must turn into a reply: a
 * value, an error, a throw, null, bytes and invalid UTF-8. Harness returns each answer straight
 * from call. Held pairs a dispatcher with a HoldingExecutor, so task and pool jobs stay queued
 * until a test runs them, which lets a test fix their order and count the replies. The real-pool
 * tests check that every reply arrives once, that the two queues do not block each other, and that
 * queued jobs still run when the pools are destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "core/commands.hpp"
#include "core_testsupport.hpp"
#include "orvex/expected.hpp"

namespace orvex::core {

namespace {

using commands::Call;
using commands::Json;
using commands::Result;
using commands::RunsOn;
using testcore::Harness;

// Records where each job was sent and runs it only when asked.
class HoldingExecutor : public commands::Executor {
public:
    // Only records the job. Nothing runs until a test calls jobs[i].second(), so the test decides
    // when replies happen and in what order.
    void spawn(RunsOn where, std::function<void()> job) override { jobs.push_back({where, std::move(job)}); }
    std::vector<std::pair<RunsOn, std::function<void()>>> jobs;
};

// Names are registered on three executors (ui, task, pool), so one table covers both the inline
// path and the off-thread path.
commands::Table small_table() {
    commands::Table t;
    t.add("echo", RunsOn::ui, [](const Call& c) -> Result {
        // ORVEX_TRY returns early with an error when "v" is missing or not a string. The cases
        // below check the dispatcher's wording for that failure.
        ORVEX_TRY(v, c.args.get<std::string>("v"));
        return Json(*v);
    });
    t.add("fails", RunsOn::ui, [](const Call&) -> Result { return std::unexpected("It went wrong."); });
    t.add("throws", RunsOn::ui, [](const Call&) -> Result { throw std::runtime_error("boom"); });
    t.add("throws_task", RunsOn::task, [](const Call&) -> Result { throw std::runtime_error("task boom"); });
    t.add("nothing", RunsOn::ui, [](const Call&) -> Result { return Json(nullptr); });
    // Expected to serialise as the numeric array [137,80,0]; the zero byte is kept as an element.
    t.add("bytes", RunsOn::ui, [](const Call&) -> Result { return commands::bytes_json({137, 80, 0}); });
    // "a\xff" is not valid UTF-8. The expected reply shows the bad byte replaced by U+FFFD (bytes
    // EF BF BD) rather than the call failing.
    t.add("lossy", RunsOn::ui, [](const Call&) -> Result { return Json("a\xff"); });
    t.add("task", RunsOn::task, [](const Call&) -> Result { return Json("t"); });
    t.add("pool", RunsOn::pool, [](const Call&) -> Result { return Json("p"); });
    return t;
}

TEST(Dispatcher, UiBodiesAnswerBeforeReturning) {
    const auto t = small_table();
    Harness h(t);
    struct Case {
        const char* name;
        Json args;
        std::expected<std::string, std::string> want;
    };
    // Lookup is exact: "Echo" and "echo " both miss. The not-found text embeds the name verbatim,
    // which is why the trailing-space case reads "echo  not found" with two spaces. Thrown
    // exceptions come back as errors carrying what().
    const Case cases[] = {
        {"echo", {{"v", "hi"}}, R"("hi")"},
        {"echo", Json::object(),
         std::unexpected("invalid args `v` for command `echo`: command echo missing required key v")},
        {"fails", Json::object(), std::unexpected("It went wrong.")},
        {"throws", Json::object(), std::unexpected("boom")},
        {"throws_task", Json::object(), std::unexpected("task boom")},
        {"nothing", Json::object(), "null"},
        {"bytes", Json::object(), "[137,80,0]"},
        {"lossy", Json::object(), "\"a\xEF\xBF\xBD\""},
        {"Echo", Json::object(), std::unexpected("Command Echo not found")},
        {"echo ", Json::object(), std::unexpected("Command echo  not found")},
    };
    // Comparing std::expected values checks the JSON text on success and the message on failure in
    // one assertion.
    for (const auto& c : cases) EXPECT_EQ(h.call(c.name, c.args), c.want) << c.name;
}

// A dispatcher over the small table whose off-thread jobs wait to be run by hand.
struct Held {
    // The members are built in declaration order, so t, app, host and ex all exist before d is
    // constructed from them, and they are destroyed after it.
    const commands::Table t = small_table();
    testcore::TempRoot root;
    App app{root.layout(), Settings{}};
    testcore::RecordingHost host;
    HoldingExecutor ex;
    commands::Dispatcher d{app, host, ex, t};
};

TEST(Dispatcher, TaskAndPoolBodiesGoToTheirExecutorAndReplyOnce) {
    Held held;
    auto& [t, root, app, host, ex, d] = held;

    std::map<std::string, std::vector<std::expected<std::string, std::string>>> replies;
    // The callback captures name by value because the loop variable changes on each pass. Every
    // known name makes dispatch return true.
    for (const char* name : {"task", "pool", "throws_task"})
        ASSERT_TRUE(d.dispatch(name, Json::object(), [&, name](auto r) { replies[name].push_back(std::move(r)); }));
    // dispatch has returned for all three calls, but no body has run, since the executor only
    // queued them.
    EXPECT_TRUE(replies.empty());  // nothing ran yet
    // Jobs are queued in call order: task, pool, throws_task.
    ASSERT_EQ(ex.jobs.size(), 3u);
    EXPECT_EQ(ex.jobs[0].first, RunsOn::task);
    EXPECT_EQ(ex.jobs[1].first, RunsOn::pool);
    // Replies arrive in the order the jobs end, not the order of the calls.
    for (int i = 2; i >= 0; --i) ex.jobs[i].second();
    ASSERT_EQ(replies["task"].size(), 1u);
    ASSERT_EQ(replies["pool"].size(), 1u);
    ASSERT_EQ(replies["throws_task"].size(), 1u);
    EXPECT_EQ(replies["task"][0], R"("t")");
    EXPECT_EQ(replies["pool"][0], R"("p")");
    // A throw inside a task body becomes an error reply carrying its message, the same as on the
    // ui path.
    EXPECT_EQ(replies["throws_task"][0], std::unexpected(std::string("task boom")));

    bool replied = false;
    // For an unknown name, dispatch reports the miss through its false return value and never
    // invokes the callback.
    EXPECT_FALSE(d.dispatch("unknown", Json::object(), [&](auto) { replied = true; }));
    EXPECT_FALSE(replied);
}

// Arguments far deeper than any page sends: handing them on must not recurse.
TEST(Dispatcher, DeepArgumentsAreMovedNotCopied) {
    Held held;
    auto& ex = held.ex;
    auto& d = held.d;
    // Each round moves the current array into a new outer array, so building it copies nothing.
    // After 100000 rounds, args is {"x": [[[...]]]}.
    auto deep_args = [] {
        nlohmann::json deep = nlohmann::json::array();
        for (int i = 0; i < 100000; ++i) {
            nlohmann::json outer = nlohmann::json::array();
            outer.push_back(std::move(deep));
            deep = std::move(outer);
        }
        nlohmann::json args = nlohmann::json::object();
        args["x"] = std::move(deep);
        return args;
    };
    std::vector<std::expected<std::string, std::string>> replies;
    // echo runs on ui and fails at once for lacking "v". task is only queued.
    for (const char* name : {"echo", "task"})
        ASSERT_TRUE(d.dispatch(name, deep_args(), [&](auto r) { replies.push_back(std::move(r)); }));
    // Only the task body went to the executor.
    ASSERT_EQ(ex.jobs.size(), 1u);
    ex.jobs[0].second();
    // echo's reply comes first because it was given during dispatch; the task's reply comes only
    // once its job is run.
    EXPECT_EQ(replies, (std::vector<std::expected<std::string, std::string>>{
                           std::unexpected("invalid args `v` for command `echo`: command echo missing required key v"),
                           R"("t")"}));
}

TEST(Dispatcher, EveryTaskRepliesOnceOnTheRealPools) {
    const auto t = small_table();
    testcore::TempRoot root;
    App app(root.layout(), Settings{});
    testcore::RecordingHost host;
    // The dispatcher sends task and pool jobs to the real pools behind *pools.
    auto pools = commands::make_thread_pools();
    commands::Dispatcher d(app, host, *pools, t);

    constexpr int calls = 300;
    std::mutex mu;
    std::condition_variable cv;
    std::map<int, int> replies;
    for (int i = 0; i < calls; ++i) {
        // i % 3 cycles task, pool, throws_task, so each name is dispatched 100 times.
        const char* name = i % 3 == 0 ? "task" : i % 3 == 1 ? "pool" : "throws_task";
        d.dispatch(name, Json::object(), [&, i](auto) {
            std::lock_guard lock(mu);
            // Keyed by i: a lost reply shows as a missing key and a duplicate as a count of 2.
            ++replies[i];
            cv.notify_all();
        });
    }
    std::unique_lock lock(mu);
    // A lost job would hang here; the limit only turns that into a failure.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return replies.size() == calls; }));
    // Every call answered exactly once.
    for (const auto& [i, n] : replies) EXPECT_EQ(n, 1) << i;
}

TEST(ThreadPools, RunTaskAndPoolJobsOffTheCallingThread) {
    auto pools = commands::make_thread_pools();
    const auto caller = std::this_thread::get_id();
    std::promise<std::thread::id> a, b;
    // Each promise records the id of the thread that ran the job. get() blocks until that job has
    // run.
    pools->spawn(RunsOn::task, [&] { a.set_value(std::this_thread::get_id()); });
    pools->spawn(RunsOn::pool, [&] { b.set_value(std::this_thread::get_id()); });
    EXPECT_NE(a.get_future().get(), caller);
    EXPECT_NE(b.get_future().get(), caller);
}

TEST(ThreadPools, ABlockedPoolJobDoesNotHoldUpTasks) {
    auto pools = commands::make_thread_pools();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> task_done;
    // This pool job blocks until release is set. If tasks shared its worker, task_done below would
    // never be set and the test would hang.
    pools->spawn(RunsOn::pool, [released] { released.wait(); });
    pools->spawn(RunsOn::task, [&] { task_done.set_value(); });
    task_done.get_future().wait();
    // Unblocks the pool job so it can finish.
    release.set_value();
}

TEST(ThreadPools, QueuedJobsStillRunBeforeThePoolsGo) {
    std::atomic<int> ran = 0;
    {
        auto pools = commands::make_thread_pools();
        // Odd i goes to task and even i to pool, 25 each. Leaving the block destroys pools with
        // jobs possibly still queued.
        for (int i = 0; i < 50; ++i) pools->spawn(i % 2 ? RunsOn::task : RunsOn::pool, [&] { ++ran; });
    }
    // All 50 jobs had run by the time the pools were destroyed.
    EXPECT_EQ(ran.load(), 50);
}

TEST(Table, ANameRegisteredTwiceIsRefused) {
    const commands::Body body = [](const Call&) -> Result { return Json(nullptr); };
    // Table::of returns an expected. One repeated name anywhere in the list fails the whole table,
    // even when the two entries use different executors.
    auto t = commands::Table::of({{"a", RunsOn::ui, body}, {"b", RunsOn::task, body}, {"a", RunsOn::pool, body}});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "the command `a` is registered twice");

    commands::Table one;
    ASSERT_TRUE(one.add("a", RunsOn::ui, body));
    // add refuses the repeat and keeps the first entry: size stays 1 and runs_on is still ui.
    auto again = one.add("a", RunsOn::pool, body);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "the command `a` is registered twice");
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.find("a")->runs_on, RunsOn::ui);
}

}  // namespace

}  // namespace orvex::core
