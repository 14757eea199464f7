#include "parking/parking.h"

#include <tinyxml2.h>

#include <optional>
#include <source_location>
#include <stdexcept>

#include "log.h"

namespace {

constexpr const char* kNameElement = "name";
constexpr const char* kFolderElement = "Folder";
constexpr const char* kPlacemarkElement = "Placemark";
constexpr const char* kCoordinatesElement = "coordinates";

constexpr const char* kWhiteSpace = " \t\n\r\v\f";
constexpr const char* kPleaseCheck = "Please check the folder name and the placemark name inside ";

using tinyxml2::XMLElement;

// The text of the element's first child when that child is character data; white space alone
// counts as no text. Nothing is trimmed.
std::string TextOf(const XMLElement& element) {
    const tinyxml2::XMLNode* first = element.FirstChild();
    const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
    if (text == nullptr || text->Value() == nullptr) return {};
    std::string value = text->Value();
    if (value.find_first_not_of(kWhiteSpace) == std::string::npos) return {};
    return value;
}

// The parent's first child element of that name, or the exception with `message`.
template <typename Error>
const XMLElement& Require(const XMLElement& parent, const char* name, const std::string& message) {
    const XMLElement* child = parent.FirstChildElement(name);
    if (child == nullptr) throw Error(message);
    return *child;
}

void ReadSlots(const XMLElement& slotFolder, velmo::Lane& lane) {
    for (const XMLElement* placemark = slotFolder.FirstChildElement(kPlacemarkElement);
         placemark != nullptr; placemark = placemark->NextSiblingElement(kPlacemarkElement)) {
        const XMLElement& name = Require<std::runtime_error>(*placemark, kNameElement,
                                                             "Parking Slot slot_id not found.");
        const XMLElement& coordinates = Require<std::runtime_error>(
            *placemark, kCoordinatesElement, "Parking Slot slot_id not found.");
        const int number = std::stoi(TextOf(name));
        const auto corners = ParseCoordinates(TextOf(coordinates));
        lane.AddSlot(velmo::Slot(number, corners));
    }
}

// Nothing when the lane folder has no placemark: the lane is logged and skipped.
std::optional<velmo::Lane> ReadLane(const XMLElement& laneFolder, const std::string& areaId,
                                    const std::string& zoneId, const std::source_location& where) {
    const XMLElement& folderName =
        Require<std::runtime_error>(laneFolder, kNameElement, "Name dans Lane not found.");
    const std::string laneId = ExtractIdFromName(TextOf(folderName));
    const std::string fullId = areaId + "_" + zoneId + "_" + laneId;

    const XMLElement* placemark = laneFolder.FirstChildElement(kPlacemarkElement);
    if (placemark == nullptr) {
        WriteLog(("Element Placemark of Lane " + fullId + " not found.").c_str(), 0, where);
        return std::nullopt;
    }
    const XMLElement& placemarkName = Require<std::runtime_error>(
        *placemark, kNameElement, "Parking Lane ID " + laneId + " not found in Placemark.");
    const XMLElement& coordinates = Require<std::runtime_error>(
        *placemark, kCoordinatesElement, "Parking Lane coordinates not found." + fullId);
    const std::string placemarkId = ExtractIdFromName(TextOf(placemarkName));
    const auto corners = ParseCoordinates(TextOf(coordinates));
    if (placemarkId != laneId) {
        throw std::invalid_argument("Error between the lane folder name:" + fullId +
                                    " and the placemark of that lane inside" + placemarkId + ". " +
                                    kPleaseCheck);
    }
    velmo::Lane lane(laneId, corners);

    const XMLElement& slotFolder = Require<std::invalid_argument>(
        laneFolder, kFolderElement, "Folder Slot " + fullId + " not found.");
    ReadSlots(slotFolder, lane);
    return lane;
}

// Nothing when the zone folder has no placemark: the zone is logged and skipped.
std::optional<velmo::Zone> ReadZone(const XMLElement& zoneFolder, const std::string& areaId,
                                    const std::source_location& where) {
    const XMLElement& folderName =
        Require<std::runtime_error>(zoneFolder, kNameElement, "Name in Zone not found.");
    const std::string zoneId = ExtractIdFromName(TextOf(folderName));
    const std::string fullId = areaId + "_" + zoneId;

    const XMLElement* placemark = zoneFolder.FirstChildElement(kPlacemarkElement);
    if (placemark == nullptr) {
        WriteLog(("Element Placemark of Zone " + fullId + " not found.").c_str(), 0, where);
        return std::nullopt;
    }
    const XMLElement& placemarkName = Require<std::runtime_error>(
        *placemark, kNameElement, "Parking Zone ID " + fullId + " not found in Placemark.");
    const XMLElement& coordinates = Require<std::runtime_error>(
        *placemark, kCoordinatesElement, "Parking Zone ID" + fullId + " coordinates not found.");
    const std::string placemarkId = ExtractIdFromName(TextOf(placemarkName));
    const auto corners = ParseCoordinates(TextOf(coordinates));
    if (placemarkId != zoneId) {
        throw std::invalid_argument("Error between the Zone folder name:" + fullId +
                                    " and the placemark of that zone inside: " + placemarkId +
                                    ". " + kPleaseCheck);
    }
    velmo::Zone zone(zoneId, corners);

    for (const XMLElement* laneFolder = zoneFolder.FirstChildElement(kFolderElement);
         laneFolder != nullptr; laneFolder = laneFolder->NextSiblingElement(kFolderElement)) {
        if (auto lane = ReadLane(*laneFolder, areaId, zoneId, where)) zone.AddLane(*lane);
    }
    return zone;
}

velmo::Area ReadArea(const XMLElement& areaFolder, const std::source_location& where) {
    const XMLElement& folderName =
        Require<std::runtime_error>(areaFolder, kNameElement, "Name in Area not found.");
    const std::string areaId = ExtractIdFromName(TextOf(folderName));

    const XMLElement& placemark = Require<std::runtime_error>(
        areaFolder, kPlacemarkElement, "Element Placemark of Area not found.");
    const XMLElement& placemarkName = Require<std::runtime_error>(
        placemark, kNameElement, "Parking Zone Name not found in Placemark.");
    const XMLElement& coordinates = Require<std::runtime_error>(
        placemark, kCoordinatesElement, "Parking Zone Coordinates not found in Placemark.");
    const std::string placemarkId = ExtractIdFromName(TextOf(placemarkName));
    const auto corners = ParseCoordinates(TextOf(coordinates));
    if (placemarkId != areaId) {
        throw std::invalid_argument("Error between the Area folder name" + areaId +
                                    " and the placemark of that area inside:" + placemarkId + "\n" +
                                    kPleaseCheck);
    }
    velmo::Area area(areaId, corners);

    for (const XMLElement* zoneFolder = areaFolder.FirstChildElement(kFolderElement);
         zoneFolder != nullptr; zoneFolder = zoneFolder->NextSiblingElement(kFolderElement)) {
        if (auto zone = ReadZone(*zoneFolder, areaId, where)) area.AddZone(*zone);
    }
    return area;
}

// Reads one comma-separated field after another from a tuple. Once the tuple has ended, a
// further field repeats the text of the last one read.
class TupleFields {
  public:
    explicit TupleFields(const std::string& tuple) : tuple_(tuple) {}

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
        return std::stod(field_);
    }

