// The committed demo data (examples/inventory) against the real loaders: the map loads, the drive
// runs through area, zone and lane, and the camera lines up with every slot pair in turn.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "file_parser.h"
#include "localization/geographic_coordinate.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"
#include "test_support.h"
#include "utilities.h"

namespace {

// The build supplies this path as a macro, so the tests do not depend on the working directory.
const std::filesystem::path kData = DEMO_DATA_DIR;
constexpr int kAlignmentAngle = 3;  // the slot image components' default

// One row of the track: the values of each output, by output name.
struct TrackRow {
    long long time = 0;
    // Columns with the same name are collected in one vector, in column order.
    std::map<std::string, std::vector<double>> values;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    // An empty last field is dropped, so a line ending in a comma comes out one field short.
    return fields;
}

// Reads the player's CSV: comment lines start with '#'; the header names each column's output.
std::vector<TrackRow> ReadTrack() {
    // A file that cannot be opened yields no rows; the test of the drive catches this through its
    // minimum row count.
    std::ifstream in(kData / "track.csv");
    std::vector<std::string> header;
    std::vector<TrackRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line);
        // The first line that is neither empty nor a comment is the header; every later one is
        // data.
        if (header.empty()) {
            header = fields;
            continue;
        }
        // A mismatch does not stop the reading, so the loop below is bounded by both sizes.
        EXPECT_EQ(fields.size(), header.size()) << line;
        TrackRow row;
        row.time = std::stoll(fields.at(0));
        for (std::size_t i = 1; i < fields.size() && i < header.size(); ++i) {
            // Field i goes to the output named by header i. Twelve columns headed "oGPSPos" thus
            // become one vector of twelve values.
            row.values[header[i]].push_back(std::stod(fields[i]));
        }
        rows.push_back(row);
    }
    return rows;
}

Parking LoadMap() {
    Parking map;
    map.LoadParkingXML2((kData / "parking_map.xml").string());
    return map;
}

// Where a position lies, as one word: "none", "area", "zone" or "lane".
std::string Depth(const ParkingLocation& location) {
    // Tested from the innermost level outwards, because a position in a lane may also lie in its
    // zone and area.
    if (location.isInLane()) return "lane";
    if (location.isInZone()) return "zone";
    if (location.isInArea()) return "area";
    return "none";
}

class DemoData : public ::testing::Test {
  protected:
    // Has to stay the first member: members are built in this order, and the capture must be
    // active when the map loads.
    testing_support::LogCapture log_;  // keeps the loaders' lines off the console
    Parking map_ = LoadMap();
    std::vector<TrackRow> track_ = ReadTrack();
};

TEST_F(DemoData, MapHoldsOneLaneWithFacingSlotPairs) {
    ASSERT_EQ(map_.GetAreas().size(), 1u);
    const velmo::Zone& zone = map_.GetZone("P1", "Z1");
    ASSERT_EQ(zone.GetLanes().size(), 1u);
    const velmo::Lane& lane = map_.GetLane("P1", "Z1", "A");
    EXPECT_EQ(headingLane("A"), 0);

    std::vector<uint32_t> numbers;
    for (const auto& [number, slot] : lane.GetSlots()) numbers.push_back(number);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    // The lane's centre gives the longitude of the middle line from which the side distances are
    // measured.
    const double laneLongitude = velmo::ComputeCenter(lane.GetGPSCoordinates()).getLongitude();
    // Zero lies far south of the map, so the first pair passes the northing check without a
    // predecessor.
    double previousNorthing = 0;
    for (uint32_t even = 2; even <= 12; even += 2) {
        SCOPED_TRACE("pair " + std::to_string(even) + ", " + std::to_string(even + 1));
        const UTMCoordinate west(lane.GetSlot(even).GetCenter());
        const UTMCoordinate east(lane.GetSlot(even + 1).GetCenter());
        // The middle point shares the latitude of the west slot, so the difference in easting is
        // the sideways distance alone.
        const UTMCoordinate middle(
            velmo::GPSCoordinate(lane.GetSlot(even).GetCenter().getLatitude(), laneLongitude, 0));
        EXPECT_NEAR(middle.getEasting() - west.getEasting(), 4.0, 0.01);
        EXPECT_NEAR(east.getEasting() - middle.getEasting(), 4.0, 0.01);
        // Facing slots lie at the same northing to within a millimetre, so the camera passes both
        // at the same moment.
        EXPECT_NEAR(east.getNorthing(), west.getNorthing(), 0.001);
        EXPECT_GT(west.getNorthing(), previousNorthing + 2.0);  // south to north, metres apart
        previousNorthing = west.getNorthing();
    }
}

