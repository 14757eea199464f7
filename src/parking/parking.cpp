/*
 * Turns an XML map of nested folders into areas, zones, lanes and slots, and finds which of them
 * contain a position. Loading descends one folder level per reader, and each reader completes its
 * own object before offering it to the level above, where the first holder of an id stays. Element
 * text becomes ids and corner coordinates on the way. Locating descends the same hierarchy,
 * testing the position against the polygons with latitude as x and longitude as y, on a plane. A
 * map must therefore be loaded before positions can be located.
 */
#include "parking/parking.h"

#include <locale.h>
#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <source_location>
#include <stdexcept>

#include "log.h"

namespace {

// Element names are matched exactly, case included, so "name" and "Folder" are not interchangeable
// with "Name" and "folder".
constexpr const char* kNameElement = "name";
constexpr const char* kFolderElement = "Folder";
constexpr const char* kPlacemarkElement = "Placemark";
constexpr const char* kCoordinatesElement = "coordinates";

// Used when map data is completed with zeros or dropped; a folder skipped for lack of a placemark
// is logged at level 0 instead.
constexpr int kLogWarning = 2;

constexpr const char* kWhiteSpace = " \t\n\r\v\f";
constexpr const char* kPleaseCheck = "Please check the folder name and the placemark name inside ";

using tinyxml2::XMLElement;

// The text of the element's first child when that child is character data; white space alone
// counts as no text. Nothing is trimmed.
std::string TextOf(const XMLElement& element) {
    const tinyxml2::XMLNode* first = element.FirstChild();
    // Only the first child counts: an XML comment placed before the text makes the result empty,
    // even though text follows it.
    const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
    if (text == nullptr || text->Value() == nullptr) return {};
    std::string value = text->Value();
    if (value.find_first_not_of(kWhiteSpace) == std::string::npos) return {};
    return value;
}

// The parent's first child element of that name, or the exception with `message`.
template <typename Error>
const XMLElement& Require(const XMLElement& parent, const char* name, const std::string& message) {
    // The returned reference belongs to the XML document and is valid only while that document
    // lives. The template argument picks the exception type, which callers can tell apart.
    const XMLElement* child = parent.FirstChildElement(name);
    if (child == nullptr) throw Error(message);
    return *child;
}

// Declared ahead of its definition further down, which belongs to the same unnamed namespace.
// `tuples` receives the number of corners actually read from the text.
velmo::PolygonCorners ParseCorners(const std::string& text, std::size_t& tuples);

// The corners of a placemark's coordinates text. Missing corners stay at latitude 0, longitude 0,
// far from any parking: the operator is warned.
velmo::PolygonCorners ReadCorners(const std::string& placemarkName, const XMLElement& coordinates,
                                  const std::source_location& where) {
    std::size_t tuples = 0;
    const velmo::PolygonCorners corners = ParseCorners(TextOf(coordinates), tuples);
    // Three tuples for five corners log "gives 3 of the 5 corners". An empty text reads as 0
    // tuples and is warned about too, while a malformed number throws before this point. Tuples
    // beyond the fifth are ignored without a warning.
    if (tuples < corners.size()) {
        WriteLog("Placemark " + placemarkName + " gives " + std::to_string(tuples) + " of the " +
                     std::to_string(corners.size()) +
                     " corners; the others are taken at latitude 0, longitude 0.",
                 kLogWarning, where);
    }
    return corners;
}

// Whether `key` is new in `entries`; the map keeps the first entry of a key, so a later one is
// dropped, with a warning naming its placemark.
template <typename Map>
bool IsNew(const Map& entries, const typename Map::key_type& key, const std::string& placemarkName,
           const std::string& entry, const std::string& holder, const std::source_location& where) {
    if (!entries.contains(key)) return true;
    WriteLog("Placemark " + placemarkName + " dropped: " + entry + " is already in " + holder + ".",
             kLogWarning, where);
    return false;
}

// Each placemark directly in the folder is one slot. A placemark is parsed in full before the
// duplicate check, so a malformed one stops the load even if its number is already taken.
void ReadSlots(const XMLElement& slotFolder, velmo::Lane& lane, const std::string& fullLaneId,
               const std::source_location& where) {
    for (const XMLElement* placemark = slotFolder.FirstChildElement(kPlacemarkElement);
         placemark != nullptr; placemark = placemark->NextSiblingElement(kPlacemarkElement)) {
        const XMLElement& name = Require<std::runtime_error>(*placemark, kNameElement,
                                                             "Parking Slot slot_id not found.");
        const XMLElement& coordinates = Require<std::runtime_error>(
            *placemark, kCoordinatesElement, "Parking Slot slot_id not found.");
        const std::string placemarkName = TextOf(name);
        // Slot names do not go through ExtractIdFromName: the text must begin with the number,
        // after optional white space. "12" and "12b" both give 12, while "slot_12" throws
        // std::invalid_argument.
        const int number = std::stoi(placemarkName);
        const velmo::Slot slot(number, ReadCorners(placemarkName, coordinates, where));
        // Duplicates are judged by number, not by text: "7" and "007" are the same slot, and the
        // second is dropped.
        if (IsNew(lane.GetSlots(), static_cast<uint32_t>(number), placemarkName,
                  "slot " + std::to_string(number), "lane " + fullLaneId, where)) {
            lane.AddSlot(slot);
        }
    }
}

// A lane folder without placemark is logged and skipped.
void ReadLane(const XMLElement& laneFolder, velmo::Zone& zone, const std::string& areaId,
              const std::source_location& where) {
    const std::string& zoneId = zone.GetZoneId();
    const XMLElement& folderName =
        Require<std::runtime_error>(laneFolder, kNameElement, "Name dans Lane not found.");
    const std::string laneId = ExtractIdFromName(TextOf(folderName));
    // Used in messages only; the lane itself is keyed by `laneId`. Area "1", zone "2" and folder
    // name "Lane_3" give "1_2_3".
    const std::string fullId = areaId + "_" + zoneId + "_" + laneId;

    // Only the first placemark describes the lane. The folder name was required before this test,
    // so an unnamed folder throws even when it would have been skipped here.
    const XMLElement* placemark = laneFolder.FirstChildElement(kPlacemarkElement);
    if (placemark == nullptr) {
        WriteLog(("Element Placemark of Lane " + fullId + " not found.").c_str(), 0, where);
        return;
    }
    const XMLElement& placemarkName = Require<std::runtime_error>(
        *placemark, kNameElement, "Parking Lane ID " + laneId + " not found in Placemark.");
    const XMLElement& coordinates = Require<std::runtime_error>(
        *placemark, kCoordinatesElement, "Parking Lane coordinates not found." + fullId);
    const std::string placemarkText = TextOf(placemarkName);
    const std::string placemarkId = ExtractIdFromName(placemarkText);
    const auto corners = ReadCorners(placemarkText, coordinates, where);
    // Both names are reduced to what follows their last underscore, so "Lane_3" and "Row_3" agree.
    // The comparison is exact, and since the texts are not trimmed, a trailing blank in one of
    // them is enough to make it fail.
    if (placemarkId != laneId) {
        throw std::invalid_argument("Error between the lane folder name:" + fullId +
                                    " and the placemark of that lane inside" + placemarkId + ". " +
                                    kPleaseCheck);
    }
    velmo::Lane lane(laneId, corners);

    // A lane needs a slot folder, though that folder may hold no placemark. Only the first one is
    // read, and its absence throws std::invalid_argument, unlike the other missing elements, which
    // throw std::runtime_error.
    const XMLElement& slotFolder = Require<std::invalid_argument>(
        laneFolder, kFolderElement, "Folder Slot " + fullId + " not found.");
    ReadSlots(slotFolder, lane, fullId, where);
    // A repeated lane is dropped whole, with the slots just read for it; they are not merged into
    // the lane already present.
    if (IsNew(zone.GetLanes(), laneId, placemarkText, "lane " + laneId,
              "zone " + areaId + "_" + zoneId, where)) {
        zone.AddLane(lane);
    }
}

// A zone folder without placemark is logged and skipped.
void ReadZone(const XMLElement& zoneFolder, velmo::Area& area, const std::source_location& where) {
    const std::string& areaId = area.GetAreaId();
    const XMLElement& folderName =
        Require<std::runtime_error>(zoneFolder, kNameElement, "Name in Zone not found.");
    const std::string zoneId = ExtractIdFromName(TextOf(folderName));
    const std::string fullId = areaId + "_" + zoneId;

    const XMLElement* placemark = zoneFolder.FirstChildElement(kPlacemarkElement);
    if (placemark == nullptr) {
        WriteLog(("Element Placemark of Zone " + fullId + " not found.").c_str(), 0, where);
        return;
    }
    const XMLElement& placemarkName = Require<std::runtime_error>(
        *placemark, kNameElement, "Parking Zone ID " + fullId + " not found in Placemark.");
    const XMLElement& coordinates = Require<std::runtime_error>(
        *placemark, kCoordinatesElement, "Parking Zone ID" + fullId + " coordinates not found.");
    const std::string placemarkText = TextOf(placemarkName);
    const std::string placemarkId = ExtractIdFromName(placemarkText);
    const auto corners = ReadCorners(placemarkText, coordinates, where);
    // Checked after the corners are read, so unreadable coordinates are reported before a mismatch
    // of names.
    if (placemarkId != zoneId) {
        throw std::invalid_argument("Error between the Zone folder name:" + fullId +
                                    " and the placemark of that zone inside: " + placemarkId +
                                    ". " + kPleaseCheck);
    }
    velmo::Zone zone(zoneId, corners);

    // A zone may have no lane folder at all, whereas a lane without a slot folder throws. An
    // exception from any lane leaves this loop and abandons the zone before it reaches the area.
    for (const XMLElement* laneFolder = zoneFolder.FirstChildElement(kFolderElement);
         laneFolder != nullptr; laneFolder = laneFolder->NextSiblingElement(kFolderElement)) {
        ReadLane(*laneFolder, zone, areaId, where);
    }
    if (IsNew(area.GetZones(), zoneId, placemarkText, "zone " + zoneId, "area " + areaId, where)) {
        area.AddZone(zone);
    }
}

// Unlike a zone or a lane, an area must have a placemark: without one the load ends with an
// exception instead of skipping the folder.
void ReadArea(const XMLElement& areaFolder, Parking& parking, const std::source_location& where) {
    const XMLElement& folderName =
        Require<std::runtime_error>(areaFolder, kNameElement, "Name in Area not found.");
    const std::string areaId = ExtractIdFromName(TextOf(folderName));

    const XMLElement& placemark = Require<std::runtime_error>(
        areaFolder, kPlacemarkElement, "Element Placemark of Area not found.");
    const XMLElement& placemarkName = Require<std::runtime_error>(
        placemark, kNameElement, "Parking Zone Name not found in Placemark.");
    const XMLElement& coordinates = Require<std::runtime_error>(
        placemark, kCoordinatesElement, "Parking Zone Coordinates not found in Placemark.");
    const std::string placemarkText = TextOf(placemarkName);
    const std::string placemarkId = ExtractIdFromName(placemarkText);
    const auto corners = ReadCorners(placemarkText, coordinates, where);
    if (placemarkId != areaId) {
        throw std::invalid_argument("Error between the Area folder name" + areaId +
                                    " and the placemark of that area inside:" + placemarkId + "\n" +
                                    kPleaseCheck);
    }
    velmo::Area area(areaId, corners);

    for (const XMLElement* zoneFolder = areaFolder.FirstChildElement(kFolderElement);
         zoneFolder != nullptr; zoneFolder = zoneFolder->NextSiblingElement(kFolderElement)) {
        ReadZone(*zoneFolder, area, where);
    }
    // The test covers areas from earlier loads too, so loading the same map twice into one Parking
    // leaves the first areas in place and warns for each repeated one.
    if (IsNew(parking.GetAreas(), areaId, placemarkText, "area " + areaId, "the map", where)) {
        parking.AddArea(area);
    }
}

// std::stod read in the "C" locale whatever the process locale is, so that "48.85" cannot be
// read as 48 under a decimal comma: the same skipping of leading white space, the same
// exceptions.
double ParseDouble(const std::string& text) {
    // Created once, on the first call, and kept for the rest of the process, as every later
    // conversion uses it.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    const char* const begin = text.c_str();
    char* end = nullptr;
    const int saved = errno;
    // strtod_l sets errno on a range error but does not clear it on success, so a leftover ERANGE
    // would look like a failure of this conversion. The caller's value is put back once the
    // conversion succeeds.
    errno = 0;
    const double value = strtod_l(begin, &end, classic);
    // Only a text with no leading number is refused. Trailing characters are accepted, so
    // "2.35abc" gives 2.35, while an empty field throws.
    if (end == begin) throw std::invalid_argument("stod");
    if (errno == ERANGE) throw std::out_of_range("stod");
    errno = saved;
    return value;
}

// Reads one comma-separated field after another from a tuple. Once the tuple has ended, a
// further field repeats the text of the last one read.
class TupleFields {
  public:
    explicit TupleFields(const std::string& tuple) : tuple_(tuple) {}

