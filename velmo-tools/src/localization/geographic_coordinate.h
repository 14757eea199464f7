#pragma once

#include <array>
#include <cstdint>

class UTMCoordinate;

namespace velmo {

// Root of the coordinate family; holds nothing.
class Position {
  public:
    virtual ~Position() = 0;
};

// Any coordinate on the Earth's surface; holds nothing.
class GeographicCoordinate : public Position {
  public:
    ~GeographicCoordinate() override = 0;
};

// Latitude and longitude in degrees, altitude in metres.
//
// Range rule, wherever a value is tested: latitude in [-90, 90] and longitude in [-180, 180],
// both ends included. Only values below the lower or above the upper bound fail, so NaN passes.
// The default value, the copy, setAltitude, operator+= and operator/= test nothing.
class GPSCoordinate : public GeographicCoordinate {
  public:
    // 0, 0, 0.
    GPSCoordinate() = default;

    // Stores the three values, then tests latitude and longitude.
    // Throws std::invalid_argument "Invalid latitude or longitude values". Altitude is not tested.
    GPSCoordinate(double latitude, double longitude, double altitude);

    // UTM to latitude/longitude (GeographicLib UTMUPS::Reverse, MGRS limits off); altitude 0.
    // Hemisphere 'N' is north, any other letter south. GeographicLib's own errors pass unchanged;
    // the result is tested as setLatitude, then setLongitude test it.
    explicit GPSCoordinate(const UTMCoordinate& utm);

    GPSCoordinate(const GPSCoordinate&) = default;
    GPSCoordinate& operator=(const GPSCoordinate&) = default;
    ~GPSCoordinate() override = default;

    double getLatitude() const { return latitude; }
    double getLongitude() const { return longitude; }
    double getAltitude() const { return altitude; }

    // Out of range: std::out_of_range "Latitude must be between -90 and 90 degrees.", and the
    // stored value stays.
    void setLatitude(double degrees);
    // Out of range: std::out_of_range "Longitude must be between -180 and 180 degrees.", and the
    // stored value stays.
    void setLongitude(double degrees);
    // Any value, in metres.
    void setAltitude(double metres);

    // Adds component by component; the sum is not tested.
    GPSCoordinate& operator+=(const GPSCoordinate& other);
    // Divides all three values. A divisor of +0 or -0 throws std::invalid_argument
    // "Cannot divide by 0 GPSCordinates" and changes nothing; the quotients are not tested.
    GPSCoordinate& operator/=(double divisor);

    // Logs "latitude,longitude,altitude" at level 0, each fixed with 14 decimals.
    void print() const;

  private:
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
};

}  // namespace velmo

// A UTM coordinate: zone 1 to 60, hemisphere 'N' or 'S', easting and northing in metres as UTM
// counts them (false easting, and south of the equator false northing, included).
// The default value {0, 'N', 0, 0} is not valid: it marks a coordinate not computed yet.
class UTMCoordinate {
  public:
    UTMCoordinate() = default;

    // Stores the four values, then tests them in this order (NaN passes every test):
    //   zone outside 1..60           std::out_of_range "UTM zone must be between 1 and 60."
    //   hemisphere not 'N' nor 'S'   std::invalid_argument
    //                                "Hemisphere must be either 'N' (North) or 'S' (South)."
    //   easting outside [100000, 999999] m
    //                                std::out_of_range
    //                                "Easting must be between 100,000 and 999,999 meters."
    //   northing below 0             std::out_of_range "Northing must be non-negative."
    UTMCoordinate(std::int32_t zone, char hemisphere, double easting, double northing);

    // Latitude/longitude to UTM (GeographicLib UTMUPS::Forward, standard zone choice, MGRS limits
    // off); the altitude plays no part. Tests, in this order:
    //   zone outside 1..60 (polar points get zone 0)
    //                                std::invalid_argument "Zone must be between 1 and 60."
    //   easting below 0              std::invalid_argument "Easting must be non-negative."
    //   northing below 0             std::invalid_argument "Northing must be non-negative."
    // GeographicLib's own errors pass unchanged.
    explicit UTMCoordinate(const velmo::GPSCoordinate& position);

    std::int32_t getZone() const { return zone; }
    char getHemisphere() const { return hemisphere; }
    double getEasting() const { return easting; }
    double getNorthing() const { return northing; }

    // Degrees, 0 to 90, between the segment from this point to `other` and the east-west axis:
    // 0 when it runs east-west, 90 when it runs north-south; -1 when the points coincide.
    // First builds the foot point (other's zone and hemisphere, this easting, other's northing)
    // with the range-checking constructor, so its exceptions come first; then throws
    // std::invalid_argument "UTM coordinates are not in the same zone or hemisphere." when the
    // zones or hemispheres differ.
    double angleTo(const UTMCoordinate& other) const;

    // Logs "<zone><hemisphere>, <easting>, <northing>" at level 0, easting and northing fixed with
    // 14 decimals.
    void print() const;

  private:
    std::int32_t zone = 0;
    char hemisphere = 'N';
    double easting = 0;
    double northing = 0;
};

// The top-left corner of a five-corner outline, by one pass in array order: a corner replaces the
// best so far when it lies north of it, or when it lies less than 2.5 m north or south of it and
// west of it. The result depends on the corner order and need not be the northernmost corner.
UTMCoordinate FindTopLeftCorner(const std::array<UTMCoordinate, 5>& corners);
