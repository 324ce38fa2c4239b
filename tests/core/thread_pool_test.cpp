/*
 * Checks parallelFor and the thread count setting it depends on. The loop bodies write only to
 * atomics, since chunks may run on several threads at once, and the results are read after
 * parallelFor has returned. Each test restores the shared thread count through a guard.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "base/ThreadPool.h"

namespace {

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
    const Case cases[] = {{1, 0, 1000, 7}, {2, 0, 1000, 7}, {4, 5, 6, 1}, {3, -10, 10, 100}, {4, 0, 100000, 1}, {2, 3, 3, 4}};
    for (const Case& c : cases) {
        setThreadCount(c.threads);
        // One spare element keeps the vector non-empty for the empty range 3 to 3. Indices are
        // shifted by begin, so -10 maps to 0.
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
    // 200 rounds of 8 outer times 4 inner indices give 6400.
    for (int round = 0; round < 200; ++round) {
        parallelFor(0, 8, 1, [&](int64_t b, int64_t e) {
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

} // namespace
