// output_image driven through the engine, step by step: the zone drawing published once at the
// first in-lane position, the numbered position points, and the PNG file written at the end.
// The file's fixed path is relative here, so every test runs in a folder of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "image_components_fixture.h"
#include "maps_engine.h"
#include "parking/parking.h"
#include "test_support.h"
#include "visualize_parking/visualize_parking.h"

namespace {

namespace fs = std::filesystem;
using namespace image_components_test;

constexpr const char* kInstance = "draw";
// Appended to the test folder with the path operator, which works only where "C:" is an ordinary
// folder name. On a platform with drive letters the path would be absolute and would replace the
// test folder instead of extending it.
constexpr const char* kDrawingFolder = "C:/dev/rtmaps/inventory-output";
constexpr const char* kDrawingPath = "C:/dev/rtmaps/inventory-output/zone_with_id.png";

// Compares whole report lines, so a caller must know the full text; a prefix or a part of a line
// does not match.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// at() takes the row first, hence the swap of x and y. It does not convert, so the image must hold
// three 8-bit channels.
cv::Vec3b Pixel(const cv::Mat& image, int x, int y) {
    return image.at<cv::Vec3b>(y, x);
}

// Plan points inside lane B, clear of its outline, its label and the slot rows.
const PlanPoint kInLane[] = {
    {13.03, 34.03}, {13.03, 38.03}, {13.03, 42.03}, {13.03, 46.03}, {13.03, 50.03}};

// Each test runs Start, some calls of Feed, then Stop, and may repeat the cycle on the same
// engine. Stop comes before SavedDrawing because the file is written when the run ends.
class OutputImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteParkingMap(dir / "parking.xml");
        fs::create_directories(dir / kDrawingFolder);
        engine.LoadPackage(VELMO_PACKAGE_FILE);
        engine.Create("output_image", kInstance);
        ASSERT_TRUE(engine.SetProperty("draw.parking_map", (dir / "parking.xml").string()));
        engine.Watch("draw.oImage");
    }

    // A failed ASSERT leaves a test early, perhaps with the engine still stepping. Most tests have
    // already stopped it by this point, so this is often a second stop.
    void TearDown() override { engine.StopStepping(); }

    // The ASSERT returns from this helper only; the calling test goes on after a failed start.
    // Tests that expect the birth to fail therefore call StartStepping themselves.
    void Start() {
        engine.StartStepping();
        ASSERT_TRUE(engine.IsRunning(kInstance)) << ::testing::PrintToString(engine.ReportTexts());
        engine.ClearReports();
    }

    // Pushes one position and runs one step; returns the reports of that step.
    std::vector<std::string> Feed(const std::vector<double>& gps) {
        engine.ClearReports();
        // Time is not reset between runs, so each sample has its own timestamp: 1000, 2000 and so
        // on. The tests use this to tell which position caused a publication.
        time += 1000;
        engine.Push("draw.iGPSPos", time, gps);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(engine.Step(kInstance));
        return engine.ReportTexts(kInstance);
    }
    std::vector<std::string> Feed(const PlanPoint& point) {
        return Feed(GpsSample(point.east, point.north));
    }

    std::vector<std::string> Stop() {
        // Cleared first so that the result holds the reports of the shutdown alone, among them the
        // one about saving the image.
        engine.ClearReports();
        engine.StopStepping();
        return engine.ReportTexts(kInstance);
    }

    cv::Mat SavedDrawing() const {
        // IMREAD_UNCHANGED keeps the stored channel count and depth, so tests can check the type
        // of the file itself. A missing or unreadable file gives an empty image, not an error.
        return cv::imread((dir / kDrawingPath).string(), cv::IMREAD_UNCHANGED);
    }

    // The saved drawing shows, around the point, exactly the red point and its white number
    // drawn alone on a canvas of the zone's plan.
    void ExpectMark(const cv::Mat& saved, const std::string& area, const std::string& zoneId,
                    const PlanPoint& point, const std::string& number) const {
        testing_support::LogCapture quiet;
        Parking parking;
        parking.LoadParkingXML2((dir / "parking.xml").string());
        // The same plan as the component's is needed here: with another scale or margin the sizes
        // or the position of the mark would differ and the comparison would fail.
        VisualizeParking reference(parking.GetZone(area, zoneId), 15.0f, 2, 5);
        const velmo::GPSCoordinate gps = PlanToGps(point.east, point.north);
        const UTMCoordinate position(
            velmo::GPSCoordinate(gps.getLatitude(), gps.getLongitude(), 0));
        // Colours are in blue, green, red order, so this is red. The number is drawn after the
        // point and covers it wherever the two overlap.
        reference.drawPoint(position, cv::Scalar(0, 0, 255, 0));
        reference.drawTextAt(number, position, cv::Scalar(255, 255, 255, 0));
        const cv::Mat marks = reference.getImage();
        ASSERT_EQ(marks.size(), saved.size());

        cv::Mat mask;
        // inRange wants every channel within bounds, so a pixel counts only if blue, green and red
        // are all at least 1. White passes and pure red (0, 0, 255) does not, so the box below is
        // fitted to the number.
        cv::inRange(marks, cv::Scalar(1, 1, 1), cv::Scalar(255, 255, 255), mask);
        // Adding 6 to the size and moving the corner back by 3 leaves a margin of 3 pixels on each
        // side: a 10 x 12 box at (100, 50) becomes 16 x 18 at (97, 47). The result must stay
        // inside the image, as a region beyond its edge throws.
        const cv::Rect around = cv::boundingRect(mask) + cv::Size(6, 6) - cv::Point(3, 3);
        // The infinity norm is the largest difference in any channel, so zero means the whole box
        // is identical, background included. A wrong digit or a stray mark close by fails too.
        EXPECT_EQ(cv::norm(saved(around), marks(around), cv::NORM_INF), 0.0);
    }

    // The order of these members matters. The folder must exist before it becomes the current one,
    // and destruction runs backwards: the engine goes first, then the current folder is restored,
    // then the folder is removed.
    testing_support::TempDir dir;
    CurrentFolder inTestFolder{dir.path()};
    MAPS::Engine engine{false};
    MAPSTimestamp time = 0;
};

