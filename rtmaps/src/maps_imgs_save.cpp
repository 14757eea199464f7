// imgs_save: locates the vehicle in the parking map, finds the slot the right camera faces and
// keeps, of consecutive observations of one slot, the one seen at the smallest angle; its camera
// images are saved as PNG files in the run's image folder once an observation of another slot
// arrives, and at the end of the run.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "file_parser.h"
#include "host_log.h"
#include "image_view.h"
#include "localization/geographic_coordinate.h"
#include "log.h"
#include "maps_sdk.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"
#include "slot_image_logic.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kPositionValues = 3;  // latitude, longitude, altitude
constexpr int kEulerValues = 3;     // the heading is the third

}  // namespace

class MAPS_IMGS_SAVE : public MAPSComponent {
  public:
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new MAPS_IMGS_SAVE(name, record);
    }
    // The reader, declared last, goes first.
    ~MAPS_IMGS_SAVE() override = default;

    void Core() override;
    void Birth() override;
    void Death() override;

  private:
    MAPS_IMGS_SAVE(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}

    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<double> euler,
                     MAPS::InputElt<double> gps, MAPS::InputElt<_IplImage> left,
                     MAPS::InputElt<_IplImage> right);

    std::int32_t alignment_angle = 0;  // degrees
    std::int32_t current_slot_id = -1;
    ParkingObservation best_observation;
    Parking parking;
    std::string vehicle_xml_path;
    std::string parking_map_path;
    std::string images_folder;
    CameraExtrinsic right_camera;
    CameraExtrinsic left_camera;
    std::unique_ptr<MAPS::InputReader> input_reader;
};

// ---------------------------------------------------------------------------------------------
// Registration.

