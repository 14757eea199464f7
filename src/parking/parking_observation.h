#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "localization/geographic_coordinate.h"
#include "parking/parking.h"

// Which slot numbers, odd or even, stand on one side of the vehicle.
enum class SlotParity : int { ODD = 0, EVEN = 1, ERRORS = -1 };

// "ODD", "EVEN", "ERRORS"; "UNKNOWN" for any other value.
std::string SlotParityToString(SlotParity parity);

// Parity of the slot numbers on the left and on the right of the vehicle.
struct SideParity {
    // left = parity; right = the other parity, ERRORS when `parity` is neither ODD nor EVEN.
    explicit SideParity(SlotParity parity);
    // Same rule as the constructor.
    void Set(SlotParity parity);

    std::string LeftToString() const;
    std::string RightToString() const;

    SlotParity left;
    SlotParity right;
};

// One camera observation of a slot: the slot in view and the slot facing it across the lane, the
// lane heading, both camera images and the two file names they will be saved under.
//
// An observation owns its images: the image setters, the copy constructor and the copy assignment
// store deep copies, so it never shares pixels with a caller's buffer. Names are built when the
// slot (BuildImageName) or the facing slot (BuildImageNameInFront) is set and copied, not rebuilt,
// by a copy.
class ParkingObservation {
  public:
    // No slot (-1), no facing slot (-1), angle 0, empty ids, images and names, heading -1.
    ParkingObservation() = default;
    ParkingObservation(const ParkingObservation& other);
    // Replaces every field, images as deep copies; assigning an observation to itself changes
    // nothing.
    ParkingObservation& operator=(const ParkingObservation& other);
    ParkingObservation(ParkingObservation&&) noexcept = default;
    ParkingObservation& operator=(ParkingObservation&&) noexcept = default;
    ~ParkingObservation() = default;

    // Number of the observed slot in its lane; -1 when no slot is in view.
    int& GetSlotId() { return slot_id; }
    const int& GetSlotId() const { return slot_id; }
    // Number of the slot facing it across the lane; -1 for none.
    int& GetSlotInFront() { return slot_in_front_id; }
    const int& GetSlotInFront() const { return slot_in_front_id; }
    // Degrees between the east-west axis and the line from the camera to the slot centre
    // (UTMCoordinate::angleTo: 0 to 90, -1 when the camera stands on the centre).
    double& GetAngle() { return angle; }
    const double& GetAngle() const { return angle; }

    const std::string& GetAreaId() const { return area_id; }
    const std::string& GetZoneId() const { return zone_id; }
    const std::string& GetLaneId() const { return lane_id; }
    // 0 or 180 from headingLane; -1 for a lane outside its table.
    int GetHeading() const { return heading; }
    const cv::Mat& GetLeftImage() const { return image_left; }
    const cv::Mat& GetRightImage() const { return image_right; }
    // File name for the image that shows the observed slot, and for the one showing the facing
    // slot: "<UTC date>_<UTC time>_" + area + zone + zone + lane + lane + number + ".png", date
    // "%Y%m%d" and time "%H%M%S" of the moment the name was built. Every character of an id that
    // Linux or Windows refuses in a file name (/ \\ : < > " | ? * and control characters) is
    // written as '_', so the name never leaves the folder it is saved in.
    const std::string& GetImageName() const { return image_name; }
    const std::string& GetImageNameInFront() const { return image_name_in_front; }

    // slot_in_front_id = number, then BuildImageNameInFront.
    void SetSlotInFront(const int& number);
    void SetLeftImage(const cv::Mat& image);
    void SetRightImage(const cv::Mat& image);
    // Stores copies of both images, written into `leftBuffer` and `rightBuffer` when their size
    // and type fit and no other matrix shares them, so that a kept observation reuses its memory
    // instead of allocating and faulting in fresh buffers.
    void CopyImages(const cv::Mat& left, const cv::Mat& right, cv::Mat leftBuffer = {},
                    cv::Mat rightBuffer = {});
    // Moves both images out (left, right); the observation is left without images.
    std::pair<cv::Mat, cv::Mat> TakeImages();

