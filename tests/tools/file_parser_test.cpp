/*
 * Tests for reading a camera's placement out of a vehicle XML file. Each test writes its XML into
 * a temporary folder, builds a parser from the path and asks for a camera by name. Loading and
 * lookup fail at different moments: a file that cannot be loaded fails in the constructor, while
 * an absent camera or a bad value shows up only in the lookup. Failures are checked by their exact
 * text, and those of loading and of finding a camera also by their single log line. One test
 * repeats the reading under a locale with a decimal comma.
 */
#include "file_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "test_support.h"

using testing_support::DecimalCommaLocale;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

struct Placement {
    double translateX, translateY, translateZ, roll, pitch, yaw;
};

// Compares with plain equality, so the expected numbers must survive the way through text
// unchanged. The x value is checked through both of its getters, which have to agree.
void ExpectPlacement(const CameraExtrinsic& camera, const Placement& expected) {
    EXPECT_EQ(camera.getTranslationX(), expected.translateX);
    EXPECT_EQ(camera.getTranslation().x, expected.translateX);
    EXPECT_EQ(camera.getTranslation().y, expected.translateY);
    EXPECT_EQ(camera.getTranslation().z, expected.translateZ);
    EXPECT_EQ(camera.getRotation().roll(), expected.roll);
    EXPECT_EQ(camera.getRotation().pitch(), expected.pitch);
    EXPECT_EQ(camera.getRotation().yaw(), expected.yaw);
}

// A camera element with the six placement elements in their usual order.
std::string Camera(const std::string& nameAttribute, const Placement& p) {
    // The order of this list is the order of the elements in the file.
    const std::pair<const char*, double> values[] = {{"translate_x", p.translateX},
                                                     {"translate_y", p.translateY},
                                                     {"translate_z", p.translateZ},
                                                     {"roll", p.roll},
                                                     {"pitch", p.pitch},
                                                     {"yaw", p.yaw}};
    std::string text = "  <camera " + nameAttribute + ">\n";
    for (const auto& [element, value] : values) {
        // std::to_string writes six decimals, so -0.25 becomes "-0.250000"; a value that needs
        // more would be rounded in the file.
        text += "    <" + std::string(element) + " value=\"" + std::to_string(value) + "\"/>\n";
    }
    return text + "  </camera>\n";
}

// The fractions are multiples of 1/8, exact in binary and within six decimals, so reading them
// back gives the very same doubles. The two cameras differ in all six values, so a mix-up shows in
// each of them.
constexpr Placement kRight{1.5, -0.25, 1.75, 0.125, -0.5, 3.0};
constexpr Placement kLeft{-1.5, 0.25, 1.625, 0.0, 0.5, -3.0};

// Each test gets its own fixture and so its own folder. The files stay until the test ends, and
// writing again under the same name replaces the earlier file.
class VehicleFile : public testing::Test {
  protected:
    std::string Write(const std::string& content) { return Write("vehicle", content); }

    // Into a file of its own, named after `name`.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = (temp / (name + ".xml")).string();
        WriteFile(path, content);
        return path;
    }

    std::string Standard() {
        return Write("<?xml version=\"1.0\"?>\n<vehicle>\n" +
                     Camera("name=\"camera_right\"", kRight) +
                     Camera("name=\"camera_left\"", kLeft) + "</vehicle>\n");
    }

    TempDir temp;
};

TEST_F(VehicleFile, GivesEachNamedCameraItsSixValues) {
    const XMLVehicleParser parser(Standard());
    ExpectPlacement(parser.GetCameraExtrinsic("camera_right"), kRight);
    ExpectPlacement(parser.GetCameraExtrinsic("camera_left"), kLeft);
    // Asking a second time, after the other camera, shows that a lookup leaves the parser as it
    // was.
    ExpectPlacement(parser.GetCameraExtrinsic("camera_right"), kRight);
}