static MAPSInputDefinition imgsSaveInputs[] = {
    {"iEKFEuler", nullptr, {MAPS::TypeFloat64}, MAPS::LastOrNextReader, 1},
    {"iGPSPos", nullptr, {MAPS::TypeFloat64}, MAPS::LastOrNextReader, 1},
    {"iImgLeft", nullptr, {MAPS::TypeIplImage}, MAPS::LastOrNextReader, 1},
    {"iImgRight", nullptr, {MAPS::TypeIplImage}, MAPS::LastOrNextReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};

static MAPSOutputDefinition imgsSaveOutputs[] = {
    {nullptr, 0, {}, 0, 0, 0, 0},
};

static MAPSPropertyDefinition imgsSaveProperties[] = {
    {"parking_map", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1,
     MAPS::PathProperty | MAPS::ExistingFile},
    {"inventory_folder", MAPSPropertyValue::String("C:/dev/rtmaps/inventory-output"), nullptr, 0, 0,
     0, 1, MAPS::PathProperty | MAPS::ExistingDirectory},
    {"alignment_angle", MAPSPropertyValue::Integer(3), nullptr, 0, 0, 0, 1, 0},
    {"vehicle_xml", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1,
     MAPS::PathProperty | MAPS::ExistingFile},
    {"LogDestination", MAPSPropertyValue::Enumeration(MAPSEnumStruct("Log|Console", 1)), nullptr, 0,
     0, 0, 1, 0},
    {nullptr, MAPSPropertyValue(), nullptr, 0, 0, 0, 0, 0},
};

static MAPSActionDefinition imgsSaveActions[] = {
    {nullptr, nullptr, 0},
};

static MAPSModuleDefStruct imgsSaveRecord = {
    .name = "imgs_save",
    .version = "1.0",
    .factory = &MAPS_IMGS_SAVE::Create,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .hostCounter = 0,
    .nbInputs = -1,
    .inputs = imgsSaveInputs,
    .nbOutputs = -1,
    .outputs = imgsSaveOutputs,
    .nbProperties = -1,
    .properties = imgsSaveProperties,
    .nbActions = -1,
    .actions = imgsSaveActions,
    .priority = 128,
    .hostWord = 1,
    .threaded = 1,
    .reserved3 = 0,
    .reserved4 = 0,
};

static MAPSModuleDefinition* const imgsSaveRegistration = new MAPSModuleDefinition(
    "MAPS_IMGS_SAVE", "MAPSComponent", nullptr, &imgsSaveRecord, nullptr, nullptr);

// ---------------------------------------------------------------------------------------------
// Life cycle.

void MAPS_IMGS_SAVE::Birth() {
    images_folder = ReadStringProperty("inventory_folder");
    parking_map_path = ReadStringProperty("parking_map");
    vehicle_xml_path = ReadStringProperty("vehicle_xml");
    WriteLog(vehicle_xml_path.c_str(), 0);

    ReadCameraPlacements(vehicle_xml_path, right_camera, left_camera);
    parking.LoadParkingXML2(parking_map_path);
    images_folder = MakeRunImagesFolder(images_folder);
    current_slot_id = -1;

    Report("Debug Component ON !", 0, 0);
    SetLogCallback(HostLogCallback);

    alignment_angle = static_cast<std::int32_t>(ReadIntegerProperty("alignment_angle"));
    input_reader =
        MAPS::MakeInputReader::detail_::make_Reactive<double, double, _IplImage, _IplImage>(
            this,
            {&InputByName("iEKFEuler"), &InputByName("iGPSPos"), &InputByName("iImgLeft"),
             &InputByName("iImgRight")},
            MAPS::detail::wrap_pointer_to_member_function_in_std_function_data_callback(
                this, &MAPS_IMGS_SAVE::ProcessData));
}

void MAPS_IMGS_SAVE::Core() {
    input_reader->Read();
}

void MAPS_IMGS_SAVE::Death() {
    input_reader.reset();
    SaveKeptObservation(current_slot_id, best_observation, images_folder);
}

// ---------------------------------------------------------------------------------------------
// Data callback.

void MAPS_IMGS_SAVE::ProcessData(MAPSTimestamp, MAPS::InputElt<double> euler,
                                 MAPS::InputElt<double> gps, MAPS::InputElt<_IplImage> left,
                                 MAPS::InputElt<_IplImage> right) {
    if (!HoldsValues("iEKFEuler", euler.VectorSize(), kEulerValues) ||
        !HoldsValues("iGPSPos", gps.VectorSize(), kPositionValues)) {
        return;
    }
    const double latitude = gps.DataPointer()[0];
    const double longitude = gps.DataPointer()[1];
    const double altitude = gps.DataPointer()[2];
    const double heading = euler.DataPointer()[2];  // radians

    std::ostringstream position;
    position.precision(15);
    position << latitude << "," << longitude;
    WriteLog(position.str().c_str(), 0);
    WriteLog(("Heading : " + std::to_string(heading * kDegreesPerRadian)).c_str(), 0);

    const ParkingLocation location = LocatePosition(parking, {latitude, longitude});
    if (!location.isInLane()) {
        WriteLog("Ouside a Lane", 0);
        if (location.isInZone()) {
            WriteLog(("Zone ID" + location.zone_id).c_str(), 0);
        } else {
            WriteLog("Outside a Zone", 0);
            if (location.isInArea()) {
                WriteLog(("Area ID" + location.area_id).c_str(), 0);
            } else {
                WriteLog("Outside a Area", 0);
            }
        }
        return;
    }
    location.print();
    const velmo::GPSCoordinate vehicle(latitude, longitude, altitude);
    vehicle.print();

    ParkingObservation observation =
        ObserveSlot(parking, location, vehicle, heading, right_camera, alignment_angle);
    if (observation.GetSlotId() == -1) return;
    observation.SetLeftImage(IplImageToMat(left.Data()));
    observation.SetRightImage(IplImageToMat(right.Data()));

    KeepBestObservation(observation, current_slot_id, best_observation, images_folder,
                        SlotImageLog::Standard);
}
