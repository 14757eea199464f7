/*
 * Maps UTM polygons, points and texts onto a bitmap through one shared origin, scale and margin.
 * The constructor takes the origin from the polygon's top-left corner, derives the canvas size
 * from it, refuses an oversized one and only then allocates. After that the drawing methods turn
 * metres into pixels through pixelOf and paint onto the same canvas, later drawings over earlier
 * ones. Lane and slot labels reuse the pixels of the outline just drawn: getRectangleSide picks a
 * side, an anchor is computed from it, and drawText shifts that anchor to the final text position.
 */
#include "visualize_parking/visualize_parking.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

#include "log.h"
#include "parking/parking_observation.h"

namespace {

constexpr const char* kStartConstructor = "Start Constructor Lane";
constexpr const char* kDrawingObject = "Drawing Object id :";
constexpr const char* kSaveImage = "Save the Image to ";
constexpr const char* kNotRectangle = "This function is intended for rectangles (4 sides).";
constexpr const char* kBadSide = "Error Pixel side";
// Also thrown by drawLane, for a lane's top side.
constexpr const char* kRightInvalid = "Right pixel invalid size";
constexpr const char* kLeftInvalid = "Left pixel invalid size";

constexpr int kLogInfo = 0;
// Used by both CheckedCanvasSize and the constructor; the two must share one value, or the size
// checked would differ from the size allocated.
constexpr int kMargin = 25;
const cv::Scalar kWhite(255, 255, 255);

// Truncation toward zero; values beyond the int range (far off the canvas anyway) are held at its
// ends instead of overflowing.
int TruncateToInt(double value) {
    // NaN fails both range comparisons below and would reach the cast, where converting it to int
    // is undefined.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

int TruncateToInt(float value) {
    // Widening is exact for a float, whereas INT_MAX has no exact float form and would round up to
    // 2147483648 in a float comparison.
    return TruncateToInt(static_cast<double>(value));
}

// Pixels are held at the int range's ends, so sums of two are taken in 64 bits and clamped after.
int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Widening the first operand makes the addition itself 64-bit: INT_MAX + 1 gives 2147483648
// instead of overflowing.
std::int64_t Sum(int first, int second) {
    return std::int64_t{first} + second;
}

// As many passes as there are points, each swapping neighbours whose key is strictly greater:
// stable, and the order a reader of the rule expects.
template <typename Key>
void StableSort(std::vector<cv::Point>& points, Key key) {
    const std::size_t count = points.size();
    for (std::size_t pass = 0; pass < count; ++pass) {
        // Written as i + 1 < count because count - 1 would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < count; ++i) {
            if (key(points[i]) > key(points[i + 1])) std::swap(points[i], points[i + 1]);
        }
    }
}

// Two points in ascending key, the first of the sorted list first on a tie.
std::vector<cv::Point> InOrder(const cv::Point& first, const cv::Point& second, int firstKey,
                               int secondKey) {
    if (secondKey < firstKey) return {second, first};
    return {first, second};
}

bool IsOdd(unsigned int number) {
    return (number & 1u) != 0;
}

// Metres east and south of the origin that the polygon's corners reach at most.
struct Extent {
    // Starting from 0 keeps both extents from going negative, matching pixelOf, which puts points
    // west or north of the origin on the margin line.
    double east = 0;
    double south = 0;
};

Extent ExtentOf(const velmo::ParkingPolygon& polygon, double originEasting, double originNorthing) {
    Extent extent;
    for (const UTMCoordinate& corner : polygon.GetUTMCoordinates()) {
        extent.east = std::max(extent.east, corner.getEasting() - originEasting);
        extent.south = std::max(extent.south, originNorthing - corner.getNorthing());
    }
    return extent;
}

// Whole metres for the size, exact metres for the pixels: no corner falls beyond the margin.
int CanvasSide(double metres, double scale, int margin) {
    // For 12.5 m at scale 10 and margin 25 the side is 13 * 10 + 50 = 180 px; the farthest corner
    // lands on pixel 150, which leaves 30 px beyond it.
    return TruncateToInt(std::ceil(metres) * scale + 2.0 * margin);
}

void RefuseOversizedCanvas(int width, int height, const std::string& name) {
    // The limit is inclusive: 8192 passes and 8193 throws. A side too large for an int arrives
    // here as INT_MAX, so it is refused rather than wrapped.
    if (width <= kMaxCanvasSide && height <= kMaxCanvasSide) return;
    const std::string limit = std::to_string(kMaxCanvasSide);
    throw std::runtime_error("The drawing of " + name + " needs a canvas of " +
                             std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, above the limit of " + limit + " x " + limit + ".");
}

}  // namespace

std::vector<cv::Point> getRectangleSide(std::vector<cv::Point>& points, const int& side) {
    // Both tests come before any sorting, so a refused call leaves the list as it was; the fixed
    // indices below also rely on at least four points.
    if (points.size() < 4) throw std::runtime_error(kNotRectangle);
    if (side < 0 || side > 3) throw std::runtime_error(kBadSide);

    const auto byX = [](const cv::Point& p) { return p.x; };
    const auto byY = [](const cv::Point& p) { return p.y; };
    const std::size_t last = points.size() - 1;
    switch (side) {
        case 0:
            StableSort(points, byX);
            // The sort decides which two points form the side, InOrder decides their order. From
            // (10,5), (40,6), (41,30), (9,31) the sort puts (9,31) and (10,5) first, and the
            // result is (10,5), (9,31).
            return InOrder(points[0], points[1], points[0].y, points[1].y);
        case 1:
            StableSort(points, byX);
            return InOrder(points[last - 1], points[last], points[last - 1].y, points[last].y);
        case 2:
            StableSort(points, byY);
            return InOrder(points[0], points[1], points[0].x, points[1].x);
        default:
            StableSort(points, byY);
            return InOrder(points[2], points[3], points[2].x, points[3].x);
    }
}

// Repeats the constructor's arithmetic without making a canvas, so a polygon accepted here is
// accepted there at the same scale. A change to the origin, extent or margin rule has to reach
// both.
cv::Size CheckedCanvasSize(const velmo::ParkingPolygon& polygon, float scale,
                           const std::string& name) {
    const UTMCoordinate origin = FindTopLeftCorner(polygon.GetUTMCoordinates());
    const Extent extent = ExtentOf(polygon, origin.getEasting(), origin.getNorthing());
    const double widened = static_cast<double>(scale);
    const cv::Size size(CanvasSide(extent.east, widened, kMargin),
                        CanvasSide(extent.south, widened, kMargin));
    RefuseOversizedCanvas(size.width, size.height, name);
    return size;
}

// The canvas is declared after the sizes, so their default values are already set when it is built
// from them. OpenCV takes rows first, hence height before width.
VisualizeParking::VisualizeParking() : canvas(cv::Mat::zeros(image_height, image_width, CV_8UC3)) {}

VisualizeParking::VisualizeParking(const velmo::ParkingPolygon& polygon, float scale, int thickness,
                                   int radius)
    : scale(scale), margin(kMargin), thickness(thickness), radius(radius) {
    WriteLog(kStartConstructor, kLogInfo);
    const UTMCoordinate origin = FindTopLeftCorner(polygon.GetUTMCoordinates());
    origin_easting = origin.getEasting();
    origin_northing = origin.getNorthing();
    // Reads the origin members, so they must be set first.
    calculateImageSizeFromScale(polygon, static_cast<double>(scale));
    WriteLog("Image Width: " + std::to_string(image_width) +
                 ", Image Height: " + std::to_string(image_height),
             kLogInfo);
    // Must precede the allocation: the refusal is what keeps a huge polygon or scale from
    // requesting the memory.
    RefuseOversizedCanvas(image_width, image_height, polygon.GetId());
    canvas = cv::Mat::zeros(image_height, image_width, CV_8UC3);
}

// Copying a cv::Mat shares its pixels, so the canvas is cloned; otherwise drawing on the copy
// would also show in the source.
VisualizeParking::VisualizeParking(const VisualizeParking& other)
    : scale(other.scale),
      margin(other.margin),
      image_width(other.image_width),
      image_height(other.image_height),
      thickness(other.thickness),
      radius(other.radius),
      origin_easting(other.origin_easting),
      origin_northing(other.origin_northing),
      canvas(other.canvas.clone()) {}

VisualizeParking& VisualizeParking::operator=(const VisualizeParking& other) {
    if (this == &other) return *this;
    scale = other.scale;
    margin = other.margin;
    image_width = other.image_width;
    image_height = other.image_height;
    thickness = other.thickness;
    radius = other.radius;
    origin_easting = other.origin_easting;
    origin_northing = other.origin_northing;
    canvas = other.canvas.clone();
    return *this;
}

void VisualizeParking::calculateImageSizeFromScale(const velmo::ParkingPolygon& polygon,
                                                   double scale) {
    const Extent extent = ExtentOf(polygon, origin_easting, origin_northing);
    char text[128];
    // The text is cut to fit the buffer, so very large extents shorten the log line but do not
    // overrun it.
    std::snprintf(text, sizeof text, "X max m: %f, Y max m:%f", extent.east, extent.south);
    WriteLog(text, kLogInfo);
    // Here scale is the parameter, which hides the member; pixelOf goes on using the member.
    image_width = CanvasSide(extent.east, scale, margin);
    image_height = CanvasSide(extent.south, scale, margin);
}

cv::Point VisualizeParking::pixelOf(const UTMCoordinate& point) const {
    const double widened = static_cast<double>(scale);
    // The subtraction is done in double before scaling: a float near a northing of 5,000,000 moves
    // in steps of 0.5 m. With scale 10 and margin 25, a point 3.27 m east gives 57.7 and lands on
    // column 57.
    const double x = widened * std::max(0.0, point.getEasting() - origin_easting) + margin;
    // Image rows grow downwards while northing grows upwards, so the point is subtracted from the
    // origin.
    const double y = widened * std::max(0.0, origin_northing - point.getNorthing()) + margin;
    return {TruncateToInt(x), TruncateToInt(y)};
}

void VisualizeParking::drawPolygon(const velmo::ParkingPolygon& polygon, const cv::Scalar& colour) {
    std::vector<cv::Point> pixels;
    drawPolygon(polygon, pixels, colour);
}

void VisualizeParking::drawPolygon(const velmo::ParkingPolygon& polygon,
                                   std::vector<cv::Point>& pixels, const cv::Scalar& colour) {
    WriteLog(kDrawingObject + polygon.GetId(), kLogInfo);
    const auto& corners = polygon.GetUTMCoordinates();
    // Corner 4 is left out because polylines is told to close the outline from the last point to
    // the first.
    for (std::size_t i = 0; i < 4; ++i) pixels.push_back(pixelOf(corners[i]));
    cv::polylines(canvas, pixels, true, colour, thickness, cv::LINE_8, 0);
}

void VisualizeParking::drawLane(const velmo::Lane& lane, const cv::Scalar& colour) {
    std::vector<cv::Point> pixels;
    drawPolygon(lane, pixels, colour);
    // Sorts the pixels by y, which is harmless only because the outline has already been drawn
    // from them in corner order.
    const std::vector<cv::Point> top = getRectangleSide(pixels, 2);
    if (top.size() != 2) throw std::runtime_error(kRightInvalid);
    // With top corners at x 100 and 200, y 25 and scale 10, the anchor is ((300 - 10) / 2, 25 +
    // 20) = (145, 45).
    const cv::Point anchor(
        TruncateToInt((static_cast<float>(Sum(top[0].x, top[1].x)) - scale) * 0.5f),
        TruncateToInt(static_cast<float>(top[0].y) + 2.0f * scale));
    drawText(lane.GetLaneId(), anchor, kWhite);
}

void VisualizeParking::drawSlots(const velmo::Lane& lane) {
    for (const auto& [number, slot] : lane.GetSlots()) {
        // A fresh list for each slot: drawPolygon appends and draws through the whole list, so a
        // reused one would join the slots with lines.
        std::vector<cv::Point> pixels;
        drawPolygon(slot, pixels, kWhite);
        drawSlotLabel(number, pixels);
    }
}

void VisualizeParking::drawSlotLabel(unsigned int number, std::vector<cv::Point>& pixels) {
    const bool twoDigits = number >= 10;
    cv::Point anchor;
    if (IsOdd(number)) {
        // Either branch leaves the pixels sorted by x, which the height computation below depends
        // on.
        const std::vector<cv::Point> left = getRectangleSide(pixels, 0);
        if (left.size() != 2) throw std::runtime_error(kLeftInvalid);
        anchor.x = TruncateToInt(static_cast<float>(left[0].x) + scale);
    } else {
        const std::vector<cv::Point> right = getRectangleSide(pixels, 1);
        if (right.size() != 2) throw std::runtime_error(kRightInvalid);
        // The anchor marks where the text begins, so longer numbers start farther in: with the
        // right side at x 200 and scale 10, slot 8 gets 190 and slot 12 gets 185.
        anchor.x = twoDigits ? TruncateToInt(right[0].x - 1.5 * static_cast<double>(scale))
                             : TruncateToInt(static_cast<float>(right[0].x) - scale);
    }
    // Both parities take the height from the two leftmost corners of the x-sorted list.
    const cv::Point& c0 = pixels[0];
    const cv::Point& c1 = pixels[1];
    const std::int64_t heights = Sum(c0.y, c1.y);
    // Two-digit labels are anchored half a metre higher: heights 40 and 60 at scale 10 give 50 for
    // slot 7 and (100 - 10) / 2 = 45 for slot 12.
    anchor.y = twoDigits ? TruncateToInt((static_cast<float>(heights) - scale) * 0.5f)
                         : ClampToInt(heights / 2);
    drawText(std::to_string(number), anchor, kWhite);
}

void VisualizeParking::drawPoint(const UTMCoordinate& point, const cv::Scalar& colour) {
    // The radius is in pixels and does not grow with the scale, unlike the text.
    cv::circle(canvas, pixelOf(point), radius, colour, cv::FILLED, cv::LINE_8);
}

void VisualizeParking::drawTextAt(const std::string& text, const UTMCoordinate& point,
                                  const cv::Scalar& colour) {
    drawText(text, pixelOf(point), colour);
}

void VisualizeParking::drawText(const std::string& text, const cv::Point& anchor,
                                const cv::Scalar& colour) {
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const double fontScale = static_cast<double>(scale) * 0.035;
    const int textThickness = thickness / 2;
    int baseline = 0;
    // Also fills in the baseline, so it has to run before the origin is computed.
    const cv::Size size = cv::getTextSize(text, font, fontScale, textThickness, &baseline);
    // putText takes the text's bottom-left corner. Anchor (100, 50) with baseline 4 and text width
    // 30 becomes (96, 65).
    const cv::Point origin(ClampToInt(Sum(anchor.x, -baseline)),
                           ClampToInt(Sum(anchor.y, size.width / 2)));
    cv::putText(canvas, text, origin, font, fontScale, colour, textThickness, cv::LINE_8);
}

cv::Mat VisualizeParking::getImage() const {
    // A clone keeps later drawings out of the returned image, and the caller's changes out of the
    // canvas.
    return canvas.clone();
}

void VisualizeParking::saveDraw(const std::string& path) const {
    WriteLog(kSaveImage + path, kLogInfo);
    WriteImageFile(canvas, path);
}
