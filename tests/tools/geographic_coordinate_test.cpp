/*
 * Exercises the coordinate classes through their public interface: which values constructors and
 * setters accept, what arithmetic leaves unchecked, how GPS and UTM forms convert into each other,
 * and what the angle, corner search and printing give. The tests mostly walk a table of cases,
 * with a SCOPED_TRACE that identifies the failing row. Calls that may throw run through Catch,
 * which turns an exception into a type and a text that compare like ordinary values. Conversions
 * are held against fixed reference values, a round trip, or GeographicLib called directly. Printed
 * lines are read back through a LogCapture.
 */
#include "localization/geographic_coordinate.h"

#include <gtest/gtest.h>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>

#include "test_support.h"

using testing_support::LogCapture;
using velmo::GPSCoordinate;

namespace {

// Every comparison with NaN is false, so a test of the form "below the minimum or above the
// maximum" lets it through. The tables below pin NaN as accepted input.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The type and text of what `action` throws; an empty text when it throws nothing.
struct Thrown {
    // std::type_index has no default constructor, so a starting value is required. No exception
    // can have type void, which makes it an unambiguous mark for "nothing thrown".
    std::type_index type = typeid(void);
    std::string text;
};

// Catches by reference to the base class, so typeid yields the dynamic type and std::out_of_range
// stays distinct from std::invalid_argument. The text is copied into the result before the
// exception object dies. An exception not derived from std::exception is not caught here and
// reaches the caller.
Thrown Catch(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return {typeid(error), error.what()};
    }
    return {};
}

// NaN is unequal to itself, so EXPECT_EQ could not confirm it. Other values must match exactly,
// because the callers check values that were stored and not calculated.
void ExpectSameValue(double actual, double expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual));
    } else {
        EXPECT_EQ(actual, expected);
    }
}

// These assertions stop the build instead of failing a test, so a change to the class hierarchy
// shows up at compile time.
static_assert(std::is_abstract_v<velmo::Position>);
static_assert(std::is_abstract_v<velmo::GeographicCoordinate>);
static_assert(!std::is_abstract_v<GPSCoordinate>);
static_assert(std::is_base_of_v<velmo::GeographicCoordinate, GPSCoordinate>);
// Needed because objects of derived classes are deleted through a pointer to this root, as a test
// below does.
static_assert(std::has_virtual_destructor_v<velmo::Position>);
// UTMCoordinate stays a plain value type without virtual functions, outside the Position family.
static_assert(!std::is_polymorphic_v<UTMCoordinate>);
// A conversion between the two forms is always spelled out.
static_assert(!std::is_convertible_v<GPSCoordinate, UTMCoordinate>);
// The trait asks about implicit conversion. Explicit constructors therefore satisfy both
// assertions, and the tests below can still write UTMCoordinate(point) and GPSCoordinate(utm).
static_assert(!std::is_convertible_v<UTMCoordinate, GPSCoordinate>);

// The limits themselves belong to the ranges: 90 and 180 pass, as do -90 and -180. Altitude has no
// limit among these rows, from -12000 to 1e9.
TEST(GPSCoordinate, RangeCheckingConstructorAcceptsTheClosedRangesAndNaN) {
    struct Case {
        double latitude, longitude, altitude;
    } cases[] = {
        {90, 180, 0}, {-90, -180, 0},  {48.85, 2.35, -12000},
        {kNaN, 0, 0}, {0, kNaN, kNaN}, {0, 0, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << ", " << c.altitude);
        const GPSCoordinate point(c.latitude, c.longitude, c.altitude);
        ExpectSameValue(point.getLatitude(), c.latitude);
        ExpectSameValue(point.getLongitude(), c.longitude);
        ExpectSameValue(point.getAltitude(), c.altitude);
    }
}

