// Time of the parking-map work done for every sensor sample (locating the vehicle, making a slot
// observation) and of loading a map file, on a site of realistic size: 4 areas of 4 zones of
// 8 lanes of 40 slots (5120 slots).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "localization/geographic_coordinate.h"
#include "log.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"
#include "parking/parking_polygon.h"
#include "test_support.h"

namespace {

constexpr int kAreas = 4;
constexpr int kZonesPerArea = 4;
constexpr int kLanesPerZone = 8;
constexpr int kSlotsPerLane = 40;
constexpr int kRowsPerLane = kSlotsPerLane / 2;
// Ids from the heading table, so that making an observation logs nothing.
constexpr const char* kLaneIds[kLanesPerZone] = {"A", "B", "C", "D", "E", "F", "G", "H"};
constexpr int kAlignmentAngle = 3;  // degrees, the image components' default

// Site geometry in metres. A lane runs north: a row of slots on its west side (odd numbers),
// the aisle, a row on its east side (even numbers); slot n lies in row (n - 1) / 2.
constexpr double kSlotWidth = 2.5;
constexpr double kSlotDepth = 5.0;
constexpr double kAisleWidth = 6.0;
constexpr double kLaneWidth = 2 * kSlotDepth + kAisleWidth;
constexpr double kLaneLength = kRowsPerLane * kSlotWidth;
constexpr double kLaneGap = 1.0;
constexpr double kZoneMargin = 4.0;
constexpr double kZoneWidth =
    2 * kZoneMargin + kLanesPerZone * kLaneWidth + (kLanesPerZone - 1) * kLaneGap;
constexpr double kZoneLength = 2 * kZoneMargin + kLaneLength;
constexpr double kZoneGap = 2.0;
constexpr double kAreaMargin = 5.0;
constexpr double kAreaWidth = 2 * kAreaMargin + kZoneWidth;
constexpr double kAreaLength =
    2 * kAreaMargin + kZonesPerArea * kZoneLength + (kZonesPerArea - 1) * kZoneGap;
constexpr double kAreaGap = 7.0;

// South-west corner of the site (UTM zone 31 north, near Paris).
const UTMCoordinate kSite(31, 'N', 448000.0, 5411000.0);

struct Offset {
    double east;
    double north;
};

Offset operator+(Offset a, Offset b) {
    return {a.east + b.east, a.north + b.north};
}

Offset AreaOrigin(int area) {
    return {area * (kAreaWidth + kAreaGap), 0};
}
Offset ZoneOrigin(int area, int zone) {
    return AreaOrigin(area) + Offset{kAreaMargin, kAreaMargin + zone * (kZoneLength + kZoneGap)};
}
Offset LaneOrigin(int area, int zone, int lane) {
    return ZoneOrigin(area, zone) +
           Offset{kZoneMargin + lane * (kLaneWidth + kLaneGap), kZoneMargin};
}

velmo::GPSCoordinate GPSAt(Offset at) {
    return velmo::GPSCoordinate(UTMCoordinate(kSite.getZone(), kSite.getHemisphere(),
                                              kSite.getEasting() + at.east,
                                              kSite.getNorthing() + at.north));
}

UTMCoordinate UTMAt(Offset at) {
    return UTMCoordinate(GPSAt(at));
}

PolygonPoint PointAt(Offset at) {
    const velmo::GPSCoordinate gps = GPSAt(at);
    return {gps.getLatitude(), gps.getLongitude()};
}

// A closed rectangle, counter-clockwise from its south-west corner.
velmo::PolygonCorners Rectangle(Offset origin, double width, double length) {
    return {GPSAt(origin), GPSAt(origin + Offset{width, 0}), GPSAt(origin + Offset{width, length}),
            GPSAt(origin + Offset{0, length}), GPSAt(origin)};
}

velmo::PolygonCorners SlotCorners(int area, int zone, int lane, int number) {
    const int row = (number - 1) / 2;
    const double east = number % 2 == 1 ? 0 : kSlotDepth + kAisleWidth;
    return Rectangle(LaneOrigin(area, zone, lane) + Offset{east, row * kSlotWidth}, kSlotDepth,
                     kSlotWidth);
}

std::string AreaId(int area) {
    return "P" + std::to_string(area + 1);
}
std::string ZoneId(int zone) {
    return "Z" + std::to_string(zone + 1);
}

// Every corner of the site, computed once, so that building the map times only the polygon
// constructors and the insertions.
struct SiteCorners {
    struct LaneCorners {
        velmo::PolygonCorners outline;
        std::vector<velmo::PolygonCorners> slots;  // slot n at n - 1
    };
    struct ZoneCorners {
        velmo::PolygonCorners outline;
        std::vector<LaneCorners> lanes;
    };
    struct AreaCorners {
        velmo::PolygonCorners outline;
        std::vector<ZoneCorners> zones;
    };
    std::vector<AreaCorners> areas;
};

SiteCorners ComputeSiteCorners() {
    SiteCorners site;
    for (int a = 0; a < kAreas; ++a) {
        auto& area = site.areas.emplace_back();
        area.outline = Rectangle(AreaOrigin(a), kAreaWidth, kAreaLength);
        for (int z = 0; z < kZonesPerArea; ++z) {
            auto& zone = area.zones.emplace_back();
            zone.outline = Rectangle(ZoneOrigin(a, z), kZoneWidth, kZoneLength);
            for (int l = 0; l < kLanesPerZone; ++l) {
                auto& lane = zone.lanes.emplace_back();
                lane.outline = Rectangle(LaneOrigin(a, z, l), kLaneWidth, kLaneLength);
                for (int n = 1; n <= kSlotsPerLane; ++n) {
                    lane.slots.push_back(SlotCorners(a, z, l, n));
                }
            }
        }
    }
    return site;
}

const SiteCorners& Corners() {
    static const SiteCorners corners = ComputeSiteCorners();
    return corners;
}

// Bottom-up, as the loader does: each level is complete before its parent takes a copy of it.
Parking BuildSite(const SiteCorners& corners) {
    Parking site;
    for (int a = 0; a < kAreas; ++a) {
        const auto& areaCorners = corners.areas[a];
        velmo::Area area(AreaId(a), areaCorners.outline);
        for (int z = 0; z < kZonesPerArea; ++z) {
            const auto& zoneCorners = areaCorners.zones[z];
            velmo::Zone zone(ZoneId(z), zoneCorners.outline);
            for (int l = 0; l < kLanesPerZone; ++l) {
                const auto& laneCorners = zoneCorners.lanes[l];
                velmo::Lane lane(kLaneIds[l], laneCorners.outline);
                for (int n = 1; n <= kSlotsPerLane; ++n) {
                    lane.AddSlot(velmo::Slot(n, laneCorners.slots[n - 1]));
                }
                zone.AddLane(lane);
            }
            area.AddZone(zone);
        }
        site.AddArea(area);
    }
    return site;
}

Parking& Site() {
    static Parking site = BuildSite(Corners());
    return site;
}

// "longitude,latitude,altitude" tuples joined by single blanks, as the map file holds them.
std::string CoordinatesText(const velmo::PolygonCorners& corners) {
    std::string text;
    char tuple[64];
    for (const velmo::GPSCoordinate& corner : corners) {
        std::snprintf(tuple, sizeof tuple, "%.10f,%.10f,0", corner.getLongitude(),
                      corner.getLatitude());
        if (!text.empty()) text += ' ';
        text += tuple;
    }
    return text;
}

void AppendPlacemark(std::string& xml, const std::string& indent, const std::string& name,
                     const velmo::PolygonCorners& corners) {
    xml += indent + "<Placemark>\n";
    xml += indent + "  <name>" + name + "</name>\n";
    xml += indent + "  <coordinates>" + CoordinatesText(corners) + "</coordinates>\n";
    xml += indent + "</Placemark>\n";
}

std::string SiteFileText(const SiteCorners& corners) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml>\n  <name>bench_site</name>\n"
        "  <Folder>\n    <name>parking</name>\n";
    for (int a = 0; a < kAreas; ++a) {
        const auto& areaCorners = corners.areas[a];
        xml += "    <Folder>\n      <name>Area_" + AreaId(a) + "</name>\n";
        AppendPlacemark(xml, "      ", "Outline_" + AreaId(a), areaCorners.outline);
        for (int z = 0; z < kZonesPerArea; ++z) {
            const auto& zoneCorners = areaCorners.zones[z];
            xml += "      <Folder>\n        <name>Zone_" + ZoneId(z) + "</name>\n";
            AppendPlacemark(xml, "        ", "Outline_" + ZoneId(z), zoneCorners.outline);
            for (int l = 0; l < kLanesPerZone; ++l) {
                const auto& laneCorners = zoneCorners.lanes[l];
                const std::string laneId = kLaneIds[l];
                xml += "        <Folder>\n          <name>Lane_" + laneId + "</name>\n";
                AppendPlacemark(xml, "          ", "Outline_" + laneId, laneCorners.outline);
                xml += "          <Folder>\n            <name>Slots</name>\n";
                for (int n = 1; n <= kSlotsPerLane; ++n) {
                    AppendPlacemark(xml, "            ", std::to_string(n),
                                    laneCorners.slots[n - 1]);
                }
                xml += "          </Folder>\n        </Folder>\n";
            }
            xml += "      </Folder>\n";
        }
        xml += "    </Folder>\n";
    }
    xml += "  </Folder>\n</kml>\n";
    return xml;
}

