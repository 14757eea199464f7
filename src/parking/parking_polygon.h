#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "localization/geographic_coordinate.h"

namespace velmo {

// Five corners of a polygon, in the order the map file gives them. Corner 4 closes the ring
// (it repeats corner 0); nothing checks that it does.
using PolygonCorners = std::array<GPSCoordinate, 5>;

// Base of every map polygon: an id and five corners, held both as GPS coordinates (degrees,
// metres) and as their UTM form (metres), which is computed once and never changes.
class ParkingPolygon {
  public:
    // Copies the id and the corners and converts corner 0 to 4, in order, to UTM.
    // Throws what the GPS-to-UTM conversion throws for the first corner it rejects
    // (std::invalid_argument "Zone must be between 1 and 60." for a polar corner, ...).
    ParkingPolygon(const std::string& id, const PolygonCorners& corners);
    // Copies keep the UTM corners as they are: no new conversion.
    ParkingPolygon(const ParkingPolygon&) = default;
    ParkingPolygon& operator=(const ParkingPolygon&) = default;

    // Logs each GPS corner with GPSCoordinate::print, then a line of 45 hyphens (level 0).
    virtual void PrintGPSCoordinates() const;
    // Logs "UTM Area, Easting, Northing", each UTM corner with UTMCoordinate::print, then
    // a line of 45 hyphens (level 0).
    virtual void PrintUTMCoordinates() const;
    virtual ~ParkingPolygon();

    const std::string& GetId() const { return id; }
    const PolygonCorners& GetGPSCoordinates() const { return gps_coordinates; }
    const std::array<UTMCoordinate, 5>& GetUTMCoordinates() const { return utm_coordinates; }

  private:
    std::string id;
    PolygonCorners gps_coordinates;
    std::array<UTMCoordinate, 5> utm_coordinates;
};

// A slot: its id is the decimal text of its number; its centre is the mean of corners 0 to 3.
class Slot : public ParkingPolygon {
  public:
    // Converts the corners first, then tests the number: below 0 throws std::invalid_argument
    // "slot_id must be a non-negative integer, received: " followed by the number.
    Slot(const int32_t& number, const PolygonCorners& corners);
    Slot(const Slot&) = default;
    Slot& operator=(const Slot&) = default;
    ~Slot() override;

    const int32_t& GetSlotId() const { return slot_id; }
    const GPSCoordinate& GetCenter() const { return center; }

  private:
    int32_t slot_id;
    GPSCoordinate center;
};

// A lane holds its slots by number, walked in ascending number.
class Lane : public ParkingPolygon {
  public:
    // Converts the corners first, then tests the id: empty throws std::invalid_argument
    // "lane_id is empty.".
    Lane(const std::string& id, const PolygonCorners& corners);
    Lane(const Lane&) = default;
    Lane& operator=(const Lane&) = default;
    ~Lane() override;

    const std::string& GetLaneId() const { return lane_id; }
    const std::map<uint32_t, Slot>& GetSlots() const { return slots; }

    // Stores a copy under the slot number taken as unsigned; a number already present keeps
    // its slot and the argument is dropped silently.
    void AddSlot(const Slot& slot);
    // Throws std::out_of_range "Slot ID not found: " followed by the number (unsigned decimal).
    const Slot& GetSlot(const uint32_t& number) const;

  private:
    std::string lane_id;
    std::map<uint32_t, Slot> slots;
};

// A zone holds its lanes by id, in byte-wise order of the ids.
class Zone : public ParkingPolygon {
  public:
    // Any id, the empty one included.
    Zone(const std::string& id, const PolygonCorners& corners);
    Zone(const Zone&) = default;
    Zone& operator=(const Zone&) = default;
    ~Zone() override;

    const std::string& GetZoneId() const { return zone_id; }
    const std::map<std::string, Lane>& GetLanes() const { return lanes; }

    // Stores a copy of the lane with all its slots under its id; an id already present keeps
    // its lane and the argument is dropped silently.
    void AddLane(const Lane& lane);
    // Throws std::invalid_argument "Invalid lane ID" for an empty id, std::out_of_range
    // "Lane ID not found: " followed by the id when it is absent (exact text).
    const Lane& GetLane(const std::string& laneId) const;

  private:
    std::string zone_id;
    std::map<std::string, Lane> lanes;
};

// An area holds its zones by id, in byte-wise order of the ids.
class Area : public ParkingPolygon {
  public:
    // Any id, the empty one included.
    Area(const std::string& id, const PolygonCorners& corners);
    Area(const Area&) = default;
    Area& operator=(const Area&) = default;
    ~Area() override;

    const std::string& GetAreaId() const { return area_id; }
    const std::map<std::string, Zone>& GetZones() const { return zones; }

    // Stores a copy of the zone with all its lanes and slots under its id; an id already
    // present keeps its zone and the argument is dropped silently.
    void AddZone(const Zone& zone);
    // Throws std::invalid_argument "Invalid Zone ID, it's empty()" for an empty id,
    // std::out_of_range "Zone ID not found: " followed by the id when it is absent.
    const Zone& GetZone(const std::string& zoneId) const;

  private:
    std::string area_id;
    std::map<std::string, Zone> zones;
};

// The mean of corners 0 to 3 (latitude, longitude and altitude alike); corner 4 takes no part.
// The sums are not range-tested.
GPSCoordinate ComputeCenter(const PolygonCorners& corners);

}  // namespace velmo
