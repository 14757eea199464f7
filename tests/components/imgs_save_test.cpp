// imgs_save and imgs_save_debug driven through the engine, step by step: their start, the log
// lines on the position, the camera position, and the rule that keeps the best image of a slot.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image_components_fixture.h"
#include "maps_engine.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace image_components_test;

constexpr const char* kInstance = "imgs";

struct Model {
    const char* name;
    bool detailed;  // imgs_save_debug
};

std::ostream& operator<<(std::ostream& out, const Model& model) {
    return out << model.name;
}

const Model kModels[] = {{"imgs_save", false}, {"imgs_save_debug", true}};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The number after `prefix` in the first line that starts with it; NaN when there is none.
double NumberAfter(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    }
    return std::nan("");
}

// "lat,lon,alt" as GPSCoordinate::print writes it.
std::string PrintedGps(double latitude, double longitude, double altitude) {
    char text[128];
    std::snprintf(text, sizeof text, "%.14f,%.14f,%.14f", latitude, longitude, altitude);
    return text;
}

// The degrees between the east-west axis and the line from a camera 5.5 m abeam of a slot row to
// the slot centre, when the camera stands `offset` metres north of the row.
double AbeamAngle(double offset) {
    return std::atan(std::abs(offset) / 5.5) * 180 / std::numbers::pi;
}

// The camera images of a sample: uniform colours, blue = tag, told apart by green.
cv::Mat LeftImage(int tag) {
    return cv::Mat(4, 6, CV_8UC3, cv::Scalar(tag, 100, 200));
}
cv::Mat RightImage(int tag) {
    return cv::Mat(4, 6, CV_8UC3, cv::Scalar(tag, 50, 150));
}

// What a saved PNG holds: the tag and whether it is the left image. The file has the first and
// third channels swapped, so the tag is read from the third.
struct SavedImage {
    int tag;
    bool left;
};

SavedImage ReadSaved(const fs::path& file) {
    const cv::Mat image = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    if (image.empty() || image.type() != CV_8UC3 || image.rows != 4 || image.cols != 6) {
        ADD_FAILURE() << file << " is not a 6 x 4 colour image";
        return {-1, false};
    }
    const cv::Vec3b pixel = image.at<cv::Vec3b>(2, 3);
    const bool left = pixel[1] == 100 && pixel[0] == 200;
    const bool right = pixel[1] == 50 && pixel[0] == 150;
    EXPECT_TRUE(left || right) << file << ": pixel " << pixel;
    return {pixel[2], left};
}

class SlotImageTest : public ::testing::TestWithParam<Model> {
  protected:
    void SetUp() override {
        WriteParkingMap(dir / "parking.xml");
        WriteVehicle(dir / "vehicle.xml");
        fs::create_directory(inventory());
        engine.LoadPackage(VELMO_PACKAGE_FILE);
        engine.Create(GetParam().name, kInstance);
        Set("parking_map", (dir / "parking.xml").string());
        Set("vehicle_xml", (dir / "vehicle.xml").string());
        Set("inventory_folder", inventory().string());
    }

    void TearDown() override { engine.StopStepping(); }

    fs::path inventory() const { return dir / "inventory"; }

    void Set(const std::string& property, const std::string& value) {
        ASSERT_TRUE(engine.SetProperty(std::string(kInstance) + "." + property, value));
    }

    void Start() {
        engine.StartStepping();
        ASSERT_TRUE(engine.IsRunning(kInstance)) << ::testing::PrintToString(engine.ReportTexts());
        engine.ClearReports();
    }

    // Pushes one sample on each input and runs one step; returns the reports of that step.
    std::vector<std::string> Feed(double east, double north, double heading, int tag) {
        engine.ClearReports();
        time += 1000;
        const std::string prefix = std::string(kInstance) + ".";
        engine.Push(prefix + "iEKFEuler", time, std::vector<double>{0.01, -0.02, heading});
        engine.Push(prefix + "iGPSPos", time, GpsSample(east, north));
        engine.PushImage(prefix + "iImgLeft", time, LeftImage(tag));
        engine.PushImage(prefix + "iImgRight", time, RightImage(tag));
        EXPECT_TRUE(engine.Step(kInstance));
        return engine.ReportTexts(kInstance);
    }

