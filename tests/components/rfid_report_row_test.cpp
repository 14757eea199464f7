/*
 * These tests cover the plain functions that turn one RFID record and the latest sensor values
 * into a row of the CSV report. FindShortSensorInput has to be asked first, because
 * TakeVehicleSample picks elements at fixed positions and needs inputs long enough for them. The
 * sample and the record then go to BuildReportRow and BuildReportSummary, whose numbers follow the
 * rules tested for FixType, CourseDegrees and FormatFixed. Results are mostly compared as exact
 * text, since the format is what readers of the report depend on.
 */
#include "rfid_report_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "test_support.h"

namespace {

TEST(FixType, KeepsTheLowFourBitsOfTheTruncatedStatus) {
    struct Case {
        double status;
        int fixType;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The status is cut towards zero and its low four bits are kept: 19 is 16 + 3 and gives 3,
    // -0.9 becomes 0, and -1 has all its bits set and gives 15. NaN, the infinities and values
    // outside the signed 64-bit range give 0. They must be sorted out before the conversion, which
    // C++ leaves undefined for them.
    const Case cases[] = {
        {3.0, 3},
        {19.0, 3},
        {7.9, 7},
        {-1.0, 15},
        {-0.9, 0},
        {15.0, 15},
        {16.0, 0},
        {0.0, 0},
        {-17.0, 15},
        {nan, 0},
        {infinity, 0},
        {-infinity, 0},
        {1e19, 0},
        {-1e19, 0},
        {9223372036854775808.0, 0},   // 2^63, just outside the range
        {-9223372036854775808.0, 0},  // -2^63: inside, its low bits are 0
        {9223372036854774784.0, 0},   // the largest double below 2^63
        {4503599627370497.0, 1},      // 2^52 + 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(FixType(c.status), c.fixType);
    }
}

TEST(CourseDegrees, TurnsRadiansIntoDegreesWithoutWrapping) {
    EXPECT_EQ(FormatFixed(CourseDegrees(-std::numbers::pi / 2)), "-90.000000");
    // Three half turns stay 540 and aren't brought back to 180.
    EXPECT_EQ(FormatFixed(CourseDegrees(3 * std::numbers::pi)), "540.000000");
    EXPECT_EQ(FormatFixed(CourseDegrees(1.0)), "57.295780");
}

TEST(FormatFixed, WritesSixDecimalsAsPrintfDoes) {
    EXPECT_EQ(FormatFixed(12), "12.000000");
    EXPECT_EQ(FormatFixed(-0.4), "-0.400000");
    EXPECT_EQ(FormatFixed(48.85661234567), "48.856612");
    EXPECT_EQ(FormatFixed(1e20), "100000000000000000000.000000");
    // The largest double has 309 digits before the point; with the point and six decimals that
    // makes 316 characters, so a small fixed buffer wouldn't hold it.
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::max()).size(), 316u);
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::infinity()), "-inf");
}

// A decimal comma would add a column to every row of the report.
TEST(FormatFixed, WritesADecimalPointUnderADecimalCommaLocale) {
    // The comma locale is meant to be in force while this object lives, so it has to be created
    // before the calls below.
    const testing_support::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << locale.why();
    EXPECT_EQ(FormatFixed(-0.4), "-0.400000");
    EXPECT_EQ(FormatFixed(48.85661234567), "48.856612");
}

SensorInputs InputsOf(const std::vector<double>& speed, const std::vector<double>& euler,
                      const std::vector<double>& nav, const std::vector<double>& gps) {
    return {speed, euler, nav, gps};
}

TEST(TakeVehicleSample, TakesTheElementsEachColumnUses) {
    // The fillers -7 and -3 match none of the expected values, so an element taken from a wrong
    // position shows. The sizes 14 and 12 are the smallest that still hold the last elements used,
    // 13 and 11.
    std::vector<double> nav(14, -7.0);
    nav[13] = 3.0;
    std::vector<double> gps(12, -3.0);
    gps[0] = 48.8566;
    gps[1] = 2.3522;
    gps[9] = 12;
    gps[11] = 0.4;
    const std::vector<double> speed{1.25};
    const std::vector<double> euler{0.1, 0.2, -std::numbers::pi / 2};
    const SensorInputs inputs = InputsOf(speed, euler, nav, gps);
    ASSERT_FALSE(FindShortSensorInput(inputs));
    const VehicleSample sample = TakeVehicleSample(inputs);
    EXPECT_EQ(sample.speed, 1.25);
    EXPECT_EQ(sample.heading, -std::numbers::pi / 2);
    EXPECT_EQ(sample.navigationStatus, 3.0);
    EXPECT_EQ(sample.latitude, 48.8566);
    EXPECT_EQ(sample.longitude, 2.3522);
    EXPECT_EQ(sample.satellites, 12);
    EXPECT_EQ(sample.correctionAge, 0.4);
}

