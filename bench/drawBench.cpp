// The draw paths of the generator, fast source against literal: shuffles over one range
// (draw by draw, and grouped as the generator makes them, on every path of the fast source),
// the floor a shuffle cannot go below (its swaps alone, every pick drawn beforehand), the
// reductions a portable draw can take, fresh values over the whole value range, and the
// issued-value bookkeeping. Figures are per item: one shuffle step, one draw.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "random/fastRandom.h"
#include "random/literalRandom.h"
#include "stream/issuedValues.h"

namespace {

using fastRandom::Path;

std::vector<int> identity(int count) {
    std::vector<int> values(count);
    for (int i = 0; i < count; i++) values[i] = i;
    return values;
}

// Sizes of the pools that the large runs shuffle (their second-level cache lies in between).
void poolSizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(11000)->Arg(100000)->Arg(1000000); }

bool takePath(benchmark::State& state, Path path) {
    if (fastRandom::forcePath(path)) return true;
    state.SkipWithError((std::string(fastRandom::pathName(path)) + " path: this processor lacks it").c_str());
    return false;
}

template <typename Random>
void shuffle(benchmark::State& state) {
    Random random;
    int count = static_cast<int>(state.range(0));
    std::vector<int> values = identity(count);
    for (auto _ : state) {
        for (int i = 0; i < count; i++) std::swap(values[i], values[random.next(0, count - 1)]);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The generator's shuffle on the fast source, on one path.
void groupedShuffle(benchmark::State& state, Path path) {
    if (!takePath(state, path)) return;
    fastRandom::random_t random;
    int count = static_cast<int>(state.range(0));
    std::vector<int> values = identity(count);
    int* data = values.data();
    for (auto _ : state) {
        random.forEachDraw(0, count - 1, count, [data](int i, int j) { std::swap(data[i], data[j]); });
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The swaps of a shuffle with every pick drawn beforehand: what no draw can beat.
void swapFloor(benchmark::State& state) {
    literalRandom::random_t random;
    int count = static_cast<int>(state.range(0));
    std::vector<int> values = identity(count), picks(count);
    for (int& pick : picks) pick = random.next(0, count - 1);
    for (auto _ : state) {
        for (int i = 0; i < count; i++) std::swap(values[i], values[picks[i]]);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// r mod n over outputs that do not wait for each other: a hardware divide, the reciprocal
// that every path's single draw takes, the exact quotient that the portable path's draws
// from the chains take, and the double-precision reduction that the AVX2 path takes.
enum class Reduction { divide, reciprocal, exactQuotient, doublePrecision };

void reduction(benchmark::State& state, Reduction kind) {
    constexpr std::uint64_t n = 100003;
    const fastRandom::Reduction r = fastRandom::reductionOf(n, UINT64_MAX / n, 0);
    std::vector<std::uint64_t> outputs(4096);
    std::uint64_t seed = 1;
    for (std::uint64_t& output : outputs) output = (seed = seed * 6364136223846793005ULL + 1) >> 1;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint64_t output : outputs) {
            if (kind == Reduction::divide) sum += output % n;
            if (kind == Reduction::reciprocal) sum += fastRandom::remainderOf(output, n, r.reciprocal);
            if (kind == Reduction::exactQuotient)
                sum += fastRandom::exactRemainderOf(output, n, r.exactFactor, r.exactShift);
            if (kind == Reduction::doublePrecision) {
                double x = static_cast<double>((output >> 32) * r.wrap + (output & 0xFFFFFFFF));
                double quotient = static_cast<double>(static_cast<std::int64_t>(x * r.inverse + 0.5));
                std::int64_t rest = static_cast<std::int64_t>(x - quotient * static_cast<double>(n));
                sum += static_cast<std::uint64_t>(rest < 0 ? rest + static_cast<std::int64_t>(n) : rest);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(outputs.size()));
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
    stream::IssuedValues issued;
    for (auto _ : state) {
        state.PauseTiming();
        issued = stream::IssuedValues();
        state.ResumeTiming();
        for (int i = 0; i < state.range(0); i++)
            benchmark::DoNotOptimize(issueValue(issued, random.next(1, 1000000000)));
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

BENCHMARK(swapFloor)->Apply(poolSizes);
BENCHMARK_CAPTURE(groupedShuffle, ifma, Path::ifma)->Apply(poolSizes);
BENCHMARK_CAPTURE(groupedShuffle, avx2, Path::avx2)->Apply(poolSizes);
BENCHMARK_CAPTURE(groupedShuffle, portable, Path::portable)->Apply(poolSizes);
BENCHMARK_TEMPLATE(shuffle, literalRandom::random_t)->Apply(poolSizes);
BENCHMARK_TEMPLATE(shuffle, fastRandom::random_t)->Apply(poolSizes);
BENCHMARK_CAPTURE(reduction, divide, Reduction::divide);
BENCHMARK_CAPTURE(reduction, reciprocal, Reduction::reciprocal);
BENCHMARK_CAPTURE(reduction, exactQuotient, Reduction::exactQuotient);
BENCHMARK_CAPTURE(reduction, doublePrecision, Reduction::doublePrecision);
BENCHMARK_TEMPLATE(wholeRangeDraw, fastRandom::random_t);
BENCHMARK_TEMPLATE(wholeRangeDraw, literalRandom::random_t);
BENCHMARK_TEMPLATE(changingRangeDraw, fastRandom::random_t);
BENCHMARK_TEMPLATE(changingRangeDraw, literalRandom::random_t);
BENCHMARK(issueHybrid)->Arg(100000)->Arg(3000000);
BENCHMARK(issueOrderedSet)->Arg(100000)->Arg(3000000);

}  // namespace

BENCHMARK_MAIN();