TEST(GPSCoordinate, RangeCheckingConstructorRejectsValuesBeyondEitherEnd) {
    struct Case {
        // The last row breaks both limits at once; one shared message covers latitude and
        // longitude, so the text does not tell which was wrong.
        double latitude, longitude;
    } cases[] = {{90.000001, 0}, {-90.000001, 0}, {0, -180.5}, {0, 180.000001}, {-91, 181}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
        const Thrown thrown = Catch([&] { GPSCoordinate(c.latitude, c.longitude, 0); });
        EXPECT_EQ(thrown.type, typeid(std::invalid_argument));
        EXPECT_EQ(thrown.text, "Invalid latitude or longitude values");
    }
}

// Runs the three setters through one loop by means of member pointers. A rejected value must leave
// the old one in place: setLatitude(95) on the point (10, 20, 30) throws and the latitude still
// reads 10.
TEST(GPSCoordinate, SettersRejectOutOfRangeValuesAndKeepThePreviousOne) {
    struct Case {
        const char* setter;
        void (GPSCoordinate::*set)(double);
        double (GPSCoordinate::*get)() const;
        double value;
        const char* text;  // empty when accepted
    } cases[] = {
        {"setLatitude", &GPSCoordinate::setLatitude, &GPSCoordinate::getLatitude, 95,
         "Latitude must be between -90 and 90 degrees."},
        {"setLatitude", &GPSCoordinate::setLatitude, &GPSCoordinate::getLatitude, -90.5,
         "Latitude must be between -90 and 90 degrees."},
        {"setLatitude", &GPSCoordinate::setLatitude, &GPSCoordinate::getLatitude, -90, ""},
        {"setLatitude", &GPSCoordinate::setLatitude, &GPSCoordinate::getLatitude, kNaN, ""},
        {"setLongitude", &GPSCoordinate::setLongitude, &GPSCoordinate::getLongitude, 180.5,
         "Longitude must be between -180 and 180 degrees."},
        {"setLongitude", &GPSCoordinate::setLongitude, &GPSCoordinate::getLongitude, -181,
         "Longitude must be between -180 and 180 degrees."},
        {"setLongitude", &GPSCoordinate::setLongitude, &GPSCoordinate::getLongitude, 180, ""},
        {"setLongitude", &GPSCoordinate::setLongitude, &GPSCoordinate::getLongitude, kNaN, ""},
        {"setAltitude", &GPSCoordinate::setAltitude, &GPSCoordinate::getAltitude, -500, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setter << "(" << c.value << ")");
        GPSCoordinate point(10, 20, 30);
        // The parentheses around point.*c.get are required, because a call binds tighter than the
        // .* operator.
        const double before = (point.*c.get)();
        const Thrown thrown = Catch([&] { (point.*c.set)(c.value); });
        // An empty expected text matches what Catch returns when nothing was thrown, so the same
        // field both selects the branch and serves as the expectation.
        if (std::string(c.text).empty()) {
            EXPECT_EQ(thrown.text, "");
            ExpectSameValue((point.*c.get)(), c.value);
        } else {
            // The setters throw std::out_of_range, while the three-argument constructor throws
            // std::invalid_argument for the same kind of value. Neither type derives from the
            // other, so a handler for one misses the other.
            EXPECT_EQ(thrown.type, typeid(std::out_of_range));
            EXPECT_EQ(thrown.text, c.text);
            EXPECT_EQ((point.*c.get)(), before);
        }
    }
}

// Adding must not apply the range check, since intermediate sums leave the valid range: four
// latitudes of 60 give 240. The longitudes 1 + 2 + 3 + 6 give 12, and dividing by 4 yields the
// mean 3. The exact totals also require a default-constructed point to start at zero in all three
// values.
TEST(GPSCoordinate, SumOfCornersIsNotTestedAndDividesBackToTheirMean) {
    GPSCoordinate sum;
    for (double longitude : {1.0, 2.0, 3.0, 6.0}) sum += GPSCoordinate(60, longitude, 10);
    EXPECT_EQ(sum.getLatitude(), 240);
    EXPECT_EQ(sum.getLongitude(), 12);
    EXPECT_EQ(sum.getAltitude(), 40);

    sum /= 4;
    EXPECT_EQ(sum.getLatitude(), 60);
    EXPECT_EQ(sum.getLongitude(), 3);
    EXPECT_EQ(sum.getAltitude(), 10);
}

