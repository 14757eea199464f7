// The cost, in the data callback of the slot image components, of one aligned sample: discarded,
// kept (replacing the kept observation), and starting the save of the kept one when another slot
// comes into view. Each reports `x_pair_copy`: its median time over the median time of one copy
// of the image pair into buffers that exist already, each sample paired with a reference copy
// made just before it at the same size. Frames reach the callback from the host's buffers, not
// from the cache: the caches are flushed before every timed sample and every reference copy.
//
// And the demo drive at 2 m/s through the engine, on its threads, with 160 x 120 and with
// 1920 x 1200 camera frames: a save that held up the data callback would cost the slots after the
// first their aligned samples, and so raise their kept angles (`max_increase_deg`).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <source_location>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localization/geographic_coordinate.h"
#include "log.h"
#include "maps_engine.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"
#include "parking/parking_polygon.h"
#include "slot_image_logic.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const UTMCoordinate kBase(31, 'N', 448000.0, 5411000.0);

UTMCoordinate At(double east, double north) {
    return UTMCoordinate(kBase.getZone(), kBase.getHemisphere(), kBase.getEasting() + east,
                         kBase.getNorthing() + north);
}

velmo::PolygonCorners Box(double west, double south, double east, double north) {
    const auto corner = [](double e, double n) { return velmo::GPSCoordinate(At(e, n)); };
    return {corner(west, north), corner(east, north), corner(east, south), corner(west, south),
            corner(west, north)};
}

// Lane "A" (heading 0) of zone Z1 in area P1: slots 2 and 4 west of the camera line, 3 and 5
// facing them, in rows 5 m apart.
Parking MakeMap() {
    velmo::Lane lane("A", Box(-8, -10, 8, 30));
    lane.AddSlot(velmo::Slot(2, Box(-8, -1.25, -3, 1.25)));
    lane.AddSlot(velmo::Slot(3, Box(3, -1.25, 8, 1.25)));
    lane.AddSlot(velmo::Slot(4, Box(-8, 3.75, -3, 6.25)));
    lane.AddSlot(velmo::Slot(5, Box(3, 3.75, 8, 6.25)));
    velmo::Zone zone("Z1", Box(-20, -20, 20, 40));
    zone.AddLane(lane);
    velmo::Area area("P1", Box(-30, -30, 30, 50));
    area.AddZone(zone);
    Parking map;
    map.AddArea(area);
    return map;
}

void Quiet(const char*, int, std::source_location) {}

struct Frames {
    cv::Mat left;
    cv::Mat right;
};

Frames MakeFrames(int width, int height) {
    Frames frames{cv::Mat(height, width, CV_8UC3), cv::Mat(height, width, CV_8UC3)};
    cv::randu(frames.left, 0, 256);
    cv::randu(frames.right, 0, 256);
    return frames;
}

// Medians, so that a sample held up by another process on the machine does not decide.
double Median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Writes over more memory than the last-level cache holds.
void FlushCaches() {
    static std::vector<unsigned char> scratch(128u << 20);
    static unsigned char value = 0;
    std::fill(scratch.begin(), scratch.end(), ++value);
    benchmark::DoNotOptimize(scratch.data());
    benchmark::ClobberMemory();
}

// Time of one copy of the pair into buffers of the right size, faulted in already, with the
// caches flushed before.
double PairCopySeconds(const Frames& frames, cv::Mat& left, cv::Mat& right) {
    FlushCaches();
    const auto start = Clock::now();
    frames.left.copyTo(left);
    frames.right.copyTo(right);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(left.data);
    benchmark::DoNotOptimize(right.data);
    return seconds;
}

// An observation of `slot` from a camera `offset` metres north of its row (slots 2, 3: row 0;
// 4, 5: row 5), with its facing slot.
ParkingObservation Observe(Parking& map, int slot, double offset) {
    const double row = slot < 4 ? 0 : 5;
    ParkingObservation observation =
        CreateObservation(map, "P1", "Z1", "A", At(0, row + offset), 20);
    observation.SetSlotInFront(CheckAlignSlot(map, observation));
    return observation;
}

enum class Sample { Discarded, Kept, StartsASave };

