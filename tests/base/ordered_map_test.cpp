// The ordered parallel map: results come in the items' order, no worker
// runs further ahead of the consumer than the window lets it, and a failure
// ends the run with every worker joined. The tests decide what happens when
// through their own waits on the consumer's and the jobs' progress; nothing
// waits for time to pass.

#include "base/ordered_map.h"

#include "support/memory_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;

// A wait the test expects to end; should the map be broken so that it never
// would, the test fails after this instead of hanging.
constexpr auto kNeverThisLong = 20s;

// What one run did, seen from the jobs and the consumer.
class Probe {
public:
    explicit Probe(std::size_t window) : window_(window) {}

    // A job's start: how far ahead of the consumer it is, the item itself
    // counted, must stay within the window. A job past it fails at once: a
    // map that let it start may lose the result it overwrites and wait for
    // it for ever, and the failure ends that wait.
    void started(std::size_t item) {
        bool past = false;
        {
            const std::lock_guard lock(mutex_);
            const std::size_t ahead = item + 1 - consumedCount_;
            furthestAhead_ = std::max(furthestAhead_, ahead);
            past = ahead > window_;
            startOrder_.push_back(item);
            threads_.insert(std::this_thread::get_id());
        }
        changed_.notify_all();
        if (past)
            throw std::logic_error("item " + std::to_string(item) + " started past the window");
    }
    void finished(std::size_t item) {
        {
            const std::lock_guard lock(mutex_);
            finishOrder_.push_back(item);
        }
        changed_.notify_all();
    }
    void consumed(std::size_t item) {
        {
            const std::lock_guard lock(mutex_);
            consumed_.push_back(item);
            ++consumedCount_;
        }
        changed_.notify_all();
    }

    // Waits until `done` holds; false when it did not in kNeverThisLong.
    bool waitFor(const std::function<bool(const Probe&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kNeverThisLong, [&] { return done(*this); });
    }
    // Waits as waitFor does, but for a condition the test expects never to
    // hold; gives whether it held after all within `patience`.
    bool heldWithin(std::chrono::milliseconds patience, const std::function<bool(const Probe&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return done(*this); });
    }

    std::size_t startedCount() const { return startOrder_.size(); }
    std::size_t finishedCount() const { return finishOrder_.size(); }
    bool hasFinished(std::size_t item) const {
        return std::find(finishOrder_.begin(), finishOrder_.end(), item) != finishOrder_.end();
    }
    std::size_t consumedCount() const { return consumedCount_; }

    // Read once the run is over.
    std::size_t window() const { return window_; }
    std::size_t furthestAhead() const { return furthestAhead_; }
    const std::vector<std::size_t>& consumedItems() const { return consumed_; }
    const std::vector<std::size_t>& startOrder() const { return startOrder_; }
    const std::vector<std::size_t>& finishOrder() const { return finishOrder_; }
    const std::set<std::thread::id>& threads() const { return threads_; }

    // Jobs made and not yet destroyed: a worker's job lives as long as the
    // worker, so none may be left once the map has returned.
    int liveJobs = 0;
    std::mutex liveMutex;

private:
    std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t consumedCount_ = 0;
    std::size_t furthestAhead_ = 0;
    std::vector<std::size_t> consumed_;
    std::vector<std::size_t> startOrder_;
    std::vector<std::size_t> finishOrder_;
    std::set<std::thread::id> threads_;
};

// Held by each job: counts it among the live ones.
class Alive {
public:
    explicit Alive(Probe& probe) : probe_(&probe) {
        const std::lock_guard lock(probe.liveMutex);
        ++probe.liveJobs;
    }
    Alive(Alive&& other) noexcept : probe_(std::exchange(other.probe_, nullptr)) {}
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;
    Alive& operator=(Alive&&) = delete;
    ~Alive() {
        if (probe_ != nullptr) {
            const std::lock_guard lock(probe_->liveMutex);
            --probe_->liveJobs;
        }
    }

private:
    Probe* probe_;
};

