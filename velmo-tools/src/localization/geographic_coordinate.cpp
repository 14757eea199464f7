/*
 * Holds a position either as latitude, longitude and altitude or as UTM values, and converts
 * between the two through GeographicLib. Each converting constructor takes the library's results
 * in local variables and throws when its range tests reject them, so no object comes out. Printing
 * sends one text to WriteLog. The angle and corner functions work on plain UTM differences in
 * metres, which mean something only within one zone and hemisphere.
 */
#include "localization/geographic_coordinate.h"

#include <GeographicLib/UTMUPS.hpp>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

#include "log.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Corners closer than this in northing count as level; the western one is then preferred.
constexpr double kLevelNorthingMetres = 2.5;

constexpr char kInvalidLatLon[] = "Invalid latitude or longitude values";
constexpr char kLatitudeRange[] = "Latitude must be between -90 and 90 degrees.";
constexpr char kLongitudeRange[] = "Longitude must be between -180 and 180 degrees.";
constexpr char kDivideByZero[] = "Cannot divide by 0 GPSCordinates";
constexpr char kUtmZoneRange[] = "UTM zone must be between 1 and 60.";
constexpr char kHemisphere[] = "Hemisphere must be either 'N' (North) or 'S' (South).";
constexpr char kEastingRange[] = "Easting must be between 100,000 and 999,999 meters.";
constexpr char kNorthingNegative[] = "Northing must be non-negative.";
constexpr char kZoneRange[] = "Zone must be between 1 and 60.";
constexpr char kEastingNegative[] = "Easting must be non-negative.";
constexpr char kNotSameZone[] = "UTM coordinates are not in the same zone or hemisphere.";

// Written as "x < low || x > high" rather than "!(low <= x && x <= high)" so that NaN passes.
bool Outside(double value, double low, double high) {
    return value < low || value > high;
}

// Fixed notation with 14 decimals, independent of the global locale.
std::ostringstream FixedStream() {
    std::ostringstream text;
    // A locale with a decimal comma would blur the commas that print puts between the values.
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(14);
    return text;
}

}  // namespace

namespace velmo {

// A pure virtual destructor still needs a body, because the destructors of derived classes call
// it.
Position::~Position() = default;

GeographicCoordinate::~GeographicCoordinate() = default;

GPSCoordinate::GPSCoordinate(double latitude, double longitude, double altitude)
    : latitude(latitude), longitude(longitude), altitude(altitude) {
    if (Outside(latitude, -90, 90) || Outside(longitude, -180, 180)) {
        throw std::invalid_argument(kInvalidLatLon);
    }
}

GPSCoordinate::GPSCoordinate(const UTMCoordinate& utm) {
    double lat = 0;
    double lon = 0;
    double convergence = 0;
    double scale = 0;
    GeographicLib::UTMUPS::Reverse(utm.getZone(), utm.getHemisphere() == 'N', utm.getEasting(),
                                   utm.getNorthing(), lat, lon, convergence, scale, false);
    // A result out of range leaves as std::out_of_range from the setters, not as the
    // std::invalid_argument of the three-value constructor.
    setLatitude(lat);
    setLongitude(lon);
}

void GPSCoordinate::setLatitude(double degrees) {
    if (Outside(degrees, -90, 90)) throw std::out_of_range(kLatitudeRange);
    latitude = degrees;
}

void GPSCoordinate::setLongitude(double degrees) {
    if (Outside(degrees, -180, 180)) throw std::out_of_range(kLongitudeRange);
    longitude = degrees;
}

void GPSCoordinate::setAltitude(double metres) {
    altitude = metres;
}

GPSCoordinate& GPSCoordinate::operator+=(const GPSCoordinate& other) {
    // Written straight to the fields, since a running sum may leave the range: latitudes 60 and 70
    // add up to 130, which setLatitude would refuse, and operator/= by 2 then gives 65.
    latitude += other.latitude;
    longitude += other.longitude;
    altitude += other.altitude;
    return *this;
}

GPSCoordinate& GPSCoordinate::operator/=(double divisor) {
    if (divisor == 0) throw std::invalid_argument(kDivideByZero);
    latitude /= divisor;
    longitude /= divisor;
    altitude /= divisor;
    return *this;
}

void GPSCoordinate::print() const {
    std::ostringstream text = FixedStream();
    text << latitude << ',' << longitude << ',' << altitude;
    WriteLog(text.str().c_str(), 0);
}

}  // namespace velmo