TEST_F(DemoData, EveryPolygonIsAClosedRing) {
    std::vector<const velmo::ParkingPolygon*> polygons;
    for (const auto& [areaId, area] : map_.GetAreas()) {
        polygons.push_back(&area);
        for (const auto& [zoneId, zone] : area.GetZones()) {
            polygons.push_back(&zone);
            for (const auto& [laneId, lane] : zone.GetLanes()) {
                polygons.push_back(&lane);
                for (const auto& [number, slot] : lane.GetSlots()) polygons.push_back(&slot);
            }
        }
    }
    // One area, one zone, one lane and twelve slots.
    ASSERT_EQ(polygons.size(), 15u);
    for (const velmo::ParkingPolygon* polygon : polygons) {
        const auto& corners = polygon->GetGPSCoordinates();
        // A ring has five points, the last repeating the first. Point 2 is the opposite corner and
        // must differ in both coordinates, otherwise the polygon would have no surface.
        EXPECT_EQ(corners[4].getLatitude(), corners[0].getLatitude()) << polygon->GetId();
        EXPECT_EQ(corners[4].getLongitude(), corners[0].getLongitude()) << polygon->GetId();
        EXPECT_NE(corners[2].getLatitude(), corners[0].getLatitude()) << polygon->GetId();
        EXPECT_NE(corners[2].getLongitude(), corners[0].getLongitude()) << polygon->GetId();
    }
}

TEST_F(DemoData, VehicleDescribesBothCameras) {
    const XMLVehicleParser vehicle((kData / "vehicle.xml").string());
    for (const char* name : {"camera_right", "camera_left"}) {
        EXPECT_EQ(vehicle.GetCameraExtrinsic(name).getTranslationX(), 1.5) << name;
    }
}

TEST_F(DemoData, TrackDrivesNorthAtTenHertzThroughZoneAndLane) {
    // Has to be an ASSERT, since row 100 is read directly further down.
    ASSERT_GT(track_.size(), 100u);
    std::vector<std::string> depths;
    for (std::size_t i = 0; i < track_.size(); ++i) {
        const TrackRow& row = track_[i];
        SCOPED_TRACE("row at " + std::to_string(row.time) + " us");
        // Times are in microseconds without gaps: row 3 stands at 300000.
        EXPECT_EQ(row.time, static_cast<long long>(i) * 100000);
        // The minimum sizes match the highest elements save_raw_rfid reads, 11 of the position and
        // 13 of the navigation data.
        ASSERT_GE(row.values.at("oGPSPos").size(), 12u);
        ASSERT_GE(row.values.at("oEKFNav").size(), 14u);
        ASSERT_EQ(row.values.at("oEKFEuler").size(), 3u);
        ASSERT_EQ(row.values.at("oSpeed").size(), 1u);
        EXPECT_EQ(row.values.at("oEKFEuler")[2], 0.0);
        const std::vector<double>& gps = row.values.at("oGPSPos");
        const std::string depth = Depth(LocatePosition(map_, {gps[0], gps[1]}));
        // Consecutive rows at the same depth are recorded once, so the list holds just the
        // transitions.
        if (depths.empty() || depths.back() != depth) depths.push_back(depth);
        if (i > 0) {
            const std::vector<double>& before = track_[i - 1].values.at("oGPSPos");
            const double metres =
                UTMCoordinate(velmo::GPSCoordinate(gps[0], gps[1], 0)).getNorthing() -
                UTMCoordinate(velmo::GPSCoordinate(before[0], before[1], 0)).getNorthing();
            EXPECT_NEAR(metres, 0.1, 0.001);  // 1 m/s at 10 Hz
        }
    }
    // Starts south of the zone, crosses the lane, ends north of it inside the zone.
    EXPECT_EQ(depths, (std::vector<std::string>{"area", "zone", "lane", "zone"}));
    // Row 100 is ten seconds and about ten metres into the drive.
    const ParkingLocation inLane = LocatePosition(
        map_, {track_[100].values.at("oGPSPos")[0], track_[100].values.at("oGPSPos")[1]});
    EXPECT_EQ(inLane.area_id, "P1");
    EXPECT_EQ(inLane.zone_id, "Z1");
    EXPECT_EQ(inLane.lane_id, "A");
}

