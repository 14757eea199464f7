/*
 * Checks point and segment predicates, and the lookup that turns a latitude and longitude into
 * area, zone and lane ids. Most tests are tables of cases walked by a loop, so a new rule usually
 * needs only a new row. The geometry tables also fix the answers for borders, degenerate shapes
 * and NaN, where callers depend on a convention. Two of the lookup tests share a map of
 * overlapping areas, whose expected ids show which polygon wins and that the search then stays
 * inside it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "corners.h"
#include "expect_throw.h"
#include "parking/parking.h"
#include "test_support.h"

using testing_support::ExpectThrowWithText;
using parking_testing::Rectangle;
using testing_support::LogCapture;

namespace {

// Comparisons with NaN are false, so the cases below expect a NaN coordinate to count as outside
// or not meeting, with no exception.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text for a failed case. std::to_string writes six decimals, so points that differ by less look
// the same in it.
std::string Describe(const std::vector<PolygonPoint>& polygon, const PolygonPoint& point) {
    std::string text =
        "point (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ") in polygon";
    for (const PolygonPoint& p : polygon) {
        text += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    }
    return text;
}

// The ray runs from the point towards larger x. Points on the border count as inside, but a ray
// that meets a corner has its own results: from the diamond's centre (1, 1) it reaches (2, 1),
// where two edges end, and the expected answer is outside. At (1, 0.5) it meets the inside of one
// edge and the answer is inside.
TEST(PointInPolygon, FollowsTheCrossingRulesAtEdgesAndCorners) {
    const std::vector<PolygonPoint> square{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const std::vector<PolygonPoint> openSquare{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const std::vector<PolygonPoint> diamond{{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 1}};
    // Same diamond, but starting at (2, 1), so the repeated corner forms a zero-length edge
    // exactly where the ray from (1, 1) passes. Counting that edge as one more crossing would flip
    // the answer.
    const std::vector<PolygonPoint> diamondFromTheRight{{2, 1}, {1, 0}, {0, 1}, {1, 2}, {2, 1}};
    const std::vector<PolygonPoint> stepOnTheRay{{0, 0}, {0, 2}, {2, 2}, {2, 1},
                                                 {3, 1}, {3, 0}, {0, 0}};
    // The point (0.134, 0.402) is on the edge from (0, 0) to (1, 3) only up to rounding: its
    // orientation is exactly 0 when every product is rounded on its own.
    const std::vector<PolygonPoint> triangle{{0, 0}, {1, 3}, {1, 0}, {0, 0}};
    // Fewer than three points enclose nothing, so even a point equal to the only corner, or on the
    // only segment, is expected outside.
    const std::vector<PolygonPoint> noPoint;
    const std::vector<PolygonPoint> onePoint{{0, 0}};
    const std::vector<PolygonPoint> twoPoints{{0, 0}, {1, 1}};
    struct Case {
        const char* what;
        // A reference, so that rows can share the polygons above; those must outlive the table.
        const std::vector<PolygonPoint>& polygon;
        PolygonPoint point;
        bool inside;
    };
    const Case cases[] = {
        {"square, centre", square, {0.5, 0.5}, true},
        {"square, on an edge", square, {0.5, 1}, true},
        {"square, corner (1, 1)", square, {1, 1}, true},
        {"square, corner (0, 0)", square, {0, 0}, true},
        {"square, beyond on the ray's side", square, {2, 0.5}, false},
        {"square, before", square, {-1, 0.5}, false},
        {"square, above", square, {0.5, 1.5}, false},
        {"square without closing corner", openSquare, {0.5, 0.5}, true},
        {"diamond, the ray leaves through a corner", diamond, {1, 1}, false},
        {"diamond, zero-length closing edge on the ray", diamondFromTheRight, {1, 1}, false},
        {"diamond, off the corner's line", diamond, {1, 0.5}, true},
        {"edge along the ray beyond the point", stepOnTheRay, {1, 1}, false},
        {"same polygon, off the ray's line", stepOnTheRay, {1, 1.5}, true},
        {"on an edge up to rounding", triangle, {0.134, 0.402}, true},
        {"NaN x", square, {kNaN, 0.5}, false},
        {"NaN y", square, {0.5, kNaN}, false},
        {"no points", noPoint, {0, 0}, false},
        {"one point, the same", onePoint, {0, 0}, false},
        {"two points, on the segment", twoPoints, {0.5, 0.5}, false},
    };
    for (const Case& c : cases) {
        // The text after << is built only when the comparison fails.
        EXPECT_EQ(PointInPolygon(c.polygon, c.point), c.inside)
            << c.what << ": " << Describe(c.polygon, c.point);
    }
}

// Segments are closed: a shared end or an end lying on the other segment counts as meeting.
// Collinear segments meet only if their extents overlap: 0 to 2 and 1 to 3 do, 0 to 1 and 2 to 3
// do not.
TEST(SegmentsIntersect, CountsTouchingAndCollinearOverlaps) {
    struct Case {
        const char* what;
        PolygonPoint p1, q1, p2, q2;
        bool meet;
    };
    const Case cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"apart", {0, 0}, {1, 1}, {2, 0}, {3, -1}, false},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {"end on the other", {0, 0}, {2, 0}, {1, 0}, {1, 5}, true},
        {"shared end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, true},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
        {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
        {"zero-length inside", {1, 0}, {1, 0}, {0, 0}, {2, 0}, true},
        {"NaN", {kNaN, 0}, {1, 1}, {0, 1}, {1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentsIntersect(c.p1, c.q1, c.p2, c.q2), c.meet) << c.what;
    }
}

// Only the bounding box of the two ends is tested, not the line between them: (2, 1) is accepted
// for the ends (0, 0) and (2, 2). A caller that needs a point on the segment must establish
// collinearity first.
TEST(PointOnSegment, TestsTheBoxWithInclusiveBounds) {
    struct Case {
        const char* what;
        // The tested point is q, in the middle; p and r are the ends, in either order.
        PolygonPoint p, q, r;
        bool on;
    };
    const Case cases[] = {
        {"middle", {0, 0}, {1, 1}, {2, 2}, true},
        {"reversed ends", {2, 2}, {1, 1}, {0, 0}, true},
        {"at an end", {0, 0}, {2, 2}, {2, 2}, true},
        {"inside the box, off the line", {0, 0}, {2, 1}, {2, 2}, true},
        {"beyond x", {0, 0}, {3, 1}, {2, 2}, false},
        {"below y", {0, 2}, {1, -0.5}, {2, 0}, false},
        {"NaN", {0, 0}, {kNaN, 1}, {2, 2}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PointOnSegment(c.p, c.q, c.r), c.on) << c.what;
}

// Area "A" with zone "Z" (its southern half) and lane "L" (the south of that zone); area "B"
// overlaps all of "A" and reaches further north and east, with its own zone over the north of "A"
// and a lane in it.
Parking OverlappingAreas() {
    velmo::Lane laneA("L", Rectangle(48.850, 2.35, 48.852, 2.36));
    velmo::Zone zoneA("Z", Rectangle(48.850, 2.35, 48.855, 2.36));
    // Build from the inside out: AddLane and AddZone store copies, so a lane added to zoneA after
    // areaA has taken it would not reach the area.
    zoneA.AddLane(laneA);
    velmo::Area areaA("A", Rectangle(48.850, 2.35, 48.860, 2.36));
    areaA.AddZone(zoneA);

    velmo::Lane laneB("L", Rectangle(48.856, 2.35, 48.860, 2.36));
    // Starts at 48.856, north of the end of zone "Z" of "A" at 48.855. Latitude 48.858 is
    // therefore inside both areas but only in the zone and lane of "B".
    velmo::Zone zoneB("Z", Rectangle(48.856, 2.35, 48.860, 2.36));
    zoneB.AddLane(laneB);
    velmo::Area areaB("B", Rectangle(48.850, 2.35, 48.870, 2.37));
    areaB.AddZone(zoneB);

    Parking parking;
    // "B" goes in first on purpose for the cases below: "A" must still win, because areas are
    // walked in id order and not in the order they were added.
    parking.AddArea(areaB);
    parking.AddArea(areaA);
    return parking;
}

// The first area that contains the position is final. At (48.858, 2.355) that is "A", so zone and
// lane stay empty and the search does not go on to "B", whose lane would match.
TEST(LocatePosition, FillsTheIdsFromTheTopAsFarAsPolygonsContainThePosition) {
    const Parking parking = OverlappingAreas();
    struct Case {
        const char* what;
        PolygonPoint position;  // latitude, longitude
        ParkingLocation expected;
        bool inArea, inZone, inLane;
    };
    const Case cases[] = {
        {"outside every area", {48.0, 2.0}, {"", "", ""}, false, false, false},
        {"in a lane", {48.851, 2.355}, {"A", "Z", "L"}, true, true, true},
        {"in a zone, in none of its lanes", {48.853, 2.355}, {"A", "Z", ""}, true, true, false},
        {"in area A only, although a lane of B contains it",
         {48.858, 2.355},
         {"A", "", ""},
         true,
         false,
         false},
        {"in area B only", {48.865, 2.365}, {"B", "", ""}, true, false, false},
        {"NaN latitude", {kNaN, 2.355}, {"", "", ""}, false, false, false},
        {"NaN longitude", {48.851, kNaN}, {"", "", ""}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParkingLocation location = LocatePosition(parking, c.position);
        EXPECT_EQ(location.area_id, c.expected.area_id);
        EXPECT_EQ(location.zone_id, c.expected.zone_id);
        EXPECT_EQ(location.lane_id, c.expected.lane_id);
        EXPECT_EQ(location.isInArea(), c.inArea);
        EXPECT_EQ(location.isInZone(), c.inZone);
        EXPECT_EQ(location.isInLane(), c.inLane);
    }
}

TEST(LocatePosition, AnEmptyMapContainsNothing) {
    const ParkingLocation location = LocatePosition(Parking(), {48.851, 2.355});
    EXPECT_FALSE(location.isInArea());
    EXPECT_TRUE(location.area_id.empty() && location.zone_id.empty() && location.lane_id.empty());
}

// The empty id sorts before every other id, so its polygon is met first although it was added
// last. Its id then reads the same as "nothing found", which ends the search although "A" or "Z"
// covers the same ground.
TEST(LocatePosition, APolygonUnderTheEmptyIdEndsTheSearchAtItsLevel) {
    const velmo::PolygonCorners around = Rectangle(48.85, 2.35, 48.86, 2.36);
    const PolygonPoint position{48.851, 2.355};

    Parking emptyArea;
    velmo::Area named("A", around);
    named.AddZone(velmo::Zone("Z", around));
    emptyArea.AddArea(named);
    emptyArea.AddArea(velmo::Area("", around));
    EXPECT_EQ(FindArea(emptyArea, position), "");
    const ParkingLocation none = LocatePosition(emptyArea, position);
    // Joining the ids with bars compares the three at once; "||" means that each is empty.
    EXPECT_EQ(none.area_id + "|" + none.zone_id + "|" + none.lane_id, "||");

    Parking emptyZone;
    velmo::Zone zone("Z", around);
    zone.AddLane(velmo::Lane("L", around));
    velmo::Area area("A", around);
    area.AddZone(zone);
    area.AddZone(velmo::Zone("", around));
    emptyZone.AddArea(area);
    // The area is kept, but the empty zone id hides zone "Z" and with it lane "L".
    const ParkingLocation areaOnly = LocatePosition(emptyZone, position);
    EXPECT_EQ(areaOnly.area_id + "|" + areaOnly.zone_id + "|" + areaOnly.lane_id, "A||");
}

// The parent ids are taken as given: for a position that FindArea places in "A", FindZone still
// answers for "B". No match gives an empty string, while an unknown parent id throws.
TEST(LocatePosition, LowerLevelsAreLookedUpInTheGivenParents) {
    const Parking parking = OverlappingAreas();
    EXPECT_EQ(FindArea(parking, {48.858, 2.355}), "A");
    EXPECT_EQ(FindZone(parking, {48.858, 2.355}, "B"), "Z");
    EXPECT_EQ(FindLane(parking, {48.858, 2.355}, "B", "Z"), "L");
    EXPECT_EQ(FindLane(parking, {48.858, 2.355}, "A", "Z"), "");
    ExpectThrowWithText<std::out_of_range>(
        [&] {
            FindZone(parking, {48.858, 2.355}, "X");
        },
        "Area ID not found: X");
    ExpectThrowWithText<std::out_of_range>(
        [&] {
            FindLane(parking, {48.858, 2.355}, "A", "Y");
        },
        "Zone ID not found: Y");
}

// A level counts only if the ids above it are filled too: with area "A", no zone and lane "L", the
// location is in an area but not in a lane.
TEST(ParkingLocation, TestsRequireEveryLevelAbove) {
    struct Case {
        ParkingLocation location;
        bool inArea, inZone, inLane;
    };
    const Case cases[] = {
        {{"A", "Z", "L"}, true, true, true},  {{"A", "Z", ""}, true, true, false},
        {{"A", "", "L"}, true, false, false}, {{"", "Z", "L"}, false, false, false},
        {{"", "", ""}, false, false, false},
    };
    for (const Case& c : cases) {
        const ParkingLocation& l = c.location;
        SCOPED_TRACE(l.area_id + "|" + l.zone_id + "|" + l.lane_id);
        EXPECT_EQ(l.isInArea(), c.inArea);
        EXPECT_EQ(l.isInZone(), c.inZone);
        EXPECT_EQ(l.isInLane(), c.inLane);
    }
}

TEST(ParkingLocation, PrintsTheThreeIds) {
    // The capture must exist before print() runs, since it collects what is logged from then on.
    LogCapture capture;
    ParkingLocation{}.print();
    ParkingLocation{"P1", "Z2", "A"}.print();
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Area ID: , Zone ID: , Lane ID: ",
                                        "Area ID: P1, Zone ID: Z2, Lane ID: A"}));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.level, 0);
        EXPECT_EQ(line.function, "print");
    }
}

}  // namespace
