#include "parking/parking.h"

#include <stdexcept>

Parking::Parking() : name("parking") {}

void Parking::AddArea(const velmo::Area& area) {
    areas.try_emplace(area.GetAreaId(), area);
}

const velmo::Area& Parking::GetArea(const std::string& areaId) const {
    if (areaId.empty()) throw std::invalid_argument("Invalid Area ID, it's empty()");
    const auto found = areas.find(areaId);
    if (found == areas.end()) throw std::out_of_range("Area ID not found: " + areaId);
    return found->second;
}

const velmo::Zone& Parking::GetZone(const std::string& areaId, const std::string& zoneId) const {
    return GetArea(areaId).GetZone(zoneId);
}

const velmo::Lane& Parking::GetLane(const std::string& areaId, const std::string& zoneId,
                                    const std::string& laneId) const {
    return GetZone(areaId, zoneId).GetLane(laneId);
}

const velmo::Slot& Parking::GetSlot(const std::string& areaId, const std::string& zoneId,
                                    const std::string& laneId, const uint32_t& number) const {
    return GetLane(areaId, zoneId, laneId).GetSlot(number);
}