void BM_AlignedSample(benchmark::State& state, Sample sample) {
    SetLogCallback(Quiet);
    const Frames frames =
        MakeFrames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cv::Mat copyLeft = frames.left.clone();
    cv::Mat copyRight = frames.right.clone();
    Parking map = MakeMap();
    testing_support::TempDir folder;
    const std::string imagesFolder = folder.path().string();
    SlotImageWriter writer;
    KeptObservation kept;
    std::int64_t time = 0;
    const auto feed = [&](ParkingObservation observation) {
        time += 100'000;
        KeepBestObservation(std::move(observation), {time, time, time}, frames.left, frames.right,
                            kept, writer, imagesFolder, SlotImageLog::Standard);
    };
    feed(Observe(map, 2, 0.5));
    const ParkingObservation worse = Observe(map, 2, 0.8);
    const ParkingObservation better = Observe(map, 2, 0.1);
    const ParkingObservation other[] = {Observe(map, 4, 0.1), Observe(map, 2, 0.1)};

    // Each sample is paired with a reference copy made just before it, so that both meet the
    // same load of the machine.
    std::vector<double> times;
    std::vector<double> copies;
    int next = 0;
    for (auto _ : state) {
        ParkingObservation observation;
        if (sample == Sample::Discarded) {
            observation = worse;
        } else if (sample == Sample::Kept) {
            kept.best_observation.GetAngle() = 90;
            observation = better;
        } else {
            // A slot change every few seconds: the previous save has been written by now.
            writer.Wait();
            observation = other[next];
            next = 1 - next;
        }
        copies.push_back(PairCopySeconds(frames, copyLeft, copyRight));
        FlushCaches();
        const auto start = Clock::now();
        feed(std::move(observation));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        times.push_back(elapsed);
    }
    writer.Wait();
    state.counters["pair_copy_us"] = Median(copies) * 1e6;
    state.counters["median_us"] = Median(times) * 1e6;
    state.counters["x_pair_copy"] = Median(times) / Median(copies);
    SetLogCallback(ConsoleLogCallback);
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({1920, 1200})->Args({160, 120})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

namespace fs = std::filesystem;

// The demo track with its timestamps halved: the same positions at 2 m/s and 20 Hz.
int WriteFastTrack(const fs::path& from, const fs::path& to) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    int samples = 0;
    while (std::getline(in, line)) {
        const bool data = !line.empty() && line[0] >= '0' && line[0] <= '9';
        if (data) {
            const std::size_t comma = line.find(',');
            line = std::to_string(std::stoll(line.substr(0, comma)) / 2) + line.substr(comma);
            ++samples;
        }
        out << line << '\n';
    }
    return samples;
}

// One camera: a noise picture (slow to encode, as camera frames are) shown at every sample.
void WriteCamera(const fs::path& folder, const std::string& name, int width, int height,
                 int samples) {
    cv::Mat picture(height, width, CV_8UC3);
    cv::randu(picture, 0, 256);
    cv::imwrite((folder / (name + ".png")).string(), picture);
    std::ofstream list(folder / (name + ".txt"));
    for (int sample = 0; sample < samples; ++sample) {
        list << sample * 50'000 << ',' << name << ".png\n";
    }
}

// The kept angle of every slot pair saved in one drive, in the order they were saved.
std::vector<double> DriveAngles(int width, int height) {
    const fs::path data = VELMO_DEMO_DATA_DIR;
    testing_support::TempDir folder;
    const int samples = WriteFastTrack(data / "track.csv", folder / "track.csv");
    WriteCamera(folder.path(), "left", width, height, samples);
    WriteCamera(folder.path(), "right", width, height, samples);
    fs::create_directory(folder / "slots");

    MAPS::Engine engine(false);
    engine.LoadPackage(VELMO_PACKAGE_FILE);
    engine.Create("csv_player", "track");
    engine.SetProperty("track.file", (folder / "track.csv").string());
    for (const char* camera : {"left", "right"}) {
        const std::string player = std::string(camera) + "_camera";
        engine.Create("png_player", player);
        engine.SetProperty(player + ".file", (folder / (std::string(camera) + ".txt")).string());
    }
    engine.Create("imgs_save", "slots");
    engine.SetProperty("slots.parking_map", (data / "parking_map.xml").string());
    engine.SetProperty("slots.vehicle_xml", (data / "vehicle.xml").string());
    engine.SetProperty("slots.inventory_folder", (folder / "slots").string());
    engine.Connect("track.oEKFEuler", "slots.iEKFEuler");
    engine.Connect("track.oGPSPos", "slots.iGPSPos");
    engine.Connect("left_camera.oImage", "slots.iImgLeft");
    engine.Connect("right_camera.oImage", "slots.iImgRight");
    engine.RunUntilSourcesEnd();

    const std::string saving = "Saving best slot with an angle of :";
    std::vector<double> angles;
    for (const std::string& line : engine.ReportTexts("slots")) {
        if (line.rfind(saving, 0) == 0) angles.push_back(std::stod(line.substr(saving.size())));
    }
    return angles;
}

void BM_DriveAt2MetresPerSecond(benchmark::State& state) {
    std::vector<double> small;
    std::vector<double> large;
    for (auto _ : state) {
        small = DriveAngles(160, 120);
        large = DriveAngles(1920, 1200);
    }
    const auto largest = [](const std::vector<double>& angles) {
        return angles.empty() ? -1.0 : *std::max_element(angles.begin(), angles.end());
    };
    state.counters["pairs_160x120"] = static_cast<double>(small.size());
    state.counters["pairs_1920x1200"] = static_cast<double>(large.size());
    state.counters["max_deg_160x120"] = largest(small);
    state.counters["max_deg_1920x1200"] = largest(large);
    double worse = 0;
    for (std::size_t i = 0; i < std::min(small.size(), large.size()); ++i) {
        worse = std::max(worse, large[i] - small[i]);
    }
    // How much larger, at most, a pair's kept angle is with the large frames.
    state.counters["max_increase_deg"] = worse;
}

}  // namespace

// Each iteration flushes the caches, and a save writes two PNG files (both untimed): a few
// dozen iterations suffice.
BENCHMARK_CAPTURE(BM_AlignedSample, discarded, Sample::Discarded)->Apply(Sizes)->Iterations(50);
BENCHMARK_CAPTURE(BM_AlignedSample, kept, Sample::Kept)->Apply(Sizes)->Iterations(50);
BENCHMARK_CAPTURE(BM_AlignedSample, starts_a_save, Sample::StartsASave)
    ->Apply(Sizes)
    ->Iterations(30);

// Two drives of about ten seconds each, in real time.
BENCHMARK(BM_DriveAt2MetresPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