TEST_F(OutputImageTest, WithoutAnyLanePositionNothingIsPublishedAndTheEmptyDrawingIsSaved) {
    struct Case {
        const char* where;
        PlanPoint point;
        std::vector<std::string> lines;
    };
    // The texts are compared character by character, so spelling and spacing must stay exactly as
    // the component reports them.
    const Case cases[] = {
        {"outside every area", {-20, 30}, {"Outside a Area"}},
        {"in area A1 only", {1, 30}, {"Outside a Zone", "Area IDA1"}},
        {"in zone Z1 between its lanes", {20, 30}, {"Ouside a Lane", "Area IDA1Zone IDZ1"}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(Feed(c.point), c.lines);
    }
    EXPECT_TRUE(engine.Published("draw.oImage").empty());

    EXPECT_TRUE(Contains(Stop(), std::string("Save the Image to ") + kDrawingPath));
    const cv::Mat saved = SavedDrawing();
    // Also catches a missing file, because an empty image has a single-channel type.
    ASSERT_EQ(saved.type(), CV_8UC3);
    EXPECT_EQ(saved.cols, 640);
    EXPECT_EQ(saved.rows, 480);
    // countNonZero accepts one channel only; reshape(1) turns the 640 pixels of a row into 1920
    // single values without changing the data.
    EXPECT_EQ(cv::countNonZero(saved.reshape(1)), 0);
}

TEST_F(OutputImageTest, FirstLanePositionDrawsAndPublishesTheZoneOnce) {
    Start();
    const std::vector<std::string> lines = Feed(kInLane[0]);
    // Kept now because the next Feed moves time on, while the publication must carry the timestamp
    // of this first position.
    const MAPSTimestamp first = time;
    // Guards the fixed indices below and the start of the object list at the sixth line.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Parking Location: ");
    EXPECT_EQ(lines[1], "Area ID: A1, Zone ID: Z1, Lane ID: B");
    EXPECT_EQ(lines[2], "Start Constructor Lane");
    // A match of rfind at position 0 means the line starts with this text; the measured value
    // after it is left open.
    EXPECT_EQ(lines[3].rfind("X max m: ", 0), 0u) << lines[3];
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(lines[4].c_str(), "Image Width: %d, Image Height: %d", &width, &height),
              2)
        << lines[4];
    // The whole list is compared, so order and repeats count: the zone, the lane, slots 1 to 8,
    // then four more objects. Numbers 5 and 6 each appear twice, 14 lines in all.
    const std::vector<std::string> objects(lines.begin() + 5, lines.end());
    std::vector<std::string> expected = {"Drawing Object id :Z1", "Drawing Object id :B"};
    for (int slot = 1; slot <= 8; ++slot) {
        expected.push_back("Drawing Object id :" + std::to_string(slot));
    }
    for (const char* object : {"D", "5", "6", "9"}) {
        expected.push_back(std::string("Drawing Object id :") + object);
    }
    EXPECT_EQ(objects, expected);

    // A later position only adds its point.
    EXPECT_EQ(Feed(kInLane[1]), (std::vector<std::string>{"Parking Location: ",
                                                          "Area ID: A1, Zone ID: Z1, Lane ID: B"}));

    const std::vector<MAPS::PublishedSample> published = engine.Published("draw.oImage");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].timestamp, first);
    EXPECT_EQ(published[0].vectorSize, 1);
    const cv::Mat image = published[0].image;
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.cols, width);
    ASSERT_EQ(image.rows, height);

    // The zone's top-left corner is the drawing's origin, at (25, 25); lane B's north-west corner
    // lies 8 m east and 3 m south of it, slot 1's 3 m west and 46.75 m south (15 px per metre).
    // Published with red and blue swapped: orange (0, 165, 255) reads (255, 165, 0).
    EXPECT_EQ(Pixel(image, 25, 25), cv::Vec3b(255, 165, 0));
    // Pixel (145, 70). Blue is (255, 0, 0) on the canvas and reads (0, 0, 255) here because of the
    // swap.
    EXPECT_EQ(Pixel(image, 25 + 8 * 15, 25 + 3 * 15), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(Pixel(image, 25 + 3 * 15, 25 + 46 * 15 + 11), cv::Vec3b(255, 255, 255));
    // No position point: the published zone shows the lane's inside black.
    const cv::Rect firstPoint(25 + 11 * 15 - 10, 25 + 24 * 15 - 10, 30, 20);
    // The point lies about 11 m east and 24 m south of the origin, at pixel (190, 385). The box
    // starts 10 pixels left of and above it, at (180, 375).
    EXPECT_EQ(cv::countNonZero(image(firstPoint).clone().reshape(1)), 0);

    // The saved drawing keeps the canvas's own order and shows the points.
    Stop();
    const cv::Mat saved = SavedDrawing();
    ASSERT_EQ(saved.size(), image.size());
    EXPECT_EQ(Pixel(saved, 25, 25), cv::Vec3b(0, 165, 255));
    cv::Mat red;
    // Equal lower and upper bounds select pure red alone.
    cv::inRange(saved(firstPoint), cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
    EXPECT_GT(cv::countNonZero(red), 0);
}

TEST_F(OutputImageTest, LanePositionsAreNumberedFromOneInTheOrderTheyArrive) {
    const PlanPoint between[] = {{20, 36}, {1, 40}, {-20, 44}, {20, 48}};
    Start();
    // The positions outside the lanes are fed between those inside, so a number used up by any of
    // them would shift the later ones. There are four gaps for five points, hence the size check.
    for (std::size_t i = 0; i < std::size(kInLane); ++i) {
        Feed(kInLane[i]);
        if (i < std::size(between)) Feed(between[i]);
    }
    Stop();
    const cv::Mat saved = SavedDrawing();
    ASSERT_FALSE(saved.empty());

    for (std::size_t i = 0; i < std::size(kInLane); ++i) {
        const std::string number = std::to_string(i + 1);
        SCOPED_TRACE("point " + number);
        // All marks are checked in the one final drawing, so a later point must not have erased an
        // earlier one.
        ExpectMark(saved, "A1", "Z1", kInLane[i], number);
    }
    // Positions outside the lanes leave no mark; (20, 36) lies 18 m east, 22 m south of the
    // origin.
    const cv::Rect outside(25 + 18 * 15 - 8, 25 + 22 * 15 - 8, 17, 17);
    EXPECT_EQ(cv::countNonZero(saved(outside).clone().reshape(1)), 0);
}

TEST_F(OutputImageTest, ASecondRunNumbersItsPointsFromOneAgain) {
    Start();
    Feed(kInLane[0]);
    Feed(kInLane[1]);
    Stop();
    Start();
    // A spot the first run did not use, so its number can come only from the second run. A count
    // carried over would show 3.
    Feed(kInLane[2]);
    Stop();
    ExpectMark(SavedDrawing(), "A1", "Z1", kInLane[2], "1");
}

TEST_F(OutputImageTest, ALaneOfTheSecondZoneDrawsThatZoneInItsOwnPlan) {
    const PlanPoint inLaneA{kLaneAMiddle + 0.03, 34.03};
    Start();
    const std::vector<std::string> lines = Feed(inLaneA);
    EXPECT_TRUE(Contains(lines, "Area ID: A2, Zone ID: Z2, Lane ID: A"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "Drawing Object id :Z2"));
    EXPECT_TRUE(Contains(lines, "Drawing Object id :I"));
    EXPECT_FALSE(Contains(lines, "Drawing Object id :Z1"));
    Stop();
    // Drawn in zone Z1's plan, the point would lie 940 px across, off the canvas.
    ExpectMark(SavedDrawing(), "A2", "Z2", inLaneA, "1");
}

TEST_F(OutputImageTest, SecondRunWithoutLanePositionSavesTheFirstRunsDrawingAgain) {
    Start();
    Feed(kInLane[0]);
    Feed(kInLane[1]);
    Stop();
    const cv::Mat first = SavedDrawing();
    ASSERT_FALSE(first.empty());
    // Without this, the first run's file could be read again and the test would pass even if the
    // second run saved nothing.
    fs::remove(dir / kDrawingPath);

    Start();
    Feed(PlanPoint{-20, 30});
    Stop();
    const cv::Mat second = SavedDrawing();
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);
    // Published keeps samples across runs, so a count still at 1 shows that the second run
    // published nothing.
    EXPECT_EQ(engine.Published("draw.oImage").size(), 1u);
}

