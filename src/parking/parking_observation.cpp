/*
 * Picks the slot of a lane that the camera faces, finds the slot opposite, and writes the two
 * camera images to files named after the observation. CreateObservation fills slot, ids, angle,
 * heading and first name. CheckAlignSlot reads these back and returns the opposite number, which
 * SetSlotInFront stores while building the second name. FilesToSave then matches images to names
 * by slot parity and heading. It uses the names as they stand, so both slot numbers have to be
 * settled before it runs. A heading of -1 switches off both the opposite look-up and the saving.
 */
#include "parking/parking_observation.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "log.h"

namespace {

constexpr const char* kLaneNotInList = "Lane Id not found in the lane id list";
constexpr const char* kSlotInFront = "Slot in Front : ";
constexpr const char* kOtherSlotNotFound = "Other Slot is not found : ";
constexpr const char* kLeftSide = "Left Side is number : ";
constexpr const char* kRightSide = "Right Side is number :";
constexpr const char* kJustOneSpot = "Just one parking spot has been found";
constexpr const char* kOrientationError = "Error with Orientation and Image to save properly";
constexpr const char* kImageNotWritten = "Image not written: ";

constexpr int kLogInfo = 0;
constexpr int kLogError = 3;

bool IsOdd(long long number) {
    // The bit test also holds for negative numbers: -1 & 1 is 1, whereas -1 % 2 would give -1.
    return (number & 1) != 0;
}

// Ids come from the map file: a character that Linux or Windows refuses in a file name would
// move the file out of its folder, into an alternate stream, or make the write fail.
std::string FileNamePart(std::string_view id) {
    constexpr std::string_view kRefused = "/\\:<>\"|?*";
    std::string part(id);
    for (char& c : part) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
        // negative, count as control characters and become "_". Different ids can end up alike,
        // since "A/1" and "A:1" both give "A_1".
        if (static_cast<unsigned char>(c) < 0x20 || kRefused.find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return part;
}

}  // namespace

std::string SlotParityToString(SlotParity parity) {
    switch (parity) {
        case SlotParity::ODD:
            return "ODD";
        case SlotParity::EVEN:
            return "EVEN";
        case SlotParity::ERRORS:
            return "ERRORS";
    }
    return "UNKNOWN";
}

SideParity::SideParity(SlotParity parity) : left(parity), right(SlotParity::ERRORS) {
    // Set overwrites both initial values, so the pairing rule lives in one place: ODD gives right
    // EVEN, EVEN gives right ODD.
    Set(parity);
}

void SideParity::Set(SlotParity parity) {
    left = parity;
    switch (parity) {
        case SlotParity::ODD:
            right = SlotParity::EVEN;
            break;
        case SlotParity::EVEN:
            right = SlotParity::ODD;
            break;
        default:
            right = SlotParity::ERRORS;
            break;
    }
}

std::string SideParity::LeftToString() const {
    return SlotParityToString(left);
}

std::string SideParity::RightToString() const {
    return SlotParityToString(right);
}

// Copying a cv::Mat only shares its pixels, hence the clones. Fields are listed by hand here and
// in the copy assignment, so a new field must be added to both or copies silently lose it.
ParkingObservation::ParkingObservation(const ParkingObservation& other)
    : area_id(other.area_id),
      zone_id(other.zone_id),
      lane_id(other.lane_id),
      slot_id(other.slot_id),
      slot_in_front_id(other.slot_in_front_id),
      angle(other.angle),
      image_right(other.image_right.clone()),
      image_left(other.image_left.clone()),
      image_name(other.image_name),
      image_name_in_front(other.image_name_in_front),
      heading(other.heading) {}

ParkingObservation& ParkingObservation::operator=(const ParkingObservation& other) {
    if (this == &other) return *this;
    area_id = other.area_id;
    zone_id = other.zone_id;
    lane_id = other.lane_id;
    slot_id = other.slot_id;
    slot_in_front_id = other.slot_in_front_id;
    angle = other.angle;
    image_right = other.image_right.clone();
    image_left = other.image_left.clone();
    image_name = other.image_name;
    image_name_in_front = other.image_name_in_front;
    heading = other.heading;
    return *this;
}

// Needs the three ids in place, since the name is built from them at once. -1 builds a name too,
// ending in "-1.png"; FilesToSave tests the number, not the name, to tell whether there is an
// opposite slot.
void ParkingObservation::SetSlotInFront(const int& number) {
    slot_in_front_id = number;
    BuildImageNameInFront();
}

void ParkingObservation::SetLeftImage(const cv::Mat& image) {
    image_left = image.clone();
}

void ParkingObservation::SetRightImage(const cv::Mat& image) {
    image_right = image.clone();
}

namespace {

void CopyInto(const cv::Mat& image, cv::Mat buffer, cv::Mat& target) {
    // copyTo writes into a buffer of the right size even when another matrix shares it.
    if (buffer.u != nullptr && buffer.u->refcount > 1) buffer.release();
    // copyTo keeps the memory of its target when size and type match and allocates otherwise, so
    // an unsuitable or empty buffer costs an allocation but gives the same result.
    target = std::move(buffer);
    image.copyTo(target);
}

}  // namespace

void ParkingObservation::CopyImages(const cv::Mat& left, const cv::Mat& right, cv::Mat leftBuffer,
                                    cv::Mat rightBuffer) {
    // The moves keep the reference count at 1. Passing a copy would raise it to 2, and CopyInto
    // would then drop the buffer instead of reusing it. Callers must move their buffers in for the
    // same reason, for instance the pair from TakeImages.
    CopyInto(left, std::move(leftBuffer), image_left);
    CopyInto(right, std::move(rightBuffer), image_right);
}

std::pair<cv::Mat, cv::Mat> ParkingObservation::TakeImages() {
    // Only the matrix headers change hands, no pixels are copied. Ids, slot numbers and names stay
    // in the observation.
    return {std::exchange(image_left, cv::Mat()), std::exchange(image_right, cv::Mat())};
}

void ParkingObservation::BuildImageName() {
    image_name = BuildName(slot_id);
}

void ParkingObservation::BuildImageNameInFront() {
    image_name_in_front = BuildName(slot_in_front_id);
}

std::string ParkingObservation::BuildName(int number) const {
    // Date and time from one reading of the clock, so a name made at midnight stays consistent.
    const auto now = std::chrono::system_clock::now();
    const std::string zone = FileNamePart(zone_id);
    const std::string lane = FileNamePart(lane_id);
    // Area "P1", zone "Z", lane "B" and slot 12 end the name with "_P1ZZBB12.png". The time counts
    // whole seconds, so two names built for the same slot within one second are equal and the
    // later save replaces the earlier file.
    return GetUTCDate(now) + "_" + GetUTCTime(now) + "_" + FileNamePart(area_id) + zone + zone +
           lane + lane + std::to_string(number) + ".png";
}

void ParkingObservation::SaveImageFromObservation(const std::string& folder) const {
    for (const ImageFile& file : FilesToSave(folder)) {
        SaveImage(file.left ? image_left : image_right, file.path);
    }
}

std::vector<ParkingObservation::ImageFile> ParkingObservation::FilesToSave(
    const std::string& folder) const {
    SlotParity leftParity = SlotParity::ERRORS;
    if (heading == 180) {
        leftParity = SlotParity::ODD;
    } else if (heading == 0) {
        leftParity = SlotParity::EVEN;
    }
    // With any other heading both sides are ERRORS, and they are logged as such before the error
    // line below.
    const SideParity sides(leftParity);
    WriteLog(kLeftSide + sides.LeftToString(), kLogInfo);
    WriteLog(kRightSide + sides.RightToString(), kLogInfo);

    const bool hasFacingSlot = slot_in_front_id != -1;
    if (!hasFacingSlot) WriteLog(kJustOneSpot, kLogInfo);

    // Has to return before the parity comparison: a slot is ODD or EVEN there, never ERRORS, so
    // the image would otherwise be assigned to the right side regardless.
    if (heading != 0 && heading != 180) {
        WriteLog(kOrientationError, kLogError);
        return {};
    }

    const SlotParity slotParity = IsOdd(slot_id) ? SlotParity::ODD : SlotParity::EVEN;
    // Heading 180 with slot 7: left is ODD, so the left image takes image_name and the right one
    // image_name_in_front. With heading 0, slot 7 is on the right and the names change places.
    const bool slotOnLeft = slotParity == sides.left;
    if (!hasFacingSlot) return {{slotOnLeft, folder + "/" + image_name}};
    const std::string& leftName = slotOnLeft ? image_name : image_name_in_front;
    const std::string& rightName = slotOnLeft ? image_name_in_front : image_name;
    return {{true, folder + "/" + leftName}, {false, folder + "/" + rightName}};
}

ParkingObservation CreateObservation(Parking& map, const std::string& areaId,
                                     const std::string& zoneId, const std::string& laneId,
                                     const UTMCoordinate& camera, int alignmentAngle) {
    ParkingObservation observation;
    const velmo::Lane& lane = map.GetLane(areaId, zoneId, laneId);
    const double threshold = static_cast<double>(alignmentAngle);
    for (const auto& [number, slot] : lane.GetSlots()) {
        const UTMCoordinate centre(slot.GetCenter());
        const double x = camera.angleTo(centre);
        // With a limit of 10 and angles 12, 8.5 and 2 for slots 1, 2 and 3, slot 2 is taken and
        // slot 3 is not tested. An angle equal to the limit does not match.
        if (threshold > x) {
            observation.slot_id = static_cast<int>(number);
            observation.angle = x;
            observation.area_id = areaId;
            observation.zone_id = zoneId;
            observation.lane_id = laneId;
            // Must come after the slot number and ids are set, as the name is made from them.
            observation.BuildImageName();
            // An unlisted lane still yields an observation with slot and name, but with heading
            // -1.
            observation.heading = headingLane(laneId);
            break;
        }
    }
    return observation;
}

int CheckAlignSlot(Parking& map, const ParkingObservation& observation) {
    const int heading = observation.GetHeading();
    // Wide enough for n + 1 and n - 1 of every int, so no overflow on the way to the look-up.
    const long long n = observation.GetSlotId();
    long long candidate = 0;
    // Heading 0 pairs the numbers (0,1), (2,3) and so on; heading 180 pairs (1,2), (3,4). Slot 7
    // thus faces 6 in the first case and 8 in the second. Slot 0 with heading 180 gives -1, which
    // no slot can have, and ends as not found.
    if (heading == 0) {
        candidate = IsOdd(n) ? n - 1 : n + 1;
    } else if (heading == 180) {
        candidate = IsOdd(n) ? n + 1 : n - 1;
    } else {
        return -1;
    }

    try {
        // Slots are keyed by their number as an unsigned 32-bit value: -1 looks for 4294967295.
        map.GetSlot(observation.GetAreaId(), observation.GetZoneId(), observation.GetLaneId(),
                    static_cast<std::uint32_t>(candidate));
    } catch (const std::out_of_range& notFound) {
        // An unknown area, zone or lane arrives here as well as an unknown slot, since they all
        // throw std::out_of_range; the logged text tells which level failed.
        WriteLog(std::string(kOtherSlotNotFound) + notFound.what(), kLogInfo);
        return -1;
    }
    // A found key is a slot's own non-negative int number, so the candidate fits an int.
    const int facing = static_cast<int>(candidate);
    if (!(heading == 0 && !IsOdd(n))) WriteLog(kSlotInFront + std::to_string(facing), kLogInfo);
    return facing;
}

int headingLane(const std::string& laneId) {
    struct LaneHeading {
        std::string_view id;
        int heading;
    };
    // A lane absent from this table gets no opposite slot and no saved images. Ids are compared
    // whole and case-sensitively, so "AO" is not taken for "A" and "a" matches nothing.
    static constexpr LaneHeading kHeadings[] = {
        {"AO", 180}, {"A", 0},   {"C", 0},   {"E", 0},   {"G", 0},   {"J", 0},
        {"L", 0},    {"N", 0},   {"Q", 0},   {"B", 180}, {"D", 180}, {"F", 180},
        {"H", 180},  {"K", 180}, {"M", 180}, {"P", 180}, {"R", 180}, {"EXT", 0},
    };
    for (const auto& entry : kHeadings) {
        if (entry.id == laneId) return entry.heading;
    }
    WriteLog(kLaneNotInList, kLogInfo);
    return -1;
}

bool WriteImageFile(const cv::Mat& image, const std::string& path) {
    std::vector<uchar> bytes;
    const std::string extension = std::filesystem::path(path).extension().string();
    // Encoding goes to memory first, so a failed encoding neither creates a file nor truncates an
    // existing one.
    bool written = cv::imencode(extension, image, bytes);
    if (written) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        written = file != nullptr;
        if (written) {
            // fclose stands before "&& written" so that the file is closed even after a short
            // write. The incomplete file stays on disk.
            written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            // The close flushes what the write only buffered: its failure is a failed write too.
            written = std::fclose(file) == 0 && written;
        }
    }
    if (!written) WriteLog(kImageNotWritten + path, kLogError);
    return written;
}

void SaveImage(const cv::Mat& image, std::string path) {
    cv::Mat swapped;
    // The swap goes to a separate matrix, leaving the caller's image unchanged.
    cv::cvtColor(image, swapped, cv::COLOR_BGR2RGB);
    WriteImageFile(swapped, path);
}