// Replays the drive as the slot image component does: camera translate_x ahead along the
// heading, the observation of the first aligned slot, and its facing slot.
TEST_F(DemoData, CameraAlignsWithEverySlotPairInTurn) {
    const double translateX = XMLVehicleParser((kData / "vehicle.xml").string())
                                  .GetCameraExtrinsic("camera_right")
                                  .getTranslationX();
    std::vector<int> observed;
    std::map<int, double> bestAngle;
    for (const TrackRow& row : track_) {
        const std::vector<double>& gps = row.values.at("oGPSPos");
        const ParkingLocation location = LocatePosition(map_, {gps[0], gps[1]});
        // Outside the lane there is no lane id with which to look for slots.
        if (!location.isInLane()) continue;
        const UTMCoordinate vehicle(velmo::GPSCoordinate(gps[0], gps[1], gps[2]));
        // Easting is x and northing is y, so heading 0 needs a quarter turn to point the vehicle's
        // forward axis north: (1.5, 0) becomes (0, 1.5).
        const double turn = row.values.at("oEKFEuler")[2] + std::numbers::pi / 2;
        const Vector3 point = RotationMatrixZ(turn) * Translation(translateX, 0, 0) +
                              Vector3(vehicle.getEasting(), vehicle.getNorthing(), 0);
        // The camera keeps the zone and hemisphere of the vehicle, as the offset is a metre and a
        // half.
        const UTMCoordinate camera(vehicle.getZone(), vehicle.getHemisphere(), point.x, point.y);
        EXPECT_NEAR(point.y - vehicle.getNorthing(), translateX, 1e-9);  // heading 0: north

        const ParkingObservation observation = CreateObservation(
            map_, location.area_id, location.zone_id, location.lane_id, camera, kAlignmentAngle);
        const int slot = observation.GetSlotId();
        // -1 means that no slot is aligned at this sample, as happens between two pairs.
        if (slot == -1) continue;
        // A new slot is noted once, when it first aligns. The facing slot is checked then: slot 2
        // must find slot 3.
        if (observed.empty() || observed.back() != slot) {
            observed.push_back(slot);
            EXPECT_EQ(CheckAlignSlot(map_, observation), slot + 1) << "slot " << slot;
            // Sets the starting value; without it the map would supply 0 and the minimum below
            // could not rise above that.
            bestAngle[slot] = observation.GetAngle();
        }
        bestAngle[slot] = std::min(bestAngle[slot], observation.GetAngle());
    }
    // The even numbers are the observed side, in driving order from south to north, with none
    // skipped or repeated.
    EXPECT_EQ(observed, (std::vector<int>{2, 4, 6, 8, 10, 12}));
    // Some sample comes within half a step (5 cm) of abeam each slot centre, 4 m to the side.
    const double halfStepAngle = std::atan2(0.05, 4.0) * 180 / std::numbers::pi;
    for (const auto& [slot, angle] : bestAngle) {
        EXPECT_LE(angle, halfStepAngle + 1e-3) << "slot " << slot;
    }
}

TEST_F(DemoData, ImageListsShowOneNumberedFramePerCameraAndSampleAfterTheFirst) {
    struct Camera {
        const char* name;
        // The green value tells the two cameras apart in the pictures.
        int green;
    };
    const Camera cameras[] = {{"left", 90}, {"right", 160}};
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.name);
        std::ifstream list(kData / "images" / (std::string(camera.name) + ".txt"));
        std::vector<long long> times;
        std::string line;
        while (std::getline(list, line)) {
            const std::vector<std::string> fields = Split(line);
            ASSERT_EQ(fields.size(), 2u) << line;
            // The cameras start one sample after the track.
            const int sample = static_cast<int>(times.size()) + 1;
            char expected[32];
            std::snprintf(expected, sizeof expected, "%s/%03d.png", camera.name, sample);
            EXPECT_EQ(fields[1], expected);
            times.push_back(std::stoll(fields[0]));

            const cv::Mat picture = cv::imread((kData / "images" / fields[1]).string());
            // imread returns an empty matrix instead of throwing when it cannot read a file, so
            // this has to come before the pixel access.
            ASSERT_FALSE(picture.empty()) << fields[1];
            EXPECT_EQ(picture.cols, 160);
            EXPECT_EQ(picture.rows, 120);
            // The corner shows the background: the sample's number in blue and red.
            EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(sample, camera.green, sample))
                << fields[1];
        }
        // Stops the test on a wrong count, because the loop below reads track row i + 1 for every
        // time in the list.
        ASSERT_EQ(times.size() + 1, track_.size());
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], track_[i + 1].time);
    }
}

}  // namespace