    // "2.35,48.85" gives 2.35, then 48.85, then 48.85 again, because no comma follows the second
    // field. With a trailing comma, "2.35,48.85,", the third field is empty instead and its
    // conversion throws.
    double Next() {
        if (!ended_) {
            const std::size_t comma = tuple_.find(',', position_);
            if (comma == std::string::npos) {
                field_ = tuple_.substr(position_);
                ended_ = true;
            } else {
                field_ = tuple_.substr(position_, comma - position_);
                position_ = comma + 1;
            }
        }
        return ParseDouble(field_);
    }

  private:
    // Held by reference, so the tuple string must outlive this object.
    const std::string& tuple_;
    std::size_t position_ = 0;
    bool ended_ = false;
    std::string field_;
};

}  // namespace

Parking::Parking() : name("parking") {}

// An area whose id is already stored is ignored silently; ReadArea tests for that beforehand in
// order to log it.
void Parking::AddArea(const velmo::Area& area) {
    areas.try_emplace(area.GetAreaId(), area);
}

// An empty id throws std::invalid_argument and an unknown one std::out_of_range. The reference
// points into this Parking's own container and must not outlive it.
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

// Adds to the areas already held and replaces the name. There is no rollback: when a folder
// throws, the new name and the areas completed before it remain, so a caller that catches the
// exception holds a partly loaded map.
void Parking::LoadParkingXML2(const std::string& path) {
    // The skips deeper down log with this location, so they name this operation.
    const std::source_location where = std::source_location::current();

    // Opening a pipe or a device would wait for a writer, maybe forever: only files are read.
    std::error_code notFound;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // so such a path ends in the same exception as malformed XML.
    if (!std::filesystem::is_regular_file(path, notFound) ||
        document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        throw std::runtime_error("Erreur lors du chargement du fichier XML.");
    }
    const XMLElement* root = document.RootElement();
    const XMLElement* rootName = root != nullptr ? root->FirstChildElement(kNameElement) : nullptr;
    if (rootName == nullptr) throw std::runtime_error("Root 'name' not found.");
    const std::string mapName = TextOf(*rootName);
    WriteLog(mapName.c_str(), 0, where);
    name = mapName;

    // Only the first folder under the root is entered; the folders directly inside it are the
    // areas.
    const XMLElement& parkingFolder =
        Require<std::runtime_error>(*root, kFolderElement, "Element 'Folder id=parking'not found.");
    for (const XMLElement* areaFolder = parkingFolder.FirstChildElement(kFolderElement);
         areaFolder != nullptr; areaFolder = areaFolder->NextSiblingElement(kFolderElement)) {
        ReadArea(*areaFolder, *this, where);
    }
}