TEST(FindShortSensorInput, NamesTheFirstInputTooShortForItsElement) {
    struct Case {
        std::size_t speed, euler, nav, gps;
        const char* text;  // nullptr: all long enough
    };
    // An input needs one value more than its highest index, hence 1, 3, 14 and 12. With several
    // short inputs, the first in the order speed, Euler, navigation, GPS is named. The GPS text
    // names element 11 even when only two values are there, because the highest element needed is
    // what gets checked.
    const Case cases[] = {
        {1, 3, 14, 12, nullptr},
        {0, 3, 14, 12, "Input too short: iSpeed holds 0 values, the row needs element 0"},
        {1, 2, 14, 12, "Input too short: iEFKEuler holds 2 values, the row needs element 2"},
        {1, 3, 13, 12, "Input too short: iEKFNav holds 13 values, the row needs element 13"},
        {1, 3, 14, 11, "Input too short: iGPSPos holds 11 values, the row needs element 11"},
        {1, 3, 14, 2, "Input too short: iGPSPos holds 2 values, the row needs element 11"},
        {0, 0, 0, 0, "Input too short: iSpeed holds 0 values, the row needs element 0"},
        {1, 0, 0, 0, "Input too short: iEFKEuler holds 0 values, the row needs element 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.speed << " " << c.euler << " " << c.nav << " " << c.gps);
        // The parentheses make vectors of that many zeros; braces would make a single element
        // holding the number. The values don't matter, only the lengths.
        const std::vector<double> speed(c.speed), euler(c.euler), nav(c.nav), gps(c.gps);
        const auto shortInput = FindShortSensorInput(InputsOf(speed, euler, nav, gps));
        if (c.text == nullptr) {
            // The text is read only if the expectation fails, and then there is one to read.
            EXPECT_FALSE(shortInput) << *shortInput;
        } else {
            ASSERT_TRUE(shortInput);
            EXPECT_EQ(*shortInput, c.text);
        }
    }
}

VehicleSample SampleOf(double navigationStatus, double heading) {
    VehicleSample sample;
    sample.speed = 1.25;
    sample.heading = heading;
    sample.navigationStatus = navigationStatus;
    sample.latitude = 48.8566;
    sample.longitude = -2.3522;
    sample.satellites = 12;
    sample.correctionAge = 0.4;
    return sample;
}

TEST(BuildReportRow, WritesTheThirteenFieldsInHeaderOrder) {
    const RFIDTextRecord record{2, "000000000000000000000123", -61};
    // Status 19 becomes fix type 3 and the heading becomes -90 degrees. The number of satellites
    // is a double and so gets six decimals, while antenna and RSSI are written as whole numbers.
    EXPECT_EQ(BuildReportRow("Tollivare_000001", "20240131", "142530",
                             SampleOf(19.0, -std::numbers::pi / 2), record),
              (std::vector<std::string>{"Tollivare_000001", "20240131", "142530", "3", "12.000000",
                                        "0.400000", "-90.000000", "1.250000", "48.856600",
                                        "-2.352200", "2", "000000000000000000000123", "-61"}));
}

TEST(BuildReportRow, KeepsAnEmptyTagIdAndNegativeAntenna) {
    const auto row = BuildReportRow("V_000002", "20240131", "000000", SampleOf(std::nan(""), 0.0),
                                    RFIDTextRecord{-1, "", 0});
    // An empty tag id keeps its place as an empty field; leaving it out would shift RSSI into the
    // wrong column.
    ASSERT_EQ(row.size(), 13u);
    EXPECT_EQ(row[3], "0");
    EXPECT_EQ(row[6], "0.000000");
    EXPECT_EQ(row[10], "-1");
    EXPECT_EQ(row[11], "");
    EXPECT_EQ(row[12], "0");
}

TEST(BuildReportSummary, NamesEachValueOfTheRowButTheVehicle) {
    // The text opens with a separator, so it can follow other text directly. Its values are
    // formatted as in the row: status -1 gives 15, and a heading of 1 radian gives 57.295780.
    EXPECT_EQ(BuildReportSummary("20240131", "142530", SampleOf(-1.0, 1.0),
                                 RFIDTextRecord{1, "00AB", -70}),
              ", UTC_DATE:20240131, UTC_TIME:142530, FIX_TYPE:15, NUMBER_OF_SATS:12.000000, "
              "CORRECTION_AGE:0.400000, COURSE:57.295780, SPEED:1.250000, LAT:48.856600, "
              "LON:-2.352200, RECEIVING_ANTENNA:1, TAG_ID:00AB, RSSI:-70");
}

TEST(ReportFileName, JoinsPathNameDateAndTime) {
    EXPECT_EQ(ReportFileName("C:/Users/User/Documents", "RawRFIDReport", "20240131", "142530"),
              "C:/Users/User/Documents/RawRFIDReport20240131_142530.csv");
    // The slash is added without looking at the path, so a path that already ends in one gives
    // two, which POSIX systems treat as one.
    EXPECT_EQ(ReportFileName("/tmp/out/", "R", "20240131", "000001"),
              "/tmp/out//R20240131_000001.csv");
}

}  // namespace
