#pragma once

// The host side that imgs_save and imgs_save_debug share: their members, their life cycle and
// their data callback. The two differ only in some log lines (SlotImageLog); the work itself is
// in slot_image_logic.

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "file_parser.h"
#include "maps_sdk.h"
#include "parking/parking.h"
#include "parking/parking_observation.h"
#include "slot_image_logic.h"

class SlotImageComponent : public MAPSComponent {
  public:
    // The reader, declared last, goes first; then the writer, after its pending saves.
    ~SlotImageComponent() override = default;

    void Core() override;
    void Birth() override;
    void Death() override;

  protected:
    SlotImageComponent(const char* name, MAPSModuleDefStruct* record, SlotImageLog log)
        : MAPSComponent(name, record), log_lines(log) {}

  private:
    // Inputs in reader order: iEKFEuler (heading in radians at [2]), iGPSPos (latitude and
    // longitude in degrees, altitude in metres at [0..2]), iImgLeft, iImgRight.
    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<double> euler,
                     MAPS::InputElt<double> gps, MAPS::InputElt<_IplImage> left,
                     MAPS::InputElt<_IplImage> right);

    // Logs where a position lies in the component's own words; true when it is inside a lane.
    bool LogLocation(const ParkingLocation& location, std::source_location where) const;

    const SlotImageLog log_lines;
    std::int32_t alignment_angle = 0;  // degrees
    KeptObservation kept;              // the current slot and its best observation
    Parking parking;
    std::string vehicle_xml_path;
    std::string parking_map_path;
    std::string images_folder;
    CameraExtrinsic right_camera;
    CameraExtrinsic left_camera;
    // From Birth to Death; Death waits for its pending saves.
    std::unique_ptr<SlotImageWriter> writer;
    std::unique_ptr<MAPS::InputReader> input_reader;
};
