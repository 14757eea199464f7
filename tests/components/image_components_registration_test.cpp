// The records of imgs_save, imgs_save_debug and output_image as the engine sees them once it has
// loaded the package: their order, their inputs, outputs and properties with their defaults.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maps_engine.h"
#include "test_support.h"

namespace {

// Only the first three places are fixed here; further models may follow them in the list.
TEST(ImageComponentRegistration, TheImageComponentsComeFirstInTheirOrder) {
    MAPS::Engine engine(false);
    const std::vector<std::string> models = engine.LoadPackage(VELMO_PACKAGE_FILE);
    // Must be an ASSERT: with fewer than three models, begin() + 3 below would run past the end of
    // the list.
    ASSERT_GE(models.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(models.begin(), models.begin() + 3),
              (std::vector<std::string>{"imgs_save", "imgs_save_debug", "output_image"}));
}

// Reads the defaults back from fresh instances, before anything is set or started, so each value
// comes from the component's registration.
TEST(ImageComponentRegistration, InstancesStartWithTheRecordsTables) {
    MAPS::Engine engine(false);
    engine.LoadPackage(VELMO_PACKAGE_FILE);
    engine.Create("imgs_save", "save");
    engine.Create("imgs_save_debug", "debug");
    engine.Create("output_image", "draw");

    struct Property {
        std::string name;
        std::string text;
    };
    std::vector<Property> expected;
    // Both slot image models must offer the same 13 properties, so one table is expanded under
    // each instance name: "save.priority" and "debug.priority" both expect 128. A property added
    // to just one of them belongs in the second table.
    for (const std::string instance : {"save", "debug"}) {
        const std::vector<Property> slotImage = {
            {"parking_map", ""},
            {"inventory_folder", "C:/dev/rtmaps/inventory-output"},
            {"alignment_angle", "3"},
            {"vehicle_xml", ""},
            {"LogDestination", "Console"},
            {"iEKFEuler.readerType", "LastOrNextReader"},
            {"iGPSPos.readerType", "LastOrNextReader"},
            {"iImgLeft.readerType", "LastOrNextReader"},
            {"iImgRight.readerType", "LastOrNextReader"},
            {"iImgRight.subsampling", "1"},
            {"componentModelVersion", "1.0"},
            {"priority", "128"},
            {"threaded", "true"},
        };
        for (const Property& property : slotImage) {
            expected.push_back({instance + "." + property.name, property.text});
        }
    }
    // What the shared table cannot hold: the output that debug has beyond save, and the shorter
    // list of output_image. With these 8 the loop below checks 34 properties.
    const std::vector<Property> others = {
        {"debug.oLaneDrawing.fifosize", "16"},
        {"debug.oLaneDrawing.subsampling", "1"},
        {"draw.parking_map", ""},
        {"draw.LogDestination", "Console"},
        {"draw.iGPSPos.readerType", "LastOrNextReader"},
        {"draw.oImage.fifosize", "16"},
        {"draw.componentModelVersion", "1.0"},
        {"draw.priority", "128"},
    };
    expected.insert(expected.end(), others.begin(), others.end());
    // EXPECT rather than ASSERT, so one wrong default does not hide the others; the name printed
    // tells which it was.
    for (const Property& property : expected) {
        EXPECT_EQ(engine.PropertyText(property.name), property.text) << property.name;
    }
    // LogDestination is a choice with two readings: the text "Console" checked above and the
    // integer 1 here.
    EXPECT_EQ(engine.Component("save").ReadIntegerProperty("LogDestination"), 1);
    EXPECT_EQ(engine.Component("draw").ReadIntegerProperty("LogDestination"), 1);

    // imgs_save has no output, and none of the three has an output the others lack.
    EXPECT_THROW(engine.Watch("save.oLaneDrawing"), std::invalid_argument);
    EXPECT_THROW(engine.Watch("draw.oLaneDrawing"), std::invalid_argument);
}

// A bad path is reported but not refused: SetProperty still returns true and the text is kept as
// given.
TEST(ImageComponentRegistration, PathPropertiesTestTheirValueAndKeepIt) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "file.txt", "x");
    MAPS::Engine engine(false);
    engine.LoadPackage(VELMO_PACKAGE_FILE);
    engine.Create("imgs_save_debug", "debug");
    engine.Create("output_image", "draw");

    struct Case {
        std::string property;
        std::string value;
        std::string report;  // empty: none
    };
    // This path is never created, while file.txt exists but is neither a folder nor XML, so the
    // two values trigger different checks.
    const std::string missing = (dir / "absent.xml").string();
    const std::string file = (dir / "file.txt").string();
    // The same file is a wrong inventory_folder but a silent parking_map: setting a map path
    // raises no complaint about content, though the file holds just "x". The last two cases show
    // that a good value leaves no report.
    const Case cases[] = {
        {"debug.parking_map", missing, missing + " does not exist or is not readable."},
        {"debug.vehicle_xml", missing, missing + " does not exist or is not readable."},
        {"draw.parking_map", missing, missing + " does not exist or is not readable."},
        {"debug.inventory_folder", file, file + " is not a directory."},
        {"debug.inventory_folder", dir.path().string(), ""},
        {"debug.parking_map", file, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property + " = " + c.value);
        // The cases share one engine and set some properties twice, so earlier reports must go
        // before each assignment.
        engine.ClearReports();
        EXPECT_TRUE(engine.SetProperty(c.property, c.value));
        EXPECT_EQ(engine.PropertyText(c.property), c.value);
        const std::vector<std::string> reports = engine.ReportTexts();
        if (c.report.empty()) {
            EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
        } else {
            // The whole list is compared, so a second report would fail the case as much as a
            // wrong text.
            EXPECT_EQ(reports, std::vector<std::string>{c.report});
        }
    }
}

// Once started, a change is refused outright, unlike a bad path before the start: SetProperty
// returns false and the old value stays.
TEST(ImageComponentRegistration, PropertiesCannotChangeOnceStarted) {
    MAPS::Engine engine(false);
    engine.LoadPackage(VELMO_PACKAGE_FILE);
    engine.Create("imgs_save", "save");
    engine.Create("output_image", "draw");
    engine.StartStepping();
    // Drops whatever the start reported, so that the list compared below holds the two refusals
    // alone. The components start with empty paths, and the test does not ask whether they are
    // running.
    engine.ClearReports();
    EXPECT_FALSE(engine.SetProperty("save.alignment_angle", "7"));
    EXPECT_FALSE(engine.SetProperty("draw.parking_map", "other.xml"));
    EXPECT_EQ(engine.PropertyText("save.alignment_angle"), "3");
    EXPECT_EQ(engine.PropertyText("draw.parking_map"), "");
    // The reports follow the order of the two calls and name the property without its instance.
    EXPECT_EQ(
        engine.ReportTexts(),
        (std::vector<std::string>{"alignment_angle. This property can't be modified after start.",
                                  "parking_map. This property can't be modified after start."}));
    engine.StopStepping();
}

}  // namespace