// Negative zero compares equal to zero and must be refused as well. The check has to come before
// any member is divided, or the point would be left half changed.
TEST(GPSCoordinate, DivisionByZeroThrowsAndChangesNothing) {
    for (double zero : {0.0, -0.0}) {
        // Both zeros compare equal, so the sign bit is what tells the two runs apart in a failure
        // report.
        SCOPED_TRACE(std::signbit(zero) ? "-0" : "+0");
        GPSCoordinate point(48, 2, 35);
        const Thrown thrown = Catch([&] { point /= zero; });
        EXPECT_EQ(thrown.type, typeid(std::invalid_argument));
        EXPECT_EQ(thrown.text, "Cannot divide by 0 GPSCordinates");
        EXPECT_EQ(point.getLatitude(), 48);
        EXPECT_EQ(point.getLongitude(), 2);
        EXPECT_EQ(point.getAltitude(), 35);
    }
}

TEST(GPSCoordinate, DestroysThroughTheRootOfTheFamily) {
    // When the pointer goes out of scope it deletes a GPSCoordinate through its base class, which
    // is defined behaviour only with a virtual destructor.
    std::unique_ptr<velmo::Position> position = std::make_unique<GPSCoordinate>(1, 2, 3);
    EXPECT_NE(dynamic_cast<GPSCoordinate*>(position.get()), nullptr);
}

// Zone 0 and easting 0 lie outside what the range-checking constructor accepts, so this value
// cannot be mistaken for a checked coordinate.
TEST(UTMCoordinate, DefaultValueMarksANotYetComputedCoordinate) {
    const UTMCoordinate utm;
    EXPECT_EQ(utm.getZone(), 0);
    EXPECT_EQ(utm.getHemisphere(), 'N');
    EXPECT_EQ(utm.getEasting(), 0);
    EXPECT_EQ(utm.getNorthing(), 0);
}

// The order is zone, hemisphere, easting, northing, and the first failure decides the exception.
// Rows with several bad values prove it: zone 0 with 'X' reports the zone, 'X' with easting 5
// reports the hemisphere, and easting 99999.5 with northing -1 reports the easting. The upper
// easting limit is exactly 999999, so 999999.5 is already refused.
TEST(UTMCoordinate, RangeCheckingConstructorTestsInOrder) {
    struct Case {
        int zone;
        char hemisphere;
        double easting, northing;
        std::type_index type;  // typeid(void) when accepted
        const char* text;
    } cases[] = {
        {0, 'X', 0, -1, typeid(std::out_of_range), "UTM zone must be between 1 and 60."},
        {61, 'N', 500000, 0, typeid(std::out_of_range), "UTM zone must be between 1 and 60."},
        {31, 'n', 500000, 0, typeid(std::invalid_argument),
         "Hemisphere must be either 'N' (North) or 'S' (South)."},
        {31, 'X', 5, -1, typeid(std::invalid_argument),
         "Hemisphere must be either 'N' (North) or 'S' (South)."},
        {31, 'N', 99999.5, -1, typeid(std::out_of_range),
         "Easting must be between 100,000 and 999,999 meters."},
        {31, 'S', 999999.5, 0, typeid(std::out_of_range),
         "Easting must be between 100,000 and 999,999 meters."},
        {31, 'N', 500000, -0.01, typeid(std::out_of_range), "Northing must be non-negative."},
        {31, 'N', 999999, 0, typeid(void), ""},
        {1, 'S', 100000, 10000000, typeid(void), ""},
        {60, 'N', kNaN, kNaN, typeid(void), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.zone << c.hemisphere << " " << c.easting << " " << c.northing);
        // The optional lets the object be built inside the lambda and examined after it. It stays
        // empty when the constructor throws.
        std::optional<UTMCoordinate> utm;
        const Thrown thrown =
            Catch([&] { utm.emplace(c.zone, c.hemisphere, c.easting, c.northing); });
        EXPECT_EQ(thrown.type, c.type);
        EXPECT_EQ(thrown.text, c.text);
        if (c.type == typeid(void)) {
            ASSERT_TRUE(utm);
            EXPECT_EQ(utm->getZone(), c.zone);
            EXPECT_EQ(utm->getHemisphere(), c.hemisphere);
            ExpectSameValue(utm->getEasting(), c.easting);
            ExpectSameValue(utm->getNorthing(), c.northing);
        }
    }
}

