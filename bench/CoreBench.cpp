// SPDX-License-Identifier: GPL-3.0-or-later
// Generation against its floor: the same number of bare draws with the same engine.
#include "TextGenerator.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace tesilka;

namespace {

// Times building the pool, generating text from it, and the bare draws alone. Everything() marks
// all 40 positions selected and prioritized, so with weight 10 the pool holds 40 * 11 = 440
// characters. Both drawing benchmarks seed their engine with 42, so their draws start from the
// same sequence.
CharSelection Everything()
{
    CharSelection s;
    s.selected.fill(true);
    s.prioritized.fill(true);
    return s;
}

void BM_BuildPool(benchmark::State &state)
{
    const CharSelection s = Everything();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildPool(s, 10));
}
BENCHMARK(BM_BuildPool);

void BM_GenerateText(benchmark::State &state)
{
    const std::string pool = BuildPool(Everything(), 10);
    std::mt19937 engine(42);
    for (auto _ : state)
        benchmark::DoNotOptimize(GenerateText(pool, 1000, engine));
}
BENCHMARK(BM_GenerateText);

void BM_FloorDraws(benchmark::State &state)
{
    const std::string pool = BuildPool(Everything(), 10);
    std::mt19937 engine(42);
    std::vector<char> buffer(1000);
    for (auto _ : state) {
        std::uniform_int_distribution<std::size_t> draw(0, pool.size() - 1);
        for (char &c : buffer)
            c = pool[draw(engine)];
        benchmark::DoNotOptimize(buffer.data());
        // Makes the compiler assume the buffer is read here; without it the writes could be
        // dropped and the floor would look too cheap.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorDraws);

} // namespace

BENCHMARK_MAIN();
