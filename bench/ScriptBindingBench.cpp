// Costs of the script binding layer: handing native objects to scripts and detaching them,
// looking up an already registered object, and a bound method call from script code.

#include "engine/script/ScriptBinding.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
struct Item
{
    std::int32_t add(std::int32_t a, std::int32_t b) { return a + b; }
};

/** Pushes and detaches a batch of fresh objects; the slot array must stay at the batch size. */
void BM_ScriptPushAndDetach(benchmark::State& state)
{
    const auto batch = static_cast<std::size_t>(state.range(0));
    duk_context* ctx = duk_create_heap_default();
    std::vector<Item> items(batch);
    for (auto _ : state)
    {
        for (Item& item : items)
        {
            Znt::ScriptBinding::pushNativeObject(ctx, &item);
            duk_pop(ctx);
        }
        for (Item& item : items)
            Znt::ScriptBinding::invalidateNativeObject(ctx, &item);
    }
    state.counters["slots"] = static_cast<double>(Znt::ScriptBinding::getRefArrayLength(ctx));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    Znt::ScriptBinding::destroyHeap(ctx);
}
BENCHMARK(BM_ScriptPushAndDetach)->Arg(16)->Arg(1024);

void BM_ScriptPushRegistered(benchmark::State& state)
{
    duk_context* ctx = duk_create_heap_default();
    std::vector<Item> items(1024);
    for (Item& item : items)
    {
        Znt::ScriptBinding::pushNativeObject(ctx, &item);
        duk_pop(ctx);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        Znt::ScriptBinding::pushNativeObject(ctx, &items[i++ & 1023]);
        duk_pop(ctx);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    Znt::ScriptBinding::destroyHeap(ctx);
}
BENCHMARK(BM_ScriptPushRegistered);

void BM_ScriptBoundMethodCall(benchmark::State& state)
{
    duk_context* ctx = duk_create_heap_default();
    Item item;
    Znt::ScriptBinding::registerMethod(ctx, "add", &Item::add);
    Znt::ScriptBinding::registerGlobalObject(ctx, "item", &item);
    duk_peval_string(ctx, "(function (n) { var s = 0; for (var i = 0; i < n; i++) s = item.add(s, 1); return s; })");
    constexpr int calls = 1000;
    for (auto _ : state)
    {
        duk_dup_top(ctx);
        duk_push_int(ctx, calls);
        duk_pcall(ctx, 1);
        benchmark::DoNotOptimize(duk_get_int(ctx, -1));
        duk_pop(ctx);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls));
    duk_pop(ctx);
    Znt::ScriptBinding::destroyHeap(ctx);
}
BENCHMARK(BM_ScriptBoundMethodCall);
} // namespace
