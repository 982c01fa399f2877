// The pool: every task once, failures carried back, and rounds that meet each other.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

using namespace polywind;

namespace {

// An exception thrown by a task on another thread comes back to the caller once every thread
// has stopped, instead of ending the process; the pool then takes the next round as before.
TEST(Parallel, RunTasksCarriesTheFirstExceptionBack)
{
    std::atomic<int> done{0};
    auto job = [&](std::size_t i) {
        if (i == 5)
            throw std::bad_alloc();
        done++;
    };
    EXPECT_THROW(run_tasks(1000, 8, job), std::bad_alloc);
    done = 0;
    run_tasks(1000, 8, [&](std::size_t) { done++; });
    EXPECT_EQ(done.load(), 1000);
}

// A round asked for from inside a task runs on its caller alone, and still runs every task of
// both rounds exactly once.
TEST(Parallel, RunTasksNestedRoundsRunEveryTaskOnce)
{
    const std::size_t outer = 64, inner = 100;
    std::vector<std::atomic<int>> seen(outer * inner);
    run_tasks(outer, 8, [&](std::size_t i) {
        run_tasks(inner, 8, [&](std::size_t j) { seen[i * inner + j]++; });
    });
    for (std::size_t k = 0; k < seen.size(); k++)
        ASSERT_EQ(seen[k].load(), 1) << k;
}

// Rounds asked for at once by several threads of the caller's own: the one that finds the
// pool busy runs alone, and every task of every round runs exactly once.
TEST(Parallel, RunTasksBusyPoolLeavesNoTaskUndone)
{
    const int callers = 6;
    const std::size_t tasks = 5000;
    std::vector<std::vector<std::atomic<int>>> seen(callers);
    for (auto& s : seen)
        s = std::vector<std::atomic<int>>(tasks);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; c++)
        threads.emplace_back([&, c] {
            for (int round = 0; round < 20; round++)
                run_tasks(tasks / 20, 4,
                          [&](std::size_t i) { seen[c][round * (tasks / 20) + i]++; });
        });
    for (std::thread& t : threads)
        t.join();
    for (int c = 0; c < callers; c++)
        for (std::size_t i = 0; i < tasks; i++)
            ASSERT_EQ(seen[c][i].load(), 1) << c << " " << i;
}

// Ranges cover [0, total) exactly, the last one short, for any grain.
TEST(Parallel, RunRangesCoversEveryIndexOnce)
{
    for (std::size_t total : {0, 1, 7, 4096, 10001})
        for (std::size_t grain : {1, 3, 4096}) {
            std::vector<std::atomic<int>> seen(total);
            run_ranges(total, grain, 5, [&](std::size_t lo, std::size_t hi) {
                EXPECT_LE(hi - lo, grain);
                for (std::size_t i = lo; i < hi; i++)
                    seen[i]++;
            });
            for (std::size_t i = 0; i < total; i++)
                ASSERT_EQ(seen[i].load(), 1) << total << " " << grain << " " << i;
        }
}

// A short list stays on one thread whatever was asked; a longer one takes what was asked, and
// every processor for 0.
TEST(Parallel, ThreadsForGivesOneToAShortList)
{
    struct threads_case {
        std::size_t items;
        unsigned asked, want;
    };
    const threads_case cases[] = {
        {0, 0, 1},
        {4096, 8, 1},
        {4097, 0, processors()},
        {1'000'000, 3, 3},
    };
    for (const threads_case& c : cases)
        EXPECT_EQ(threads_for(c.items, c.asked), c.want) << c.items << " items, " << c.asked;
}

} // namespace