// Runs the map over `count` items, the result of item i being i * 10 as
// text. `during(i)` runs inside item i's job and `consuming(i)` inside the
// consumer's call for item i, each between the probe's records.
void runProbed(Probe& probe, std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& during,
               const std::function<void(std::size_t)>& consuming) {
    orderedMap(
        count, workers, probe.window(),
        [&] {
            return [&probe, &during, alive = Alive(probe)](std::size_t item) {
                probe.started(item);
                during(item);
                probe.finished(item);
                return std::to_string(item * 10);
            };
        },
        [&](std::size_t item, std::string&& result) {
            if (result != std::to_string(item * 10))
                throw std::logic_error("item " + std::to_string(item) + " got the result " + result);
            consuming(item);
            probe.consumed(item);
        });
}

std::vector<std::size_t> upTo(std::size_t count) {
    std::vector<std::size_t> items(count);
    for (std::size_t i = 0; i < count; ++i)
        items[i] = i;
    return items;
}

struct WindowCase {
    const char* name;
    std::size_t count;
    std::size_t workers;
    std::size_t window;
};

const WindowCase kWindowCases[] = {
    {"WindowOfOne", 12, 3, 1},
    {"WindowOfTheItemCount", 5, 3, 5},
    {"OneItemMoreThanTheWindow", 6, 3, 5},
    {"MoreWorkersThanItems", 3, 8, 2},
    {"TwoWorkers", 9, 2, 3},
    {"ZeroItems", 0, 4, 2},
    {"ManyRoundsOfTheWindow", 300, 3, 4},
};

class OrderedMapWindow : public testing::TestWithParam<WindowCase> {};