TEST_F(OutputImageTest, NewRunPublishesItsOwnZoneDrawing) {
    Start();
    Feed(kInLane[0]);
    Stop();
    Start();
    Feed(kInLane[1]);
    const std::vector<MAPS::PublishedSample> published = engine.Published("draw.oImage");
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].timestamp, time);
    // Both show the zone without any point.
    EXPECT_EQ(cv::norm(published[0].image, published[1].image, cv::NORM_INF), 0.0);
}

TEST_F(OutputImageTest, FailedBirthLeavesTheLastDrawingInPlace) {
    // Plain text instead of a PNG, so any write of a drawing to this path would change the
    // content.
    testing_support::WriteFile(dir / kDrawingPath, "previous drawing");
    ASSERT_TRUE(engine.SetProperty("draw.parking_map", (dir / "absent.xml").string()));
    engine.StartStepping();
    EXPECT_FALSE(engine.IsRunning(kInstance));
    const std::vector<std::string> reports = engine.ReportTexts(kInstance);
    EXPECT_TRUE(Contains(reports, "Birth failed: Erreur lors du chargement du fichier XML."))
        << ::testing::PrintToString(reports);
    EXPECT_FALSE(Contains(reports, "Debug Component ON !"));
    engine.StopStepping();
    EXPECT_EQ(testing_support::ReadFile(dir / kDrawingPath), "previous drawing");
}

