/*
 * Turns a flat plan in metres into the geographic data the image components read, and back again.
 * PlanToGps is the base of it: the map's outlines and the position samples both pass through it,
 * so a sample fed at a plan point falls in the rectangle drawn there. The map is built as one
 * string, from placemarks to lane folders to areas, and written in one go. GpsToPlan undoes the
 * conversion so that tests can measure offsets in metres. The vehicle file, the scoped current
 * folder and the UTC stamp stand apart from the plan.
 */
#include "image_components_fixture.h"

#include <iomanip>
#include <sstream>

#include "log.h"
#include "test_support.h"

namespace image_components_test {

namespace {

// Edges in plan metres, with west below east and south below north. The initialisers rely on this
// field order: {0, 40, 0, 60} is 40 m wide and 60 m long.
struct Rectangle {
    double west;
    double east;
    double south;
    double north;
};

// "lon,lat,alt" tuples of the corners north-west, north-east, south-east, south-west and the
// north-west again, separated by single blanks.
std::string Coordinates(const Rectangle& r) {
    const PlanPoint corners[] = {{r.west, r.north},
                                 {r.east, r.north},
                                 {r.east, r.south},
                                 {r.west, r.south},
                                 {r.west, r.north}};
    std::ostringstream text;
    // Seventeen digits carry a double through text unchanged. The default six would leave a
    // latitude near 48.8 four decimals, steps of about 11 m, far coarser than a slot.
    text << std::setprecision(17);
    for (std::size_t i = 0; i < std::size(corners); ++i) {
        const velmo::GPSCoordinate corner = PlanToGps(corners[i].east, corners[i].north);
        if (i > 0) text << ' ';
        // Longitude comes first here, while GpsSample puts latitude first. The altitude is written
        // as 0, not kAltitude.
        text << corner.getLongitude() << ',' << corner.getLatitude() << ",0";
    }
    return text.str();
}

// The name goes in unescaped, so it must hold no XML markup characters.
std::string Placemark(const std::string& name, const Rectangle& outline) {
    return "<Placemark><name>" + name + "</name><coordinates>" + Coordinates(outline) +
           "</coordinates></Placemark>\n";
}

struct PlanSlot {
    int number;
    Rectangle outline;
};

// The lane's own outline comes before the nested folder of its slots, and each slot's placemark is
// named by its bare number.
std::string LaneFolder(const std::string& id, const Rectangle& outline,
                       const std::vector<PlanSlot>& slots) {
    std::string text = "<Folder><name>Lane_" + id + "</name>\n" + Placemark("Lane_" + id, outline);
    text += "<Folder><name>Slots_" + id + "</name>\n";
    for (const PlanSlot& slot : slots) text += Placemark(std::to_string(slot.number), slot.outline);
    return text + "</Folder>\n</Folder>\n";
}

// A row is given by its centre line: rowNorth 22 gives a slot from 20.75 to 23.25.
Rectangle SlotAt(double west, double east, double rowNorth) {
    return {west, east, rowNorth - 1.25, rowNorth + 1.25};
}

}  // namespace

// Plan point (13, 22) becomes easting 450013, northing 5410022. The altitude is set apart because
// the UTM position is built without one.
velmo::GPSCoordinate PlanToGps(double east, double north) {
    velmo::GPSCoordinate position(
        UTMCoordinate(kZone, 'N', kBaseEasting + east, kBaseNorthing + north));
    position.setAltitude(kAltitude);
    return position;
}

// The zone is not compared, so the position has to lie in kZone for the metres to mean anything.
PlanPoint GpsToPlan(const velmo::GPSCoordinate& position) {
    const UTMCoordinate utm(position);
    return {utm.getEasting() - kBaseEasting, utm.getNorthing() - kBaseNorthing};
}

std::vector<double> GpsSample(double east, double north) {
    const velmo::GPSCoordinate position = PlanToGps(east, north);
    std::vector<double> sample(12, 0.0);
    sample[0] = position.getLatitude();
    sample[1] = position.getLongitude();
    sample[2] = position.getAltitude();
    return sample;
}

void WriteParkingMap(const std::filesystem::path& file) {
    std::vector<PlanSlot> laneBSlots;
    const double rows[] = {10, 16, kRowOfSlots5And6, kRowOfSlots7And8};
    // Row index 2 yields slot 5 to the west and slot 6 to the east, both centred at north 22.
    for (int row = 0; row < 4; ++row) {
        laneBSlots.push_back({2 * row + 1, SlotAt(5, 10, rows[row])});
        laneBSlots.push_back({2 * row + 2, SlotAt(16, 21, rows[row])});
    }
    // Slots 5 and 6 repeat lane B's numbers on purpose of the plan, so a number alone does not
    // identify a slot. Lane D's slot 5 touches lane B's slot 6 at east 21.
    const std::vector<PlanSlot> laneDSlots = {{5, SlotAt(21, 26, kRowOfSlots5And6)},
                                              {6, SlotAt(32, 37, kRowOfSlots5And6)},
                                              {9, SlotAt(21, 26, kRowOfSlot9)}};

    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml>\n";
    text += "<name>TestParking</name>\n<Folder><name>parking</name>\n";
    text += "<Folder><name>Area_A1</name>\n" + Placemark("Area_A1", {0, 40, 0, 60});
    text += "<Folder><name>Zone_Z1</name>\n" + Placemark("Zone_Z1", {2, 38, 2, 58});
    text += LaneFolder("B", {10, 16, 5, 55}, laneBSlots);
    text += LaneFolder("D", {26, 32, 5, 55}, laneDSlots);
    // Closes Zone_Z1 and Area_A1; the "parking" folder stays open for the second area.
    text += "</Folder>\n</Folder>\n";
    text += "<Folder><name>Area_A2</name>\n" + Placemark("Area_A2", {50, 90, 0, 60});
    text += "<Folder><name>Zone_Z2</name>\n" + Placemark("Zone_Z2", {52, 88, 2, 58});
    text +=
        LaneFolder("A", {60, 66, 5, 55},
                   {{2, SlotAt(55, 60, kRowOfSlots5And6)}, {3, SlotAt(66, 71, kRowOfSlots5And6)}});
    text += LaneFolder("I", {76, 82, 5, 55}, {{1, SlotAt(71, 76, kRowOfSlots5And6)}});
    text += "</Folder>\n</Folder>\n</Folder>\n</kml>\n";
    testing_support::WriteFile(file, text);
}

void WriteVehicle(const std::filesystem::path& file, bool withLeftCamera) {
    // Only the name and translate_x vary between cameras. With 4.0 in place of 1.5 the computed
    // camera position would move 2.5 m along the heading.
    const auto camera = [](const std::string& name, double translateX) {
        std::ostringstream text;
        text << "  <camera name=\"" << name << "\">\n"
             << "    <translate_x value=\"" << translateX << "\"/>\n"
             << "    <translate_y value=\"0.4\"/>\n"
             << "    <translate_z value=\"1.2\"/>\n"
             << "    <roll value=\"0\"/>\n"
             << "    <pitch value=\"0\"/>\n"
             << "    <yaw value=\"-90\"/>\n"
             << "  </camera>\n";
        return text.str();
    };
    std::string text = "<vehicle>\n" + camera("camera_right", kCameraForward);
    // The left camera's placement differs so that using it instead would show.
    if (withLeftCamera) text += camera("camera_left", 4.0);
    text += "</vehicle>\n";
    testing_support::WriteFile(file, text);
}

// The old folder is read before the change. If the change throws, the destructor does not run, and
// nothing needs restoring.
CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    // The overload with an error code keeps a failed return, for instance to a deleted folder,
    // from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

// With fixed-width fields and the year first, stamps sort as text in time order, which lets tests
// compare them with plain string operators.
std::string UtcStamp() {
    return GetUTCDate() + "_" + GetUTCTime();
}

}  // namespace image_components_test