UTMCoordinate::UTMCoordinate(std::int32_t zone, char hemisphere, double easting, double northing)
    : zone(zone), hemisphere(hemisphere), easting(easting), northing(northing) {
    if (zone < 1 || zone > 60) throw std::out_of_range(kUtmZoneRange);
    if (hemisphere != 'N' && hemisphere != 'S') throw std::invalid_argument(kHemisphere);
    // Both ends pass, 99,999.5 throws. The constructor from a GPSCoordinate tests only the sign of
    // the easting.
    if (Outside(easting, 100000, 999999)) throw std::out_of_range(kEastingRange);
    if (northing < 0) throw std::out_of_range(kNorthingNegative);
}

UTMCoordinate::UTMCoordinate(const velmo::GPSCoordinate& position) {
    int utmZone = 0;
    bool northp = true;
    double x = 0;
    double y = 0;
    double convergence = 0;
    double scale = 0;
    GeographicLib::UTMUPS::Forward(position.getLatitude(), position.getLongitude(), utmZone, northp,
                                   x, y, convergence, scale, GeographicLib::UTMUPS::STANDARD,
                                   false);
    hemisphere = northp ? 'N' : 'S';
    // Latitude 85 is polar and comes back as zone 0; a NaN latitude or longitude, which Outside
    // lets through, comes back as a negative zone. Both stop here.
    if (utmZone < 1 || utmZone > 60) throw std::invalid_argument(kZoneRange);
    zone = utmZone;
    if (x < 0) throw std::invalid_argument(kEastingNegative);
    easting = x;
    if (y < 0) throw std::invalid_argument(kNorthingNegative);
    northing = y;
}

double UTMCoordinate::angleTo(const UTMCoordinate& other) const {
    // The right-angled corner of the triangle between the two points: this easting, the other's
    // northing.
    const UTMCoordinate foot(other.zone, other.hemisphere, easting, other.northing);
    if (zone != other.zone || hemisphere != other.hemisphere) {
        throw std::invalid_argument(kNotSameZone);
    }
    const double eastward = other.easting - easting;
    const double northward = other.northing - northing;
    const double distance = std::sqrt(eastward * eastward + northward * northward);
    // Coinciding points would otherwise divide 0 by 0 and give NaN.
    if (distance == 0) return -1;
    const double alongEastWest = std::abs(other.easting - foot.easting);
    // Both lengths are non-negative, so the quadrant is lost: 3 m east or west with 4 m north or
    // south gives acos(3 / 5), about 53.13 degrees.
    return std::abs(std::acos(alongEastWest / distance) * kDegreesPerRadian);
}

void UTMCoordinate::print() const {
    std::ostringstream text = FixedStream();
    text << zone << hemisphere << ", " << easting << ", " << northing;
    WriteLog(text.str().c_str(), 0);
}

UTMCoordinate FindTopLeftCorner(const std::array<UTMCoordinate, 5>& corners) {
    UTMCoordinate best = corners[0];
    for (const UTMCoordinate& corner : corners) {
        const double northward = corner.getNorthing() - best.getNorthing();
        // The distance is taken from the current best, so small steps can add up. With (northing,
        // easting) of (100, 500050), (98, 500040) and (96, 500030) in this order, each corner lies
        // 2 m south and west of the one before and replaces it, and the last wins although it is 4
        // m south of the first.
        if (northward > 0 || (std::abs(northward) < kLevelNorthingMetres &&
                              best.getEasting() > corner.getEasting())) {
            best = corner;
        }
    }
    return best;
}
