#include "visualize_parking/visualize_parking.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "expect_throw.h"
#include "test_support.h"

using testing_support::ExpectThrowWithText;
using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

// Positions are given in metres east and north of this UTM point (near Paris).
const UTMCoordinate kBase(31, 'N', 448000.0, 5411000.0);

// Pixel edges computed from exact metres could truncate one pixel short after the GPS round
// trip of the corners; a millimetre east and south keeps each corner inside its pixel.
constexpr double kInside = 0.001;

UTMCoordinate At(double east, double north) {
    return UTMCoordinate(kBase.getZone(), kBase.getHemisphere(), kBase.getEasting() + east,
                         kBase.getNorthing() + north);
}

velmo::GPSCoordinate CornerAt(double east, double north) {
    return velmo::GPSCoordinate(At(east, north));
}

// Corners 0 to 3 clockwise from the north-west one (the drawing origin), corner 4 closing.
velmo::PolygonCorners Box(double west, double north, double east, double south) {
    return {CornerAt(west, north), CornerAt(east, north), CornerAt(east, south),
            CornerAt(west, south), CornerAt(west, north)};
}

constexpr float kScale = 15;
constexpr int kMargin = 25;

// Metres east of the zone origin that put a corner into pixel column `x`, and metres north
// (negative) for pixel row `y`, at kScale.
double EastOf(int x) {
    return (x - kMargin) / kScale + kInside;
}
double NorthOf(int y) {
    return -((y - kMargin) / kScale + kInside);
}

// A square zone of just under 20 m whose north-west corner is the base point: a 350 by 350
// canvas at kScale.
velmo::Zone SquareZone() {
    return velmo::Zone("Z", Box(0, 0, 20 - 1e-6, -(20 - 1e-6)));
}

// A polygon whose corners 0 to 3 fall into the four pixels, in that order, of a drawing of
// SquareZone at kScale; corner 4 repeats corner 0.
velmo::PolygonCorners PixelCorners(const std::array<cv::Point, 4>& pixels) {
    const auto corner = [](cv::Point p) { return CornerAt(EastOf(p.x), NorthOf(p.y)); };
    return {corner(pixels[0]), corner(pixels[1]), corner(pixels[2]), corner(pixels[3]),
            corner(pixels[0])};
}

// A polygon whose corners 0 to 3 fall into the pixels (left, top), (right, top), (right, bottom),
// (left, bottom) of a drawing of SquareZone at kScale.
velmo::PolygonCorners PixelBox(int left, int top, int right, int bottom) {
    return Box(EastOf(left), NorthOf(top), EastOf(right), NorthOf(bottom));
}

const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kRed(0, 0, 255);

// The smallest rectangle holding every non-black pixel; empty for a black image.
cv::Rect Painted(const cv::Mat& image) {
    cv::Mat gray;
    cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> points;
    cv::findNonZero(gray, points);
    return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

cv::Mat WhiteMask(const cv::Mat& image) {
    cv::Mat mask;
    cv::inRange(image, kWhite, kWhite, mask);
    return mask;
}

// The text rule, on a black image of `size`: text anchored at `anchor` for a drawing at kScale
// with outline thickness 2.
cv::Mat ExpectedText(cv::Size size, const std::string& text, cv::Point anchor,
                     const cv::Scalar& colour = kWhite) {
    cv::Mat image = cv::Mat::zeros(size, CV_8UC3);
    const double fontScale = kScale * 0.035;
    int baseline = 0;
    const cv::Size extent =
        cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale, 1, &baseline);
    cv::putText(image, text, cv::Point(anchor.x - baseline, anchor.y + extent.width / 2),
                cv::FONT_HERSHEY_SIMPLEX, fontScale, colour, 1, cv::LINE_8);
    return image;
}

bool SameImage(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    return cv::norm(a, b, cv::NORM_INF) == 0;
}

cv::Vec3b PixelAt(const cv::Mat& image, cv::Point p) {
    return image.at<cv::Vec3b>(p);
}

class DrawingTest : public ::testing::Test {
  protected:
    velmo::Zone zone = SquareZone();
    VisualizeParking drawing{zone, kScale, 2, 2};
};