    // A sample whose camera (heading 0: 1.5 m ahead, to the north) stands at the plan point.
    std::vector<std::string> FeedCameraAt(double east, double north, int tag) {
        return Feed(east, north - kCameraForward, 0.0, tag);
    }

    // Every PNG file under the inventory folder, by file name.
    std::vector<fs::path> SavedFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(inventory())) {
            if (entry.path().extension() == ".png") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        return files;
    }

    // The saved file whose name ends with `suffix`; fails when there is not exactly one.
    fs::path SavedFile(const std::string& suffix) const {
        std::vector<fs::path> found;
        for (const fs::path& file : SavedFiles()) {
            const std::string name = file.filename().string();
            if (name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found.push_back(file);
            }
        }
        EXPECT_EQ(found.size(), 1u) << "files ending with " << suffix;
        return found.empty() ? fs::path() : found.front();
    }

    std::string Blank() const { return GetParam().detailed ? " " : ""; }

    testing_support::TempDir dir;
    MAPS::Engine engine{false};
    MAPSTimestamp time = 0;
};

INSTANTIATE_TEST_SUITE_P(BothModels, SlotImageTest, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SlotImageTest, BirthMakesTheDatedRunFolderAndReportsItself) {
    const std::string before = UtcStamp();
    engine.StartStepping();
    const std::string after = UtcStamp();
    ASSERT_TRUE(engine.IsRunning(kInstance));
    EXPECT_TRUE(Contains(engine.ReportTexts(kInstance), "Debug Component ON !"));

    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(inventory())) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    const std::string run = runs[0].filename().string();
    ASSERT_TRUE(std::regex_match(run, std::regex(R"(\d{8}_\d{6}_inventory)"))) << run;
    EXPECT_LE(before, run.substr(0, 15));
    EXPECT_GE(after, run.substr(0, 15));
    EXPECT_TRUE(fs::is_directory(runs[0] / "imgs"));
}

struct BirthFailure {
    const char* description;
    bool emptyVehicleXml;
    bool withLeftCamera;
    bool missingMap;
    const char* report;
};

TEST_P(SlotImageTest, BirthFailsWithoutAnyFolderOrReader) {
    const BirthFailure cases[] = {
        {"empty vehicle_xml", true, true, false, "Birth failed: Errors while loading XML file"},
        {"no camera_left", false, false, false, "Birth failed: Camera not found: camera_left"},
        {"missing parking map", false, true, true,
         "Birth failed: Erreur lors du chargement du fichier XML."},
    };
    for (const BirthFailure& failure : cases) {
        SCOPED_TRACE(failure.description);
        WriteVehicle(dir / "vehicle.xml", failure.withLeftCamera);
        Set("vehicle_xml", failure.emptyVehicleXml ? "" : (dir / "vehicle.xml").string());
        Set("parking_map", (dir / (failure.missingMap ? "absent.xml" : "parking.xml")).string());
        engine.ClearReports();

        engine.StartStepping();
        EXPECT_FALSE(engine.IsRunning(kInstance));
        const std::vector<std::string> reports = engine.ReportTexts(kInstance);
        EXPECT_TRUE(Contains(reports, failure.report)) << ::testing::PrintToString(reports);
        EXPECT_FALSE(Contains(reports, "Debug Component ON !"));
        EXPECT_TRUE(fs::is_empty(inventory()));
        engine.StopStepping();
    }
}

TEST_P(SlotImageTest, PositionsOutsideALaneOnlyLog) {
    struct Case {
        const char* where;
        double east;
        double north;
        std::vector<std::string> standard;  // after the position and heading lines
        std::vector<std::string> detailed;  // after the heading line
    };
    const Case cases[] = {
        {"outside every area",
         -20,
         30,
         {"Ouside a Lane", "Outside a Zone", "Outside a Area"},
         {"Outside a Area"}},
        {"in area A1 only",
         1,
         30,
         {"Ouside a Lane", "Outside a Zone", "Area IDA1"},
         {"Outside a Zone", "Area IDA1"}},
        {"in zone Z1 between its lanes",
         20,
         30,
         {"Ouside a Lane", "Zone IDZ1"},
         {"Ouside a Lane", "Area IDA1Zone IDZ1"}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::vector<double> gps = GpsSample(c.east, c.north);
        std::ostringstream position;
        position.precision(15);
        position << gps[0] << "," << gps[1];

        std::vector<std::string> expected;
        if (!GetParam().detailed) expected.push_back(position.str());
        expected.push_back("Heading : 90.000000");
        const auto& rest = GetParam().detailed ? c.detailed : c.standard;
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(Feed(c.east, c.north, std::numbers::pi / 2, 1), expected);
    }
    // Nothing was kept: the first aligned observation saves nothing.
    const std::vector<std::string> first = FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6 + 0.1, 2);
    EXPECT_TRUE(Contains(first, "Aligned with : 5"));
    EXPECT_FALSE(AnyStartsWith(first, "Saving best slot"));
    EXPECT_TRUE(SavedFiles().empty());
}

