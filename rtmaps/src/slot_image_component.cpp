/*
 * Runs the slot image work inside the host. Birth loads the settings, camera placements and
 * parking map, then builds the input reader; Core drives that reader, whose callback is
 * ProcessData. ProcessData locates the vehicle, gives up outside a lane or without an aligned
 * slot, and otherwise passes the observation and both images to KeepBestObservation. The best
 * observation stays in `kept` from one sample to the next, until another slot replaces it or Death
 * saves it.
 */
#include "slot_image_component.h"

#include <sstream>
#include <utility>

#include "host_log.h"
#include "image_view.h"
#include "localization/geographic_coordinate.h"
#include "log.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kPositionValues = 3;  // latitude, longitude, altitude
constexpr int kEulerValues = 3;     // the heading is the third

}  // namespace

void SlotImageComponent::Birth() {
    writer = std::make_unique<SlotImageWriter>();
    images_folder = ReadStringProperty("inventory_folder");
    parking_map_path = ReadStringProperty("parking_map");
    vehicle_xml_path = ReadStringProperty("vehicle_xml");
    WriteLog(vehicle_xml_path.c_str(), 0);

    ReadCameraPlacements(vehicle_xml_path, right_camera, left_camera);
    parking.LoadParkingXML2(parking_map_path);
    // Up to here the member holds the inventory folder property; from here on it is the image
    // folder of this run, which every save uses.
    images_folder = MakeRunImagesFolder(images_folder);
    // ProcessData drops observations with slot -1, so the first one it keeps can never match this
    // value and is taken as a new slot.
    kept.current_slot_id = -1;

    Report("Debug Component ON !", 0, 0);
    SetLogCallback(HostLogCallback);

    alignment_angle = static_cast<std::int32_t>(ReadIntegerProperty("alignment_angle"));
    // Built last, because the callback uses the map, cameras, folder, angle and writer set up
    // above. The input list, the template types and the parameters of ProcessData must keep the
    // same order.
    input_reader =
        MAPS::MakeInputReader::detail_::make_Reactive<double, double, _IplImage, _IplImage>(
            this,
            {&InputByName("iEKFEuler"), &InputByName("iGPSPos"), &InputByName("iImgLeft"),
             &InputByName("iImgRight")},
            MAPS::detail::wrap_pointer_to_member_function_in_std_function_data_callback(
                this, &SlotImageComponent::ProcessData));
}

void SlotImageComponent::Core() {
    input_reader->Read();
}

// The reader goes first, so that no further sample changes `kept` while it is being saved. The
// kept observation must be queued before the writer is reset, since the writer's destructor writes
// what is queued. Without a writer there is nothing to save.
void SlotImageComponent::Death() {
    input_reader.reset();
    if (writer == nullptr) return;
    SaveKeptObservation(kept, *writer, images_folder);
    writer.reset();
}

void SlotImageComponent::ProcessData(MAPSTimestamp, MAPS::InputElt<double> euler,
                                     MAPS::InputElt<double> gps, MAPS::InputElt<_IplImage> left,
                                     MAPS::InputElt<_IplImage> right) {
    // The data pointers below are read without a bounds check, up to element 2, so short vectors
    // have to be turned away first.
    if (!HoldsValues("iEKFEuler", euler.VectorSize(), kEulerValues) ||
        !HoldsValues("iGPSPos", gps.VectorSize(), kPositionValues)) {
        return;
    }
    const double latitude = gps.DataPointer()[0];
    const double longitude = gps.DataPointer()[1];
    const double altitude = gps.DataPointer()[2];
    const double heading = euler.DataPointer()[2];  // radians

    if (log_lines == SlotImageLog::Standard) {
        std::ostringstream position;
        position.precision(15);
        position << latitude << "," << longitude;
        WriteLog(position.str().c_str(), 0);
    }
    WriteLog(("Heading : " + std::to_string(heading * kDegreesPerRadian)).c_str(), 0);

    const ParkingLocation location = LocatePosition(parking, {latitude, longitude});
    // ObserveSlot needs the area, zone and lane ids, so a position outside a lane ends here. The
    // location of this call is passed on so that the log lines carry it.
    if (!LogLocation(location, std::source_location::current())) return;
    const velmo::GPSCoordinate vehicle(latitude, longitude, altitude);
    if (log_lines == SlotImageLog::Standard) vehicle.print();

    ParkingObservation observation =
        ObserveSlot(parking, location, vehicle, heading, right_camera, alignment_angle);
    // Without an aligned slot the images are not touched and the kept observation stays as it is.
    if (observation.GetSlotId() == -1) return;
    const cv::Mat leftImage = IplImageToMat(left.Data());
    const cv::Mat rightImage = IplImageToMat(right.Data());
    const SampleTimes times{gps.Timestamp(), left.Timestamp(), right.Timestamp()};

    KeepBestObservation(std::move(observation), times, leftImage, rightImage, kept, *writer,
                        images_folder, log_lines);
}

// Both wordings give the same answer and differ only in their lines. The standard one climbs from
// the lane and stops at the first level that holds the position: inside a zone but no lane, it
// logs the zone and never mentions the area.
bool SlotImageComponent::LogLocation(const ParkingLocation& location,
                                     std::source_location where) const {
    if (log_lines == SlotImageLog::Standard) {
        if (!location.isInLane()) {
            WriteLog("Ouside a Lane", 0, where);
            if (location.isInZone()) {
                WriteLog(("Zone ID" + location.zone_id).c_str(), 0, where);
            } else {
                WriteLog("Outside a Zone", 0, where);
                if (location.isInArea()) {
                    WriteLog(("Area ID" + location.area_id).c_str(), 0, where);
                } else {
                    WriteLog("Outside a Area", 0, where);
                }
            }
            return false;
        }
        location.print();
        return true;
    }
    // The detailed lines go from the area down.
    if (!location.isInArea()) {
        WriteLog("Outside a Area", 0, where);
        return false;
    }
    if (!location.isInZone()) {
        WriteLog("Outside a Zone", 0, where);
        WriteLog(("Area ID" + location.area_id).c_str(), 0, where);
        return false;
    }
    // Area and zone are both known at this point, so one line can name the two.
    if (!location.isInLane()) {
        WriteLog("Ouside a Lane", 0, where);
        WriteLog(("Area ID" + location.area_id + "Zone ID" + location.zone_id).c_str(), 0, where);
        return false;
    }
    WriteLog("Parking Location : ", 0, where);
    location.print();
    return true;
}
