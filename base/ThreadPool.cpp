#include "base/ThreadPool.h"

#include <algorithm>
#include <sched.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One loop at a time is shared with the workers through this job. The
// generation number tells a waiting worker that a new loop has started.
struct Job {
    const std::function<void(int64_t, int64_t)>* body = nullptr;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t chunkSize = 1;
    std::atomic<int64_t> nextChunk{0};
    int64_t chunkCount = 0;
    std::atomic<int64_t> chunksDone{0};
};

std::mutex poolMutex;
std::condition_variable workAvailable;
std::condition_variable jobFinished;
std::vector<std::thread> workers;
Job job;
uint64_t generation = 0;
int activeWorkers = 0; // workers currently inside the job
int requestedThreads = 0; // 0: the cores this process may run on
bool shuttingDown = false;
// Serialises whole loops: a second caller waits for the first loop to end.
std::mutex loopMutex;
thread_local bool insideLoop = false;

} // namespace

int availableCores()
{
    // The affinity mask, not the machine: under taskset, a container's CPU
    // set or a batch scheduler's limit the process may run on fewer cores
    // than the machine has, and more threads than cores only compete.
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = int(std::thread::hardware_concurrency());
    return std::max(1, std::min(count, 256));
}

namespace {

// Takes chunks until none is left. Returns when this thread found no more.
void workOnJob()
{
    insideLoop = true;
    for (;;) {
        const int64_t chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunkCount)
            break;
        const int64_t chunkBegin = job.begin + chunk * job.chunkSize;
        const int64_t chunkEnd = std::min(job.end, chunkBegin + job.chunkSize);
        (*job.body)(chunkBegin, chunkEnd);
        job.chunksDone.fetch_add(1, std::memory_order_acq_rel);
    }
    insideLoop = false;
}

void workerMain()
{
    uint64_t seenGeneration = 0;
    std::unique_lock<std::mutex> lock(poolMutex);
    for (;;) {
        workAvailable.wait(lock, [&] { return shuttingDown || generation != seenGeneration; });
        if (shuttingDown)
            return;
        seenGeneration = generation;
        ++activeWorkers;
        lock.unlock();
        workOnJob();
        lock.lock();
        --activeWorkers;
        jobFinished.notify_all();
    }
}

// Joins the workers when the program ends, so none outlives the data its
// last loop used.
struct PoolShutdown {
    ~PoolShutdown()
    {
        {
            std::lock_guard<std::mutex> lock(poolMutex);
            shuttingDown = true;
        }
        workAvailable.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
    }
};
PoolShutdown poolShutdown;

// Starts workers up to count - 1 (the caller is the count-th thread).
void ensureWorkers(int count)
{
    while (int(workers.size()) < count - 1)
        workers.emplace_back(workerMain);
}

} // namespace

int threadCount()
{
    std::lock_guard<std::mutex> lock(poolMutex);
    if (requestedThreads > 0)
        return requestedThreads;
    // Read once: the mask is the process's start-up one for every loop.
    static const int cores = availableCores();
    return cores;
}

void setThreadCount(int count)
{
    std::lock_guard<std::mutex> lock(poolMutex);
    requestedThreads = std::max(1, std::min(count, 256));
}

void parallelFor(int64_t begin, int64_t end, int64_t chunkSize,
                 const std::function<void(int64_t chunkBegin, int64_t chunkEnd)>& body)
{
    if (end <= begin)
        return;
    if (chunkSize < 1)
        chunkSize = 1;
    const int64_t chunkCount = (end - begin + chunkSize - 1) / chunkSize;
    const int threads = threadCount();
    if (threads <= 1 || chunkCount <= 1 || insideLoop) {
        for (int64_t chunkBegin = begin; chunkBegin < end; chunkBegin += chunkSize)
            body(chunkBegin, std::min(end, chunkBegin + chunkSize));
        return;
    }

    std::lock_guard<std::mutex> loopLock(loopMutex);
    {
        std::unique_lock<std::mutex> lock(poolMutex);
        // Workers of the previous loop may still be leaving it.
        jobFinished.wait(lock, [] { return activeWorkers == 0; });
        ensureWorkers(threads);
        job.body = &body;
        job.begin = begin;
        job.end = end;
        job.chunkSize = chunkSize;
        job.chunkCount = chunkCount;
        job.nextChunk.store(0, std::memory_order_relaxed);
        job.chunksDone.store(0, std::memory_order_relaxed);
        ++generation;
    }
    workAvailable.notify_all();
    workOnJob();
    std::unique_lock<std::mutex> lock(poolMutex);
    // Every chunk is finished and every worker has left the job before the
    // body (a reference to the caller's lambda) goes out of scope.
    jobFinished.wait(lock, [&] {
        return activeWorkers == 0 && job.chunksDone.load(std::memory_order_acquire) == job.chunkCount;
    });
}