TEST_F(OutputImageTest, MissingDrawingFolderOnlyLogs) {
    fs::remove_all(dir / "C:");
    Start();
    Feed(kInLane[0]);
    EXPECT_TRUE(Contains(Stop(), std::string("Save the Image to ") + kDrawingPath));
    // The report above announces the attempt and is no proof of a file, so the file is checked
    // separately.
    EXPECT_FALSE(fs::exists(dir / kDrawingPath));
}

TEST_F(OutputImageTest, ADrawingWhoseWriteFailsIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Every write to /dev/full fails as if the disk were full, while opening it succeeds. The link
    // lets the component reach it through its fixed path.
    fs::create_symlink("/dev/full", dir / kDrawingPath);
    // The empty drawing encodes small enough to fail only at the close; the zone's does not.
    for (const bool inLane : {false, true}) {
        // The empty drawing must come first: after a run with a lane position, a run without one
        // saves the earlier drawing again.
        SCOPED_TRACE(inLane ? "zone drawing" : "empty drawing");
        Start();
        if (inLane) Feed(kInLane[0]);
        const std::vector<std::string> lines = Stop();
        EXPECT_TRUE(Contains(lines, std::string("Image not written: ") + kDrawingPath))
            << ::testing::PrintToString(lines);
    }
}