TEST_P(SlotImageTest, InLaneLinesNameTheLocationTheCameraAndTheSlots) {
    struct Case {
        const char* slot;
        int number;
        double east;  // of the lane's middle line
        double row;
        const char* locationLine;
        std::vector<std::string> slotLines;  // after the camera line
    };
    const Case cases[] = {
        {"slot 5, facing slot 6",
         5,
         kLaneBMiddle,
         kRowOfSlots5And6,
         "Area ID: A1, Zone ID: Z1, Lane ID: B",
         {"Aligned with : 5", "Slot in Front : 6", "CheckAlignSpot :6"}},
        {"slot 9, facing nothing",
         9,
         kLaneDMiddle,
         kRowOfSlot9,
         "Area ID: A1, Zone ID: Z1, Lane ID: D",
         {"Aligned with : 9", "Other Slot is not found : Slot ID not found: 10", "Not aligned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        Start();
        const double north = c.row + 0.1 - kCameraForward;
        const std::vector<std::string> lines = Feed(c.east, north, 0.0, 1);
        const std::vector<double> gps = GpsSample(c.east, north);

        std::vector<std::string> expected;
        if (!GetParam().detailed) {
            std::ostringstream position;
            position.precision(15);
            position << gps[0] << "," << gps[1];
            expected = {position.str(), "Heading : 0.000000", c.locationLine,
                        PrintedGps(gps[0], gps[1], gps[2])};
        } else {
            expected = {"Heading : 0.000000", "Parking Location : ", c.locationLine};
        }
        ASSERT_GT(lines.size(), expected.size() + 1);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()),
                  expected);
        // Then the camera position alone: one coordinate line, altitude 0.
        EXPECT_TRUE(std::regex_match(lines[expected.size()],
                                     std::regex(R"(\d+\.\d{14},\d+\.\d{14},0\.0{14})")))
            << lines[expected.size()];

        std::vector<std::string> tail(lines.begin() + expected.size() + 1, lines.end());
        std::vector<std::string> expectedTail = c.slotLines;
        if (GetParam().detailed) {
            expectedTail.push_back("Update previous observation from -1 to " +
                                   std::to_string(c.number));
        }
        EXPECT_EQ(tail, expectedTail);
        engine.StopStepping();
    }
}

