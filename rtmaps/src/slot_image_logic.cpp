#include "slot_image_logic.h"

#include <utility>

#include "log.h"
#include "utilities.h"

namespace {

constexpr const char* kRightCameraName = "camera_right";
constexpr const char* kLeftCameraName = "camera_left";
constexpr const char* kRunFolderSuffix = "_inventory";
constexpr const char* kImagesFolderName = "imgs";
constexpr double kQuarterTurn = 1.5707963267948966;

// Angles as printf's "%f" writes them.
std::string Degrees(double angle) {
    return std::to_string(angle);
}

void SaveBest(const ParkingObservation& best, const std::string& imagesFolder,
              std::source_location where) {
    WriteLog("Saving best slot with an angle of :" + Degrees(best.GetAngle()), 0, where);
    best.SaveImageFromObservation(imagesFolder);
}

}  // namespace

void ReadCameraPlacements(const std::string& vehicleXmlPath, CameraExtrinsic& rightCamera,
                          CameraExtrinsic& leftCamera) {
    const XMLVehicleParser parser(vehicleXmlPath);
    rightCamera = parser.GetCameraExtrinsic(kRightCameraName);
    leftCamera = parser.GetCameraExtrinsic(kLeftCameraName);
}

std::string MakeRunImagesFolder(const std::string& inventoryFolder) {
    const std::string runName = GetUTCDate() + "_" + GetUTCTime() + kRunFolderSuffix;
    CreateFolder(inventoryFolder, runName);
    const std::string runFolder = inventoryFolder + "/" + runName;
    CreateFolder(runFolder, kImagesFolderName);
    return runFolder + "/" + kImagesFolderName;
}

bool HoldsValues(const char* input, int size, int needed, std::source_location where) {
    if (size >= needed) return true;
    WriteLog(std::string("Sample ignored: ") + input + " holds " + std::to_string(size) +
                 " of the " + std::to_string(needed) + " values needed",
             0, where);
    return false;
}

UTMCoordinate CameraPosition(const velmo::GPSCoordinate& vehicle, double headingRadians,
                             double translateX) {
    const UTMCoordinate vehicleUtm(vehicle);
    const double turn = headingRadians + kQuarterTurn;
    const Vector3 offset = RotationMatrixZ(turn) * Translation(translateX, 0, 0);
    const Vector3 camera = offset + Vector3(vehicleUtm.getEasting(), vehicleUtm.getNorthing(), 0);
    return UTMCoordinate(vehicleUtm.getZone(), vehicleUtm.getHemisphere(), camera.x, camera.y);
}

ParkingObservation ObserveSlot(Parking& parking, const ParkingLocation& location,
                               const velmo::GPSCoordinate& vehicle, double headingRadians,
                               const CameraExtrinsic& rightCamera, int alignmentAngle,
                               std::source_location where) {
    const UTMCoordinate camera =
        CameraPosition(vehicle, headingRadians, rightCamera.getTranslationX());
    velmo::GPSCoordinate(camera).print();

    ParkingObservation observation = CreateObservation(parking, location.area_id, location.zone_id,
                                                       location.lane_id, camera, alignmentAngle);
    if (observation.GetSlotId() == -1) {
        WriteLog("Observation is not aligned with any slot", 0, where);
        return observation;
    }
    WriteLog("Aligned with : " + std::to_string(observation.GetSlotId()), 0, where);

    observation.SetSlotInFront(CheckAlignSlot(parking, observation));
    if (observation.GetSlotInFront() != -1) {
        WriteLog("CheckAlignSpot :" + std::to_string(observation.GetSlotInFront()), 0, where);
    } else {
        WriteLog("Not aligned", 0, where);
    }
    return observation;
}

void KeepBestObservation(const ParkingObservation& observation, int& currentSlotId,
                         ParkingObservation& bestObservation, const std::string& imagesFolder,
                         SlotImageLog log, std::source_location where) {
    const int slot = observation.GetSlotId();
    const bool detailed = log == SlotImageLog::Detailed;
    const std::string blank = detailed ? " " : "";

    if (slot == currentSlotId) {
        // Written as "kept > new" so that a NaN on either side keeps the older observation.
        if (bestObservation.GetAngle() > observation.GetAngle()) {
            bestObservation = observation;
            WriteLog("New observation of slot_id : " + std::to_string(slot) + blank +
                         "new angle : " + Degrees(observation.GetAngle()) + " deg",
                     0, where);
        } else {
            WriteLog("Discard new observation with an angle of " + Degrees(observation.GetAngle()) +
                         blank + "vs older observation with an angle of " +
                         Degrees(bestObservation.GetAngle()),
                     0, where);
        }
        return;
    }

    if (bestObservation.GetSlotId() != -1) SaveBest(bestObservation, imagesFolder, where);
    if (detailed) {
        WriteLog("Update previous observation from " + std::to_string(currentSlotId) + " to " +
                     std::to_string(slot),
                 0, where);
    }
    bestObservation = observation;
    currentSlotId = slot;
}

void SaveKeptObservation(int& currentSlotId, ParkingObservation& bestObservation,
                         const std::string& imagesFolder, std::source_location where) {
    if (bestObservation.GetSlotId() == -1) return;
    const ParkingObservation kept = std::exchange(bestObservation, ParkingObservation());
    currentSlotId = -1;
    SaveBest(kept, imagesFolder, where);
}