    // Builds image_name from the ids, slot_id and the current UTC date and time.
    void BuildImageName();
    // Builds image_name_in_front likewise, with slot_in_front_id.
    void BuildImageNameInFront();

    // Writes the image of each side into `folder` + "/" + name with SaveImage, left image first:
    // the side whose parity (heading 180: odd numbers left; heading 0: even numbers left) is that
    // of slot_id under image_name, the other side under image_name_in_front, only when
    // slot_in_front_id is not -1. Logs "Left Side is number : " + left parity text,
    // "Right Side is number :" + right parity text, "Just one parking spot has been found" without
    // a facing slot (level 0), and with a heading other than 0 and 180 logs "Error with
    // Orientation and Image to save properly" (level 3) and writes nothing.
    // An image the image library rejects (an empty one) throws cv::Exception; a second write is
    // then not made.
    void SaveImageFromObservation(const std::string& folder) const;

    // One file of a save: the left or the right image, and its path.
    struct ImageFile {
        bool left;
        std::string path;
    };
    // Logs the lines of SaveImageFromObservation and gives, in order, the files it writes, so that
    // a caller can write them elsewhere (another thread) with SaveImage.
    std::vector<ImageFile> FilesToSave(const std::string& folder) const;

  private:
    friend ParkingObservation CreateObservation(Parking& map, const std::string& areaId,
                                                const std::string& zoneId,
                                                const std::string& laneId,
                                                const UTMCoordinate& camera, int alignmentAngle);

    std::string BuildName(int number) const;

    std::string area_id;
    std::string zone_id;
    std::string lane_id;
    int slot_id = -1;
    int slot_in_front_id = -1;
    double angle = 0;
    cv::Mat image_right;
    cv::Mat image_left;
    std::string image_name;
    std::string image_name_in_front;
    int heading = -1;
};

// The observation of the first slot of the lane, in ascending slot number, whose centre makes with
// the camera position (UTM metres) an angle against the east-west axis strictly below
// `alignmentAngle` degrees; the first one wins, not the one with the smallest angle. Its slot,
// angle, ids, image_name and heading are set; the facing slot, the images and image_name_in_front
// keep their defaults. With no such slot: the default observation.
// Throws what Parking::GetLane throws, what the conversion of a slot centre to UTM throws, and
// what UTMCoordinate::angleTo throws (std::invalid_argument "UTM coordinates are not in the same
// zone or hemisphere." for a centre in another zone or hemisphere than the camera).
ParkingObservation CreateObservation(Parking& map, const std::string& areaId,
                                     const std::string& zoneId, const std::string& laneId,
                                     const UTMCoordinate& camera, int alignmentAngle);

// Number of the slot facing the observed one across the lane, or -1.
// Heading 0: n + 1 for an even n, n - 1 for an odd one; heading 180 the other way round; any other
// heading gives -1 at once, without a look-up or a log line. A found candidate is logged as
// "Slot in Front : " + number (level 0), except with heading 0 and an even n. A missing candidate
// is logged as "Other Slot is not found : " + the look-up's text (level 0) and gives -1; other
// look-up failures (an empty id) reach the caller.
int CheckAlignSlot(Parking& map, const ParkingObservation& observation);

// Heading in degrees of a lane, by exact id: "AO" 180; "A" "C" "E" "G" "J" "L" "N" "Q" "EXT" 0;
// "B" "D" "F" "H" "K" "M" "P" "R" 180. Any other id logs "Lane Id not found in the lane id list"
// (level 0) and gives -1.
int headingLane(const std::string& laneId);

// Writes `image` to `path` in the format its extension names, with the bytes cv::imwrite writes
// without parameters. A failed encoding, open, write or close (a missing folder, a full disk, a
// size limit) is logged as "Image not written: " + path (level 3) and gives false; an extension
// that names no format throws cv::Exception.
bool WriteImageFile(const cv::Mat& image, const std::string& path);

// Writes `image` (blue, green, red) with its first and third channels swapped to `path` with
// WriteImageFile; a failed write is logged, not thrown. An image the colour conversion rejects
// (an empty one) throws cv::Exception.
void SaveImage(const cv::Mat& image, std::string path);