TEST_P(SlotImageTest, TheCameraStandsTranslateXAheadOfTheVehicle) {
    struct Case {
        const char* heading;
        double radians;
        double north;  // of the vehicle
        double east;   // expected offset of the camera, metres
        double northOffset;
        bool aligned;  // with slot 5, whose row lies 1.5 m north of the vehicle
    };
    const double pi = std::numbers::pi;
    const double row = kRowOfSlots5And6 - kCameraForward;
    const Case cases[] = {
        {"0: north", 0, row, 0, 1.5, true},
        {"pi: south", pi, row, 0, -1.5, false},
        {"pi/2: west", pi / 2, 40, -1.5, 0, false},
        {"-pi/2: east", -pi / 2, 40, 1.5, 0, false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const std::vector<std::string> lines = Feed(kLaneBMiddle, c.north, c.radians, 1);
        // The camera line is the last coordinate line.
        std::string camera;
        for (const std::string& line : lines) {
            if (std::regex_match(line, std::regex(R"(\d+\.\d{14},\d+\.\d{14},\d+\.\d{14})"))) {
                camera = line;
            }
        }
        ASSERT_FALSE(camera.empty()) << ::testing::PrintToString(lines);
        double latitude = 0;
        double longitude = 0;
        ASSERT_EQ(std::sscanf(camera.c_str(), "%lf,%lf", &latitude, &longitude), 2);
        const PlanPoint point = GpsToPlan(velmo::GPSCoordinate(latitude, longitude, 0));
        EXPECT_NEAR(point.east - kLaneBMiddle, c.east, 1e-6);
        EXPECT_NEAR(point.north - c.north, c.northOffset, 1e-6);
        EXPECT_EQ(Contains(lines, "Aligned with : 5"), c.aligned);
        EXPECT_EQ(Contains(lines, "Observation is not aligned with any slot"), !c.aligned);
    }
}

TEST_P(SlotImageTest, KeepsTheSmallestAngleOfASlotAndSavesItWhenAnotherSlotFollows) {
    Start();
    const double row = kRowOfSlots5And6;

    // The first observation is kept; nothing is saved.
    std::vector<std::string> lines = FeedCameraAt(kLaneBMiddle, row + 0.2, 1);
    ASSERT_TRUE(Contains(lines, "Aligned with : 5"));
    EXPECT_FALSE(AnyStartsWith(lines, "Saving best slot"));
    EXPECT_EQ(Contains(lines, "Update previous observation from -1 to 5"), GetParam().detailed);

    // The same angle again is discarded.
    lines = FeedCameraAt(kLaneBMiddle, row + 0.2, 2);
    const std::regex discard("Discard new observation with an angle of (\\d+\\.\\d{6})" + Blank() +
                             "vs older observation with an angle of (\\d+\\.\\d{6})");
    std::smatch match;
    ASSERT_TRUE(lines.size() > 0 && std::regex_match(lines.back(), match, discard))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(match[1], match[2]);
    EXPECT_NEAR(std::stod(match[1]), AbeamAngle(0.2), 0.01);

    // A smaller angle replaces the kept observation.
    lines = FeedCameraAt(kLaneBMiddle, row + 0.1, 3);
    const std::string replaced = "New observation of slot_id : 5" + Blank() + "new angle : ";
    const double kept = NumberAfter(lines, replaced);
    EXPECT_NEAR(kept, AbeamAngle(0.1), 0.01) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, replaced + std::to_string(kept) + " deg"));

    // A larger one does not.
    lines = FeedCameraAt(kLaneBMiddle, row - 0.15, 4);
    EXPECT_TRUE(AnyStartsWith(lines, "Discard new observation with an angle of "));

    // A sample aligned with no slot changes nothing.
    lines = FeedCameraAt(kLaneBMiddle, row - 3, 5);
    EXPECT_TRUE(Contains(lines, "Observation is not aligned with any slot"));
    EXPECT_TRUE(SavedFiles().empty());

    // Slot 7 saves the observation of sample 3: the left image shows slot 5, the right one the
    // facing slot 6.
    const std::string before = UtcStamp();
    lines = FeedCameraAt(kLaneBMiddle, kRowOfSlots7And8, 6);
    EXPECT_TRUE(Contains(lines, "Saving best slot with an angle of :" + std::to_string(kept)))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "Left Side is number : ODD"));
    EXPECT_EQ(Contains(lines, "Update previous observation from 5 to 7"), GetParam().detailed);
    // The change of slot is told after the save.
    const auto at = [&](const std::string& prefix) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }) -
               lines.begin();
    };
    EXPECT_LT(at("Saving best slot"), at("Left Side is number : "));
    if (GetParam().detailed) {
        EXPECT_LT(at("Right Side is number :"), at("Update previous observation from "))
            << ::testing::PrintToString(lines);
    }

    // The pictures are written on the component's own thread; Death waits for them.
    engine.StopStepping();
    const std::vector<fs::path> files = {SavedFile("_A1Z1Z1BB5.png"), SavedFile("_A1Z1Z1BB6.png")};
    const std::regex name(R"((\d{8}_\d{6})_A1Z1Z1BB([56])\.png)");
    for (const fs::path& file : files) {
        const std::string fileName = file.filename().string();
        ASSERT_TRUE(std::regex_match(fileName, match, name)) << fileName;
        // Named when sample 3 was made, not after the save.
        EXPECT_LE(match[1].str(), before);
        const SavedImage image = ReadSaved(file);
        EXPECT_EQ(image.tag, 3) << fileName;
        EXPECT_EQ(image.left, match[2] == "5") << fileName;
        EXPECT_EQ(file.parent_path().filename(), "imgs");
    }
}