std::size_t SlotCount(const Parking& site) {
    std::size_t count = 0;
    for (const auto& [areaId, area] : site.GetAreas()) {
        for (const auto& [zoneId, zone] : area.GetZones()) {
            for (const auto& [laneId, lane] : zone.GetLanes()) count += lane.GetSlots().size();
        }
    }
    return count;
}

// Areas, zones and lanes are searched in key order, so the last ones cost the most tests.
enum class Expect { Lane, ZoneOnly, Nothing };

void BM_LocatePosition(benchmark::State& state, Offset at, Expect expect) {
    const Parking& site = Site();
    const PolygonPoint point = PointAt(at);
    const ParkingLocation found = LocatePosition(site, point);
    const bool right = expect == Expect::Lane       ? found.isInLane()
                       : expect == Expect::ZoneOnly ? found.isInZone() && !found.isInLane()
                                                    : !found.isInArea();
    if (!right) {
        state.SkipWithError("the point is not where the case says");
        return;
    }
    for (auto _ : state) {
        ParkingLocation location = LocatePosition(site, point);
        benchmark::DoNotOptimize(location);
    }
}

const Offset kAisle{kSlotDepth + kAisleWidth / 2, kLaneLength / 2};

BENCHMARK_CAPTURE(BM_LocatePosition, in_first_lane, LaneOrigin(0, 0, 0) + kAisle, Expect::Lane);
BENCHMARK_CAPTURE(BM_LocatePosition, in_last_lane,
                  LaneOrigin(kAreas - 1, kZonesPerArea - 1, kLanesPerZone - 1) + kAisle,
                  Expect::Lane);