  private:
    const std::string& tuple_;
    std::size_t position_ = 0;
    bool ended_ = false;
    std::string field_;
};

}  // namespace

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

void Parking::LoadParkingXML2(const std::string& path) {
    // The skips deeper down log with this location, so they name this operation.
    const std::source_location where = std::source_location::current();

    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        throw std::runtime_error("Erreur lors du chargement du fichier XML.");
    }
    const XMLElement* root = document.RootElement();
    const XMLElement* rootName = root != nullptr ? root->FirstChildElement(kNameElement) : nullptr;
    if (rootName == nullptr) throw std::runtime_error("Root 'name' not found.");
    const std::string mapName = TextOf(*rootName);
    WriteLog(mapName.c_str(), 0, where);
    name = mapName;

    const XMLElement& parkingFolder =
        Require<std::runtime_error>(*root, kFolderElement, "Element 'Folder id=parking'not found.");
    for (const XMLElement* areaFolder = parkingFolder.FirstChildElement(kFolderElement);
         areaFolder != nullptr; areaFolder = areaFolder->NextSiblingElement(kFolderElement)) {
        AddArea(ReadArea(*areaFolder, where));
    }
}

std::array<velmo::GPSCoordinate, 5> ParseCoordinates(const std::string& text) {
    std::array<velmo::GPSCoordinate, 5> corners{};
    std::size_t position = 0;
    // Only blanks separate tuples: two blanks in a row, or a leading one, give an empty tuple,
    // which fails its conversion.
    for (std::size_t corner = 0; corner < corners.size() && position < text.size(); ++corner) {
        const std::size_t blank = text.find(' ', position);
        const std::size_t end = blank == std::string::npos ? text.size() : blank;
        const std::string tuple = text.substr(position, end - position);
        position = blank == std::string::npos ? text.size() : blank + 1;

        TupleFields fields(tuple);
        corners[corner].setLongitude(fields.Next());
        corners[corner].setLatitude(fields.Next());
        corners[corner].setAltitude(fields.Next());
    }
    return corners;
}

std::string ExtractIdFromName(const std::string& name) {
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos) return name;
    return name.substr(underscore + 1);
}
