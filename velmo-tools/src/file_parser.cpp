/*
 * Loads a vehicle description once and then answers queries for the placement of a camera by its
 * name. A query walks the parsed tree to the matching camera, reads six child elements through
 * ReadPlacementValue and ParseWholeNumber, and packs the numbers into a CameraExtrinsic. Load
 * errors and unknown cameras are logged and thrown, while a bad placement value is only thrown.
 * Queries keep no state between them.
 */
#include "file_parser.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "log.h"

namespace {

constexpr char kVehicleElement[] = "vehicle";
constexpr char kCameraElement[] = "camera";
constexpr char kNameAttribute[] = "name";
constexpr char kValueAttribute[] = "value";
// The order must match the parameters of the CameraExtrinsic constructor, because the values are
// passed on by position.
constexpr const char* kPlacementElements[] = {"translate_x", "translate_y", "translate_z",
                                              "roll",        "pitch",       "yaw"};

constexpr char kLoadErrorLog[] = "Errors while loading XML file : ";
constexpr char kLoadError[] = "Errors while loading XML file";
constexpr char kNotFoundLog[] = "Camera not found";
constexpr char kNotFound[] = "Camera not found: ";

// tinyxml2 reads a value with sscanf, which stops at the first character it cannot use ("1,5"
// gives 1) and follows the process locale (under a decimal comma "1.5" gives 1). A placement
// value must be one number, surrounded by blanks at most, read the same in every locale.
std::optional<double> ParseWholeNumber(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Empty text or nothing but blanks holds no number.
    if (first == std::string_view::npos) return std::nullopt;
    // For "  1.5 " first is 2 and the last non-blank is at 4, which leaves the three characters
    // "1.5".
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    // from_chars accepts a leading minus but no plus, so a plus is removed beforehand.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three things are refused: text that gives no number or one out of range, a rest left unread
    // such as the ",5" of "1,5", and the words for infinity and NaN, which from_chars does accept.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double ReadPlacementValue(const tinyxml2::XMLElement& camera, const std::string& cameraName,
                          const char* elementName) {
    const std::string where = "Camera " + cameraName + ": element " + elementName;
    const tinyxml2::XMLElement* element = camera.FirstChildElement(elementName);
    if (element == nullptr) throw std::runtime_error(where + " is missing");
    const char* text = element->Attribute(kValueAttribute);
    if (text == nullptr) throw std::runtime_error(where + " has no value attribute");
    const std::optional<double> value = ParseWholeNumber(text);
    if (!value) {
        // The text is quoted as it stands in the file, blanks included, to make the faulty entry
        // easy to find.
        throw std::runtime_error(where + " has a value that is not a number: \"" + text + "\"");
    }
    return *value;
}

}  // namespace

CameraExtrinsic::CameraExtrinsic() : CameraExtrinsic(0, 0, 0, 0, 0, 0) {}

CameraExtrinsic::CameraExtrinsic(double translateX, double translateY, double translateZ,
                                 double roll, double pitch, double yaw)
    : translation(translateX, translateY, translateZ), rotation(roll, pitch, yaw) {}

XMLVehicleParser::XMLVehicleParser(const std::string& path)
    : document(true, tinyxml2::PRESERVE_WHITESPACE) {
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        WriteLog((kLoadErrorLog + path).c_str(), 0);
        // Throwing from the constructor means that no parser object exists without a loaded
        // document.
        throw std::runtime_error(kLoadError);
    }
}

CameraExtrinsic XMLVehicleParser::GetCameraExtrinsic(const std::string& name) const {
    const tinyxml2::XMLElement* vehicle = document.FirstChildElement(kVehicleElement);
    // Without a vehicle element the camera is null, the loop is skipped and the query ends as
    // "Camera not found".
    const tinyxml2::XMLElement* camera =
        vehicle == nullptr ? nullptr : vehicle->FirstChildElement(kCameraElement);
    for (; camera != nullptr; camera = camera->NextSiblingElement(kCameraElement)) {
        const char* cameraName = camera->Attribute(kNameAttribute);
        // A camera without a name is passed over; the null test must come first, as a string_view
        // cannot be built from null. The break leaves camera on the match, so null after the loop
        // means there was none.
        if (cameraName != nullptr && std::string_view(cameraName) == name) break;
    }
    if (camera == nullptr) {
        WriteLog(kNotFoundLog, 0);
        throw std::runtime_error(kNotFound + name);
    }

    double values[6];
    for (int i = 0; i < 6; ++i) {
        // Elements are looked up by name and the first bad one ends the query. The sample in the
        // header gives 1.5, 0, 1.2, 0, 0, -90, with the angles passed on unconverted.
        values[i] = ReadPlacementValue(*camera, name, kPlacementElements[i]);
    }
    return CameraExtrinsic(values[0], values[1], values[2], values[3], values[4], values[5]);
}