// Reference values from an independent implementation of the Krueger series on WGS84.
TEST(UTMConversion, MatchesKnownValuesAndRoundTripsWithinAMillimetre) {
    // Zone 31 has its central meridian at 3 degrees east, where the easting is exactly 500000.
    // Southern northings count down from 10,000,000 at the equator, so Sydney's 6252288.753 means
    // about 3,747,711 m south of it. The equator itself counts as north, with northing 0.
    struct Case {
        const char* place;
        double latitude, longitude;
        int zone;
        char hemisphere;
        double easting, northing;
    } cases[] = {
        {"Paris", 48.8566, 2.3522, 31, 'N', 452482.533, 5411717.177},
        {"Sydney", -33.8568, 151.2153, 56, 'S', 334900.570, 6252288.753},
        // The standard zone choice: south-west Norway belongs to the widened zone 32.
        {"Norway", 60.5, 4.0, 32, 'N', 225510.348, 6717531.155},
        {"central meridian", 45, 3, 31, 'N', 500000, 4982950.400},
        {"equator", 0, 3, 31, 'N', 500000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // The altitude of 123 is there to be lost: UTM coordinates carry none, so the way back
        // yields 0.
        const GPSCoordinate point(c.latitude, c.longitude, 123.0);
        const UTMCoordinate utm(point);
        EXPECT_EQ(utm.getZone(), c.zone);
        EXPECT_EQ(utm.getHemisphere(), c.hemisphere);
        EXPECT_NEAR(utm.getEasting(), c.easting, 0.002);
        EXPECT_NEAR(utm.getNorthing(), c.northing, 0.002);

        const GPSCoordinate back(utm);
        EXPECT_NEAR(back.getLatitude(), c.latitude, 1e-8);  // 1e-8 degree is about a millimetre
        EXPECT_NEAR(back.getLongitude(), c.longitude, 1e-8);
        EXPECT_EQ(back.getAltitude(), 0);
        // A second forward conversion shows that the tiny error of the way back does not tip the
        // point into another zone.
        const UTMCoordinate again(back);
        EXPECT_EQ(again.getZone(), c.zone);
        EXPECT_NEAR(again.getEasting(), utm.getEasting(), 0.001);
        EXPECT_NEAR(again.getNorthing(), utm.getNorthing(), 0.001);
    }
}

// Starts from UTM values instead of degrees, because points this far from the central meridian
// normally belong to a neighbouring zone and a conversion from degrees would not produce them.
TEST(UTMConversion, EastingsAtTheEdgesOfTheValidRangeConvertBack) {
    // The valid range reaches beyond GeographicLib's MGRS limits (about 100 km to 900 km), which
    // the conversion must not apply.
    struct Case {
        int zone;
        char hemisphere;
        double easting, northing;
    } cases[] = {
        {31, 'N', 999999, 0},       {31, 'N', 999999, 5000000}, {56, 'S', 999999, 6250000},
        {31, 'N', 100000, 5000000}, {1, 'S', 100000, 6000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.zone << c.hemisphere << " " << c.easting << " " << c.northing);
        std::optional<GPSCoordinate> back;
        const Thrown thrown = Catch(
            [&] { back.emplace(UTMCoordinate(c.zone, c.hemisphere, c.easting, c.northing)); });
        EXPECT_EQ(thrown.type, typeid(void)) << thrown.text;
        // The expectation above has already recorded the failure; skipping the rest avoids reading
        // an empty optional and lets the remaining rows run.
        if (!back) continue;
        // Forward again into the same zone, which the standard zone choice would not pick.
        int zone = 0;
        bool northp = false;
        double easting = 0;
        double northing = 0;
        // The last argument forces the zone. The results come back through the reference
        // parameters, with the hemisphere as a flag that is true for north.
        GeographicLib::UTMUPS::Forward(back->getLatitude(), back->getLongitude(), zone, northp,
                                       easting, northing, c.zone);
        EXPECT_EQ(northp, c.hemisphere == 'N');
        EXPECT_NEAR(easting, c.easting, 0.001);
        EXPECT_NEAR(northing, c.northing, 0.001);
    }
}

// UTM ends at 84 degrees north and 80 degrees south. Beyond that GeographicLib switches to the
// polar system and reports zone 0 without an error, so the refusal comes from the conversion
// itself. Its type and text differ from those of the range-checking constructor.
TEST(UTMConversion, PolarPointsHaveNoUTMZone) {
    for (double latitude : {85.0, -85.0, 90.0}) {
        SCOPED_TRACE(latitude);
        const Thrown thrown = Catch([&] { UTMCoordinate{GPSCoordinate(latitude, 10, 0)}; });
        EXPECT_EQ(thrown.type, typeid(std::invalid_argument));
        EXPECT_EQ(thrown.text, "Zone must be between 1 and 60.");
    }
}

TEST(UTMConversion, GeographicLibErrorsPassUnchanged) {
    // The sum is not range-checked; GeographicLib refuses a latitude of 120.
    GPSCoordinate beyondThePole(60, 0, 0);
    beyondThePole += GPSCoordinate(60, 0, 0);
    // The braces matter: written with parentheses as a statement, this would declare a new
    // variable named beyondThePole and convert nothing.
    EXPECT_THROW(UTMCoordinate{beyondThePole}, GeographicLib::GeographicErr);
    // The not-yet-computed value is zone 0, which GeographicLib reads as a polar point far
    // outside its range.
    EXPECT_THROW(GPSCoordinate{UTMCoordinate()}, GeographicLib::GeographicErr);
}

// The result ignores direction and lies between 0 and 90 degrees: north and south both give 90,
// east and west both give 0. For 30 m east and 40 m north it is atan(40/30), about 53.13.
// Coinciding points have no angle and give -1.
TEST(UTMCoordinate, AngleToMeasuresAgainstTheEastWestAxis) {
    const UTMCoordinate here(31, 'N', 500000, 5000000);
    struct Case {
        const char* where;
        double eastward, northward;
        double degrees;
    } cases[] = {
        {"north", 0, 100, 90},
        {"south", 0, -100, 90},
        {"east", 100, 0, 0},
        {"west", -250, 0, 0},
        {"north-east", 10, 10, 45},
        {"south-west", -10, -10, 45},
        {"3-4-5", 30, 40, 53.13010235415598},
        {"same point", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const UTMCoordinate other(31, 'N', 500000 + c.eastward, 5000000 + c.northward);
        EXPECT_NEAR(here.angleTo(other), c.degrees, 1e-9);
    }
}

// Both other points repeat the easting and northing of this one. Without the check on zone and
// hemisphere they would pass for the same point and give -1.
TEST(UTMCoordinate, AngleToFailsAcrossZonesAndHemispheres) {
    const UTMCoordinate here(31, 'N', 500000, 5000000);
    for (const UTMCoordinate& other :
         {UTMCoordinate(32, 'N', 500000, 5000000), UTMCoordinate(31, 'S', 500000, 5000000)}) {
        SCOPED_TRACE(testing::Message() << other.getZone() << other.getHemisphere());
        const Thrown thrown = Catch([&] { here.angleTo(other); });
        EXPECT_EQ(thrown.type, typeid(std::invalid_argument));
        EXPECT_EQ(thrown.text, "UTM coordinates are not in the same zone or hemisphere.");
    }
}

// The foot point combines the other point's zone with this point's easting, and building it
// applies the range checks. So from the zone 0 point to the valid one the zone 31 passes and
// easting 0 fails; in the other direction zone 0 fails at once.
TEST(UTMCoordinate, AngleToChecksTheFootPointFirst) {
    const UTMCoordinate valid(31, 'N', 500000, 5000000);
    const UTMCoordinate notComputed;  // zone 0, easting 0
    struct Case {
        const char* what;
        // The rows refer to the two locals above instead of copying them, so those must outlive
        // the table.
        const UTMCoordinate& from;
        const UTMCoordinate& to;
        std::type_index type;
        const char* text;
    } cases[] = {
        // The zones differ too, but the foot point's easting is tested before that.
        {"easting of this point", notComputed, valid, typeid(std::out_of_range),
         "Easting must be between 100,000 and 999,999 meters."},
        {"zone of the other point", valid, notComputed, typeid(std::out_of_range),
         "UTM zone must be between 1 and 60."},
        // Coinciding points do not give -1 when the foot point is invalid.
        {"same invalid point", notComputed, notComputed, typeid(std::out_of_range),
         "UTM zone must be between 1 and 60."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Thrown thrown = Catch([&] { c.from.angleTo(c.to); });
        EXPECT_EQ(thrown.type, c.type);
        EXPECT_EQ(thrown.text, c.text);
    }
}

// A later corner replaces the best so far when it is higher, or when it is less than 2.5 m lower
// and further west. In the rectangle, (0, 10) replaces (0, 0) by height, (10, 10) is level but
// further east, and the last two are 10 m lower, so (0, 10) stays.
TEST(FindTopLeftCorner, PrefersNorthThenWestInOnePass) {
    // Eastings are shifted by 500 km to stay inside the valid range; the rule only compares.
    const auto corner = [](double easting, double northing) {
        return UTMCoordinate(17, 'S', 500000 + easting, northing);
    };
    struct Case {
        const char* what;
        // The rectangle repeats its first corner at the end, as a closed outline does. The later
        // rows fill up with corners around northing 90, too low to win.
        std::array<UTMCoordinate, 5> corners;
        double easting, northing;
    } cases[] = {
        {"rectangle",
         {corner(0, 0), corner(0, 10), corner(10, 10), corner(10, 0), corner(0, 0)},
         0,
         10},
        // (0, 98) replaces (10, 100): less than 2.5 m lower and further west; then (20, 99)
        // replaces it because it lies higher, although (10, 100) is the northernmost corner.
        {"order dependent",
         {corner(10, 100), corner(0, 98), corner(20, 99), corner(20, 90), corner(10, 90)},
         20,
         99},
        // Only a corner further west replaces a level best, not one of the same easting.
        {"level with the same easting",
         {corner(0, 100), corner(0, 99), corner(5, 90), corner(5, 90), corner(5, 90)},
         0,
         100},
        {"exactly 2.5 m lower is not level",
         {corner(10, 100), corner(0, 97.5), corner(5, 90), corner(5, 90), corner(5, 90)},
         10,
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UTMCoordinate best = FindTopLeftCorner(c.corners);
        EXPECT_EQ(best.getZone(), 17);
        EXPECT_EQ(best.getHemisphere(), 'S');
        EXPECT_EQ(best.getEasting(), 500000 + c.easting);
        EXPECT_EQ(best.getNorthing(), c.northing);
    }
}

// The values are exact binary fractions such as 2.25 and 33.75, so fourteen decimals print without
// rounding digits. GPS values are joined by bare commas, UTM values by a comma and a space, with
// zone and hemisphere written together.
TEST(Print, LogsFixedTextsAtLevelZero) {
    LogCapture capture;
    GPSCoordinate(48.5, 2.25, 35).print();
    UTMCoordinate(31, 'N', 500000.5, 5000000.25).print();
    GPSCoordinate(-33.75, -0.5, -2).print();

    const auto lines = capture.lines();
    // Stops the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "48.50000000000000,2.25000000000000,35.00000000000000");
    EXPECT_EQ(lines[1].message, "31N, 500000.50000000000000, 5000000.25000000000000");
    EXPECT_EQ(lines[2].message, "-33.75000000000000,-0.50000000000000,-2.00000000000000");
    // The location must be that of the print method and its source file, not of this test, which
    // is the caller one level further out.
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, 0);
        EXPECT_EQ(line.function, "print");
        EXPECT_EQ(line.file, "geographic_coordinate.cpp");
    }
}

}  // namespace
