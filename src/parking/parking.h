#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "localization/geographic_coordinate.h"
#include "parking/parking_polygon.h"

// A parking map: its name and its areas by id (byte-wise order of the ids). Filled once, then
// only read; it takes no locks.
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

  private:
    std::string name;
    std::map<std::string, velmo::Area> areas;
};