// ---------------------------------------------------------------- construction

TEST(VisualizeParkingSize, WholeMetresTimesScalePlusTheMargins) {
    // Corners at most 10.2 m east and (just under) 4 m south of the top-left corner.
    const velmo::Zone zone("Z", Box(0, 0, 10.2, -(4 - 1e-7)));
    LogCapture log;
    const VisualizeParking drawing(zone, 15, 2, 5);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Start Constructor Lane",
                                                        "X max m: 10.200000, Y max m:4.000000",
                                                        "Image Width: 215, Image Height: 110"}));
    for (const auto& line : log.lines()) EXPECT_EQ(line.level, 0);
    const cv::Mat canvas = drawing.getImage();
    EXPECT_EQ(canvas.cols, 215);
    EXPECT_EQ(canvas.rows, 110);
    EXPECT_EQ(canvas.type(), CV_8UC3);
    EXPECT_TRUE(Painted(canvas).empty());
}

TEST(VisualizeParkingSize, ACanvasAbove8192PixelsASideIsRefusedBeforeItIsMade) {
    // At 1 px/m a side is its whole metres plus the two margins: 8141.5 m give 8192 px.
    struct Case {
        const char* what;
        double east;
        double south;
        std::string refusal;  // empty: drawn
    };
    const Case cases[] = {
        {"8192 wide", 8141.5, 0.5, ""},
        {"8192 high", 0.5, 8141.5, ""},
        {"8193 wide", 8142.5, 0.5,
         "The drawing of Z needs a canvas of 8193 x 51 pixels, above the limit of 8192 x 8192."},
        {"8193 high", 0.5, 8142.5,
         "The drawing of Z needs a canvas of 51 x 8193 pixels, above the limit of 8192 x 8192."},
        // About the size of a 200 m zone with a latitude typed 0.1 degree off.
        {"200 m by 11 km", 199.5, 11099.5,
         "The drawing of Z needs a canvas of 250 x 11150 pixels, above the limit of 8192 x "
         "8192."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const velmo::Zone zone("Z", Box(0, 0, c.east, -c.south));
        LogCapture log;
        if (c.refusal.empty()) {
            const cv::Mat canvas = VisualizeParking(zone, 1, 2, 5).getImage();
            EXPECT_EQ(std::max(canvas.cols, canvas.rows), 8192);
            continue;
        }
        ExpectThrowWithText<std::runtime_error>([&] { VisualizeParking(zone, 1, 2, 5); },
                                                c.refusal);
        const std::vector<std::string> lines = log.messages();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].rfind("Image Width: ", 0), 0u) << lines[2];
    }
}

TEST(VisualizeParkingSize, TheOriginIsTheTopLeftCornerWhicheverCornerComesFirst) {
    // 10.2 m east and 4 m south of its north-west corner, which is 1 m higher than the
    // north-east one (corners on a level count as higher by a hair), listed from each corner.
    const velmo::PolygonCorners fromNorthWest = {CornerAt(0, 0), CornerAt(10.2, -1),
                                                 CornerAt(10.2, -(4 - 1e-7)),
                                                 CornerAt(0, -(4 - 1e-7)), CornerAt(0, 0)};
    for (std::size_t first = 0; first < 4; ++first) {
        SCOPED_TRACE("corner 0 is corner " + std::to_string(first) + " of the north-west order");
        velmo::PolygonCorners corners;
        for (std::size_t i = 0; i < 5; ++i) corners[i] = fromNorthWest[(first + i) % 4];
        LogCapture quiet;
        VisualizeParking drawing(velmo::Zone("Z", corners), 15, 2, 0);
        const cv::Mat empty = drawing.getImage();
        EXPECT_EQ(empty.cols, 215);
        EXPECT_EQ(empty.rows, 110);
        // The north-west corner lands on the margin, the south-east one 10.2 and 4 m further.
        drawing.drawPoint(UTMCoordinate(fromNorthWest[0]), kRed);
        drawing.drawPoint(UTMCoordinate(fromNorthWest[2]), kRed);
        const cv::Mat canvas = drawing.getImage();
        EXPECT_EQ(PixelAt(canvas, {25, 25}), cv::Vec3b(0, 0, 255));
        EXPECT_EQ(PixelAt(canvas, {25 + 153, 25 + 59}), cv::Vec3b(0, 0, 255));
        EXPECT_EQ(Painted(canvas), cv::Rect(25, 25, 154, 60));
    }
}

