#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "localization/geographic_coordinate.h"
#include "parking/parking_polygon.h"

// The four corner pixels of a rectangle; returns two of them:
//   side 0 (left):   the two smallest x, in ascending y
//   side 1 (right):  the two largest x, in ascending y
//   side 2 (top):    the two smallest y, in ascending x
//   side 3 (bottom): the third and fourth smallest y, in ascending x
// Ties keep the order of the sorted list. Sides 0 and 1 leave `points` sorted by ascending x,
// sides 2 and 3 by ascending y (a stable sort, in place).
// Throws std::runtime_error "This function is intended for rectangles (4 sides)." for fewer than
// four points, then std::runtime_error "Error Pixel side" for another side (the list unchanged).
std::vector<cv::Point> getRectangleSide(std::vector<cv::Point>& points, const int& side);

// The largest canvas side, in pixels, a drawing is made with (8192 x 8192 x 3 bytes: 192 MiB).
inline constexpr int kMaxCanvasSide = 8192;

// The canvas size, in pixels, that the drawing of `polygon` at `scale` pixels per metre takes
// (see the constructor from a polygon); `name` says which polygon in the refusal. Logs nothing and
// allocates nothing. Throws std::runtime_error "The drawing of <name> needs a canvas of <w> x <h>
// pixels, above the limit of 8192 x 8192." when a side is above kMaxCanvasSide.
cv::Size CheckedCanvasSize(const velmo::ParkingPolygon& polygon, float scale,
                           const std::string& name);

// A flat plan of one parking polygon (a zone or a lane) with its lanes, slots and labels on an
// 8-bit blue-green-red canvas, with points for vehicle positions. East is right, north up.
//
// Pixel of a UTM point (easting E, northing N, metres):
//   x = scale * max(0, E - origin_easting) + margin
//   y = scale * max(0, origin_northing - N) + margin
// in double precision, truncated toward zero; a point west or north of the origin lands on the
// margin line. Drawing outside the canvas is clipped. Every drawing only adds pixels.
// Log lines are level 0, but for a failed write (saveDraw).
class VisualizeParking {
  public:
    // Scale 1 px/m, no margin, a black 640 by 480 canvas, origin (0, 0), thickness 2, radius 5.
    VisualizeParking();
    // A black canvas for `polygon` at `scale` pixels per metre with a margin of 25 px, its origin
    // at the polygon's top-left UTM corner (FindTopLeftCorner). Outlines `thickness` px wide,
    // text half of it, points of `radius` px. Logs "Start Constructor Lane", the sizes (see
    // calculateImageSizeFromScale), then "Image Width: <w>, Image Height: <h>". A side above
    // kMaxCanvasSide then throws the std::runtime_error of CheckedCanvasSize, named by the
    // polygon's id, before the canvas is made.
    VisualizeParking(const velmo::ParkingPolygon& polygon, float scale, int thickness, int radius);
    VisualizeParking(const VisualizeParking& other);
    // Copies the numbers and the origin and gives this object a deep copy of the canvas;
    // assigning an object to itself changes nothing.
    VisualizeParking& operator=(const VisualizeParking& other);
    ~VisualizeParking() = default;

    // Sets image_width and image_height from the polygon's extent east and south of the origin,
    // in whole metres (rounded up) times `scale`, plus the margin on both sides. Logs
    // "X max m: <dx>, Y max m:<dy>" with six decimals. The canvas is not reallocated.
    void calculateImageSizeFromScale(const velmo::ParkingPolygon& polygon, double scale);

    // Logs "Drawing Object id :" + id and draws the closed outline through the pixels of UTM
    // corners 0 to 3 in `colour`, `thickness` wide.
    void drawPolygon(const velmo::ParkingPolygon& polygon, const cv::Scalar& colour);
    // The same, after appending the four corner pixels to `pixels`; the outline runs through every
    // point of the list, those already in it first.
    void drawPolygon(const velmo::ParkingPolygon& polygon, std::vector<cv::Point>& pixels,
                     const cv::Scalar& colour);
    // The lane's outline in `colour` and its id in white, half a metre left of the middle of its
    // top side and two metres below the side's left end (anchor, then the text rule).
    // Throws std::runtime_error "Right pixel invalid size" when the top side is not two points.
    void drawLane(const velmo::Lane& lane, const cv::Scalar& colour);
    // Every slot's outline and number in white, in ascending slot number.
    void drawSlots(const velmo::Lane& lane);
    // Writes `number` in white beside the slot whose four corner pixels are `pixels` (sorted in
    // place by ascending x): inside its left side for an odd number, inside its right side for an
    // even one. Throws std::runtime_error "Left pixel invalid size" / "Right pixel invalid size"
    // when that side is not two points.
    void drawSlotLabel(unsigned int number, std::vector<cv::Point>& pixels);
    // A filled circle of `radius` px at the point's pixel.
    void drawPoint(const UTMCoordinate& point, const cv::Scalar& colour);
    // `text` by the text rule, anchored at the point's pixel: FONT_HERSHEY_SIMPLEX at font scale
    // scale * 0.035 and thickness / 2, its baseline origin at (anchor x - baseline, anchor y +
    // width / 2).
    void drawTextAt(const std::string& text, const UTMCoordinate& point, const cv::Scalar& colour);

    // A deep copy of the canvas.
    cv::Mat getImage() const;
    // Logs "Save the Image to " + path and writes the canvas; the format follows the extension.
    // A write the image library reports as failed is logged as "Image not written: " + path
    // (level 3) and not thrown; an extension that names no format throws cv::Exception.
    void saveDraw(const std::string& path) const;

  private:
    cv::Point pixelOf(const UTMCoordinate& point) const;
    void drawText(const std::string& text, const cv::Point& anchor, const cv::Scalar& colour);

    float scale = 1.0f;
    int margin = 0;
    int image_width = 640;
    int image_height = 480;
    int thickness = 2;
    int radius = 5;
    double origin_easting = 0;
    double origin_northing = 0;
    cv::Mat canvas;
};