TEST_F(VehicleFile, ElementsStandInAnyOrderAndTheFirstOfEachNameCounts) {
    // Of the two translate_x elements the first one, 1.5, counts and the later 42 is ignored.
    // Unknown elements, extra attributes, comments and text inside an element are passed over as
    // well.
    const XMLVehicleParser parser(Write(R"(<vehicle model="demo">
  <!-- placement of the right camera -->
  <note>right side</note>
  <camera serial="7" name="camera_right">
    <yaw value="3" unit="rad"/>
    <sensor value="99"/>
    <translate_z value="1.75"/>
    <pitch value="-0.5"/>
    <translate_x value="1.5">text is ignored</translate_x>
    <roll value="0.125"/>
    <translate_y value="-0.25"/>
    <translate_x value="42"/>
  </camera>
</vehicle>)"));
    ExpectPlacement(parser.GetCameraExtrinsic("camera_right"), kRight);
}

TEST_F(VehicleFile, TheFirstMatchingCameraWinsAndUnnamedOnesArePassedOver) {
    // The first camera has no attribute and the second carries the name under "label", so neither
    // matches. Both hold the left values, as does the duplicate at the end, so a wrong pick fails
    // the comparison.
    const XMLVehicleParser parser(Write("<vehicle>\n" + Camera("", kLeft) +
                                        Camera("label=\"camera_right\"", kLeft) +
                                        Camera("name=\"camera_right\"", kRight) +
                                        Camera("name=\"camera_right\"", kLeft) + "</vehicle>"));
    ExpectPlacement(parser.GetCameraExtrinsic("camera_right"), kRight);
}

TEST_F(VehicleFile, EntitiesAreProcessed) {
    // The reference &#95; is an underscore and &#49; the digit 1, so the name reads camera_right
    // and the value 1.5. Both have to be resolved before the name is compared and the number is
    // read.
    const XMLVehicleParser parser(Write(R"(<vehicle>
  <camera name="camera&#95;right">
    <translate_x value="&#49;.5"/><translate_y value="-0.25"/><translate_z value="1.75"/>
    <roll value="0.125"/><pitch value="-0.5"/><yaw value="3"/>
  </camera>
</vehicle>)"));
    ExpectPlacement(parser.GetCameraExtrinsic("camera_right"), kRight);
}

// A name has to match in full, including case and blanks, and the camera has to be a direct child
// of the first top-level vehicle element. The last case has an empty vehicle in front, and the
// search does not go on to the second.
TEST_F(VehicleFile, NamesThatDoNotMatchExactlyAreNotFound) {
    struct Case {
        const char* what;
        std::string content;
        std::string name;
    } cases[] = {
        {"other case", "<vehicle>" + Camera("name=\"camera_right\"", kRight) + "</vehicle>",
         "Camera_Right"},
        {"trailing blank", "<vehicle>" + Camera("name=\"camera_right\"", kRight) + "</vehicle>",
         "camera_right "},
        {"prefix only", "<vehicle>" + Camera("name=\"camera_right\"", kRight) + "</vehicle>",
         "camera"},
        {"top-level element not vehicle",
         "<car>" + Camera("name=\"camera_right\"", kRight) + "</car>", "camera_right"},
        {"camera below another element",
         "<vehicle><rig>" + Camera("name=\"camera_right\"", kRight) + "</rig></vehicle>",
         "camera_right"},
        {"only the first vehicle counts",
         "<vehicle/><vehicle>" + Camera("name=\"camera_right\"", kRight) + "</vehicle>",
         "camera_right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XMLVehicleParser parser(Write(c.content));
        // Started after the parser is built, so the capture holds only what the lookup logs.
        LogCapture capture;
        try {
            parser.GetCameraExtrinsic(c.name);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Camera not found: " + c.name);
        }
        const auto lines = capture.lines();
        // Stops here on a wrong count, since lines[0] would not exist in an empty list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Camera not found");
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(lines[0].function, "GetCameraExtrinsic");
    }
}

TEST_F(VehicleFile, StaysUsableAfterACameraIsNotFound) {
    const XMLVehicleParser parser(Standard());
    LogCapture capture;
    EXPECT_THROW(parser.GetCameraExtrinsic("camera_top"), std::runtime_error);
    ExpectPlacement(parser.GetCameraExtrinsic("camera_left"), kLeft);
}

TEST_F(VehicleFile, LoadFailuresAreLoggedAndThrown) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file at all
    } cases[] = {
        {"missing file", nullptr},
        {"not well-formed", "<vehicle><camera name=\"camera_right\"></vehicle>"},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder "nowhere" is not created, so the path cannot exist. The other cases reuse one
        // file name, each replacing the content of the last.
        const std::string path =
            c.content ? Write(c.content) : (temp / "nowhere" / "vehicle.xml").string();
        // Started before the parser this time, because it is the constructor that logs.
        LogCapture capture;
        try {
            XMLVehicleParser parser(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Errors while loading XML file");
        }
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The path stands only in the log line; the exception text leaves it out.
        EXPECT_EQ(lines[0].message, "Errors while loading XML file : " + path);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(lines[0].function, "XMLVehicleParser");
    }
}

// The right camera with its yaw element written as `yaw`.
std::string RightCameraWithYaw(const std::string& yaw) {
    // The left camera behind it is complete, so a test can show that a fault in the right one does
    // not spread.
    return "<vehicle><camera name=\"camera_right\">"
           "<translate_x value=\"1.5\"/><translate_y value=\"-0.25\"/>"
           "<translate_z value=\"1.75\"/><roll value=\"0.125\"/><pitch value=\"-0.5\"/>" +
           yaw + "</camera>" + Camera("name=\"camera_left\"", kLeft) + "</vehicle>";
}

// The message names the camera and the element and, for a bad value, quotes the text as it stands
// in the file. A number has to fill the whole attribute: "3rad" and "1,5" are refused and not read
// as 3 or 1. NaN and infinity are refused although the C library's strtod accepts them.
TEST_F(VehicleFile, AnIncompletePlacementIsRejectedNamingCameraAndElement) {
    struct Case {
        const char* what;
        std::string yaw;
        std::string text;
    } cases[] = {
        {"missing element", "", "Camera camera_right: element yaw is missing"},
        {"element of another name", "<Yaw value=\"3\"/>",
         "Camera camera_right: element yaw is missing"},
        {"missing value", "<yaw>3</yaw>",
         "Camera camera_right: element yaw has no value attribute"},
        {"word", "<yaw value=\"abc\"/>",
         "Camera camera_right: element yaw has a value that is not a number: \"abc\""},
        {"empty", "<yaw value=\"\"/>",
         "Camera camera_right: element yaw has a value that is not a number: \"\""},
        {"decimal comma", "<yaw value=\"1,5\"/>",
         "Camera camera_right: element yaw has a value that is not a number: \"1,5\""},
        {"unit suffix", "<yaw value=\"3rad\"/>",
         "Camera camera_right: element yaw has a value that is not a number: \"3rad\""},
        {"NaN", "<yaw value=\"nan\"/>",
         "Camera camera_right: element yaw has a value that is not a number: \"nan\""},
        {"infinity", "<yaw value=\"-inf\"/>",
         "Camera camera_right: element yaw has a value that is not a number: \"-inf\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built outside the try block: a bad value does not stop the file from loading, it is
        // found when the camera is asked for.
        const XMLVehicleParser parser(Write(RightCameraWithYaw(c.yaw)));
        try {
            parser.GetCameraExtrinsic("camera_right");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
        // Only the chosen camera is read.
        ExpectPlacement(parser.GetCameraExtrinsic("camera_left"), kLeft);
    }
}

// White space around the number is accepted, line ends and tabs included, as are a leading plus,
// an exponent, and a point with no digits before or after it.
TEST_F(VehicleFile, PlainNumberFormsAreRead) {
    struct Case {
        const char* value;
        double yaw;
    } cases[] = {{" 3 ", 3}, {"+3", 3},   {"-3e-1", -0.3},
                 {"3.", 3},  {".5", 0.5}, {"\n\t2.25\n", 2.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const XMLVehicleParser parser(
            Write(RightCameraWithYaw(std::string("<yaw value=\"") + c.value + "\"/>")));
        EXPECT_EQ(parser.GetCameraExtrinsic("camera_right").getRotation().yaw(), c.yaw);
    }
}

// strtod follows LC_NUMERIC and would stop at the point, which makes 1 out of "1.5" and 0 out of
// ".5". These values must come out the same in any locale. The whole number 2 is the control that
// needs no separator.
TEST_F(VehicleFile, ValuesAreReadTheSameUnderADecimalCommaLocale) {
    struct Case {
        const char* value;
        double yaw;
    } cases[] = {{"1.5", 1.5}, {"-0.75", -0.75}, {"-3e-1", -0.3}, {".5", 0.5}, {"2", 2}};
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        // The value serves as the file name, for example "1.5.xml". Under the default name each
        // case would replace the one before, and the standard file below would replace them all.
        paths.push_back(
            Write(c.value, RightCameraWithYaw(std::string("<yaw value=\"") + c.value + "\"/>")));
    }
    // Written before the switch: the fixture formats numbers with the process locale.
    const std::string standard = Standard();

    // Holds until the end of the test, also when the skip below or a failed check leaves early;
    // its destructor puts the old locale back.
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << locale.why();
    // The locale is in force: the C library reads "1.5" as 1.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);

    const XMLVehicleParser parser(standard);
    ExpectPlacement(parser.GetCameraExtrinsic("camera_right"), kRight);
    ExpectPlacement(parser.GetCameraExtrinsic("camera_left"), kLeft);
    // paths and cases were filled in the same order, so one index serves both.
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        SCOPED_TRACE(cases[at].value);
        EXPECT_EQ(
            XMLVehicleParser(paths[at]).GetCameraExtrinsic("camera_right").getRotation().yaw(),
            cases[at].yaw);
    }
    // A decimal comma stays a fault in every locale.
    try {
        // This file is written while the comma is in force, so its left camera gets values such as
        // "-1,500000". That does not matter, since only the right camera is read, and its values
        // are fixed text.
        XMLVehicleParser(Write("comma", RightCameraWithYaw("<yaw value=\"1,5\"/>")))
            .GetCameraExtrinsic("camera_right");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Camera camera_right: element yaw has a value that is not a number: \"1,5\"");
    }
}

TEST(CameraExtrinsic, DefaultPlacementIsAllZero) {
    ExpectPlacement(CameraExtrinsic(), {0, 0, 0, 0, 0, 0});
    // Six different numbers make an exchange of two constructor arguments visible; their order is
    // translation x, y, z, then roll, pitch, yaw.
    ExpectPlacement(CameraExtrinsic(1, 2, 3, 4, 5, 6), {1, 2, 3, 4, 5, 6});
}

}  // namespace
