/*
 * Checks how a parking observation is made from a map and a camera position, how its images are
 * named and saved as PNG files, and how it is copied. Small maps are laid out in metre offsets
 * around one UTM point; CreateObservation picks a slot from such a map, and its result feeds
 * CheckAlignSlot, SetSlotInFront and SaveImageFromObservation. The fixtures build on each other:
 * one holds the map, the saving one adds a folder and two images, and the copying one adds a
 * filled observation. Where log lines are checked, the capture is opened just before the call
 * under test, so lines logged during the setup stay out of the comparison.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "expect_throw.h"
#include "log.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"
#include "test_support.h"

using testing_support::ExpectThrowWithText;
using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

// Every position below is given in metres east and north of this UTM point (near Paris).
const UTMCoordinate kBase(31, 'N', 448000.0, 5411000.0);

// Keeps the zone and hemisphere of the base point, so any two results can be measured against each
// other; angleTo throws when the zones differ.
UTMCoordinate At(double east, double north) {
    return UTMCoordinate(kBase.getZone(), kBase.getHemisphere(), kBase.getEasting() + east,
                         kBase.getNorthing() + north);
}

// Polygon corners are GPS coordinates, so the offset passes through a conversion. Tests that need
// an exact slot centre ask the map for it with CentreOf instead of assuming the offset came
// through unchanged.
velmo::GPSCoordinate CornerAt(double east, double north) {
    return velmo::GPSCoordinate(At(east, north));
}

// A closed rectangle between the two easting and the two northing offsets.
velmo::PolygonCorners Box(double west, double south, double east, double north) {
    // Goes round from north-west through north-east, south-east and south-west, then repeats the
    // first corner to close the polygon.
    return {CornerAt(west, north), CornerAt(east, north), CornerAt(east, south),
            CornerAt(west, south), CornerAt(west, north)};
}

// A 2 m by 4 m slot centred `north` metres north of the base point.
velmo::Slot SlotAt(int number, double north) {
    // With north = 5 the slot reaches from 3 to 7 m north, so slots 5 m apart leave a gap of 1 m.
    return velmo::Slot(number, Box(-1, north - 2, 1, north + 2));
}

// Slot numbers and the northing offset of their centres, for one lane.
using SlotPlan = std::map<int, double>;

// Area "P1", zone "Z2", and one lane per plan entry.
Parking MakeMap(const std::map<std::string, SlotPlan>& lanes) {
    velmo::Zone zone("Z2", Box(-50, -50, 50, 50));
    for (const auto& [laneId, slots] : lanes) {
        velmo::Lane lane(laneId, Box(-20, -20, 20, 40));
        // The plan is a std::map, so slots are added in ascending number whatever order the test
        // writes them in.
        for (const auto& [number, north] : slots) lane.AddSlot(SlotAt(number, north));
        // Built from the inside out: a lane has all its slots before it joins the zone, and the
        // zone all its lanes before it joins the area, so nothing relies on later changes reaching
        // the map.
        zone.AddLane(lane);
    }
    velmo::Area area("P1", Box(-60, -60, 60, 60));
    area.AddZone(zone);
    Parking map;
    map.AddArea(area);
    return map;
}

// Tests compare angles for exact equality with angleTo of this centre, so it has to be the map's
// own centre converted to UTM; a centre worked out from the offsets could differ in the last
// digits.
UTMCoordinate CentreOf(Parking& map, const std::string& lane, unsigned number) {
    return UTMCoordinate(map.GetSlot("P1", "Z2", lane, number).GetCenter());
}

// "%Y%m%d_%H%M%S" now, the prefix of every image name.
std::string Stamp() {
    // Date and time come from one clock reading. With two readings, a call around midnight could
    // join the old date to the new time.
    const auto now = std::chrono::system_clock::now();
    return GetUTCDate(now) + "_" + GetUTCTime(now);
}

// A name made between the two stamps, with the given suffix after the stamp.
void ExpectName(const std::string& name, const std::string& before, const std::string& after,
                const std::string& suffix) {
    // Fatal, because the cuts below rely on the length. With a 15-character stamp and
    // "P1Z2Z2AA3.png" the name must have 15 + 1 + 13 = 29 characters.
    ASSERT_EQ(name.size(), before.size() + 1 + suffix.size()) << name;
    const std::string stamp = name.substr(0, before.size());
    // Stamps are digits of equal width from year down to second, so text order is time order. Both
    // ends are inclusive because the name is often made in the same second as a bound.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(name.substr(before.size()), "_" + suffix);
}

// -1 stands for "none" in the slot numbers and the heading, since 0 is a real heading and a usable
// slot number. The checks are not fatal, so a failure lists every field that differs.
void ExpectDefault(const ParkingObservation& observation) {
    EXPECT_EQ(observation.GetSlotId(), -1);
    EXPECT_EQ(observation.GetSlotInFront(), -1);
    EXPECT_EQ(observation.GetAngle(), 0.0);
    EXPECT_EQ(observation.GetAreaId(), "");
    EXPECT_EQ(observation.GetZoneId(), "");
    EXPECT_EQ(observation.GetLaneId(), "");
    EXPECT_EQ(observation.GetImageName(), "");
    EXPECT_EQ(observation.GetImageNameInFront(), "");
    EXPECT_EQ(observation.GetHeading(), -1);
    EXPECT_TRUE(observation.GetLeftImage().empty());
    EXPECT_TRUE(observation.GetRightImage().empty());
}

cv::Mat Filled(int rows, int cols, const cv::Scalar& colour) {
    return cv::Mat(rows, cols, CV_8UC3, colour);
}

// cv::norm throws when sizes or types differ, so those are compared first. NORM_INF is the largest
// difference of any channel value; 0 means that all pixels are equal.
bool SameImage(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    return cv::norm(a, b, cv::NORM_INF) == 0;
}

// A set, because directory iteration has no defined order. Subfolders are listed by name but not
// entered.
std::set<std::string> FilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// ---------------------------------------------------------------- CreateObservation

TEST(CreateObservation, TheFirstQualifyingSlotWinsNotTheSmallestAngle) {
    // Seen from 10 m east: slot 3 at about 1.7 degrees, slot 4 at about 0.6.
    Parking map = MakeMap({{"A", {{3, 0.3}, {4, 0.1}}}});
    const UTMCoordinate camera = At(10, 0);
    const double angle3 = camera.angleTo(CentreOf(map, "A", 3));
    // Guards the premise: if slot 4 did not have the smaller angle, picking slot 3 would not tell
    // "first" from "closest". Both angles are under the alignment of 3, so both slots qualify.
    ASSERT_LT(camera.angleTo(CentreOf(map, "A", 4)), angle3);

    const std::string before = Stamp();
    const ParkingObservation observation = CreateObservation(map, "P1", "Z2", "A", camera, 3);
    const std::string after = Stamp();

    EXPECT_EQ(observation.GetSlotId(), 3);
    EXPECT_EQ(observation.GetAngle(), angle3);
    EXPECT_EQ(observation.GetAreaId(), "P1");
    EXPECT_EQ(observation.GetZoneId(), "Z2");
    EXPECT_EQ(observation.GetLaneId(), "A");
    EXPECT_EQ(observation.GetHeading(), 0);
    // The zone and the lane each appear twice: P1, Z2, Z2, A, A, then the slot number 3.
    ExpectName(observation.GetImageName(), before, after, "P1Z2Z2AA3.png");
    EXPECT_EQ(observation.GetSlotInFront(), -1);
    EXPECT_EQ(observation.GetImageNameInFront(), "");
    EXPECT_TRUE(observation.GetLeftImage().empty());
    EXPECT_TRUE(observation.GetRightImage().empty());
}

TEST(CreateObservation, OnlyAnAngleStrictlyBelowTheAlignmentQualifies) {
    Parking map = MakeMap({{"B", {{12, 0}}}});
    const UTMCoordinate centre = CentreOf(map, "B", 12);
    // Gives a camera 10 m east of the centre, moved north until the line to the centre makes the
    // wanted angle: 3 degrees needs 10 * tan(3°), about 0.524 m. The cases differ from 3 by 0.0001
    // degrees, about 0.017 mm here, which is why the start is the map's own centre and not At(0,
    // 0).
    const auto near = [&](double degrees) {
        return UTMCoordinate(
            centre.getZone(), centre.getHemisphere(), centre.getEasting() + 10,
            centre.getNorthing() + 10 * std::tan(degrees * std::numbers::pi / 180));
    };
    struct Case {
        const char* name;
        UTMCoordinate camera;
        int alignment;
        bool observed;
    };
    // On the centre the comparison is still strict: -1 < 0 qualifies, while -1 < -1 does not.
    const Case cases[] = {
        {"just below 3 degrees", near(2.9999), 3, true},
        {"just above 3 degrees", near(3.0001), 3, false},
        // On the centre the angle is exactly -1.
        {"on the centre, alignment 0", centre, 0, true},
        {"on the centre, alignment -1", centre, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParkingObservation observation =
            CreateObservation(map, "P1", "Z2", "B", c.camera, c.alignment);
        if (c.observed) {
            EXPECT_EQ(observation.GetSlotId(), 12);
            EXPECT_EQ(observation.GetAngle(), c.camera.angleTo(centre));
            EXPECT_EQ(observation.GetHeading(), 180);
        } else {
            ExpectDefault(observation);
        }
    }
}

TEST(CreateObservation, NoQualifyingSlotGivesTheDefaultObservation) {
    // Lane A exists but has no slots. In lane C the centres are seen at atan(10.5 / 10), about
    // 46.4 degrees, and atan(20 / 10), about 63.4 degrees.
    Parking map = MakeMap({{"A", {}}, {"C", {{1, 10.5}, {2, 20}}}});
    // Even an alignment of 90 finds nothing in an empty lane, and the result is a default
    // observation, not an exception.
    ExpectDefault(CreateObservation(map, "P1", "Z2", "A", At(5, 0), 90));
    // Both centres lie more than 45 degrees off the east-west line.
    ExpectDefault(CreateObservation(map, "P1", "Z2", "C", At(10, 0), 45));
}

TEST(CreateObservation, LookUpAndAngleFailuresReachTheCaller) {
    // The lane needs a slot, so that the second call below has a centre to measure an angle to.
    Parking map = MakeMap({{"A", {{1, 0}}}});
    ExpectThrowWithText<std::out_of_range>(
        [&] { CreateObservation(map, "P1", "Z2", "X", At(5, 0), 10); }, "Lane ID not found: X");
    const UTMCoordinate otherZone(32, 'N', 500000.0, kBase.getNorthing());
    ExpectThrowWithText<std::invalid_argument>(
        [&] { CreateObservation(map, "P1", "Z2", "A", otherZone, 10); },
        "UTM coordinates are not in the same zone or hemisphere.");
}

// ---------------------------------------------------------------- headingLane

TEST(HeadingLane, GivesTheHeadingOfTheTableAndLogsAnUnknownId) {
    struct Case {
        const char* lane;
        int heading;
    };
    // Ids match exactly: lower case "c", "AO " with a trailing space and the empty id are all
    // unknown and give -1. AO is 180 although A is 0, so the heading can't be taken from the first
    // letter.
    const Case cases[] = {
        {"AO", 180}, {"A", 0},   {"C", 0},   {"E", 0},     {"G", 0},    {"J", 0},
        {"L", 0},    {"N", 0},   {"Q", 0},   {"EXT", 0},   {"B", 180},  {"D", 180},
        {"F", 180},  {"H", 180}, {"K", 180}, {"M", 180},   {"P", 180},  {"R", 180},
        {"I", -1},   {"O", -1},  {"c", -1},  {"EXT2", -1}, {"AO ", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lane \"") + c.lane + "\"");
        LogCapture log;
        EXPECT_EQ(headingLane(c.lane), c.heading);
        // The whole list is compared, so a known id must log nothing at all and an unknown one
        // exactly one line.
        const std::vector<std::string> expected =
            c.heading == -1 ? std::vector<std::string>{"Lane Id not found in the lane id list"}
                            : std::vector<std::string>{};
        EXPECT_EQ(log.messages(), expected);
        for (const auto& line : log.lines()) EXPECT_EQ(line.level, 0);
    }
}

// ---------------------------------------------------------------- image names

TEST(ImageNames, TheFacingNameIsBuiltAtEverySetSlotInFront) {
    Parking map = MakeMap({{"AO", {{12, 0}}}});
    ParkingObservation observation = CreateObservation(map, "P1", "Z2", "AO", At(5, 0), 10);
    ASSERT_EQ(observation.GetSlotId(), 12);

    const std::string before = Stamp();
    // Slot 13 is not in the map, whose lane holds only 12: the setter builds the name from the
    // number without looking the slot up.
    observation.SetSlotInFront(13);
    ExpectName(observation.GetImageNameInFront(), before, Stamp(), "P1Z2Z2AOAO13.png");
    EXPECT_EQ(observation.GetSlotInFront(), 13);

    // Setting -1 builds a name too, so a facing name that isn't empty does not show that a facing
    // slot was found; the slot number has to be asked.
    observation.SetSlotInFront(-1);
    ExpectName(observation.GetImageNameInFront(), before, Stamp(), "P1Z2Z2AOAO-1.png");
}

TEST(ImageNames, CharactersNoFileSystemTakesInANameAreWrittenAsUnderscores) {
    struct Case {
        std::string area;
        const char* written;
    };
    // Each replaced character becomes one underscore, so the length stays the same: two control
    // characters give "__". The NUL case passes its length, 5, because a plain literal would end
    // at the NUL. Hyphen, space and dot are kept, as the last case shows.
    const Case cases[] = {
        {"P:1", "P_1"},
        {"a<b>c", "a_b_c"},
        {"say\"x\"", "say_x_"},
        {"a|b", "a_b"},
        {"why?", "why_"},
        {"*", "_"},
        {"tab\there", "tab_here"},
        {std::string("nul\0x", 5), "nul_x"},
        {"\x1f\x01", "__"},
        {"P-1 .x", "P-1 .x"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control characters and the NUL, which keeps the trace readable.
        SCOPED_TRACE(::testing::PrintToString(c.area));
        velmo::Lane lane("A", Box(-20, -20, 20, 40));
        lane.AddSlot(SlotAt(2, 0));
        velmo::Zone zone("Z", Box(-50, -50, 50, 50));
        zone.AddLane(lane);
        velmo::Area area(c.area, Box(-60, -60, 60, 60));
        area.AddZone(zone);
        Parking map;
        map.AddArea(area);

        ParkingObservation observation = CreateObservation(map, c.area, "Z", "A", At(5, 0), 10);
        ASSERT_EQ(observation.GetSlotId(), 2);
        observation.SetSlotInFront(3);
        const std::string suffix = std::string(c.written) + "ZZAA";
        // Used only for its length. It is taken after the name was made and may be a second later,
        // so the two stamps are not compared.
        const std::string stamp = Stamp();
        EXPECT_EQ(observation.GetImageName().substr(stamp.size() + 1), suffix + "2.png");
        EXPECT_EQ(observation.GetImageNameInFront().substr(stamp.size() + 1), suffix + "3.png");
        // The ids themselves are kept as the map gives them.
        EXPECT_EQ(observation.GetAreaId(), c.area);
    }
}

TEST(ImageNames, APathSeparatorInAnIdStaysInsideTheFileName) {
    velmo::Lane lane("A", Box(-20, -20, 20, 40));
    lane.AddSlot(SlotAt(2, 0));
    velmo::Zone zone("..\\Z", Box(-50, -50, 50, 50));
    zone.AddLane(lane);
    velmo::Area area("../..", Box(-60, -60, 60, 60));
    area.AddZone(zone);
    Parking map;
    map.AddArea(area);

    ParkingObservation observation = CreateObservation(map, "../..", "..\\Z", "A", At(5, 0), 10);
    ASSERT_EQ(observation.GetSlotId(), 2);
    const std::string stampAndUnderscore = Stamp() + "_";
    // "../.." becomes ".._.." and "..\Z" becomes ".._Z", which appears twice as the zone; lane and
    // slot add "AA2".
    EXPECT_EQ(observation.GetImageName().substr(stampAndUnderscore.size()), ".._...._Z.._ZAA2.png");

    TempDir folder;
    // Saving one level below the temporary folder makes a climb visible: had the ".." parts of the
    // ids worked as a path, the file would not be in "inside", and one step up would show in the
    // parent.
    std::filesystem::create_directory(folder / "inside");
    // One image is enough: slot 2 is even, lane A keeps even numbers on the left, and no facing
    // slot is set, so the right image is not used.
    observation.SetLeftImage(Filled(2, 2, cv::Scalar(1, 2, 3)));
    observation.SaveImageFromObservation((folder / "inside").string());
    EXPECT_EQ(FilesIn(folder / "inside"), std::set<std::string>{observation.GetImageName()});
    EXPECT_EQ(FilesIn(folder.path()), std::set<std::string>{"inside"});
}

// ---------------------------------------------------------------- CheckAlignSlot

class CheckAlignSlotTest : public ::testing::Test {
  protected:
    // Slot centres 5 m apart along the lane; a camera 3 m east of one sees only that one
    // within 10 degrees.
    Parking map = MakeMap({
        {"A", {{3, 0}, {4, 5}, {5, 10}}},
        {"B", {{0, -5}, {3, 0}, {4, 5}, {5, 10}}},
        {"I", {{4, 5}}},
    });

    // Looks at a slot from 3 m east, level with its centre. A neighbour 5 m along the lane is then
    // at atan(5 / 3), about 59 degrees, far outside the alignment of 10, so the slot asked for is
    // the only one that qualifies.
    ParkingObservation Observe(const std::string& lane, int number) {
        const UTMCoordinate centre = CentreOf(map, lane, number);
        const UTMCoordinate camera(centre.getZone(), centre.getHemisphere(),
                                   centre.getEasting() + 3, centre.getNorthing());
        ParkingObservation observation = CreateObservation(map, "P1", "Z2", lane, camera, 10);
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value.
        EXPECT_EQ(observation.GetSlotId(), number);
        return observation;
    }
};

TEST_F(CheckAlignSlotTest, FindsTheFacingSlotByHeadingAndParity) {
    struct Case {
        const char* lane;
        int slot;
        int facing;
        std::vector<std::string> log;
    };
    // With heading 0 an even slot faces the next number and an odd one the previous: 4 gives 5, 5
    // gives 4. With heading 180 it is the other way round: 4 gives 3, 3 gives 4. A neighbour
    // missing from the lane gives -1 and a log line. For slot 0 in lane B, 0 - 1 is looked up as
    // an unsigned number, hence 4294967295 in the text.
    const Case cases[] = {
        {"A", 4, 5, {}},  // heading 0, even: no log line
        {"A", 5, 4, {"Slot in Front : 4"}},
        {"B", 4, 3, {"Slot in Front : 3"}},
        {"B", 3, 4, {"Slot in Front : 4"}},
        {"A", 3, -1, {"Other Slot is not found : Slot ID not found: 2"}},
        {"B", 5, -1, {"Other Slot is not found : Slot ID not found: 6"}},
        {"B", 0, -1, {"Other Slot is not found : Slot ID not found: 4294967295"}},
        {"I", 4, -1, {}},  // heading -1: no look-up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lane ") + c.lane + ", slot " + std::to_string(c.slot));
        const ParkingObservation observation = Observe(c.lane, c.slot);
        // Opened after Observe, so the list holds only what CheckAlignSlot logs. In lane I, for
        // example, the unknown heading may already have been logged while observing.
        LogCapture log;
        EXPECT_EQ(CheckAlignSlot(map, observation), c.facing);
        EXPECT_EQ(log.messages(), c.log);
        for (const auto& line : log.lines()) EXPECT_EQ(line.level, 0);
    }
}

// ---------------------------------------------------------------- saving

class SaveTest : public CheckAlignSlotTest {
  protected:
    TempDir folder;
    // The two images differ in size and colour, and neither has equal first and third channels, so
    // swapped sides and a missing channel swap both show.
    const cv::Mat left = Filled(3, 4, cv::Scalar(10, 20, 30));
    const cv::Mat right = Filled(2, 5, cv::Scalar(40, 50, 60));

    ParkingObservation WithImages(const std::string& lane, int number, int facing) {
        ParkingObservation observation = Observe(lane, number);
        // Skipped for -1 because the setter would build a facing name even then, and the cases
        // without a facing slot should start from an untouched observation.
        if (facing != -1) observation.SetSlotInFront(facing);
        observation.SetLeftImage(left);
        observation.SetRightImage(right);
        return observation;
    }

    // The file holds the image with its first and third channels swapped.
    void ExpectWritten(const std::string& name, const cv::Mat& image) {
        const cv::Mat read = cv::imread((folder / name).string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(read.empty()) << name;
        cv::Mat swapped;
        // The conversion only exchanges channels 1 and 3, so (10, 20, 30) is expected back from
        // the file as (30, 20, 10).
        cv::cvtColor(image, swapped, cv::COLOR_BGR2RGB);
        EXPECT_TRUE(SameImage(read, swapped)) << name;
    }
};

TEST_F(SaveTest, WritesEachSideUnderTheNameOfItsParity) {
    enum Image { LEFT, RIGHT };
    enum Name { SLOT, FACING };
    struct Written {
        Image image;
        Name name;
    };
    struct Case {
        const char* lane;
        int slot;
        int facing;
        std::vector<Written> files;
    };
    // Lane B has odd numbers on the left and even ones on the right; lane A the reverse. The
    // observed slot's parity picks the image for its own name, and the other image goes under the
    // facing name, if there is one. So B 4 facing 3 saves the right image as slot 4 and the left
    // one as slot 3.
    const Case cases[] = {
        {"B", 3, -1, {{LEFT, SLOT}}},
        {"B", 4, -1, {{RIGHT, SLOT}}},
        {"A", 4, -1, {{LEFT, SLOT}}},
        {"A", 3, -1, {{RIGHT, SLOT}}},
        {"B", 3, 4, {{LEFT, SLOT}, {RIGHT, FACING}}},
        {"B", 4, 3, {{LEFT, FACING}, {RIGHT, SLOT}}},
        {"A", 4, 5, {{LEFT, SLOT}, {RIGHT, FACING}}},
        {"A", 5, 4, {{LEFT, FACING}, {RIGHT, SLOT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lane ") + c.lane + ", slot " + std::to_string(c.slot) +
                     ", facing " + std::to_string(c.facing));
        // The listing at the end must hold this case's files only, so the folder is emptied first.
        // remove_all deletes the folder itself too, hence the new one.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directory(folder.path());
        const ParkingObservation observation = WithImages(c.lane, c.slot, c.facing);

        LogCapture log;
        observation.SaveImageFromObservation(folder.path().string());

        const bool oddLeft = std::string(c.lane) == "B";
        // Texts are compared exactly, including the colon, which is spaced differently in the two
        // lines.
        std::vector<std::string> expectedLog = {
            std::string("Left Side is number : ") + (oddLeft ? "ODD" : "EVEN"),
            std::string("Right Side is number :") + (oddLeft ? "EVEN" : "ODD")};
        if (c.facing == -1) expectedLog.push_back("Just one parking spot has been found");
        EXPECT_EQ(log.messages(), expectedLog);

        std::set<std::string> expectedFiles;
        for (const Written& file : c.files) {
            const std::string& name =
                file.name == SLOT ? observation.GetImageName() : observation.GetImageNameInFront();
            expectedFiles.insert(name);
            ExpectWritten(name, file.image == LEFT ? left : right);
        }
        // Comparing the full listing also catches a file that should not have been written, such
        // as the unused side when no facing slot is set.
        EXPECT_EQ(FilesIn(folder.path()), expectedFiles);
    }
}

TEST_F(SaveTest, AHeadingOutsideTheTableWritesNothing) {
    // Both images are set, so the missing files come from the heading of -1 and not from an empty
    // image.
    const ParkingObservation observation = WithImages("I", 4, -1);
    LogCapture log;
    observation.SaveImageFromObservation(folder.path().string());

    const std::vector<std::pair<std::string, int>> expected = {
        {"Left Side is number : ERRORS", 0},
        {"Right Side is number :ERRORS", 0},
        {"Just one parking spot has been found", 0},
        {"Error with Orientation and Image to save properly", 3},
    };
    std::vector<std::pair<std::string, int>> logged;
    for (const auto& line : log.lines()) logged.emplace_back(line.message, line.level);
    EXPECT_EQ(logged, expected);
    EXPECT_TRUE(FilesIn(folder.path()).empty());
}

TEST_F(SaveTest, AnImageTheLibraryRejectsStopsTheSaveBeforeTheSecondWrite) {
    ParkingObservation observation = Observe("A", 4);
    observation.SetSlotInFront(5);
    // Slot 4 is even, so in lane A the left image goes first, under the slot's name. It is empty
    // and the image library throws; the valid right image, due under the facing name, is then
    // never reached, and the folder stays empty.
    observation.SetRightImage(right);  // no left image: the first write fails
    EXPECT_THROW(observation.SaveImageFromObservation(folder.path().string()), cv::Exception);
    EXPECT_TRUE(FilesIn(folder.path()).empty());
}

TEST_F(SaveTest, AFailedWriteIsLoggedNotThrown) {
    const ParkingObservation observation = WithImages("A", 4, -1);
    // The folder is never created, so the image is valid but its file can't be opened. This
    // failure is reported by a log line at level 3, unlike the empty image, which throws.
    const std::string missing = (folder / "missing").string();
    LogCapture log;
    observation.SaveImageFromObservation(missing);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message,
              "Image not written: " + missing + "/" + observation.GetImageName());
    EXPECT_EQ(lines.back().level, 3);
}

TEST(SaveImage, WritesTheImageWithItsFirstAndThirdChannelsSwapped) {
    TempDir folder;
    cv::Mat image(2, 2, CV_8UC3);
    image.at<cv::Vec3b>(0, 0) = {1, 2, 3};
    image.at<cv::Vec3b>(0, 1) = {200, 100, 0};
    image.at<cv::Vec3b>(1, 0) = {0, 0, 255};
    image.at<cv::Vec3b>(1, 1) = {7, 8, 9};
    SaveImage(image, (folder / "a.png").string());
    const cv::Mat read = cv::imread((folder / "a.png").string(), cv::IMREAD_UNCHANGED);
    // Fatal, because reading pixels as Vec3b is only valid for this type. It also stops the test
    // when the file can't be read, as an empty matrix has another type.
    ASSERT_EQ(read.type(), CV_8UC3);
    EXPECT_EQ(read.at<cv::Vec3b>(0, 0), cv::Vec3b(3, 2, 1));
    EXPECT_EQ(read.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 100, 200));
    EXPECT_EQ(read.at<cv::Vec3b>(1, 0), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(read.at<cv::Vec3b>(1, 1), cv::Vec3b(9, 8, 7));
}

// Images written where every write fails: a PNG name that leads to the full device.
class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // /dev/full is a Linux device that refuses every write with "no space left". Elsewhere the
        // test is skipped; a skip in SetUp keeps the test body from running.
        if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
        std::filesystem::create_symlink("/dev/full", path);
    }
    TempDir folder;
    // Must stay below folder, since members are initialised in order of declaration and this one
    // uses it. The name ends in .png because the image library picks the format by extension.
    const std::filesystem::path path = folder / "full.png";
};

TEST_F(FullDisk, ASmallImageWhoseWriteFailsIsLoggedNotThrown) {
    LogCapture log;
    // So small a file can fit into an output buffer, in which case the failure shows only when the
    // buffer is flushed or the file closed.
    EXPECT_NO_THROW(SaveImage(Filled(2, 2, cv::Scalar(1, 2, 3)), path.string()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "Image not written: " + path.string());
    EXPECT_EQ(log.lines()[0].level, 3);
}

TEST(SaveImage, WritesTheBytesOfTheImageLibrarysOwnWrite) {
    TempDir folder;
    // The upper bound of randu is exclusive, so values run from 0 to 255. Comparing file bytes,
    // not just pixels, also requires the same encoder settings as a plain imwrite.
    cv::Mat image(37, 53, CV_8UC3);
    cv::randu(image, 0, 256);
    SaveImage(image, (folder / "a.png").string());
    cv::Mat swapped;
    cv::cvtColor(image, swapped, cv::COLOR_BGR2RGB);
    ASSERT_TRUE(cv::imwrite((folder / "b.png").string(), swapped));
    EXPECT_EQ(testing_support::ReadFile(folder / "a.png"),
              testing_support::ReadFile(folder / "b.png"));
}

// ---------------------------------------------------------------- copies

TEST(ParkingObservationCopies, TheSettersKeepTheirOwnPixels) {
    cv::Mat buffer = Filled(2, 2, cv::Scalar(1, 2, 3));
    ParkingObservation observation;
    observation.SetLeftImage(buffer);
    observation.SetRightImage(buffer);
    // setTo writes in place, so an observation that only shared the buffer would now read 9 in
    // every channel.
    buffer.setTo(cv::Scalar(9, 9, 9));
    EXPECT_TRUE(SameImage(observation.GetLeftImage(), Filled(2, 2, cv::Scalar(1, 2, 3))));
    EXPECT_TRUE(SameImage(observation.GetRightImage(), Filled(2, 2, cv::Scalar(1, 2, 3))));
}

class ObservationCopyTest : public CheckAlignSlotTest {
  protected:
    // The initialiser can call Observe because the base class, with its map, is constructed before
    // this member. The images differ in shape and colour, so a copy that mixed up left and right
    // would be noticed.
    ParkingObservation source = [this] {
        ParkingObservation observation = Observe("B", 4);
        observation.SetSlotInFront(3);
        observation.SetLeftImage(Filled(2, 3, cv::Scalar(1, 2, 3)));
        observation.SetRightImage(Filled(3, 2, cv::Scalar(4, 5, 6)));
        return observation;
    }();

    // Compares pixels, not ownership: two observations sharing one buffer would pass as well.
    // PaintSource is what tells them apart.
    static void ExpectSameFields(const ParkingObservation& a, const ParkingObservation& b) {
        EXPECT_EQ(a.GetAreaId(), b.GetAreaId());
        EXPECT_EQ(a.GetZoneId(), b.GetZoneId());
        EXPECT_EQ(a.GetLaneId(), b.GetLaneId());
        EXPECT_EQ(a.GetSlotId(), b.GetSlotId());
        EXPECT_EQ(a.GetSlotInFront(), b.GetSlotInFront());
        EXPECT_EQ(a.GetAngle(), b.GetAngle());
        EXPECT_EQ(a.GetImageName(), b.GetImageName());
        EXPECT_EQ(a.GetImageNameInFront(), b.GetImageNameInFront());
        EXPECT_EQ(a.GetHeading(), b.GetHeading());
        EXPECT_TRUE(SameImage(a.GetLeftImage(), b.GetLeftImage()));
        EXPECT_TRUE(SameImage(a.GetRightImage(), b.GetRightImage()));
    }

    // Changes the source's own pixels through a header that shares them.
    void PaintSource() {
        // Copying a cv::Mat copies only the header, and setTo keeps the buffer. This works as long
        // as the getters hand out the stored matrix and not a clone.
        cv::Mat sharedLeft = source.GetLeftImage();
        cv::Mat sharedRight = source.GetRightImage();
        sharedLeft.setTo(cv::Scalar(0, 0, 0));
        sharedRight.setTo(cv::Scalar(0, 0, 0));
    }
};

TEST_F(ObservationCopyTest, AssignmentCopiesEveryFieldAndOwnsItsImages) {
    ParkingObservation target;
    target = source;
    ExpectSameFields(target, source);
    const ParkingObservation before = target;
    PaintSource();
    // Checked against fresh images and not only against the copy in before: if copies shared
    // pixels, target and before would change together and still be equal.
    EXPECT_TRUE(SameImage(target.GetLeftImage(), Filled(2, 3, cv::Scalar(1, 2, 3))));
    EXPECT_TRUE(SameImage(target.GetRightImage(), Filled(3, 2, cv::Scalar(4, 5, 6))));
    ExpectSameFields(target, before);
}

TEST_F(ObservationCopyTest, TheCopyConstructorOwnsItsImages) {
    const ParkingObservation copy(source);
    ExpectSameFields(copy, source);
    PaintSource();
    EXPECT_TRUE(SameImage(copy.GetLeftImage(), Filled(2, 3, cv::Scalar(1, 2, 3))));
    EXPECT_TRUE(SameImage(copy.GetRightImage(), Filled(3, 2, cv::Scalar(4, 5, 6))));
}

TEST_F(ObservationCopyTest, SelfAssignmentChangesNothing) {
    const ParkingObservation before = source;
    // Equal pixels would not show a needless reallocation, so the buffer's address is kept and
    // compared as well.
    const uchar* leftPixels = source.GetLeftImage().data;
    // Assigning through a reference is still a self-assignment, without the literal form that
    // compilers warn about.
    ParkingObservation& alias = source;
    source = alias;
    ExpectSameFields(source, before);
    EXPECT_EQ(source.GetLeftImage().data, leftPixels);
}

TEST(ParkingObservationCopies, CopyImagesWritesIntoAGivenBufferOnlyWhenItFitsAndIsItsOwn) {
    struct Case {
        const char* buffer;
        cv::Mat pixels;
        bool shared;  // another matrix holds the buffer too
        bool reused;
    };
    const Case cases[] = {
        {"same size and type", Filled(4, 6, cv::Scalar(9, 9, 9)), false, true},
        {"shared with another matrix", Filled(4, 6, cv::Scalar(9, 9, 9)), true, false},
        {"other size", Filled(6, 4, cv::Scalar(9, 9, 9)), false, false},
        {"other type", cv::Mat(4, 6, CV_8UC1, cv::Scalar(9)), false, false},
        {"none", cv::Mat(), false, false},
    };
    const cv::Mat left = Filled(4, 6, cv::Scalar(1, 2, 3));
    const cv::Mat right = Filled(4, 6, cv::Scalar(4, 5, 6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        // c.pixels keeps a reference to its own buffer. Without the clone every non-empty buffer
        // would count as shared, and the reuse case could not occur.
        cv::Mat buffer = c.pixels.clone();
        // In the shared case this is a second header on the same pixels. CopyImages must then
        // leave them alone, which the comparison with the earlier clone checks.
        const cv::Mat other = c.shared ? buffer : cv::Mat();
        const cv::Mat before = buffer.clone();
        const uchar* pixels = buffer.data;
        ParkingObservation observation;
        // The address was saved above because the buffer is moved away here. The right side gets
        // an empty matrix each time, so it always needs new memory while the left side varies.
        observation.CopyImages(left, right, std::move(buffer), cv::Mat());
        EXPECT_TRUE(SameImage(observation.GetLeftImage(), left));
        EXPECT_TRUE(SameImage(observation.GetRightImage(), right));
        // A buffer let go may come back from the allocator at the same address: only reuse
        // is told by the address, a refusal by the pixels of the matrix that shares it.
        if (c.reused) {
            EXPECT_EQ(observation.GetLeftImage().data, pixels);
        }
        if (c.shared) {
            EXPECT_TRUE(SameImage(other, before));
        }

        // Taking hands over both images and leaves the observation without any, as the two empty
        // checks confirm.
        auto [takenLeft, takenRight] = observation.TakeImages();
        EXPECT_TRUE(SameImage(takenLeft, left));
        EXPECT_TRUE(SameImage(takenRight, right));
        EXPECT_TRUE(observation.GetLeftImage().empty());
        EXPECT_TRUE(observation.GetRightImage().empty());
    }
}

// ---------------------------------------------------------------- parity texts

TEST(SlotParity, TextsAndSides) {
    struct Case {
        SlotParity parity;
        const char* text;
        const char* right;
    };
    // The right side is the opposite of the left for ODD and EVEN; anything else gives ERRORS on
    // the right. A value outside the enumerators, such as 7, reads UNKNOWN on the left.
    const Case cases[] = {
        {SlotParity::ODD, "ODD", "EVEN"},
        {SlotParity::EVEN, "EVEN", "ODD"},
        {SlotParity::ERRORS, "ERRORS", "ERRORS"},
        {static_cast<SlotParity>(7), "UNKNOWN", "ERRORS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SlotParityToString(c.parity), c.text);
        const SideParity made(c.parity);
        EXPECT_EQ(made.LeftToString(), c.text);
        EXPECT_EQ(made.RightToString(), c.right);
        // Starts from ODD so that Set has to replace both sides: after Set(EVEN) the texts must
        // have gone from ODD and EVEN to EVEN and ODD.
        SideParity set(SlotParity::ODD);
        set.Set(c.parity);
        EXPECT_EQ(set.LeftToString(), c.text);
        EXPECT_EQ(set.RightToString(), c.right);
    }
}

}  // namespace