BENCHMARK_CAPTURE(BM_LocatePosition, in_last_zone_only,
                  ZoneOrigin(kAreas - 1, kZonesPerArea - 1) +
                      Offset{kZoneMargin / 2, kZoneLength / 2},
                  Expect::ZoneOnly);
BENCHMARK_CAPTURE(BM_LocatePosition, outside, Offset{kAreaWidth / 2, -20.0}, Expect::Nothing);

// Camera on the aisle centre line, level with slot row `row` (both slots of that row lie on its
// east-west line); a row past the lane's end sees no slot, so every slot is tried.
void BM_CreateObservation(benchmark::State& state) {
    const int row = static_cast<int>(state.range(0));
    Parking& site = Site();
    const std::string areaId = AreaId(0);
    const std::string zoneId = ZoneId(0);
    const std::string laneId = kLaneIds[0];
    const UTMCoordinate camera =
        UTMAt(LaneOrigin(0, 0, 0) + Offset{kSlotDepth + kAisleWidth / 2, (row + 0.5) * kSlotWidth});
    const int expected = row < kRowsPerLane ? 2 * row + 1 : -1;
    if (CreateObservation(site, areaId, zoneId, laneId, camera, kAlignmentAngle).GetSlotId() !=
        expected) {
        state.SkipWithError("the camera does not see the slot the case says");
        return;
    }
    for (auto _ : state) {
        ParkingObservation observation =
            CreateObservation(site, areaId, zoneId, laneId, camera, kAlignmentAngle);
        benchmark::DoNotOptimize(observation);
    }
    state.counters["slots_tried"] = row < kRowsPerLane ? expected : kSlotsPerLane;
}

BENCHMARK(BM_CreateObservation)->ArgName("row")->Arg(0)->Arg(10)->Arg(19)->Arg(kRowsPerLane + 4);

// The same site built in memory: the polygon constructors (UTM conversions) and the copies of
// the insertions, without any XML.
void BM_BuildSite(benchmark::State& state) {
    const SiteCorners& corners = Corners();
    for (auto _ : state) {
        Parking site = BuildSite(corners);
        benchmark::DoNotOptimize(site);
    }
}

BENCHMARK(BM_BuildSite)->Unit(benchmark::kMillisecond);

// One copy of the whole site: what each insertion level (lane into zone, zone into area, area
// into map) costs again, since every level stores a copy of the finished child.
void BM_CopySite(benchmark::State& state) {
    const Parking& site = Site();
    for (auto _ : state) {
        Parking copy = site;
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(BM_CopySite)->Unit(benchmark::kMillisecond);

void BM_LoadParkingXML2(benchmark::State& state) {
    const testing_support::TempDir folder;
    const std::string path = (folder / "bench_site.xml").string();
    const std::string text = SiteFileText(Corners());
    testing_support::WriteFile(path, text);
    {
        Parking check;
        check.LoadParkingXML2(path);
        if (SlotCount(check) != SlotCount(Site())) {
            state.SkipWithError("the map file does not hold the whole site");
            return;
        }
    }
    for (auto _ : state) {
        Parking site;
        site.LoadParkingXML2(path);
        benchmark::DoNotOptimize(site);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_LoadParkingXML2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The console target would time terminal output (the loader logs the map name on each load).
    SetLogCallback([](const char*, int, std::source_location) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