// Drops the tuple count, so a caller cannot tell a missing corner from one given as zero, and no
// warning is logged.
std::array<velmo::GPSCoordinate, 5> ParseCoordinates(const std::string& text) {
    std::size_t tuples = 0;
    return ParseCorners(text, tuples);
}

namespace {

velmo::PolygonCorners ParseCorners(const std::string& text, std::size_t& tuples) {
    velmo::PolygonCorners corners{};
    std::size_t position = 0;
    tuples = 0;
    // Only blanks separate tuples: two blanks in a row, or a leading one, give an empty tuple,
    // which fails its conversion.
    for (std::size_t corner = 0; corner < corners.size() && position < text.size(); ++corner) {
        // Line breaks and tabs do not separate tuples. Before a number they are skipped by the
        // conversion, but "1,2,3\n4,5,6" is a single tuple whose third field reads as 3, and the
        // second corner is lost. A line break standing alone between blanks is a tuple without a
        // number and throws.
        const std::size_t blank = text.find(' ', position);
        const std::size_t end = blank == std::string::npos ? text.size() : blank;
        const std::string tuple = text.substr(position, end - position);
        position = blank == std::string::npos ? text.size() : blank + 1;

        TupleFields fields(tuple);
        // The text gives longitude first. The three calls consume the fields in turn, so their
        // order must not change.
        corners[corner].setLongitude(fields.Next());
        corners[corner].setLatitude(fields.Next());
        corners[corner].setAltitude(fields.Next());
        ++tuples;
    }
    return corners;
}

}  // namespace

