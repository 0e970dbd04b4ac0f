// The draw paths of the generator, fast source against literal: shuffles over one range
// (draw by draw, and grouped as the generator makes them), fresh values over the whole value
// range, and the issued-value bookkeeping.
#include <benchmark/benchmark.h>

#include <set>
#include <utility>
#include <vector>

#include "generator/issuedValues.h"
#include "random/fastRandom.h"
#include "random/literalRandom.h"

namespace {

template <typename Random>
void shuffle(benchmark::State& state) {
    Random random;
    int count = static_cast<int>(state.range(0));
    std::vector<int> values(count);
    for (int i = 0; i < count; i++) values[i] = i;
    for (auto _ : state) {
        for (int i = 0; i < count; i++) std::swap(values[i], values[random.next(0, count - 1)]);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The generator's shuffle on the fast source: the draws in groups beside the swaps.
void groupedShuffle(benchmark::State& state) {
    fastRandom::random_t random;
    int count = static_cast<int>(state.range(0));
    std::vector<int> values(count);
    for (int i = 0; i < count; i++) values[i] = i;
    int* data = values.data();
    for (auto _ : state) {
        random.forEachDraw(0, count - 1, count, [data](int i, int j) { std::swap(data[i], data[j]); });
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <typename Random>
void wholeRangeDraw(benchmark::State& state) {
    Random random;
    for (auto _ : state) benchmark::DoNotOptimize(random.next(1, 1000000000));
    state.SetItemsProcessed(state.iterations());
}

// Alternating ranges, as the command kind and count draws of a run do.
template <typename Random>
void changingRangeDraw(benchmark::State& state) {
    Random random;
    for (auto _ : state) {
        benchmark::DoNotOptimize(random.next(1, 6));
        benchmark::DoNotOptimize(random.next(1, 100));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void issueHybrid(benchmark::State& state) {
    fastRandom::random_t random;
    for (auto _ : state) {
        state.PauseTiming();
        forgetIssuedValues();
        state.ResumeTiming();
        for (int i = 0; i < state.range(0); i++) benchmark::DoNotOptimize(issueValue(random.next(1, 1000000000)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void issueOrderedSet(benchmark::State& state) {
    fastRandom::random_t random;
    for (auto _ : state) {
        std::set<int> issued;
        for (int i = 0; i < state.range(0); i++) benchmark::DoNotOptimize(issued.insert(random.next(1, 1000000000)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_TEMPLATE(shuffle, fastRandom::random_t)->Arg(1000)->Arg(11000)->Arg(1000000);
BENCHMARK_TEMPLATE(shuffle, literalRandom::random_t)->Arg(1000)->Arg(11000)->Arg(1000000);
BENCHMARK(groupedShuffle)->Arg(1000)->Arg(11000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(wholeRangeDraw, fastRandom::random_t);
BENCHMARK_TEMPLATE(wholeRangeDraw, literalRandom::random_t);
BENCHMARK_TEMPLATE(changingRangeDraw, fastRandom::random_t);
BENCHMARK_TEMPLATE(changingRangeDraw, literalRandom::random_t);
BENCHMARK(issueHybrid)->Arg(100000)->Arg(3000000);
BENCHMARK(issueOrderedSet)->Arg(100000)->Arg(3000000);

}  // namespace

BENCHMARK_MAIN();