// The players publish each input on its own, in any order, and the reader calls once per
// arriving element: a position's own frames may come after it or before it.
TEST_P(SlotImageTest, TheSavedPairIsTheOneNearestInTimeToTheBestPosition) {
    enum Input { EULER, GPS, LEFT, RIGHT };
    struct Case {
        const char* order;
        std::vector<Input> inputs;  // the order of one moment's four elements
    };
    const Case cases[] = {
        {"position first", {EULER, GPS, LEFT, RIGHT}},
        {"frames first", {LEFT, RIGHT, EULER, GPS}},
        {"mixed", {LEFT, GPS, RIGHT, EULER}},
        {"right, position, left", {RIGHT, EULER, GPS, LEFT}},
    };
    // Camera offsets north of the row of slots 5 and 6; moment 3 (index 2) is the nearest.
    const double offsets[] = {0.4, 0.3, 0.05, 0.2, 0.35};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        fs::remove_all(inventory());
        fs::create_directory(inventory());
        Start();
        const std::string prefix = std::string(kInstance) + ".";
        const auto moment = [&](int tag, double north) {
            const MAPSTimestamp at = 1'000'000 * static_cast<MAPSTimestamp>(tag);
            for (const Input input : c.inputs) {
                switch (input) {
                    case EULER:
                        engine.Push(prefix + "iEKFEuler", at, std::vector<double>{0, 0, 0});
                        break;
                    case GPS:
                        engine.Push(prefix + "iGPSPos", at,
                                    GpsSample(kLaneBMiddle, north - kCameraForward));
                        break;
                    case LEFT:
                        engine.PushImage(prefix + "iImgLeft", at, LeftImage(tag));
                        break;
                    case RIGHT:
                        engine.PushImage(prefix + "iImgRight", at, RightImage(tag));
                        break;
                }
                engine.Step(kInstance);
            }
        };
        for (int i = 0; i < 5; ++i) moment(i + 1, kRowOfSlots5And6 + offsets[i]);
        moment(6, kRowOfSlots7And8);
        moment(7, kRowOfSlots7And8 + 3);
        engine.StopStepping();

        const SavedImage left = ReadSaved(SavedFile("_A1Z1Z1BB5.png"));
        const SavedImage right = ReadSaved(SavedFile("_A1Z1Z1BB6.png"));
        EXPECT_TRUE(left.left);
        EXPECT_FALSE(right.left);
        EXPECT_EQ(left.tag, 3);
        EXPECT_EQ(right.tag, 3);
        EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB7.png")).tag, 6);
        EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB8.png")).tag, 6);
    }
}

// A picture whose file is a FIFO: its write cannot end before a reader comes, which the test
// sends only after more samples have gone through. A save inside the data callback would hold
// the step up until the watchdog gives up waiting and lets the write through.
TEST_P(SlotImageTest, ASaveThatCannotEndHoldsUpNoSample) {
    Start();
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(inventory())) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    const fs::path images = runs[0] / "imgs";

    // The name is built when slot 5 is seen: within one second, or the case is tried again.
    fs::path picture;
    for (int attempt = 0; attempt < 3 && picture.empty(); ++attempt) {
        const std::string before = UtcStamp();
        FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6, 1);
        if (UtcStamp() == before) picture = images / (before + "_A1Z1Z1BB5.png");
    }
    ASSERT_FALSE(picture.empty());
    ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);

    std::mutex mutex;
    std::condition_variable go;
    bool sent = false;
    bool gaveUp = false;
    std::string written;
    std::thread reader([&] {
        {
            std::unique_lock lock(mutex);
            gaveUp = !go.wait_for(lock, std::chrono::seconds(10), [&] { return sent; });
        }
        std::ifstream in(picture, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });

    const std::vector<std::string> change = FeedCameraAt(kLaneBMiddle, kRowOfSlots7And8, 2);
    EXPECT_TRUE(AnyStartsWith(change, "Saving best slot with an angle of :"));
    const std::vector<std::string> next = FeedCameraAt(kLaneBMiddle, kRowOfSlots7And8 + 0.1, 3);
    EXPECT_TRUE(AnyStartsWith(next, "Discard new observation"));
    {
        std::lock_guard lock(mutex);
        sent = true;
    }
    go.notify_all();
    reader.join();
    EXPECT_FALSE(gaveUp) << "the save held the data callback up";

    engine.StopStepping();
    // The FIFO got the whole picture of slot 5's sample.
    const fs::path copy = dir / "slot5.png";
    testing_support::WriteFile(copy, written);
    const SavedImage saved = ReadSaved(copy);
    EXPECT_EQ(saved.tag, 1);
    EXPECT_TRUE(saved.left);
}