std::string ExtractIdFromName(const std::string& name) {
    // "Area_North_12" gives "12", and a name ending in an underscore gives an empty id.
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos) return name;
    return name.substr(underscore + 1);
}

namespace {

// (b.y - a.y) * (c.x - b.x) - (b.x - a.x) * (c.y - b.y), one rounded double operation at a time:
// the boundary cases of the polygon test hang on this value being exactly 0, so it must not
// be contracted into fused multiply-adds (this file is built with -ffp-contract=off).
double OrientationValue(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c) {
    // For a = (0,0), b = (1,1), c = (2,0) the products are 1 and -1, so the value is 2: positive
    // means a clockwise turn with x to the right and y upwards.
    const double dy1 = b.y - a.y;
    const double dx2 = c.x - b.x;
    const double dx1 = b.x - a.x;
    const double dy2 = c.y - b.y;
    const double first = dy1 * dx2;
    const double second = dx1 * dy2;
    return first - second;
}

// 0 collinear, 1 when the value is positive, 2 otherwise (NaN included).
int Orientation(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c) {
    const double value = OrientationValue(a, b, c);
    if (value == 0) return 0;
    return value > 0 ? 1 : 2;
}

// Latitude becomes x and longitude y, so positions passed to the Find functions must use the same
// order. Altitude plays no part.
std::vector<PolygonPoint> TestPolygon(const velmo::ParkingPolygon& polygon) {
    std::vector<PolygonPoint> points;
    points.reserve(polygon.GetGPSCoordinates().size());
    for (const velmo::GPSCoordinate& corner : polygon.GetGPSCoordinates()) {
        points.push_back({corner.getLatitude(), corner.getLongitude()});
    }
    return points;
}

// The key of the first polygon, in key order, that contains the position, or "".
template <typename Map>
std::string FirstContaining(const Map& polygons, const PolygonPoint& position) {
    for (const auto& [id, polygon] : polygons) {
        if (PointInPolygon(TestPolygon(polygon), position)) return id;
    }
    return {};
}

}  // namespace

