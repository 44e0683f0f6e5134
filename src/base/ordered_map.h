#pragma once

// Work on many items spread over threads, with the results taken in the
// items' order on the calling thread.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv {

namespace detail {

// What the threads of one orderedMap share: which item comes next, the
// results not yet taken, and the first failure.
template <class Result>
class OrderedRun {
public:
    OrderedRun(std::size_t count, std::size_t window) : count_(count), slots_(window) {}

    // A worker's next item: false once there is none or the run stopped.
    // Waits while `window` results lie ahead of the consumer.
    bool take(std::size_t& item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || next_ >= count_ || next_ < consumed_ + slots_.size(); });
        if (stop_ || next_ >= count_)
            return false;
        item = next_++;
        return true;
    }

    void put(std::size_t item, Result&& result) {
        {
            const std::lock_guard lock(mutex_);
            slots_[item % slots_.size()].emplace(std::move(result));
        }
        changed_.notify_all();
    }

    // Keeps the first failure and stops every worker at its next item.
    void fail(std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::move(failure);
            stop_ = true;
        }
        changed_.notify_all();
    }

    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
    }

    // The consumer's next result, once it is there; raises a worker's
    // failure instead.
    Result next(std::size_t item) {
        std::unique_lock lock(mutex_);
        std::optional<Result>& slot = slots_[item % slots_.size()];
        changed_.wait(lock, [this, &slot] { return failure_ || slot.has_value(); });
        if (failure_)
            std::rethrow_exception(failure_);
        Result result = std::move(*slot);
        slot.reset();
        return result;
    }

    // The consumer is done with `item`: its slot may take the result of the
    // item a window further on. Counted only once the consumer has finished
    // with it, so that a result being consumed still takes its place.
    void consumed(std::size_t item) {
        {
            const std::lock_guard lock(mutex_);
            consumed_ = item + 1;
        }
        changed_.notify_all();
    }

private:
    const std::size_t count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> slots_;
    std::size_t next_ = 0;     // the next item a worker takes
    std::size_t consumed_ = 0; // items the consumer is done with
    bool stop_ = false;
    std::exception_ptr failure_;
};

} // namespace detail

// Runs a job for each item 0 to count - 1 on up to `workers` threads and
// hands each result to consume(item, result) on the calling thread, in the
// order of the items, as soon as it and every result before it are there.
//
// makeJob() is called once on each thread that runs jobs and gives that
// thread's job, a callable taking an item and giving its result; so a job
// can keep what it needs from one item to the next (a large buffer, say)
// without sharing it. makeJob is called from several threads at once.
//
// A worker starts an item only while fewer than `window` results (at least
// one) are waiting for the consumer or being consumed, so the results held
// stay within the window however many items there are and however slow the
// consumer is.
//
// The first exception, from a job, makeJob or the consumer, stops the
// workers at their next item; once every worker has ended, it passes to the
// caller. No result of a later item than a failing job's is consumed.
//
// With one worker, or when no thread can be started, everything runs on the
// calling thread, one item after the other.
template <class MakeJob, class Consume>
void orderedMap(std::size_t count, std::size_t workers, std::size_t window, MakeJob makeJob, Consume consume) {
    using Job = decltype(makeJob());
    using Result = std::invoke_result_t<Job&, std::size_t>;
    if (workers > count)
        workers = count;
    if (window < 1)
        window = 1;

    detail::OrderedRun<Result> run(count, window);
    std::vector<std::thread> threads;
    // Stops and joins every worker on every way out, an exception included.
    struct Joiner {
        detail::OrderedRun<Result>& run;
        std::vector<std::thread>& threads;
        ~Joiner() {
            run.stop();
            for (std::thread& thread : threads)
                thread.join();
        }
    } joiner{run, threads};

    if (workers > 1) {
        threads.reserve(workers);
        for (std::size_t k = 0; k < workers; ++k) {
            try {
                threads.emplace_back([&run, &makeJob] {
                    try {
                        Job job = makeJob();
                        for (std::size_t item = 0; run.take(item);)
                            run.put(item, job(item));
                    } catch (...) {
                        run.fail(std::current_exception());
                    }
                });
            } catch (const std::system_error&) {
                // The system has no more threads for us; those running do
                // the work.
                break;
            }
        }
    }
    if (threads.empty()) {
        if (count == 0)
            return;
        Job job = makeJob();
        for (std::size_t item = 0; item < count; ++item)
            consume(item, job(item));
        return;
    }
    for (std::size_t item = 0; item < count; ++item) {
        consume(item, run.next(item));
        run.consumed(item);
    }
}

} // namespace orv
