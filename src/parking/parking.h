#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "localization/geographic_coordinate.h"
#include "parking/parking_polygon.h"

// A parking map: its name and its areas by id (byte-wise order of the ids). Filled once by
// LoadParkingXML2, then only read; it takes no locks.
class Parking {
  public:
    // Named "parking", without areas.
    Parking();

    const std::string& GetName() const { return name; }
    const std::map<std::string, velmo::Area>& GetAreas() const { return areas; }

    // Stores a copy of the area with all its zones, lanes and slots under its id; an id already
    // present keeps its area and the argument is dropped silently.
    void AddArea(const velmo::Area& area);

    // Look-ups test area, zone, lane and slot in that order and throw the first failing
    // level's exception:
    //   area: std::invalid_argument "Invalid Area ID, it's empty()",
    //         std::out_of_range "Area ID not found: " + id;
    //   zone, lane, slot: as Area::GetZone, Zone::GetLane, Lane::GetSlot.
    const velmo::Area& GetArea(const std::string& areaId) const;
    const velmo::Zone& GetZone(const std::string& areaId, const std::string& zoneId) const;
    const velmo::Lane& GetLane(const std::string& areaId, const std::string& zoneId,
                               const std::string& laneId) const;
    const velmo::Slot& GetSlot(const std::string& areaId, const std::string& zoneId,
                               const std::string& laneId, const uint32_t& number) const;

    // Reads a parking map file and adds its areas; the map takes the file's name. Only adds:
    // an area whose id is already present is kept as it was, and within the file the first
    // area, zone, lane or slot of an id wins; each one dropped is logged at level 2 with its
    // placemark's name. A coordinates text of fewer than five tuples leaves the missing corners
    // at (0, 0, 0) and is logged at level 2 with the placemark's name and the number of tuples.
    // A zone or lane folder without "Placemark" is logged (level 0) and skipped. Every other
    // fault throws and ends the load; the map then
    // keeps the name read and the areas added before the fault:
    //   std::runtime_error "Erreur lors du chargement du fichier XML." (not a regular file, at
    //   once for a pipe or device; unreadable; not XML),
    //   std::runtime_error for a missing element, std::invalid_argument for a folder name and
    //   placemark name whose ids differ or a lane without slot folder, and what
    //   ParseCoordinates, std::stoi (slot numbers) and the polygon constructors throw.
    void LoadParkingXML2(const std::string& path);

  private:
    std::string name;
    std::map<std::string, velmo::Area> areas;
};

// Five corners from the text of a "coordinates" element: tuples "longitude,latitude,altitude"
// (degrees, degrees, metres) separated by single blanks (character 32 only; tabs and line
// breaks belong to a tuple). The first five tuples give corners 0 to 4, missing ones stay at
// (0, 0, 0). A tuple that ends early repeats its last field: "7" gives (7, 7, 7). Throws the
// std::invalid_argument or std::out_of_range of std::stod (read in the "C" locale whatever the
// process locale) for a field without a number (an
// empty tuple from a leading or doubled blank included), and std::out_of_range
// "Longitude must be between -180 and 180 degrees." or
// "Latitude must be between -90 and 90 degrees." for a value out of range.
std::array<velmo::GPSCoordinate, 5> ParseCoordinates(const std::string& text);

// The text after the last "_" of a folder or placemark name (empty when it ends with "_"),
// or the whole name when it holds no "_".
std::string ExtractIdFromName(const std::string& name);

// A plane point of the polygon test; in the map x is a latitude and y a longitude, in degrees.
struct PolygonPoint {
    double x;
    double y;
};

// Where a position lies, filled from the top: no id, the area, the area and the zone, or all
// three. Owns its texts.
struct ParkingLocation {
    std::string area_id;
    std::string zone_id;
    std::string lane_id;

    bool isInArea() const;  // area_id not empty
    bool isInZone() const;  // area_id and zone_id not empty
    bool isInLane() const;  // all three not empty
    // Logs "Area ID: <area>, Zone ID: <zone>, Lane ID: <lane>" at level 0.
    void print() const;
};

// The area containing the position (x = latitude, y = longitude, degrees), the zone of that
// area containing it and the lane of that zone containing it, as far down as found. At each
// level the first polygon in key order that contains it wins, and the search goes on only
// inside the winner. A polygon stored under the empty id that wins ends the search there, as
// if nothing of its level had been found. A NaN coordinate is inside nothing. Never throws.
ParkingLocation LocatePosition(const Parking& parking, const PolygonPoint& position);

// The id of the first area, in key order, whose five GPS corners contain the position, or "".
std::string FindArea(const Parking& parking, const PolygonPoint& position);
// The same over the zones of the area (Parking::GetArea and its exceptions).
std::string FindZone(const Parking& parking, const PolygonPoint& position,
                     const std::string& areaId);
// The same over the lanes of the area's zone (Parking::GetZone and its exceptions).
std::string FindLane(const Parking& parking, const PolygonPoint& position,
                     const std::string& areaId, const std::string& zoneId);

// Crossing-number test with a ray from the point towards x = 2147483647 at the point's y; the
// ring is closed from the last point back to the first. Fewer than three points contain
// nothing. An edge met by the ray whose line runs through the point ends the test at once:
// true when the point lies within that edge's bounding box. Hence a point on an edge or corner of a
// convex polygon is inside, while a corner lying exactly on the ray counts as two crossings and an
// edge (or zero-length edge) lying on the ray beyond the point gives false.
bool PointInPolygon(const std::vector<PolygonPoint>& polygon, const PolygonPoint& point);

// Whether the segment p1-q1 meets the segment p2-q2, end points and collinear overlaps included.
bool SegmentsIntersect(const PolygonPoint& p1, const PolygonPoint& q1, const PolygonPoint& p2,
                       const PolygonPoint& q2);

// Whether q lies in the box spanned by p and r, bounds included; false for any NaN. Meant for
// points already known to be collinear, for which the box stands for the segment.
bool PointOnSegment(const PolygonPoint& p, const PolygonPoint& q, const PolygonPoint& r);
