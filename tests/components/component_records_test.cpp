// Every record of the package, entry by entry, as the engine finds it once it has loaded the
// package: inputs, outputs and properties with their names, types, defaults, subtypes, flag
// bytes, reader types and order.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "maps_engine.h"

namespace {

// The entries of one record as text lines in table order, in the form Describe produces, so that a
// mismatch prints as readable text.
struct ExpectedRecord {
    std::string model;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> properties;
};

std::string Hex(long long value) {
    // Large enough for the longest result: 2 characters of prefix, 16 hex digits and the
    // terminator.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

// Addresses differ between runs, so only whether the pointer is null goes into the text.
std::string Pointer(const void* pointer) {
    return pointer == nullptr ? "null" : "set";
}

// One line per entry, with every field the package fills.
std::string Describe(const MAPSInputDefinition& input) {
    // Starting from a std::string makes every following + a concatenation.
    return std::string(input.name) + " type " + Hex(input.typeFilter.typeCode) + " reader " +
           std::to_string(input.readerType) + " subsampling " + std::to_string(input.subsampling) +
           " reserved " + Pointer(input.reserved);
}

std::string Describe(const MAPSOutputDefinition& output) {
    // The quotes around the type name and the unit make empty texts visible in the line.
    return std::string(output.name) + " type " + Hex(output.type.typeCode) + " name \"" +
           output.type.typeName + "\" unit \"" + output.type.unit + "\" vector " +
           std::to_string(output.vectorSize) + " fifo " + std::to_string(output.fifoSize) +
           " subsampling " + std::to_string(output.subsampling) + " flag " +
           std::to_string(output.flag) + " reserved " + std::to_string(output.reserved);
}

// The kind comes first in the text, so values of different kinds never compare equal, even when
// their numbers match.
std::string Describe(const MAPSPropertyValue& value) {
    switch (value.kind()) {
        case MAPSPropertyValue::Kind::Integer:
            return "integer " + std::to_string(value.integer());
        case MAPSPropertyValue::Kind::String:
            return "string \"" + value.string() + "\"";
        case MAPSPropertyValue::Kind::Enumeration: {
            std::string text = "enumeration ";
            const auto& values = value.enumeration().values;
            for (std::size_t at = 0; at < values.size(); ++at) {
                // The separator goes before every value but the first: Log and Console with index
                // 1 selected give "enumeration Log|Console selected 1".
                text += (at > 0 ? "|" : "") + values[at];
            }
            return text + " selected " + std::to_string(value.enumeration().selected);
        }
        case MAPSPropertyValue::Kind::Boolean:
            // A boolean is read through integer() too; only the leading word tells it from an
            // integer.
            return "boolean " + std::to_string(value.integer());
        case MAPSPropertyValue::Kind::None:
            break;
    }
    return "none";
}

std::string Describe(const MAPSPropertyDefinition& property) {
    // The four flags print in the order valueMarker, changeAfterStart, readOnly, fixedEnumValues.
    // The expected "0 0 0 1" therefore means that fixedEnumValues alone is set.
    return std::string(property.name) + " " + Describe(property.defaultValue) + " subtype " +
           Hex(property.subtype) + " flags " + std::to_string(property.valueMarker) + " " +
           std::to_string(property.changeAfterStart) + " " + std::to_string(property.readOnly) +
           " " + std::to_string(property.fixedEnumValues) + " reserved " +
           Pointer(property.reserved);
}

// Walks a table up to the entry with a null name and picks the Describe overload by entry type. A
// null table and one holding just the terminator both give an empty list, so a caller that must
// tell them apart has to test the pointer itself.
template <typename Entry>
std::vector<std::string> Entries(const Entry* table) {
    std::vector<std::string> lines;
    for (; table != nullptr && table->name != nullptr; ++table) lines.push_back(Describe(*table));
    return lines;
}

// Input and output lines in the form Describe gives them, with the fixed fields of the package.
std::string Input(const std::string& name, MAPSInt64 type, int reader) {
    // Must match Describe character for character. Input("iRFID", kBytes, kFifo) gives "iRFID type
    // 0x1000 reader 0 subsampling 1 reserved null".
    return name + " type " + Hex(type) + " reader " + std::to_string(reader) +
           " subsampling 1 reserved null";
}

std::string Output(const std::string& name, MAPSInt64 type) {
    // The fixed part states what all expected outputs share; an output with another fifo size or
    // flag would need its own parameter here.
    return name + " type " + Hex(type) +
           " name \"\" unit \"\" vector 0 fifo 16 subsampling 1 flag 1 reserved 0";
}

// The value is passed already in the form Describe gives it, kind included. An omitted subtype
// prints as 0x0.
std::string Property(const std::string& name, const std::string& value, int subtype = 0) {
    return name + " " + value + " subtype " + Hex(subtype) + " flags 0 0 0 1 reserved null";
}

constexpr MAPSInt64 kDouble = 0x4;
constexpr MAPSInt64 kImage = 0x20;
constexpr MAPSInt64 kBytes = 0x1000;
constexpr int kLastOrNext = 2;
constexpr int kFifo = 0;
constexpr int kSampling = 4;
constexpr int kExistingFile = 0x50;
constexpr int kExistingDirectory = 0x60;

// Shared by the first two records. It must stay above kRecords, which copies it during
// initialisation: objects in one source file are initialised from top to bottom.
const std::vector<std::string> kSlotImageInputs = {
    Input("iEKFEuler", kDouble, kLastOrNext),
    Input("iGPSPos", kDouble, kLastOrNext),
    Input("iImgLeft", kImage, kLastOrNext),
    Input("iImgRight", kImage, kLastOrNext),
};

const std::vector<std::string> kSlotImageProperties = {
    Property("parking_map", "string \"\"", kExistingFile),
    Property("inventory_folder", "string \"C:/dev/rtmaps/inventory-output\"", kExistingDirectory),
    Property("alignment_angle", "integer 3"),
    Property("vehicle_xml", "string \"\"", kExistingFile),
    Property("LogDestination", "enumeration Log|Console selected 1"),
};

// Compared by position with the loaded records, so the order of the rows and of the entries in
// them is part of the expectation. The first two rows differ only in their name and the
// oLaneDrawing output. In "1|2|1,2" the comma belongs to the third value, so selected 2 means
// "1,2".
const ExpectedRecord kRecords[] = {
    {"imgs_save", kSlotImageInputs, {}, kSlotImageProperties},
    {"imgs_save_debug", kSlotImageInputs, {Output("oLaneDrawing", kImage)}, kSlotImageProperties},
    {"output_image",
     {Input("iGPSPos", kDouble, kLastOrNext)},
     {Output("oImage", kImage)},
     {Property("parking_map", "string \"\"", kExistingFile),
      Property("LogDestination", "enumeration Log|Console selected 1")}},
    {"rfid_reader",
     {},
     {Output("oRFID", kBytes)},
     {Property("Ip", "string \"192.168.1.100\""), Property("Ant", "enumeration 1|2|1,2 selected 2"),
      Property("LogDestination", "enumeration Log|Console selected 0"),
      Property("Filter", "enumeration OFF|ON selected 1")}},
    {"save_raw_rfid",
     {Input("iRFID", kBytes, kFifo), Input("iSpeed", kDouble, kSampling),
      Input("iEFKEuler", kDouble, kSampling), Input("iEKFNav", kDouble, kSampling),
      Input("iGPSPos", kDouble, kSampling)},
     {},
     {Property("LogDestination", "enumeration Log|Console selected 1"),
      Property("LoggingPath", "string \"R:\""),
      Property("FilePath", "string \"C:/Users/User/Documents\""),
      Property("VehicleName", "string \"Tollivare\""),
      Property("FileName", "string \"RawRFIDReport\"")}},
};

// The records of the group "MAPSComponent" of the package the engine has loaded.
std::vector<const MAPSModuleDefStruct*> LoadedRecords(MAPS::Engine& engine) {
    engine.LoadPackage(VELMO_PACKAGE_FILE);
    std::vector<const MAPSModuleDefStruct*> records;
    // RTLD_NOLOAD returns a handle only for a library already in the process, so this checks that
    // the engine loaded the package instead of loading it here. LoadPackage has to come first.
    void* package = dlopen(VELMO_PACKAGE_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (package == nullptr) {
        // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand
        // in a function that returns one.
        ADD_FAILURE() << "the engine did not load " << VELMO_PACKAGE_FILE;
        return records;
    }
    const auto list = reinterpret_cast<MAPSGetModulesDefStructFunction>(
        dlsym(package, "MAPSGetModulesDefStruct"));
    // The call with a null record pointer supplies the count; the calls in the loop fetch one
    // record each by index. A missing symbol gives a count of 0 and thus an empty list.
    const MAPSInt32 count = list != nullptr ? list("MAPSComponent", 0, nullptr) : 0;
    for (MAPSInt32 at = 0; at < count; ++at) {
        MAPSModuleDefStruct* record = nullptr;
        list("MAPSComponent", at, &record);
        // Only pointers are kept, so both tests hold their engine in scope for as long as they
        // read the records.
        records.push_back(record);
    }
    dlclose(package);  // the engine's own reference keeps it loaded
    return records;
}

TEST(ComponentRecords, EveryEntryOfTheFiveRecordsInItsOrder) {
    MAPS::Engine engine(false);
    const auto records = LoadedRecords(engine);
    // An ASSERT, because the loop indexes kRecords by the number of loaded records and would run
    // past its end if there were more.
    ASSERT_EQ(records.size(), std::size(kRecords));
    for (std::size_t at = 0; at < records.size(); ++at) {
        const ExpectedRecord& expected = kRecords[at];
        // Adds the model name to each failure reported in this pass of the loop.
        SCOPED_TRACE(expected.model);
        const MAPSModuleDefStruct& record = *records[at];
        EXPECT_EQ(std::string(record.name), expected.model);
        // Comparing whole lists catches a missing, an extra and a swapped entry as well as a
        // changed field.
        EXPECT_EQ(Entries(record.inputs), expected.inputs);
        EXPECT_EQ(Entries(record.outputs), expected.outputs);
        EXPECT_EQ(Entries(record.properties), expected.properties);
    }
}

TEST(ComponentRecords, EveryRecordHasTheSameFixedFields) {
    MAPS::Engine engine(false);
    for (const MAPSModuleDefStruct* record : LoadedRecords(engine)) {
        SCOPED_TRACE(record->name);
        EXPECT_EQ(std::string(record->version), "1.0");
        EXPECT_NE(record->factory, nullptr);
        EXPECT_EQ(record->reserved1, nullptr);
        EXPECT_EQ(record->reserved2, nullptr);
        EXPECT_EQ(record->hostCounter, 0);
        // The counts are -1 in every record, so the length of a table has to come from its
        // null-named last entry, as Entries does it.
        EXPECT_EQ(record->nbInputs, -1);
        EXPECT_EQ(record->nbOutputs, -1);
        EXPECT_EQ(record->nbProperties, -1);
        EXPECT_EQ(record->nbActions, -1);
        // An ASSERT, because the next line reads through the pointer; a failure here ends the test
        // for the remaining records too.
        ASSERT_NE(record->actions, nullptr);
        EXPECT_EQ(record->actions[0].name, nullptr);  // the terminator alone
        EXPECT_EQ(record->priority, 128);
        EXPECT_EQ(record->hostWord, 1);
        EXPECT_EQ(record->threaded, 1);
        EXPECT_EQ(record->reserved3, 0);
        EXPECT_EQ(record->reserved4, 0);
        // Every table ends with an entry whose other fields are zero too.
        ASSERT_NE(record->inputs, nullptr);
        ASSERT_NE(record->outputs, nullptr);
        ASSERT_NE(record->properties, nullptr);
        // The number of entries before the terminator is also the terminator's index: five inputs
        // put it at inputs[5], no inputs at inputs[0]. The null checks above are needed because
        // Entries accepts a null table, but indexing one would crash.
        const auto& input = record->inputs[Entries(record->inputs).size()];
        EXPECT_EQ(input.typeFilter.typeCode, 0);
        EXPECT_EQ(input.readerType, 0);
        const auto& output = record->outputs[Entries(record->outputs).size()];
        EXPECT_EQ(output.type.typeCode, 0);
        EXPECT_EQ(output.fifoSize, 0);
        const auto& property = record->properties[Entries(record->properties).size()];
        EXPECT_EQ(property.defaultValue.kind(), MAPSPropertyValue::Kind::None);
        // Tells the terminator from the real properties, which are all expected to have 1 here.
        EXPECT_EQ(property.fixedEnumValues, 0);
    }
}

}  // namespace