bool ParkingLocation::isInArea() const {
    return !area_id.empty();
}

bool ParkingLocation::isInZone() const {
    return !area_id.empty() && !zone_id.empty();
}

bool ParkingLocation::isInLane() const {
    return !area_id.empty() && !zone_id.empty() && !lane_id.empty();
}

void ParkingLocation::print() const {
    const std::string text =
        "Area ID: " + area_id + ", Zone ID: " + zone_id + ", Lane ID: " + lane_id;
    WriteLog(text.c_str(), 0);
}

// Returns the deepest level found, leaving the ids below it empty. The early returns are also
// needed because GetArea throws on an empty id.
ParkingLocation LocatePosition(const Parking& parking, const PolygonPoint& position) {
    const std::string area = FindArea(parking, position);
    if (area.empty()) return {};
    const std::string zone = FindZone(parking, position, area);
    if (zone.empty()) return {area, {}, {}};
    const std::string lane = FindLane(parking, position, area, zone);
    if (lane.empty()) return {area, zone, {}};
    return {area, zone, lane};
}

std::string FindArea(const Parking& parking, const PolygonPoint& position) {
    return FirstContaining(parking.GetAreas(), position);
}

// The area must exist, or GetArea throws; an empty result means only that none of its zones
// contains the position.
std::string FindZone(const Parking& parking, const PolygonPoint& position,
                     const std::string& areaId) {
    return FirstContaining(parking.GetArea(areaId).GetZones(), position);
}