TEST_P(SlotImageTest, ASlotOfTheSameNumberInAnotherLaneIsAnotherSlot) {
    Start();
    FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6 + 0.2, 1);

    // A smaller angle, but lane D's slot 5: lane B's is saved, not replaced.
    std::vector<std::string> lines = FeedCameraAt(kLaneDMiddle, kRowOfSlots5And6 + 0.1, 2);
    EXPECT_TRUE(Contains(lines, "Area ID: A1, Zone ID: Z1, Lane ID: D"));
    EXPECT_TRUE(AnyStartsWith(lines, "Saving best slot")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(AnyStartsWith(lines, "New observation of slot_id"));
    EXPECT_EQ(Contains(lines, "Update previous observation from 5 to 5"), GetParam().detailed);

    engine.StopStepping();
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB5.png")).tag, 1);
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB6.png")).tag, 1);
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1DD5.png")).tag, 2);
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1DD6.png")).tag, 2);
    EXPECT_EQ(SavedFiles().size(), 4u);
}

TEST_P(SlotImageTest, DeathSavesTheLastKeptObservationOnce) {
    Start();
    FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6, 1);
    FeedCameraAt(kLaneBMiddle, kRowOfSlots7And8, 2);

    engine.ClearReports();
    engine.StopStepping();
    EXPECT_TRUE(
        AnyStartsWith(engine.ReportTexts(kInstance), "Saving best slot with an angle of :"));
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB5.png")).tag, 1);
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB6.png")).tag, 1);
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB7.png")).tag, 2);
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB8.png")).tag, 2);
    EXPECT_EQ(SavedFiles().size(), 4u);

    // A new run starts with nothing kept.
    Start();
    const std::vector<std::string> lines = FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6, 3);
    EXPECT_TRUE(Contains(lines, "Aligned with : 5"));
    EXPECT_FALSE(AnyStartsWith(lines, "Saving best slot")) << ::testing::PrintToString(lines);
}

TEST_P(SlotImageTest, SavesWhoseWritesFailAreReportedAndDeathStillEnds) {
    Start();
    FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6, 1);
    FeedCameraAt(kLaneBMiddle, kRowOfSlots7And8, 2);
    // The folder goes away under the run: the save of slot 5 and Death's save of slot 7 fail.
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(inventory())) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    fs::remove_all(runs[0] / "imgs");

    engine.StopStepping();
    const std::vector<std::string> reports = engine.ReportTexts();
    for (const char* slot : {"BB5", "BB6", "BB7", "BB8"}) {
        SCOPED_TRACE(slot);
        const std::regex failed("Image not written: " + (runs[0] / "imgs").string() +
                                R"(/\d{8}_\d{6}_A1Z1Z1)" + slot + R"(\.png)");
        EXPECT_EQ(
            std::count_if(reports.begin(), reports.end(),
                          [&](const std::string& line) { return std::regex_match(line, failed); }),
            1)
            << ::testing::PrintToString(reports);
    }
    EXPECT_FALSE(engine.IsRunning(kInstance));
}

TEST_P(SlotImageTest, TheAlignmentAngleIsTheProperty) {
    struct Case {
        const char* angle;
        double offset;  // metres north of the row of slots 5 and 6
        bool aligned;
    };
    // From 5.5 m abeam: 0.1 m is 1.04 degrees, 0.25 m 2.60, 0.45 m 4.68.
    const Case cases[] = {
        {"1", 0.1, false}, {"2", 0.1, true},   {"2", 0.25, false},
        {"3", 0.25, true}, {"3", 0.45, false}, {"5", 0.45, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("alignment_angle ") + c.angle + ", offset " +
                     std::to_string(c.offset));
        Set("alignment_angle", c.angle);
        Start();
        const std::vector<std::string> lines =
            FeedCameraAt(kLaneBMiddle, kRowOfSlots5And6 + c.offset, 1);
        EXPECT_EQ(Contains(lines, "Aligned with : 5"), c.aligned)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(Contains(lines, "Observation is not aligned with any slot"), !c.aligned);
        engine.StopStepping();
    }
}

