/*
 * Checks that a parallel loop covers its range exactly once, also when nested, and that the pool's
 * thread count is kept in bounds, follows the CPU affinity mask by default queries and can be set
 * from the command line. The thread count is state shared by the whole process, so each test that
 * changes it first creates a guard that puts the old count back. The affinity test changes the
 * calling thread's mask instead and restores that itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "base/ThreadPool.h"
#include "base/CommandLineOptions.h"

#include <sched.h>

#include <string>

namespace {

// Reads the count when constructed, so it must be declared before the first setThreadCount. The
// destructor also runs when a failed ASSERT returns early.
struct ThreadCountGuard {
    int saved = threadCount();
    ~ThreadCountGuard() { setThreadCount(saved); }
};

TEST(ThreadPool, EveryIndexExactlyOnceForEveryShape)
{
    ThreadCountGuard guard;
    struct Case {
        int threads;
        int64_t begin, end, chunk;
    };
    // Covers a one-index range, a negative start, a chunk longer than the range (100 for 20
    // indices) and an empty range (3 to 3).
    const Case cases[] = {{1, 0, 1000, 7}, {2, 0, 1000, 7}, {4, 5, 6, 1}, {3, -10, 10, 100}, {4, 0, 100000, 1}, {2, 3, 3, 4}};
    for (const Case& c : cases) {
        setThreadCount(c.threads);
        // Shifting by begin makes index -10 slot 0; the extra slot keeps the vector non-empty for
        // the empty range.
        std::vector<std::atomic<int>> hits(size_t(c.end - c.begin + 1));
        parallelFor(c.begin, c.end, c.chunk, [&](int64_t b, int64_t e) {
            EXPECT_LE(e - b, c.chunk);
            for (int64_t i = b; i < e; ++i)
                hits[size_t(i - c.begin)].fetch_add(1);
        });
        for (int64_t i = c.begin; i < c.end; ++i)
            EXPECT_EQ(hits[size_t(i - c.begin)].load(), 1) << "index " << i << " threads " << c.threads;
    }
}

TEST(ThreadPool, NestedLoopsRunAndManyLoopsInARowFinish)
{
    ThreadCountGuard guard;
    setThreadCount(3);
    std::atomic<long long> sum{0};
    for (int round = 0; round < 200; ++round) {
        parallelFor(0, 8, 1, [&](int64_t b, int64_t e) {
            // Each outer index adds 4 however the inner range is split, giving 200 * 8 * 4 = 6400.
            for (int64_t i = b; i < e; ++i)
                parallelFor(0, 4, 1, [&](int64_t ib, int64_t ie) { sum += (ie - ib); });
        });
    }
    EXPECT_EQ(sum.load(), 200LL * 8 * 4);
}

TEST(ThreadPool, ThreadCountIsClamped)
{
    ThreadCountGuard guard;
    setThreadCount(0);
    EXPECT_EQ(threadCount(), 1);
    setThreadCount(100000);
    EXPECT_EQ(threadCount(), 256);
}

// The count follows the affinity mask (taskset, a container's CPU set), not
// the machine's cores.
TEST(ThreadPool, AvailableCoresFollowTheAffinityMask)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(availableCores(), CPU_COUNT(&saved));
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Kept in a variable so that the full mask is back before the result is judged.
    const int narrowed = availableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(narrowed, 1);
}

TEST(ThreadPool, ThreadsArgumentIsTakenOutOfTheArguments)
{
    ThreadCountGuard guard;
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        int threads;  // the pool's count after a good one
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {{"bench", "3", "--threads", "2", "--only", "x"}, true, 2, {"bench", "3", "--only", "x"}},
        {{"bench", "--threads=1"}, true, 1, {"bench"}},
        {{"bench", "--threads", "0"}, false, 0, {}},
        {{"bench", "--threads", "257"}, false, 0, {}},
        {{"bench", "--threads", "two"}, false, 0, {}},
        {{"bench", "--threads"}, false, 0, {}},
    };
    for (const Case& c : cases) {
        // No case expects 7, so a matching count must come from the call.
        setThreadCount(7);
        // argv needs writable characters, and copy must outlive the pointers into it.
        std::vector<std::string> copy = c.arguments;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int argc = int(c.arguments.size());
        std::string error;
        EXPECT_EQ(takeThreadsArgument(argc, argv.data(), error), c.ok) << c.arguments.back();
        if (!c.ok) {
            EXPECT_NE(error.find("--threads"), std::string::npos);
            continue;
        }
        EXPECT_EQ(threadCount(), c.threads);
        ASSERT_EQ(argc, int(c.rest.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[size_t(i)], c.rest[size_t(i)]);
        // The closing null must move down with the arguments: in the first case argc drops from 6
        // to 4 and argv[4] is null.
        EXPECT_EQ(argv[size_t(argc)], nullptr);
    }
}

} // namespace
