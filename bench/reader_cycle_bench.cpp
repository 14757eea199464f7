// Time of one ReadRFIDTags cycle against the simulated reader on loopback, and how much of it
// lies beyond the 200 ms read: connection, region, plan, ROSpec exchange, report, close.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "llrp_reader_sim.h"
#include "rfid_read.h"

namespace {

constexpr double kReadMs = 200.0;

// Tag i carries its index in the last two EPC bytes, high byte first (i = 300 gives 1, 44), so ids
// stay distinct up to 65536 tags. Antennas alternate between 1 and 2, the two that Cycle asks for,
// and RSSI runs from -40 down to -79, within int8_t.
llrp_sim::SimConfig Reader(int tags, bool has_region, uint32_t release_ms = 0) {
    llrp_sim::SimConfig config;
    for (int i = 0; i < tags; ++i) {
        llrp_sim::SimTag tag;
        tag.epc.assign(12, 0);
        tag.epc[10] = static_cast<uint8_t>(i >> 8);
        tag.epc[11] = static_cast<uint8_t>(i);
        tag.antenna = static_cast<uint16_t>(1 + i % 2);
        tag.rssi = static_cast<int8_t>(-40 - i % 40);
        tag.seen_count = static_cast<uint16_t>(1 + i % 5);
        config.tags.push_back(tag);
    }
    if (!has_region) config.communications_standard = 0;
    config.release_ms = release_ms;
    return config;
}

// One simulator serves all iterations, so each connect follows the previous cycle's close. Its
// setup stays outside the timed span.
void Cycle(benchmark::State& state, bool has_region, uint32_t release_ms = 0) {
    const int tags = static_cast<int>(state.range(0));
    llrp_sim::SimServer sim(Reader(tags, has_region, release_ms));
    sim.Start();
    const std::string uri = sim.uri();
    double beyond_total = 0;
    double beyond_max = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto records = ReadRFIDTags(uri, "1,2");
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        // A cycle that lost or repeated tags would give a meaningless time, so the run ends as an
        // error before that time is recorded.
        if (static_cast<int>(records.size()) != tags) {
            state.SkipWithError("wrong number of tag reads");
            break;
        }
        // Manual time is given in seconds, while the counters stay in ms: a 230 ms cycle records
        // 0.23 and adds 30 to the total.
        state.SetIterationTime(took.count() / 1000.0);
        beyond_total += took.count() - kReadMs;
        beyond_max = std::max(beyond_max, took.count() - kReadMs);
    }
    // The library divides this sum by the iteration count; the maximum below is reported as it is,
    // and never falls under its starting 0.
    state.counters["beyond_read_ms"] =
        benchmark::Counter(beyond_total, benchmark::Counter::kAvgIterations);
    state.counters["beyond_read_max_ms"] = beyond_max;
}

void BM_CycleWithRegion(benchmark::State& state) {
    Cycle(state, true);
}
void BM_CycleSettingTheRegion(benchmark::State& state) {
    Cycle(state, false);
}
// Back to back against a reader that frees its client slot the given ms after each close: the
// next connect waits that long.
void BM_CycleReaderSlowToFreeItsSlot(benchmark::State& state) {
    Cycle(state, true, static_cast<uint32_t>(state.range(1)));
}

BENCHMARK(BM_CycleWithRegion)
    ->Arg(2)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);
BENCHMARK(BM_CycleSettingTheRegion)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);
// Each pair is the tag count, then the release delay in ms.
BENCHMARK(BM_CycleReaderSlowToFreeItsSlot)
    ->Args({2, 5})
    ->Args({2, 50})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);

}  // namespace

BENCHMARK_MAIN();