TEST_F(OutputImageTest, ShortSampleIsIgnored) {
    Start();
    const std::vector<double> gps = GpsSample(kInLane[0].east, kInLane[0].north);
    // The explicit vector type selects the overload that takes raw values; a braced value alone
    // could also be meant for a plan point.
    EXPECT_EQ(Feed(std::vector<double>{gps[0]}),
              std::vector<std::string>{"Sample ignored: iGPSPos holds 1 of the 2 values needed"});
    EXPECT_TRUE(engine.Published("draw.oImage").empty());
    // A full sample afterwards is drawn as point 1.
    EXPECT_TRUE(Contains(Feed(gps), "Start Constructor Lane"));
}

}  // namespace

TEST(OutputImageCanvas, AZoneTooLargeToDrawFailsBirth) {
    testing_support::TempDir dir;
    const fs::path map = dir / "parking.xml";
    WriteParkingMap(map);
    // Zone Z1's south-east corner (its third tuple) typed 0.1 degree of latitude too far south.
    std::string text = testing_support::ReadFile(map);
    // The search starts at the zone's name so that it finds that zone's coordinates and no earlier
    // ones; 13 is the length of the tag.
    const std::size_t begin = text.find("<coordinates>", text.find("Zone_Z1</name>")) + 13;
    std::size_t latitude = begin;
    // Tuples hold longitude, latitude and altitude. Two commas in each of the first two tuples
    // make four, and the fifth ends the third longitude, so the third latitude starts right after
    // it.
    for (int comma = 0; comma < 5; ++comma) latitude = text.find(',', latitude) + 1;
    const std::size_t latitudeEnd = text.find(',', latitude);
    const double typed = std::stod(text.substr(latitude, latitudeEnd - latitude)) - 0.1;
    // Done after all positions have been used, since the new number may have another length. Six
    // decimals keep the latitude to about 0.1 m.
    text.replace(latitude, latitudeEnd - latitude, std::to_string(typed));
    testing_support::WriteFile(map, text);

    MAPS::Engine engine{false};
    engine.LoadPackage(VELMO_PACKAGE_FILE);
    engine.Create("output_image", kInstance);
    ASSERT_TRUE(engine.SetProperty("draw.parking_map", map.string()));
    engine.StartStepping();
    EXPECT_FALSE(engine.IsRunning(kInstance));
    // Copied before the engine is stopped, so that the last entry is still the birth failure.
    const std::vector<std::string> reports = engine.ReportTexts(kInstance);
    engine.StopStepping();
    ASSERT_FALSE(reports.empty());
    // About 36 m by 11 km at 15 px per metre.
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(reports.back().c_str(),
                          "Birth failed: The drawing of zone A1_Z1 needs a canvas of %d x %d",
                          &width, &height),
              2)
        << reports.back();
    // sscanf stops checking after the second number, so the full message is rebuilt with the sizes
    // read and compared to cover the limit as well.
    EXPECT_EQ(reports.back(), "Birth failed: The drawing of zone A1_Z1 needs a canvas of " +
                                  std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels, above the limit of 8192 x 8192.");
    // The width stays within the limit, so the height alone, above 165000 pixels, is enough to
    // make the birth fail.
    EXPECT_LT(width, 8192);
    EXPECT_GT(height, 11000 * 15);
    EXPECT_FALSE(Contains(reports, "Debug Component ON !"));
}
