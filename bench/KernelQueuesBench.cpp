#include "kernel/RunnableQueues.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

using namespace Tolvane;

namespace
{
std::uint64_t sink = 0;
void accumulate(void* a, void*) { sink += reinterpret_cast<std::uintptr_t>(a); }

void perCall(benchmark::State& state, std::int64_t callsPerIteration)
{
    state.SetItemsProcessed(state.iterations() * callsPerIteration);
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(state.iterations() * callsPerIteration),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// One block's worth of messages posted to the audio-thread ring and drained, on one thread:
// the cost per message of a post plus its run.
static void BM_LockFreeQueuePostAndDrain(benchmark::State& state)
{
    const auto batch = state.range(0);
    AudioThreadRunnableQueue queue(defaultRunnableQueueCapacity);
    for (auto _ : state)
    {
        for (std::int64_t i = 0; i < batch; ++i)
            queue.post(accumulate, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), nullptr);
        queue.drain();
    }
    benchmark::DoNotOptimize(sink);
    perCall(state, batch);
}
BENCHMARK(BM_LockFreeQueuePostAndDrain)->Arg(16)->Arg(256);

// Posts from several producer threads at once into rings drained by a consumer thread: the
// contended cost per post (posts refused by a full ring count too).
static void BM_LockFreeQueueContendedPost(benchmark::State& state)
{
    static AudioThreadRunnableQueue* shared = nullptr;
    static std::atomic<bool> draining{false};
    static std::thread consumer;
    if (state.thread_index() == 0)
    {
        shared = new AudioThreadRunnableQueue(defaultRunnableQueueCapacity);
        draining = true;
        consumer = std::thread([] {
            while (draining.load(std::memory_order_relaxed))
                shared->drain();
        });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(shared->post(accumulate, nullptr, nullptr));
    perCall(state, 1);
    if (state.thread_index() == 0)
    {
        draining = false;
        consumer.join();
        delete shared;
        shared = nullptr;
    }
}
BENCHMARK(BM_LockFreeQueueContendedPost)->Threads(1)->Threads(4)->UseRealTime();

// The global events queue: a queued event post (one small runnable) and its flush.
static void BM_GlobalQueuePostEventAndFlush(benchmark::State& state)
{
    const auto batch = state.range(0);
    GlobalAsyncRunnableQueue queue(defaultRunnableQueueCapacity);
    picoevents::Event<int> event;
    int total = 0;
    auto id = event.subscribe([&](int v) { total += v; });
    for (auto _ : state)
    {
        for (std::int64_t i = 0; i < batch; ++i)
            queue.postEvent(&event, 1, true);
        queue.flush();
    }
    benchmark::DoNotOptimize(total);
    perCall(state, batch);
}
BENCHMARK(BM_GlobalQueuePostEventAndFlush)->Arg(16)->Arg(256);
