// output_image: at the first position of a run inside a lane, draws the zone of that lane with its
// lanes and slots and publishes the drawing once on oImage; from then on marks every in-lane
// position with a red point numbered from 1, and writes the drawing to a PNG file at the end of
// the run.

#include <cstdint>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

#include "host_log.h"
#include "image_view.h"
#include "localization/geographic_coordinate.h"
#include "log.h"
#include "maps_sdk.h"
#include "parking/parking.h"
#include "visualize_parking/visualize_parking.h"

namespace {

// A Windows path; elsewhere it is relative to the current folder.
constexpr const char* kDrawingPath = "C:/dev/rtmaps/inventory-output/zone_with_id.png";

constexpr float kPixelsPerMetre = 15.0f;
constexpr int kOutlineThickness = 2;
constexpr int kPointRadius = 5;
constexpr int kPositionValues = 2;  // latitude, longitude

// (blue, green, red, unused)
const cv::Scalar kZoneColour(0, 165, 255, 0);
const cv::Scalar kLaneColour(255, 0, 0, 0);
const cv::Scalar kPointColour(0, 0, 255, 0);
const cv::Scalar kPointNumberColour(255, 255, 255, 0);

}  // namespace

class MAPS_OUTPUT_IMAGE : public MAPSComponent {
  public:
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new MAPS_OUTPUT_IMAGE(name, record);
    }
    ~MAPS_OUTPUT_IMAGE() override = default;

    void Core() override;
    void Birth() override;
    void Death() override;

  private:
    MAPS_OUTPUT_IMAGE(const char* name, MAPSModuleDefStruct* record)
        : MAPSComponent(name, record) {}

    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<double> gps);
    void DrawAndPublishZone(MAPSTimestamp timestamp, const ParkingLocation& location);

    bool draw_pending = true;
    std::int32_t point_count = 0;
    std::string parking_map_path;
    Parking parking;
    std::unique_ptr<MAPS::InputReader> input_reader;
    VisualizeParking drawing;
    cv::Mat output_view;
};

// ---------------------------------------------------------------------------------------------
// Registration.

