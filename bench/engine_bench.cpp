// Memory the engine stand-in holds on long and fast runs: the reports it keeps, and the buffers
// of an image output that a fast replay writes. Counters in MB of heap in use.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "maps_engine.h"
#include "test_support.h"

namespace {

double HeapInUseMB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A report line the size of a busy component's (about 150 bytes).
const std::string kLine(150, 'r');

// `lines` reports into an engine that keeps its default number of them.
void BM_ReportsOfALongRun(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    double held = 0;
    for (auto _ : state) {
        const double before = HeapInUseMB();
        MAPS::Engine engine(false);
        for (std::size_t i = 0; i < lines; ++i) {
            MAPS::Engine::Interface()->ReportExternal(kLine, 0, 0);
        }
        held = HeapInUseMB() - before;
        benchmark::DoNotOptimize(engine.RunErrorCount());
    }
    state.counters["held_MB"] = held;
}

// A png_player replaying 1920x1200 pictures in fast timing to a reader of the newest one; the
// heap the run holds before it stops.
void BM_ImageOutputOfAFastReplay(benchmark::State& state) {
    testing_support::TempDir dir;
    const cv::Mat picture(1200, 1920, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::imwrite((dir / "frame.png").string(), picture);
    {
        std::ofstream list(dir / "frames.txt");
        for (int i = 0; i < 40; ++i) list << i * 1000 << ",frame.png\n";
    }
    double held = 0;
    std::size_t buffers = 0;
    for (auto _ : state) {
        MAPS::Engine engine(false);
        engine.LoadPackage(TEST_PACKAGE);
        engine.Create("png_player", "camera");
        engine.SetProperty("camera.file", (dir / "frames.txt").string());
        engine.SetProperty("camera.timing", "fast");
        engine.Create("image_probe", "probe");
        engine.Connect("camera.oImage", "probe.iImage");
        const double before = HeapInUseMB();
        engine.StartStepping();
        while (engine.Step("camera")) engine.Step("probe");
        held = HeapInUseMB() - before;
        buffers = engine.BufferCount("camera.oImage");
        engine.StopStepping();
    }
    state.counters["held_MB"] = held;
    state.counters["buffers"] = static_cast<double>(buffers);
}

BENCHMARK(BM_ReportsOfALongRun)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ImageOutputOfAFastReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
