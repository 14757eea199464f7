#pragma once

// The work shared by the two slot image components, imgs_save and imgs_save_debug: the run's
// image folder, the camera placements, the camera position, the observation of the slot in view
// and the rule that keeps, of consecutive observations of one slot, the one seen at the smallest
// angle. Nothing here knows the host; the components hand over what they read from it.
//
// Every log line is written at level 0 with the location given as `where`, by default the
// caller's, so the lines read as the calling component's own ("Birth", "ProcessData", "Death").

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "file_parser.h"
#include "localization/geographic_coordinate.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"

// The two sets of log lines of the best-image rule.
enum class SlotImageLog {
    Standard,  // imgs_save
    Detailed,  // imgs_save_debug: blanks in the texts and a line on each change of slot
};

// Stores the placement of the camera named "camera_right" in `rightCamera`, then that of
// "camera_left" in `leftCamera`; both must be described, although only the right one is used.
// Throws what XMLVehicleParser and GetCameraExtrinsic throw (std::runtime_error
// "Errors while loading XML file", "Camera not found: " + name, ...); a camera stored before the
// failure keeps its new value.
void ReadCameraPlacements(const std::string& vehicleXmlPath, CameraExtrinsic& rightCamera,
                          CameraExtrinsic& leftCamera);

// Makes the folders of one run, inventoryFolder/<UTC date>_<UTC time>_inventory/imgs, and
// returns that path, joined with "/". A folder that cannot be made (or exists already) is only
// logged by CreateFolder; the path is returned all the same.
std::string MakeRunImagesFolder(const std::string& inventoryFolder);

// False, after logging "Sample ignored: <input> holds <size> of the <needed> values needed", when
// an element holds fewer doubles than the component reads from it.
bool HoldsValues(const char* input, int size, int needed,
                 std::source_location where = std::source_location::current());

// Position of the right camera: the vehicle position in UTM plus (translateX, 0, 0) metres turned
// by headingRadians plus a quarter turn, that is (x cos t, x sin t) metres east and north with
// t = heading + pi/2. With x = 1.5 m a heading of 0 puts the camera 1.5 m north of the vehicle,
// pi/2 1.5 m west of it. Keeps the vehicle's UTM zone and hemisphere.
// Throws what the conversion to UTM throws, and std::out_of_range
// "Easting must be between 100,000 and 999,999 meters." (or another range text of the checking
// UTMCoordinate constructor) for a camera point outside the zone's ranges.
UTMCoordinate CameraPosition(const velmo::GPSCoordinate& vehicle, double headingRadians,
                             double translateX);

// The observation of the slot the camera faces, from a vehicle position inside the lane of
// `location`: logs the camera position (as a GPS coordinate), builds the observation with
// CreateObservation(alignmentAngle degrees) and, when a slot is in view, logs
// "Aligned with : " + number and stores the facing slot from CheckAlignSlot, logged as
// "CheckAlignSpot :" + number or "Not aligned". With no slot in view it logs
// "Observation is not aligned with any slot" and returns the observation with slot -1.
// The images are not attached. Throws what CameraPosition, CreateObservation and CheckAlignSlot
// throw.
ParkingObservation ObserveSlot(Parking& parking, const ParkingLocation& location,
                               const velmo::GPSCoordinate& vehicle, double headingRadians,
                               const CameraExtrinsic& rightCamera, int alignmentAngle,
                               std::source_location where = std::source_location::current());

// Writes slot pictures on a thread of its own, so that a save never holds up the data callback.
// Saves are written one after the other in the order they were handed over; the images are moved
// in, never copied, and their buffers come back through TakeBuffer once written. A failed write
// is logged by SaveImage ("Image not written: " + path, level 3); an image the image library
// rejects is logged the same way, with the library's text, and the rest of that save is dropped.
class SlotImageWriter {
  public:
    struct Image {
        cv::Mat pixels;
        std::string path;
    };

    SlotImageWriter();
    // Waits for every pending save.
    ~SlotImageWriter();
    SlotImageWriter(const SlotImageWriter&) = delete;
    SlotImageWriter& operator=(const SlotImageWriter&) = delete;

    // Queues one save. While kMaxPending saves wait already it waits for the oldest to end, so a
    // disk slower than the drive holds the data path up instead of filling the memory.
    void Save(std::vector<Image> save);
    // Returns once every save queued so far is written.
    void Wait();
    // A buffer of a written image, to be written over; an empty matrix when none is free.
    cv::Mat TakeBuffer();

    static constexpr std::size_t kMaxPending = 4;

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Image>> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::vector<cv::Mat> free_buffers_;
    std::thread thread_;
};

// Element timestamps (host time, µs) of the samples an observation was made from.
struct SampleTimes {
    std::int64_t position = 0;
    std::int64_t left = 0;
    std::int64_t right = 0;
};

// What the best-image rule keeps from one sample to the next: the number of the slot whose
// observations are compared (-1 for none), the kept observation and the times of its samples.
struct KeptObservation {
    std::int32_t current_slot_id = -1;
    ParkingObservation best_observation;
    SampleTimes times;
};

// The best-image rule for an observation of slot n (not -1) made from samples at `times`, whose
// camera images are `left` and `right` (views of the host's buffers, copied only when kept):
// - the kept slot (same number, area, zone and lane):
//   - a strictly smaller angle replaces the kept observation ("New observation of slot_id : ...");
//   - an equal angle from the same position sample (same timestamp) whose image pair lies nearer
//     in time to that position than the kept pair (by the farther of its two images) replaces the
//     kept images only ("New images of slot_id : " + n): the reader calls once per arriving
//     input, so a position's own frames may come a call after it, or a call before it;
//   - anything else, a NaN among them, is dropped ("Discard new observation ...").
// - another slot: the kept observation, when it holds a slot, is handed to `writer` to be saved
//   into imagesFolder under the names it received when it was made ("Saving best slot with an
//   angle of :" + angle, then the lines of the save); then the observation is kept and n becomes
//   the current slot. Detailed also logs "Update previous observation from <old> to <n>".
// Angles are written with six decimals. Pixels are copied once per kept observation, into
// buffers reused from the observation kept before or from a written save.
void KeepBestObservation(ParkingObservation&& observation, const SampleTimes& times,
                         const cv::Mat& left, const cv::Mat& right, KeptObservation& kept,
                         SlotImageWriter& writer, const std::string& imagesFolder, SlotImageLog log,
                         std::source_location where = std::source_location::current());

// At the end of a run: hands the kept observation, when it holds a slot, to `writer` as the
// best-image rule does ("Saving best slot with an angle of :" + angle), so that the last slot of
// the run is not lost, and empties `kept`, so that it never reaches the next run's folder.
void SaveKeptObservation(KeptObservation& kept, SlotImageWriter& writer,
                         const std::string& imagesFolder,
                         std::source_location where = std::source_location::current());
