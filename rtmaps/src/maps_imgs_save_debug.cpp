// imgs_save_debug: does what imgs_save does (same inputs, properties, observations and saved
// files) with log lines of its own on the position and one more on each change of the observed
// slot. The declared output oLaneDrawing is never written.

#include "maps_sdk.h"
#include "slot_image_component.h"

// Adds no state and overrides nothing, so its behaviour comes from SlotImageComponent, and a
// change made in that base class reaches this component too.
class MAPS_IMGS_SAVE_DEBUG : public SlotImageComponent {
  public:
    // The constructor is private, so the record below hands the host this function as its way to
    // make an instance. The object comes from a plain new and nothing here deletes it: the caller
    // takes it over.
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new MAPS_IMGS_SAVE_DEBUG(name, record);
    }

  private:
    // Detailed is the one choice made here; name and record pass through unchanged.
    MAPS_IMGS_SAVE_DEBUG(const char* name, MAPSModuleDefStruct* record)
        : SlotImageComponent(name, record, SlotImageLog::Detailed) {}
};

// ---------------------------------------------------------------------------------------------
// Registration.

static MAPSInputDefinition imgsSaveDebugInputs[] = {
    {"iEKFEuler", nullptr, {MAPS::TypeFloat64}, MAPS::LastOrNextReader, 1},
    {"iGPSPos", nullptr, {MAPS::TypeFloat64}, MAPS::LastOrNextReader, 1},
    {"iImgLeft", nullptr, {MAPS::TypeIplImage}, MAPS::LastOrNextReader, 1},
    {"iImgRight", nullptr, {MAPS::TypeIplImage}, MAPS::LastOrNextReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};

// The entry with a null name closes the table. The record gives -1 instead of a count, so a new
// output goes above that entry.
static MAPSOutputDefinition imgsSaveDebugOutputs[] = {
    {"oLaneDrawing", 0, {MAPS::TypeIplImage, "", ""}, 0, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};

// For an enumeration the number after the choices is a zero-based index: "Log|Console" with 1
// starts on Console.
static MAPSPropertyDefinition imgsSaveDebugProperties[] = {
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

static MAPSActionDefinition imgsSaveDebugActions[] = {
    {nullptr, nullptr, 0},
};

static MAPSModuleDefStruct imgsSaveDebugRecord = {
    .name = "imgs_save_debug",
    .version = "1.0",
    .factory = &MAPS_IMGS_SAVE_DEBUG::Create,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .hostCounter = 0,
    .nbInputs = -1,
    .inputs = imgsSaveDebugInputs,
    .nbOutputs = -1,
    .outputs = imgsSaveDebugOutputs,
    .nbProperties = -1,
    .properties = imgsSaveDebugProperties,
    .nbActions = -1,
    .actions = imgsSaveDebugActions,
    .priority = 128,
    .hostWord = 1,
    .threaded = 1,
    .reserved3 = 0,
    .reserved4 = 0,
};

// Statics of one file are constructed from top to bottom, so the tables and the record are
// complete when this constructor receives the record's address. It has to stay below them.
static MAPSModuleDefinition imgsSaveDebugRegistration("MAPS_IMGS_SAVE_DEBUG", "MAPSComponent",
                                                      nullptr, &imgsSaveDebugRecord, nullptr,
                                                      nullptr);
