// Decoding and encoding data files of the full puzzle set's size (10000 entries).
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/Amf3.h"

namespace {

// Six row strings per entry. The one varying number runs from 40 to 48 (entry 0, row 5 gives 45),
// so the set has just nine different strings; AMF3 can write repeats as references, which affects
// size and speed.
rt::Value paternLike() {
    rt::Array a;
    for (int i = 0; i < 10000; ++i) {
        rt::Array rows;
        for (int r = 0; r < 6; ++r) rows.push_back("0,11,11,0," + std::to_string(40 + (i + r) % 9) + ",0");
        a.push_back(rt::Value(std::move(rows)));
    }
    return rt::Value(std::move(a));
}

// Three integers per record under the same keys: entry 999 gets 1, 999 and 500.
rt::Value levelMapLike() {
    rt::Array a;
    for (int i = 0; i < 10000; ++i)
        a.push_back(rt::Record{{"spec_id", i / 500}, {"level_id", i}, {"mode_level_id", i / 2 + 1}});
    return rt::Value(std::move(a));
}

void BM_DecodeRows(benchmark::State& state) {
    // Encoded once outside the loop, so only decoding is timed.
    rt::Bytes b = rt::amf3::encode(paternLike());
    for (auto _ : state) benchmark::DoNotOptimize(rt::amf3::decode(b));
    // Encoded size times iterations, from which the library reports a rate in bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_DecodeMap(benchmark::State& state) {
    rt::Bytes b = rt::amf3::encode(levelMapLike());
    for (auto _ : state) benchmark::DoNotOptimize(rt::amf3::decode(b));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_EncodeMap(benchmark::State& state) {
    // Built before the loop to keep its cost out of the encoding time.
    rt::Value v = levelMapLike();
    for (auto _ : state) benchmark::DoNotOptimize(rt::amf3::encode(v));
}

}  // namespace

BENCHMARK(BM_DecodeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
