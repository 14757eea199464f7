// imgs_save: locates the vehicle in the parking map, finds the slot the right camera faces and
// keeps, of consecutive observations of one slot, the one seen at the smallest angle; its camera
// images are saved as PNG files in the run's image folder once an observation of another slot
// arrives, and at the end of the run.

#include "maps_sdk.h"
#include "slot_image_component.h"

class MAPS_IMGS_SAVE : public SlotImageComponent {
  public:
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new MAPS_IMGS_SAVE(name, record);
    }

  private:
    MAPS_IMGS_SAVE(const char* name, MAPSModuleDefStruct* record)
        : SlotImageComponent(name, record, SlotImageLog::Standard) {}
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

static MAPSModuleDefinition imgsSaveRegistration("MAPS_IMGS_SAVE", "MAPSComponent", nullptr,
                                                 &imgsSaveRecord, nullptr, nullptr);