TEST(VisualizeParkingSize, TheEmptyDrawingIsABlack640By480Canvas) {
    const cv::Mat canvas = VisualizeParking().getImage();
    EXPECT_EQ(canvas.cols, 640);
    EXPECT_EQ(canvas.rows, 480);
    EXPECT_EQ(canvas.type(), CV_8UC3);
    EXPECT_TRUE(Painted(canvas).empty());
}

// ---------------------------------------------------------------- pixel rule

TEST_F(DrawingTest, TheOriginMapsToTheMargin) {
    drawing.drawPoint(zone.GetUTMCoordinates()[0], kRed);
    EXPECT_EQ(Painted(drawing.getImage()), cv::Rect(23, 23, 5, 5));  // radius 2 around (25, 25)

    VisualizeParking empty;  // radius 5, no margin, origin (0, 0): only a quarter is visible
    empty.drawPoint(UTMCoordinate(), kRed);
    EXPECT_EQ(Painted(empty.getImage()), cv::Rect(0, 0, 6, 6));
    EXPECT_EQ(PixelAt(empty.getImage(), {0, 0}), cv::Vec3b(0, 0, 255));
}

TEST_F(DrawingTest, PixelsAreTruncatedAndClippedToTheCanvas) {
    const UTMCoordinate origin = zone.GetUTMCoordinates()[0];
    const auto offset = [&](double east, double north) {
        return UTMCoordinate(origin.getZone(), origin.getHemisphere(), origin.getEasting() + east,
                             origin.getNorthing() + north);
    };
    struct Case {
        const char* name;
        UTMCoordinate point;
        cv::Rect painted;  // radius 2 around the pixel, clipped
    };
    const Case cases[] = {
        {"1.5 m south: y 47.5 truncated", offset(0, -1.5), {23, 45, 5, 5}},
        {"3 m west: on the margin column", offset(-3, -1.5), {23, 45, 5, 5}},
        {"3 m north: on the margin row", offset(2.5, 3), {60, 23, 5, 5}},
        {"on the last column: partly visible", offset(EastOf(349), -1.5), {347, 45, 3, 5}},
        {"beyond the right edge", offset(30, -1.5), {}},
        {"beyond the bottom edge", offset(1, -30), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualizeParking fresh(zone, kScale, 2, 2);
        fresh.drawPoint(c.point, kRed);
        EXPECT_EQ(Painted(fresh.getImage()), c.painted);
    }
}

TEST_F(DrawingTest, DrawPolygonAppendsTheFourCornerPixelsAndOutlinesThem) {
    const velmo::Slot slot(3, PixelBox(100, 200, 137, 237));
    std::vector<cv::Point> pixels;
    LogCapture log;
    drawing.drawPolygon(slot, pixels, kRed);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Drawing Object id :3"});
    EXPECT_EQ(pixels, (std::vector<cv::Point>{{100, 200}, {137, 200}, {137, 237}, {100, 237}}));
    const cv::Mat canvas = drawing.getImage();
    for (const cv::Point& corner : pixels) {
        EXPECT_EQ(PixelAt(canvas, corner), cv::Vec3b(0, 0, 255)) << corner;
    }
    EXPECT_EQ(PixelAt(canvas, {118, 218}), cv::Vec3b(0, 0, 0));  // an outline, not filled

    VisualizeParking other(zone, kScale, 2, 2);
    other.drawPolygon(slot, kRed);
    EXPECT_TRUE(SameImage(other.getImage(), canvas));
}

// ---------------------------------------------------------------- getRectangleSide

TEST(GetRectangleSide, TakesTheSideFromTheSortedCorners) {
    using Points = std::vector<cv::Point>;
    struct Case {
        Points input;
        int side;
        Points result;
        Points sorted;
    };
    const Points example = {{10, 40}, {50, 40}, {10, 100}, {50, 100}};
    const Points byX = {{10, 40}, {10, 100}, {50, 40}, {50, 100}};
    const Points byY = {{10, 40}, {50, 40}, {10, 100}, {50, 100}};
    const Points shuffled = {{50, 100}, {10, 100}, {50, 40}, {10, 40}};
    const Case cases[] = {
        {example, 0, {{10, 40}, {10, 100}}, byX},
        {example, 1, {{50, 40}, {50, 100}}, byX},
        {example, 2, {{10, 40}, {50, 40}}, byY},
        {example, 3, {{10, 100}, {50, 100}}, byY},
        // Stable: equal keys keep their order, the result is ordered by the other coordinate.
        {shuffled, 0, {{10, 40}, {10, 100}}, {{10, 100}, {10, 40}, {50, 100}, {50, 40}}},
        {shuffled, 1, {{50, 40}, {50, 100}}, {{10, 100}, {10, 40}, {50, 100}, {50, 40}}},
        {shuffled, 2, {{10, 40}, {50, 40}}, {{50, 40}, {10, 40}, {50, 100}, {10, 100}}},
        {shuffled, 3, {{10, 100}, {50, 100}}, {{50, 40}, {10, 40}, {50, 100}, {10, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("side " + std::to_string(c.side) + " of " + ::testing::PrintToString(c.input));
        Points points = c.input;
        EXPECT_EQ(getRectangleSide(points, c.side), c.result);
        EXPECT_EQ(points, c.sorted);
    }
}

TEST(GetRectangleSide, RejectsFewerThanFourPointsThenAnUnknownSide) {
    std::vector<cv::Point> three = {{0, 0}, {1, 0}, {1, 1}};
    for (int side : {0, 4}) {
        ExpectThrowWithText<std::runtime_error>([&] { getRectangleSide(three, side); },
                                                "This function is intended for rectangles (4 "
                                                "sides).");
    }
    const std::vector<cv::Point> unsorted = {{50, 100}, {10, 40}, {50, 40}, {10, 100}};
    for (int side : {4, -1}) {
        SCOPED_TRACE(side);
        std::vector<cv::Point> points = unsorted;
        ExpectThrowWithText<std::runtime_error>([&] { getRectangleSide(points, side); },
                                                "Error Pixel side");
        EXPECT_EQ(points, unsorted);
    }
}

// ---------------------------------------------------------------- labels

TEST_F(DrawingTest, TheLaneIdStandsBelowTheMiddleOfTheTopSideTwoMetresBelowItsLeftEnd) {
    struct Case {
        const char* what;
        std::array<cv::Point, 4> corners;
        cv::Point anchor;
    };
    const Case cases[] = {
        // Top side from (100, 50) to (160, 50): anchor ((260 - 15) * 0.5, 50 + 30).
        {"rectangle", {{{100, 50}, {160, 50}, {160, 200}, {100, 200}}}, {122, 80}},
        // The top side rises to the right: its left end is its lower one.
        {"skewed", {{{100, 60}, {160, 50}, {160, 200}, {100, 210}}}, {122, 90}},
        {"skewed, listed from the bottom",
         {{{160, 200}, {100, 210}, {100, 60}, {160, 50}}},
         {122, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualizeParking fresh(zone, kScale, 2, 2);
        fresh.drawLane(velmo::Lane("AO", PixelCorners(c.corners)), kRed);
        const cv::Mat canvas = fresh.getImage();
        const cv::Mat expected = ExpectedText(canvas.size(), "AO", c.anchor);
        EXPECT_TRUE(SameImage(WhiteMask(canvas), WhiteMask(expected)));
        for (const cv::Point& corner : c.corners) {
            EXPECT_EQ(PixelAt(canvas, corner), cv::Vec3b(0, 0, 255)) << corner;
        }
    }
}

TEST_F(DrawingTest, TheSlotNumberStandsInsideTheSideOfItsParityAtTheHeightOfItsLeftCorners) {
    using Points = std::vector<cv::Point>;
    // At scale 15. The skewed slot's right corners sit 10 px higher than its left ones, so a
    // height taken from the right side would put even numbers 10 px (5 px from 10 on) too high.
    const Points square = {{100, 200}, {137, 200}, {137, 237}, {100, 237}};
    const Points squareSorted = {{100, 200}, {100, 237}, {137, 200}, {137, 237}};
    const Points skewed = {{100, 200}, {137, 190}, {141, 227}, {104, 237}};
    const Points skewedSorted = {{100, 200}, {104, 237}, {137, 190}, {141, 227}};
    struct Case {
        const char* what;
        unsigned number;
        Points pixels;
        cv::Point anchor;
        Points sorted;
    };
    const Case cases[] = {
        {"7: left side + 15, middle of the left corners", 7, square, {115, 218}, squareSorted},
        {"12: right side - 22.5, (437 - 15) * 0.5", 12, square, {114, 211}, squareSorted},
        {"8: right side - 15", 8, square, {122, 218}, squareSorted},
        {"10", 10, square, {114, 211}, squareSorted},
        {"7 skewed", 7, skewed, {115, 218}, skewedSorted},
        {"8 skewed: the upper right corner - 15", 8, skewed, {122, 218}, skewedSorted},
        {"12 skewed", 12, skewed, {114, 211}, skewedSorted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualizeParking fresh(zone, kScale, 2, 2);
        std::vector<cv::Point> pixels = c.pixels;
        fresh.drawSlotLabel(c.number, pixels);
        const cv::Mat canvas = fresh.getImage();
        EXPECT_FALSE(Painted(canvas).empty());
        EXPECT_TRUE(
            SameImage(canvas, ExpectedText(canvas.size(), std::to_string(c.number), c.anchor)));
        EXPECT_EQ(pixels, c.sorted);
    }
}

TEST_F(DrawingTest, DrawSlotsOutlinesAndNumbersEverySlot) {
    velmo::Lane lane("A", PixelBox(50, 50, 300, 300));
    lane.AddSlot(velmo::Slot(12, PixelBox(100, 100, 137, 137)));
    lane.AddSlot(velmo::Slot(7, PixelBox(100, 200, 137, 237)));
    LogCapture log;
    drawing.drawSlots(lane);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Drawing Object id :7", "Drawing Object id :12"}));
    const cv::Mat white = WhiteMask(drawing.getImage());
    for (cv::Point corner :
         {cv::Point(100, 100), cv::Point(137, 137), cv::Point(100, 200), cv::Point(137, 237)}) {
        EXPECT_EQ(white.at<uchar>(corner), 255) << corner;
    }
    for (const auto& [text, anchor] : {std::pair<std::string, cv::Point>{"7", {115, 218}},
                                       std::pair<std::string, cv::Point>{"12", {114, 111}}}) {
        SCOPED_TRACE(text);
        const cv::Mat label = WhiteMask(ExpectedText(white.size(), text, anchor));
        cv::Mat missing;
        cv::bitwise_and(label, ~white, missing);
        EXPECT_GT(cv::countNonZero(label), 0);
        EXPECT_EQ(cv::countNonZero(missing), 0);
    }
}

TEST(FarShapes, LabelsOfShapesBeyondThePixelRangeStayOffTheCanvas) {
    // A zone of one point: a 50 by 50 canvas at any scale. At 10000 pixels per metre, 215 km east
    // or south lies beyond the int range, where pixels are held at its end.
    const velmo::Zone point("P", Box(0, 0, 0, 0));
    constexpr float kLargeScale = 10000;
    constexpr double kFar = 215000;
    const velmo::Lane farEast("L", Box(kFar, 0, kFar + 10, -10));
    velmo::Lane farSouth("S", Box(-1, -kFar, 1, -kFar - 10));
    for (int number : {3, 4, 12, 13})
        farSouth.AddSlot(velmo::Slot(number, Box(-1, -kFar, 1, -kFar - 2)));
    struct Case {
        const char* what;
        std::function<void(VisualizeParking&)> draw;
    };
    const Case cases[] = {
        {"lane far east", [&](VisualizeParking& d) { d.drawLane(farEast, kWhite); }},
        {"slots far south", [&](VisualizeParking& d) { d.drawSlots(farSouth); }},
        {"text far south", [&](VisualizeParking& d) { d.drawTextAt("7", At(0, -kFar), kWhite); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture quiet;
        VisualizeParking drawing(point, kLargeScale, 2, 2);
        c.draw(drawing);
        EXPECT_TRUE(Painted(drawing.getImage()).empty()) << Painted(drawing.getImage());
    }
}

TEST_F(DrawingTest, DrawTextAtAnchorsTheTextAtThePointsPixel) {
    const UTMCoordinate origin = zone.GetUTMCoordinates()[0];
    const UTMCoordinate point(origin.getZone(), origin.getHemisphere(), origin.getEasting() + 5.5,
                              origin.getNorthing() - 3.5);  // pixel (107, 77)
    drawing.drawTextAt("42", point, kRed);
    const cv::Mat canvas = drawing.getImage();
    EXPECT_TRUE(SameImage(canvas, ExpectedText(canvas.size(), "42", {107, 77}, kRed)));
}

// ---------------------------------------------------------------- copies and saving

TEST_F(DrawingTest, GetImageReturnsACopy) {
    cv::Mat copy = drawing.getImage();
    cv::circle(copy, {100, 100}, 10, kWhite, cv::FILLED);
    EXPECT_TRUE(Painted(drawing.getImage()).empty());
}

TEST_F(DrawingTest, AssignmentGivesTheTargetItsOwnCanvas) {
    drawing.drawPoint(zone.GetUTMCoordinates()[0], kRed);
    VisualizeParking target;
    target = drawing;
    EXPECT_TRUE(SameImage(target.getImage(), drawing.getImage()));

    // The target draws with the source's scale, margin and origin, on its own canvas.
    const cv::Mat before = drawing.getImage();
    target.drawTextAt("9", zone.GetUTMCoordinates()[0], kWhite);
    EXPECT_TRUE(SameImage(drawing.getImage(), before));
    EXPECT_EQ(WhiteMask(target.getImage()).size(), before.size());
    EXPECT_TRUE(SameImage(WhiteMask(target.getImage()),
                          WhiteMask(ExpectedText(before.size(), "9", {25, 25}))));

    const VisualizeParking copy(drawing);
    drawing.drawPoint(zone.GetUTMCoordinates()[2], kRed);
    EXPECT_TRUE(SameImage(copy.getImage(), before));

    VisualizeParking& alias = target;
    const cv::Mat drawn = target.getImage();
    target = alias;
    EXPECT_TRUE(SameImage(target.getImage(), drawn));
}

TEST(SaveDraw, AnEmptyDrawingIsSavedAsABlack640By480Png) {
    TempDir folder;
    const std::string path = (folder / "zone.png").string();
    LogCapture log;
    VisualizeParking().saveDraw(path);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Save the Image to " + path});
    const cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.cols, 640);
    EXPECT_EQ(read.rows, 480);
    EXPECT_EQ(read.type(), CV_8UC3);
    EXPECT_TRUE(Painted(read).empty());
}

TEST(SaveDraw, KeepsTheCanvasChannelOrder) {
    TempDir folder;
    const std::string path = (folder / "zone.png").string();
    VisualizeParking drawing;
    drawing.drawPoint(UTMCoordinate(), cv::Scalar(10, 20, 30));
    drawing.saveDraw(path);
    EXPECT_EQ(PixelAt(cv::imread(path, cv::IMREAD_UNCHANGED), {0, 0}), cv::Vec3b(10, 20, 30));
}

TEST(SaveDraw, AFailedWriteIsLoggedNotThrown) {
    TempDir folder;
    const std::string path = (folder / "missing" / "zone.png").string();
    LogCapture log;
    VisualizeParking().saveDraw(path);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "Image not written: " + path);
    EXPECT_EQ(lines[1].level, 3);
}

}  // namespace
