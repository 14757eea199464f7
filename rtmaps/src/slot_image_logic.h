#pragma once

// The work shared by the two slot image components, imgs_save and imgs_save_debug: the run's
// image folder, the camera placements, the camera position, the observation of the slot in view
// and the rule that keeps, of consecutive observations of one slot, the one seen at the smallest
// angle. Nothing here knows the host; the components hand over what they read from it.
//
// Every log line is written at level 0 with the location given as `where`, by default the
// caller's, so the lines read as the calling component's own ("Birth", "ProcessData", "Death").

#include <source_location>
#include <string>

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

// The best-image rule for an observation of slot n (not -1):
// - n is currentSlotId: the observation replaces the kept one only when its angle is strictly
//   smaller ("New observation of slot_id : ..."), else it is dropped ("Discard new observation
//   ..."); an equal angle, or a NaN, keeps the older one.
// - another slot: the kept observation, when it holds a slot, is saved into imagesFolder under the
//   names it received when it was made ("Saving best slot with an angle of :" + angle); then the
//   observation is kept and n becomes currentSlotId. Detailed also logs
//   "Update previous observation from <old> to <n>".
// A slot is told by its number alone: area, zone and lane take no part. Angles are written with
// six decimals. An exception from the save leaves both currentSlotId and bestObservation as they
// were.
void KeepBestObservation(const ParkingObservation& observation, int& currentSlotId,
                         ParkingObservation& bestObservation, const std::string& imagesFolder,
                         SlotImageLog log,
                         std::source_location where = std::source_location::current());

// At the end of a run: saves the kept observation, when it holds a slot, as the best-image rule
// does ("Saving best slot with an angle of :" + angle), so that the last slot of the run is not
// lost, and empties it (slot -1, currentSlotId -1) before saving, so that it never reaches the
// next run's folder even when the save throws.
void SaveKeptObservation(int& currentSlotId, ParkingObservation& bestObservation,
                         const std::string& imagesFolder,
                         std::source_location where = std::source_location::current());