// The consumer takes each result only once every job the window admits has
// started, so the workers always stand at the window's edge: a worker that
// may go one item further does so, and its start is recorded too far ahead.
TEST_P(OrderedMapWindow, EveryResultInOrderAndNoJobPastTheWindow) {
    const WindowCase& c = GetParam();
    Probe probe(c.window);
    runProbed(
        probe, c.count, c.workers, [](std::size_t) {},
        [&](std::size_t item) {
            const std::size_t admitted = std::min(c.count, item + c.window);
            ASSERT_TRUE(probe.waitFor([admitted](const Probe& p) { return p.startedCount() >= admitted; }))
                << "the jobs the window admits did not all start";
        });
    EXPECT_EQ(probe.consumedItems(), upTo(c.count));
    EXPECT_LE(probe.furthestAhead(), c.window);
    if (c.count > 0 && c.workers > 1) {
        EXPECT_EQ(probe.furthestAhead(), std::min(c.count, c.window)) << "the window was never filled";
    }
    EXPECT_EQ(probe.startedCount(), c.count);
    EXPECT_LE(probe.threads().size(), std::max<std::size_t>(1, std::min(c.workers, c.count)));
    EXPECT_EQ(probe.liveJobs, 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, OrderedMapWindow, testing::ValuesIn(kWindowCases),
                         [](const testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

// While the consumer holds the first result with the window full and
// workers idle, no job past the window starts. The wait is for something
// that must not happen: the test passes however long it lasts, and a map
// that lets one job too many through fails it at once.
TEST(OrderedMap, AFullWindowHoldsIdleWorkers) {
    constexpr std::size_t kWindow = 3;
    Probe probe(kWindow);
    runProbed(
        probe, kWindow + 4, kWindow + 3, [](std::size_t) {},
        [&](std::size_t item) {
            if (item != 0)
                return;
            ASSERT_TRUE(probe.waitFor([](const Probe& p) { return p.finishedCount() >= kWindow; }));
            EXPECT_FALSE(probe.heldWithin(200ms, [](const Probe& p) { return p.startedCount() > kWindow; }))
                << "a job past the window started";
        });
    EXPECT_LE(probe.furthestAhead(), kWindow);
    EXPECT_EQ(probe.consumedItems(), upTo(kWindow + 4));
}

// Later items finish first while the consumer waits for the first one; the
// results still come in order.
TEST(OrderedMap, ResultsFinishedOutOfOrderComeInOrder) {
    Probe probe(3);
    runProbed(
        probe, 3, 3,
        [&](std::size_t item) {
            if (item == 2)
                return;
            ASSERT_TRUE(probe.waitFor([item](const Probe& p) { return p.hasFinished(item + 1); }));
        },
        [&](std::size_t) {});
    EXPECT_EQ(probe.finishOrder(), (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(probe.consumedItems(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(probe.liveJobs, 0);
}

// A job fails once the consumer has taken every result before it: those
// are consumed, nothing after it, and its exception reaches the caller once
// every worker has ended.
TEST(OrderedMap, AFailingJobEndsTheRunWithItsException) {
    for (const std::size_t workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        Probe probe(4);
        const auto run = [&] {
            runProbed(
                probe, 20, workers,
                [&](std::size_t item) {
                    if (item != 3)
                        return;
                    // With one worker this thread is the consumer's and
                    // items 0 to 2 are consumed already.
                    ASSERT_TRUE(probe.waitFor([](const Probe& p) { return p.consumedCount() == 3; }));
                    throw std::runtime_error("item 3 failed");
                },
                [](std::size_t) {});
        };
        try {
            run();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "item 3 failed");
        }
        EXPECT_EQ(probe.consumedItems(), upTo(3));
        EXPECT_EQ(probe.liveJobs, 0);
        // Workers stop at their next item: none went past the window.
        for (const std::size_t item : probe.startOrder())
            EXPECT_LT(item, 3 + 4U);
    }
}

// The job maker fails on a worker: as a failing job does.
TEST(OrderedMap, AFailingJobMakerEndsTheRun) {
    for (const std::size_t workers : {1, 3}) {
        SCOPED_TRACE(workers);
        int consumed = 0;
        EXPECT_THROW(orderedMap(
                         10, workers, 2,
                         []() -> std::function<int(std::size_t)> { throw std::runtime_error("no memory for a job"); },
                         [&consumed](std::size_t, int) { ++consumed; }),
                     std::runtime_error);
        EXPECT_EQ(consumed, 0);
    }
}

// The consumer fails (the output cannot be written): no further result is
// consumed, the workers stop, and its exception reaches the caller.
TEST(OrderedMap, AFailingConsumerEndsTheRunWithItsException) {
    for (const std::size_t workers : {1, 3}) {
        SCOPED_TRACE(workers);
        Probe probe(4);
        try {
            runProbed(
                probe, 50, workers, [](std::size_t) {},
                [](std::size_t item) {
                    if (item == 5)
                        throw std::runtime_error("disk full");
                });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "disk full");
        }
        EXPECT_EQ(probe.consumedItems(), upTo(5));
        EXPECT_EQ(probe.liveJobs, 0);
        for (const std::size_t item : probe.startOrder())
            EXPECT_LT(item, 5 + 4U);
    }
}

// With one worker, or when no thread can be started, everything runs on the
// calling thread.
TEST(OrderedMap, RunsOnTheCallingThreadWithoutWorkers) {
    Probe probe(2);
    runProbed(probe, 6, 1, [](std::size_t) {}, [](std::size_t) {});
    EXPECT_EQ(probe.threads(), (std::set<std::thread::id>{std::this_thread::get_id()}));
    EXPECT_EQ(probe.consumedItems(), upTo(6));
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVALENT_TEST_THREAD_SANITIZED 1
#endif
#endif

TEST(OrderedMap, RunsOnTheCallingThreadWhenNoThreadStarts) {
#if defined(ORVALENT_TEST_SANITIZED) || defined(ORVALENT_TEST_THREAD_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#else
    // A thread's stack is 8 MB of address space; with 2 MB to spare none
    // can start.
    const auto report = test::runWithLittleMemory(2, [] {
        // Threads that ended earlier in this process left their stacks for
        // new ones, which need no new memory: waiting threads hold them
        // until no thread starts any more.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::vector<std::thread> holders;
        for (bool more = true; more && holders.size() < 1000;) {
            try {
                holders.emplace_back([&] {
                    std::unique_lock lock(mutex);
                    released.wait(lock, [&] { return release; });
                });
            } catch (const std::system_error&) {
                more = false;
            }
        }
        const std::thread::id caller = std::this_thread::get_id();
        std::string text;
        bool elsewhere = false;
        orderedMap(
            5, 4, 2,
            [&] {
                return [&](std::size_t item) {
                    elsewhere = elsewhere || std::this_thread::get_id() != caller;
                    return item;
                };
            },
            [&](std::size_t item, std::size_t result) {
                text += std::to_string(item) + "=" + std::to_string(result) + " ";
            });
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        for (std::thread& holder : holders)
            holder.join();
        return text + (elsewhere ? "elsewhere" : "here");
    });
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, "0=0 1=1 2=2 3=3 4=4 here");
#endif
}

} // namespace
} // namespace orv
