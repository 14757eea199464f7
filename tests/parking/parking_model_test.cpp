/*
 * Checks the parking model: polygons that convert their corners to UTM when constructed, and the
 * tree of areas, zones, lanes and slots built from them. Small trees are assembled from the inside
 * out, because each Add call stores a copy, and are then read back through lookups or by walking
 * the maps. The tests also fix what a caller sees on bad input: which check speaks first, with
 * what exception type and text, and that a repeated id leaves the stored entry as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "corners.h"
#include "expect_throw.h"
#include "parking/parking.h"
#include "test_support.h"

using testing_support::ExpectThrowWithText;
using parking_testing::Rectangle;
using parking_testing::SomeCorners;
using testing_support::LogCapture;

namespace {

// Keys in the order the map is walked, so comparing the result with a list checks the order as
// well as the content.
template <typename Map>
std::vector<typename Map::key_type> Keys(const Map& map) {
    std::vector<typename Map::key_type> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

TEST(ParkingPolygon, ConvertsEachCornerToUTMInOrder) {
    velmo::PolygonCorners corners = Rectangle(48.85, 2.35, 48.86, 2.36);
    // With one corner in a different zone and hemisphere, a conversion that reused the first
    // corner's zone for the rest would fail here.
    corners[4] = velmo::GPSCoordinate(-33.9, 151.2, 5);  // another zone and hemisphere
    const velmo::Zone zone("Z1", corners);
    ASSERT_EQ(zone.GetId(), "Z1");
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Both sides convert the same input in the same way, so the values are compared exactly,
        // without a tolerance.
        const UTMCoordinate expected(corners[i]);
        const UTMCoordinate& utm = zone.GetUTMCoordinates()[i];
        EXPECT_EQ(zone.GetGPSCoordinates()[i].getLatitude(), corners[i].getLatitude());
        EXPECT_EQ(zone.GetGPSCoordinates()[i].getLongitude(), corners[i].getLongitude());
        EXPECT_EQ(utm.getZone(), expected.getZone());
        EXPECT_EQ(utm.getHemisphere(), expected.getHemisphere());
        EXPECT_EQ(utm.getEasting(), expected.getEasting());
        EXPECT_EQ(utm.getNorthing(), expected.getNorthing());
    }
    // Fixed numbers, independent of the conversion used for the expected values above. Zones are 6
    // degrees wide from 180 west: (2.35 + 180) / 6 is 30.4, which is zone 31, and (151.2 + 180) /
    // 6 is 55.2, which is zone 56.
    EXPECT_EQ(zone.GetUTMCoordinates()[0].getZone(), 31);
    EXPECT_EQ(zone.GetUTMCoordinates()[4].getZone(), 56);
    EXPECT_EQ(zone.GetUTMCoordinates()[4].getHemisphere(), 'S');
}

TEST(ParkingPolygon, APolarCornerFailsTheConstructionWithTheConversionsError) {
    velmo::PolygonCorners corners = SomeCorners();
    // UTM ends at 84 degrees north, so latitude 85 has no zone, and the error of the conversion
    // reaches the caller of the constructor.
    corners[2] = velmo::GPSCoordinate(85, 10, 0);
    ExpectThrowWithText<std::invalid_argument>([&] { velmo::Area("A", corners); },
                                               "Zone must be between 1 and 60.");
    // The corners are converted before the lane tests its id.
    ExpectThrowWithText<std::invalid_argument>([&] { velmo::Lane("", corners); },
                                               "Zone must be between 1 and 60.");
    // The slot number is invalid too, but the corner's error is the one reported, as for the lane
    // above.
    ExpectThrowWithText<std::invalid_argument>([&] { velmo::Slot(-1, corners); },
                                               "Zone must be between 1 and 60.");
}

// Areas and zones accept an empty id, while a lane rejects one. Slot numbers start at 0, and
// GetId() gives the number as decimal text.
TEST(ParkingPolygon, ConstructorsTestOnlyLaneIdsAndSlotNumbers) {
    ExpectThrowWithText<std::invalid_argument>([] { velmo::Lane("", SomeCorners()); },
                                               "lane_id is empty.");
    ExpectThrowWithText<std::invalid_argument>(
        [] { velmo::Slot(-3, SomeCorners()); },
        "slot_id must be a non-negative integer, received: -3");
    EXPECT_EQ(velmo::Area("", SomeCorners()).GetAreaId(), "");
    EXPECT_EQ(velmo::Zone("", SomeCorners()).GetZoneId(), "");
    const velmo::Slot zero(0, SomeCorners());
    EXPECT_EQ(zero.GetSlotId(), 0);
    EXPECT_EQ(zero.GetId(), "0");
    EXPECT_EQ(velmo::Slot(12, SomeCorners()).GetId(), "12");
}

TEST(ParkingPolygon, PrintsCornersThenTheSeparator) {
    // These values are exact in binary, so the 14 printed decimals show no rounding error.
    const velmo::PolygonCorners corners = Rectangle(48.5, 2.25, 48.75, 2.5);
    const velmo::Lane lane("L", corners);
    const std::string hyphens(45, '-');

    // The expected lines come from printing each corner by itself. What is tested is therefore
    // their order, the heading that only the UTM list has, and the closing line of hyphens.
    std::vector<std::string> gpsExpected;
    std::vector<std::string> utmExpected{"UTM Area, Easting, Northing"};
    {
        LogCapture capture;
        for (const auto& corner : lane.GetGPSCoordinates()) corner.print();
        gpsExpected = capture.messages();
    }
    {
        LogCapture capture;
        for (const auto& corner : lane.GetUTMCoordinates()) corner.print();
        for (const auto& text : capture.messages()) utmExpected.push_back(text);
    }
    gpsExpected.push_back(hyphens);
    utmExpected.push_back(hyphens);
    // Five corners and the separator. ASSERT stops the test here, before the list is indexed.
    ASSERT_EQ(gpsExpected.size(), 6u);
    EXPECT_EQ(gpsExpected[0], "48.50000000000000,2.25000000000000,0.00000000000000");

    LogCapture capture;
    lane.PrintGPSCoordinates();
    EXPECT_EQ(capture.messages(), gpsExpected);
    const auto gpsLines = capture.lines();
    // The separator is logged by the polygon's own method, so it carries that method's name.
    EXPECT_EQ(gpsLines.back().function, "PrintGPSCoordinates");
    EXPECT_EQ(gpsLines.back().level, 0);

    LogCapture utmCapture;
    lane.PrintUTMCoordinates();
    EXPECT_EQ(utmCapture.messages(), utmExpected);
    const auto utmLines = utmCapture.lines();
    EXPECT_EQ(utmLines.front().function, "PrintUTMCoordinates");
    EXPECT_EQ(utmLines.back().function, "PrintUTMCoordinates");
}

// The fifth corner normally repeats the first and would weigh it twice. Here it is far away to
// show that it is left out: latitude is (10 + 10 + 12 + 12) / 4 = 11, while with -80 included it
// would be -36 / 5 = -7.2.
TEST(ComputeCenter, AveragesTheFirstFourCornersOnly) {
    velmo::PolygonCorners corners{
        velmo::GPSCoordinate(10, 20, 1), velmo::GPSCoordinate(10, 22, 3),
        velmo::GPSCoordinate(12, 22, 5), velmo::GPSCoordinate(12, 20, 7),
        velmo::GPSCoordinate(-80, 170, 1000)};  // not the closing repeat: must not count
    const velmo::GPSCoordinate center = velmo::ComputeCenter(corners);
    EXPECT_DOUBLE_EQ(center.getLatitude(), 11);
    EXPECT_DOUBLE_EQ(center.getLongitude(), 21);
    EXPECT_DOUBLE_EQ(center.getAltitude(), 4);

    // Sums beyond the valid ranges are not tested.
    const velmo::GPSCoordinate high(60, 170, 0);
    // Four corners add up to 240 degrees of latitude and 680 of longitude, which are not valid
    // coordinates themselves; only the averages are.
    const velmo::GPSCoordinate same = velmo::ComputeCenter({high, high, high, high, high});
    EXPECT_DOUBLE_EQ(same.getLatitude(), 60);
    EXPECT_DOUBLE_EQ(same.getLongitude(), 170);

    const velmo::Slot slot(4, Rectangle(48.85, 2.35, 48.86, 2.37));
    // Decimal degrees such as 48.86 are not exact in binary, hence a tolerance here.
    EXPECT_NEAR(slot.GetCenter().getLatitude(), 48.855, 1e-12);
    EXPECT_NEAR(slot.GetCenter().getLongitude(), 2.36, 1e-12);
}

// A lane "L" with slots 1 and 2, in zone "Z", in area "A".
velmo::Area SmallArea() {
    // Each level must be complete before it is added to the next, since the parent keeps a copy.
    velmo::Lane lane("L", SomeCorners());
    lane.AddSlot(velmo::Slot(1, SomeCorners()));
    lane.AddSlot(velmo::Slot(2, SomeCorners()));
    velmo::Zone zone("Z", SomeCorners());
    zone.AddLane(lane);
    velmo::Area area("A", SomeCorners());
    area.AddZone(zone);
    return area;
}

TEST(Parking, StartsNamedParkingWithoutAreas) {
    const Parking parking;
    EXPECT_EQ(parking.GetName(), "parking");
    EXPECT_TRUE(parking.GetAreas().empty());
    ExpectThrowWithText<std::out_of_range>([&] { parking.GetArea("North"); },
                                           "Area ID not found: North");
}

TEST(Parking, LooksUpEveryLevel) {
    Parking parking;
    parking.AddArea(SmallArea());
    EXPECT_EQ(parking.GetArea("A").GetAreaId(), "A");
    EXPECT_EQ(parking.GetZone("A", "Z").GetZoneId(), "Z");
    EXPECT_EQ(parking.GetLane("A", "Z", "L").GetLaneId(), "L");
    EXPECT_EQ(parking.GetSlot("A", "Z", "L", 2).GetSlotId(), 2);
    // Equal addresses show that the lookup returns the stored slot itself and not a copy of it.
    EXPECT_EQ(&parking.GetSlot("A", "Z", "L", 1),
              &parking.GetArea("A").GetZones().at("Z").GetLanes().at("L").GetSlots().at(1));
}

// Levels are checked from the area down, and at each level the id is tested for being empty before
// it is looked up. So an unknown zone "Y" is reported even when the lane id is empty. Ids match
// exactly: "a" and "A " are both different from "A".
TEST(Parking, LookUpFailuresNameTheFirstFailingLevel) {
    Parking parking;
    parking.AddArea(SmallArea());
    struct Case {
        const char* what;
        // The calls capture parking by reference, so it has to outlive the table.
        std::function<void()> call;
        // The expected type differs from row to row, so it is passed as a value at run time and
        // not as a template argument. A typeid result lives until the program ends, so holding a
        // reference is fine.
        const std::type_info& type;
        const char* text;
    };
    const Case cases[] = {
        {"empty area", [&] { parking.GetSlot("", "", "", 1); }, typeid(std::invalid_argument),
         "Invalid Area ID, it's empty()"},
        {"unknown area", [&] { parking.GetSlot("a", "Z", "L", 1); }, typeid(std::out_of_range),
         "Area ID not found: a"},
        {"area with blank", [&] { parking.GetArea("A "); }, typeid(std::out_of_range),
         "Area ID not found: A "},
        {"empty zone", [&] { parking.GetSlot("A", "", "", 1); }, typeid(std::invalid_argument),
         "Invalid Zone ID, it's empty()"},
        {"unknown zone", [&] { parking.GetLane("A", "Y", ""); }, typeid(std::out_of_range),
         "Zone ID not found: Y"},
        {"empty lane", [&] { parking.GetSlot("A", "Z", "", 1); }, typeid(std::invalid_argument),
         "Invalid lane ID"},
        {"unknown lane", [&] { parking.GetLane("A", "Z", "X"); }, typeid(std::out_of_range),
         "Lane ID not found: X"},
        {"unknown slot", [&] { parking.GetSlot("A", "Z", "L", 3); }, typeid(std::out_of_range),
         "Slot ID not found: 3"},
        {"slot from -1", [&] { parking.GetSlot("A", "Z", "L", static_cast<uint32_t>(-1)); },
         typeid(std::out_of_range), "Slot ID not found: 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectThrowWithText(c.call, c.type, c.text);
    }
}

// Adding an id that is already present changes nothing and throws nothing, at each of the four
// levels. The second entry has other corners, so a replacement would show: latitude 10 in place of
// 48.85.
TEST(Parking, AFirstEntryStaysWhenTheSameIdIsAddedAgain) {
    Parking parking;
    parking.AddArea(SmallArea());
    parking.AddArea(velmo::Area("A", Rectangle(10, 10, 11, 11)));  // no zones, other corners
    const velmo::Area& area = parking.GetArea("A");
    EXPECT_DOUBLE_EQ(area.GetGPSCoordinates()[0].getLatitude(), 48.85);
    ASSERT_EQ(area.GetZones().size(), 1u);

    velmo::Area copy = SmallArea();
    copy.AddZone(velmo::Zone("Z", Rectangle(10, 10, 11, 11)));
    // The zone that stayed still has its lane; the rejected one had none.
    EXPECT_EQ(copy.GetZone("Z").GetLanes().size(), 1u);

    velmo::Zone zone("Z", SomeCorners());
    zone.AddLane(velmo::Lane("L", SomeCorners()));
    zone.AddLane(velmo::Lane("L", Rectangle(10, 10, 11, 11)));
    EXPECT_DOUBLE_EQ(zone.GetLane("L").GetGPSCoordinates()[0].getLatitude(), 48.85);

    velmo::Lane lane("L", SomeCorners());
    lane.AddSlot(velmo::Slot(5, SomeCorners()));
    lane.AddSlot(velmo::Slot(5, Rectangle(10, 10, 11, 11)));
    ASSERT_EQ(lane.GetSlots().size(), 1u);
    // The slot that was added second would have its centre at latitude 10.5.
    EXPECT_NEAR(lane.GetSlot(5).GetCenter().getLatitude(), 48.8505, 1e-12);
}

TEST(Parking, StoresCopiesSoLaterChangesToTheArgumentDoNotReachIt) {
    velmo::Zone zone("Z", SomeCorners());
    velmo::Area area("A", SomeCorners());
    area.AddZone(zone);
    // Too late to reach the area, which took its copy of the zone one line earlier.
    zone.AddLane(velmo::Lane("L", SomeCorners()));
    EXPECT_TRUE(area.GetZone("Z").GetLanes().empty());

    Parking parking;
    parking.AddArea(area);
    area.AddZone(velmo::Zone("Y", SomeCorners()));
    EXPECT_EQ(parking.GetArea("A").GetZones().size(), 1u);

    // A copy carries the whole subtree.
    const velmo::Area deep = SmallArea();
    const velmo::Area copied(deep);
    EXPECT_EQ(copied.GetZone("Z").GetLane("L").GetSlots().size(), 2u);
    // The converted corners are part of the copy as well.
    EXPECT_EQ(copied.GetUTMCoordinates()[1].getEasting(), deep.GetUTMCoordinates()[1].getEasting());
}

// Ids are compared as text, byte by byte: "10" comes before "9" because '1' is less than '9',
// capitals come before small letters, and "A" comes before the longer "AO". Slots are keyed by
// number, so 9 comes before 10.
TEST(Parking, WalksIdsInByteOrderAndSlotsInNumberOrder) {
    velmo::Area area("A", SomeCorners());
    for (const char* id : {"B", "9", "AO", "10", "A", "b"})
        area.AddZone(velmo::Zone(id, SomeCorners()));
    EXPECT_EQ(Keys(area.GetZones()), (std::vector<std::string>{"10", "9", "A", "AO", "B", "b"}));

    velmo::Lane lane("L", SomeCorners());
    for (int number : {10, 9, 100, 0}) lane.AddSlot(velmo::Slot(number, SomeCorners()));
    EXPECT_EQ(Keys(lane.GetSlots()), (std::vector<uint32_t>{0, 9, 10, 100}));
}

// Storing does not check the id, but GetArea and GetZone reject an empty one before searching.
// Such an entry can still be reached by walking the map or asking it directly, and it comes first
// in the order.
TEST(Parking, AnAreaUnderTheEmptyIdIsStoredButNotFoundById) {
    Parking parking;
    parking.AddArea(velmo::Area("", SomeCorners()));
    parking.AddArea(velmo::Area("A", SomeCorners()));
    EXPECT_EQ(Keys(parking.GetAreas()), (std::vector<std::string>{"", "A"}));
    ExpectThrowWithText<std::invalid_argument>([&] { parking.GetArea(""); },
                                               "Invalid Area ID, it's empty()");

    velmo::Area area("A", SomeCorners());
    area.AddZone(velmo::Zone("", SomeCorners()));
    EXPECT_EQ(area.GetZones().count(""), 1u);
    ExpectThrowWithText<std::invalid_argument>([&] { area.GetZone(""); },
                                               "Invalid Zone ID, it's empty()");
}

}  // namespace
