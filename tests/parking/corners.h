#pragma once

#include "parking/parking_polygon.h"

namespace parking_testing {

// A closed rectangle from (lat0, lon0) to (lat1, lon1), degrees: corners 0 to 3 go round it and
// corner 4 repeats corner 0.
inline velmo::PolygonCorners Rectangle(double lat0, double lon0, double lat1, double lon1) {
    return {velmo::GPSCoordinate(lat0, lon0, 0), velmo::GPSCoordinate(lat0, lon1, 0),
            velmo::GPSCoordinate(lat1, lon1, 0), velmo::GPSCoordinate(lat1, lon0, 0),
            velmo::GPSCoordinate(lat0, lon0, 0)};
}

// A small rectangle near Paris, well inside UTM zone 31.
inline velmo::PolygonCorners SomeCorners() {
    return Rectangle(48.85, 2.35, 48.851, 2.351);
}

}  // namespace parking_testing