static MAPSInputDefinition outputImageInputs[] = {
    {"iGPSPos", nullptr, {MAPS::TypeFloat64}, MAPS::LastOrNextReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};

static MAPSOutputDefinition outputImageOutputs[] = {
    {"oImage", 0, {MAPS::TypeIplImage, "", ""}, 0, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};

static MAPSPropertyDefinition outputImageProperties[] = {
    {"parking_map", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1,
     MAPS::PathProperty | MAPS::ExistingFile},
    {"LogDestination", MAPSPropertyValue::Enumeration(MAPSEnumStruct("Log|Console", 1)), nullptr, 0,
     0, 0, 1, 0},
    {nullptr, MAPSPropertyValue(), nullptr, 0, 0, 0, 0, 0},
};

static MAPSActionDefinition outputImageActions[] = {
    {nullptr, nullptr, 0},
};

static MAPSModuleDefStruct outputImageRecord = {
    .name = "output_image",
    .version = "1.0",
    .factory = &MAPS_OUTPUT_IMAGE::Create,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .hostCounter = 0,
    .nbInputs = -1,
    .inputs = outputImageInputs,
    .nbOutputs = -1,
    .outputs = outputImageOutputs,
    .nbProperties = -1,
    .properties = outputImageProperties,
    .nbActions = -1,
    .actions = outputImageActions,
    .priority = 128,
    .hostWord = 1,
    .threaded = 1,
    .reserved3 = 0,
    .reserved4 = 0,
};

static MAPSModuleDefinition outputImageRegistration("MAPS_OUTPUT_IMAGE", "MAPSComponent", nullptr,
                                                    &outputImageRecord, nullptr, nullptr);

// ---------------------------------------------------------------------------------------------
// Life cycle.

void MAPS_OUTPUT_IMAGE::Birth() {
    draw_pending = true;
    point_count = 0;
    parking_map_path = ReadStringProperty("parking_map");
    parking.LoadParkingXML2(parking_map_path);
    // A zone too large to draw fails here rather than at the first position in one of its lanes.
    for (const auto& [areaId, area] : parking.GetAreas()) {
        for (const auto& [zoneId, zone] : area.GetZones()) {
            CheckedCanvasSize(zone, kPixelsPerMetre, "zone " + areaId + "_" + zoneId);
        }
    }

    Report("Debug Component ON !", 0, 0);
    SetLogCallback(HostLogCallback);

    input_reader = MAPS::MakeInputReader::detail_::make_Reactive<double>(
        this, {&InputByName("iGPSPos")},
        MAPS::detail::wrap_pointer_to_member_function_in_std_function_data_callback(
            this, &MAPS_OUTPUT_IMAGE::ProcessData));
}

void MAPS_OUTPUT_IMAGE::Core() {
    input_reader->Read();
}

void MAPS_OUTPUT_IMAGE::Death() {
    // Without a reader Birth did not complete: the run drew nothing, and writing would only
    // replace the drawing of the last run that did.
    if (input_reader) drawing.saveDraw(kDrawingPath);
    input_reader.reset();
}

// ---------------------------------------------------------------------------------------------
// Data callback.

void MAPS_OUTPUT_IMAGE::ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<double> gps) {
    if (gps.VectorSize() < kPositionValues) {
        WriteLog(("Sample ignored: iGPSPos holds " + std::to_string(gps.VectorSize()) + " of the " +
                  std::to_string(kPositionValues) + " values needed")
                     .c_str(),
                 0);
        return;
    }
    const double latitude = gps.DataPointer()[0];
    const double longitude = gps.DataPointer()[1];

    const ParkingLocation location = LocatePosition(parking, {latitude, longitude});
    if (!location.isInArea()) {
        WriteLog("Outside a Area", 0);
        return;
    }
    if (!location.isInZone()) {
        WriteLog("Outside a Zone", 0);
        WriteLog(("Area ID" + location.area_id).c_str(), 0);
        return;
    }
    if (!location.isInLane()) {
        WriteLog("Ouside a Lane", 0);
        WriteLog(("Area ID" + location.area_id + "Zone ID" + location.zone_id).c_str(), 0);
        return;
    }
    WriteLog("Parking Location: ", 0);
    location.print();

    if (draw_pending) DrawAndPublishZone(timestamp, location);

    const UTMCoordinate position(velmo::GPSCoordinate(latitude, longitude, 0));
    drawing.drawPoint(position, kPointColour);
    ++point_count;
    drawing.drawTextAt(std::to_string(point_count), position, kPointNumberColour);
}

// Once per run: the costly drawing of the whole zone and the allocation of the output's buffers,
// sized for that zone.
void MAPS_OUTPUT_IMAGE::DrawAndPublishZone(MAPSTimestamp timestamp,
                                           const ParkingLocation& location) {
    const velmo::Zone& zone = parking.GetZone(location.area_id, location.zone_id);
    drawing = VisualizeParking(zone, kPixelsPerMetre, kOutlineThickness, kPointRadius);
    drawing.drawPolygon(zone, kZoneColour);
    for (const auto& [laneId, lane] : zone.GetLanes()) {
        drawing.drawLane(lane, kLaneColour);
        drawing.drawSlots(lane);
    }

    const cv::Mat canvas = drawing.getImage();
    const _IplImage header =
        MakeIplImageHeader(canvas.cols, canvas.rows, "BGR", 0, IPL_DEPTH_8U, 8);
    MAPSOutput& output = OutputByName("oImage");
    output.AllocOutputBufferIplImage(header, false);

    MAPS::OutputGuard<_IplImage> guard(this, output);
    _IplImage* image = MAPS::GetIOElementPointer<_IplImage>(guard.IOElt());
    output_view = IplImageToMat(*image);
    // Written straight into the element, with the host's channel order swapped.
    cv::cvtColor(drawing.getImage(), output_view, cv::COLOR_BGR2RGB);
    if (output_view.data != reinterpret_cast<uchar*>(image->imageData)) {
        RaiseError("cv::Mat data ptr and imageOut data ptr are different.", 1, 0);
    }
    guard.VectorSize() = 1;
    guard.Timestamp() = timestamp;
    draw_pending = false;
}