std::string FindLane(const Parking& parking, const PolygonPoint& position,
                     const std::string& areaId, const std::string& zoneId) {
    return FirstContaining(parking.GetArea(areaId).GetZone(zoneId).GetLanes(), position);
}

// Counts the edges crossed by a ray from the point towards larger x; an odd count means inside.
// For the square (0,0), (0,2), (2,2), (2,0), the ray from (1,1) crosses only the edge at x = 2,
// giving 1 and true; from (3,1) it crosses none, giving false.
bool PointInPolygon(const std::vector<PolygonPoint>& polygon, const PolygonPoint& point) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    // A far but finite x, so that the orientations along the ray stay finite.
    const PolygonPoint far{2147483647.0, point.y};
    int count = 0;
    std::size_t i = 0;
    do {
        // The modulo joins the last corner to the first, so the polygon need not repeat its first
        // corner. It also brings `i` back to 0, which ends the loop.
        const std::size_t next = (i + 1) % n;
        const PolygonPoint& a = polygon[i];
        const PolygonPoint& c = polygon[next];
        if (SegmentsIntersect(a, c, point, far)) {
            // When the point is in line with the edge just met, the answer is settled here without
            // counting: true if it lies between the edge's ends, borders included.
            if (OrientationValue(a, point, c) == 0) return PointOnSegment(a, point, c);
            ++count;
        }
        i = next;
    } while (i != 0);
    return count % 2 == 1;
}

bool SegmentsIntersect(const PolygonPoint& p1, const PolygonPoint& q1, const PolygonPoint& p2,
                       const PolygonPoint& q2) {
    const int o1 = Orientation(p1, q1, p2);
    const int o2 = Orientation(p1, q1, q2);
    const int o3 = Orientation(p2, q2, p1);
    const int o4 = Orientation(p2, q2, q1);
    // The ends of each segment lie on different sides of the other. Code 0 differs from 1 and 2,
    // so an end exactly on the other's line can satisfy this as well.
    if (o1 != o2 && o3 != o4) return true;
    // What remains are collinear cases: the segments meet only if an end of one lies within the
    // extent of the other. Touching counts as meeting.
    if (o1 == 0 && PointOnSegment(p1, p2, q1)) return true;
    if (o2 == 0 && PointOnSegment(p1, q2, q1)) return true;
    if (o3 == 0 && PointOnSegment(p2, p1, q2)) return true;
    if (o4 == 0 && PointOnSegment(p2, q1, q2)) return true;
    return false;
}

// A bounding-box test, valid only when q is already known to be in line with p and r. Between
// (0,0) and (4,4) it accepts (2,2), but it would also accept (1,3), which is off the line. The
// limits are inclusive, so the end points themselves count.
bool PointOnSegment(const PolygonPoint& p, const PolygonPoint& q, const PolygonPoint& r) {
    const double upperX = r.x > p.x ? r.x : p.x;
    const double lowerX = p.x > r.x ? r.x : p.x;
    const double upperY = r.y > p.y ? r.y : p.y;
    const double lowerY = p.y > r.y ? r.y : p.y;
    return q.x <= upperX && q.x >= lowerX && q.y <= upperY && q.y >= lowerY;
}