TEST_P(SlotImageTest, TheLaneHeadingTellsWhichSideShowsWhichSlot) {
    Start();
    // Lane A, heading 0: the even slot 2 on the left, slot 3 facing it on the right.
    std::vector<std::string> lines = FeedCameraAt(kLaneAMiddle, kRowOfSlots5And6 + 0.1, 1);
    EXPECT_TRUE(Contains(lines, "Aligned with : 2")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "CheckAlignSpot :3"));
    // Lane I is outside the heading table: its slot is seen, but nothing is saved for it.
    lines = FeedCameraAt(kLaneIMiddle, kRowOfSlots5And6 + 0.1, 2);
    EXPECT_TRUE(Contains(lines, "Aligned with : 1")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "Lane Id not found in the lane id list"));
    EXPECT_TRUE(Contains(lines, "Not aligned"));
    EXPECT_TRUE(Contains(lines, "Left Side is number : EVEN"));

    engine.ClearReports();
    engine.StopStepping();
    const std::vector<std::string> death = engine.ReportTexts(kInstance);
    EXPECT_TRUE(Contains(death, "Left Side is number : ERRORS"));
    EXPECT_TRUE(Contains(death, "Error with Orientation and Image to save properly"));

    const SavedImage left = ReadSaved(SavedFile("_A2Z2Z2AA2.png"));
    const SavedImage right = ReadSaved(SavedFile("_A2Z2Z2AA3.png"));
    EXPECT_TRUE(left.left);
    EXPECT_FALSE(right.left);
    EXPECT_EQ(left.tag, 1);
    EXPECT_EQ(right.tag, 1);
    EXPECT_EQ(SavedFiles().size(), 2u);
}

TEST_P(SlotImageTest, ACameraWithNoSampleYetFailsTheSampleWithTheHostsError) {
    Start();
    time += 1000;
    const std::string prefix = std::string(kInstance) + ".";
    engine.Push(prefix + "iEKFEuler", time, std::vector<double>{0, 0, 0});
    engine.Push(prefix + "iGPSPos", time,
                GpsSample(kLaneBMiddle, kRowOfSlots5And6 - kCameraForward));
    engine.PushImage(prefix + "iImgRight", time, RightImage(1));
    ASSERT_TRUE(engine.Step(kInstance));
    const std::vector<std::string> reports = engine.ReportTexts(kInstance);
    EXPECT_TRUE(Contains(reports, "No sample has reached input imgs.iImgLeft."))
        << ::testing::PrintToString(reports);
    EXPECT_TRUE(engine.IsRunning(kInstance));

    // Once the left camera has published, the same position is kept and saved.
    engine.PushImage(prefix + "iImgLeft", time, LeftImage(1));
    ASSERT_TRUE(engine.Step(kInstance));
    engine.StopStepping();
    EXPECT_EQ(ReadSaved(SavedFile("_A1Z1Z1BB5.png")).tag, 1);
}

TEST_P(SlotImageTest, ShortSamplesAreIgnored) {
    struct Case {
        const char* input;
        std::vector<double> values;
        const char* line;
    };
    const std::vector<double> gps = GpsSample(kLaneBMiddle, kRowOfSlots5And6 - kCameraForward);
    const Case cases[] = {
        {"iGPSPos", {gps[0], gps[1]}, "Sample ignored: iGPSPos holds 2 of the 3 values needed"},
        {"iEKFEuler", {0.0, 0.0}, "Sample ignored: iEKFEuler holds 2 of the 3 values needed"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        engine.ClearReports();
        time += 1000;
        const std::string prefix = std::string(kInstance) + ".";
        engine.Push(prefix + "iEKFEuler", time, std::vector<double>{0, 0, 0});
        engine.Push(prefix + "iGPSPos", time, gps);
        engine.PushImage(prefix + "iImgLeft", time, LeftImage(1));
        engine.PushImage(prefix + "iImgRight", time, RightImage(1));
        engine.Push(prefix + c.input, time + 1, c.values);
        ASSERT_TRUE(engine.Step(kInstance));
        EXPECT_EQ(engine.ReportTexts(kInstance), std::vector<std::string>{c.line});
    }
}

}  // namespace
