#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "expect_throw.h"
#include "parking/parking.h"
#include "test_support.h"

using testing_support::DecimalCommaLocale;
using testing_support::ExpectThrowWithText;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The corners of a closed rectangle as a coordinates text: longitude,latitude,altitude tuples.
std::string Ring(double lat0, double lon0, double lat1, double lon1) {
    auto tuple = [](double lat, double lon) {
        return std::to_string(lon) + "," + std::to_string(lat) + ",0";
    };
    return tuple(lat0, lon0) + " " + tuple(lat0, lon1) + " " + tuple(lat1, lon1) + " " +
           tuple(lat1, lon0) + " " + tuple(lat0, lon0);
}

const std::string kRing = Ring(48.85, 2.35, 48.86, 2.36);

std::string Element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
}
std::string Name(const std::string& text) {
    return Element("name", text);
}
std::string Placemark(const std::string& name, const std::string& coordinates = kRing) {
    return Element("Placemark", Name(name) + Element("coordinates", coordinates));
}
std::string Folder(const std::string& content) {
    return Element("Folder", content);
}

std::string SlotFolder(const std::string& placemarks) {
    return Folder(Name("Slots") + placemarks);
}
std::string Lane(const std::string& id, const std::string& slots = Placemark("1")) {
    return Folder(Name(id) + Placemark(id) + SlotFolder(slots));
}
std::string Zone(const std::string& id, const std::string& lanes = Lane("L")) {
    return Folder(Name(id) + Placemark(id) + lanes);
}
std::string Area(const std::string& id, const std::string& zones = Zone("Z")) {
    return Folder(Name(id) + Placemark(id) + zones);
}
std::string Document(const std::string& areas, const std::string& name = "Site") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml>" + Name(name) +
           "<Folder id=\"parking\">" + Name("Parking") + areas + "</Folder></kml>\n";
}

template <typename Map>
std::vector<typename Map::key_type> Keys(const Map& map) {
    std::vector<typename Map::key_type> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

class ParkingFile : public ::testing::Test {
  protected:
    // Writes the text into a fresh map file and returns its path.
    std::string Write(const std::string& text, const std::string& file = "map.kml") {
        const auto path = folder_ / file;
        WriteFile(path, text);
        return path.string();
    }

    TempDir folder_;
};

// Two areas, with folders and placemarks named with different prefixes, ignored elements and
// attributes, and zones, lanes and slots given out of order.
const std::string kCompleteMap = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
  <Document><name>not the root's own name</name></Document>
  <name>Velmo site</name>
  <name>second name, ignored</name>
  <Folder id="parking">
    <name>Parking</name>
    <Placemark><name>ignored</name></Placemark>
    <Folder>
      <name>North_B</name>
      <Placemark><name>Outline_B</name><coordinates>)" +
                                 Ring(48.86, 2.35, 48.87, 2.36) + R"(</coordinates></Placemark>
      <Folder>
        <name>B_Z1</name>
        <Placemark><name>Zone_Z1</name><coordinates>)" +
                                 Ring(48.86, 2.35, 48.865, 2.36) + R"(</coordinates></Placemark>
        <Folder>
          <name>B_Z1_L1</name>
          <Placemark><name>L1</name><coordinates>)" +
                                 Ring(48.86, 2.35, 48.862, 2.36) + R"(</coordinates></Placemark>
          <Folder>
            <name>Slots</name>
            <Placemark><name>7</name><coordinates>)" +
                                 Ring(48.86, 2.35, 48.861, 2.351) + R"(</coordinates></Placemark>
          </Folder>
        </Folder>
      </Folder>
    </Folder>
    <Folder>
      <name>North_A</name>
      <description>the first area</description>
      <Placemark><name>Outline_A</name><coordinates>)" +
                                 Ring(48.85, 2.35, 48.86, 2.36) + R"(</coordinates></Placemark>
      <Folder>
        <name>A_Z2</name>
        <Placemark><name>Z2</name><coordinates>)" +
                                 Ring(48.855, 2.35, 48.86, 2.36) + R"(</coordinates></Placemark>
        <Folder>
          <name>A_Z2_L1</name>
          <Placemark><name>A_Z2_L1</name><coordinates>)" +
                                 Ring(48.855, 2.35, 48.857, 2.36) + R"(</coordinates></Placemark>
          <Folder>
            <name>Slots</name>
            <Placemark><name>1</name><coordinates>)" +
                                 Ring(48.855, 2.35, 48.856, 2.351) + R"(</coordinates></Placemark>
          </Folder>
        </Folder>
      </Folder>
      <Folder>
        <name>A_Z1</name>
        <Placemark><name>A_Z1</name><coordinates>)" +
                                 Ring(48.85, 2.35, 48.855, 2.36) + R"(</coordinates></Placemark>
        <Folder>
          <name>A_Z1_L2</name>
          <Placemark><name>L2</name><coordinates>)" +
                                 Ring(48.852, 2.35, 48.854, 2.36) + R"(</coordinates></Placemark>
          <Folder>
            <name>Slots</name>
            <Placemark><name>3</name><coordinates>)" +
                                 Ring(48.852, 2.35, 48.853, 2.351) + R"(</coordinates></Placemark>
          </Folder>
        </Folder>
        <Folder>
          <name>A_Z1_L1</name>
          <Placemark><name>L1</name><coordinates>)" +
                                 Ring(48.85, 2.35, 48.852, 2.36) + R"(</coordinates></Placemark>
          <Folder>
            <name>Slots</name>
            <Placemark><name>10</name><coordinates>)" +
                                 Ring(48.85, 2.352, 48.851, 2.353) + R"(</coordinates></Placemark>
            <Placemark><name>2</name><coordinates>)" +
                                 Ring(48.85, 2.351, 48.851, 2.352) +
                                 R"( </coordinates></Placemark>
            <Placemark><name>9</name><coordinates>)" +
                                 Ring(48.85, 2.35, 48.851, 2.351) + R"(</coordinates></Placemark>
          </Folder>
          <Folder><name>second slot folder, ignored</name><Placemark><name>x</name></Placemark></Folder>
        </Folder>
      </Folder>
    </Folder>
  </Folder>
  <Folder><name>second parking folder, ignored</name><Folder><name>C</name></Folder></Folder>
</kml>
)";

TEST_F(ParkingFile, LoadsEveryLevelInKeyOrder) {
    Parking parking;
    LogCapture capture;
    parking.LoadParkingXML2(Write(kCompleteMap));

    EXPECT_EQ(parking.GetName(), "Velmo site");
    ASSERT_EQ(Keys(parking.GetAreas()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Keys(parking.GetArea("A").GetZones()), (std::vector<std::string>{"Z1", "Z2"}));
    EXPECT_EQ(Keys(parking.GetZone("A", "Z1").GetLanes()), (std::vector<std::string>{"L1", "L2"}));
    EXPECT_EQ(Keys(parking.GetLane("A", "Z1", "L1").GetSlots()), (std::vector<uint32_t>{2, 9, 10}));
    EXPECT_EQ(Keys(parking.GetLane("A", "Z2", "L1").GetSlots()), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Keys(parking.GetLane("B", "Z1", "L1").GetSlots()), (std::vector<uint32_t>{7}));

    // Tuples are longitude, latitude, altitude; the corners keep their order.
    const auto& corners = parking.GetArea("B").GetGPSCoordinates();
    EXPECT_DOUBLE_EQ(corners[0].getLatitude(), 48.86);
    EXPECT_DOUBLE_EQ(corners[0].getLongitude(), 2.35);
    EXPECT_DOUBLE_EQ(corners[1].getLongitude(), 2.36);
    EXPECT_DOUBLE_EQ(corners[2].getLatitude(), 48.87);
    EXPECT_EQ(parking.GetArea("B").GetUTMCoordinates()[0].getZone(), 31);

    const velmo::Slot& slot = parking.GetSlot("A", "Z1", "L1", 2);
    EXPECT_NEAR(slot.GetCenter().getLatitude(), 48.8505, 1e-12);
    EXPECT_NEAR(slot.GetCenter().getLongitude(), 2.3515, 1e-12);

    // Only the map's name is logged, with the loader's location.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Velmo site");
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].function, "LoadParkingXML2");
}

TEST_F(ParkingFile, AParkingFolderWithoutAreasOnlySetsTheName) {
    Parking parking;
    parking.LoadParkingXML2(Write("<root><name>Empty lot</name><Folder/></root>"));
    EXPECT_EQ(parking.GetName(), "Empty lot");
    EXPECT_TRUE(parking.GetAreas().empty());
}

TEST_F(ParkingFile, NameTextsFollowTheReadingRules) {
    struct Case {
        const char* what;
        std::string rootName;  // content of the root's "name" element
        std::string expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"white space only", " \n\t ", ""},
        {"element first", "<b>bold</b>after", ""},
        {"comment first", "<!-- c -->after", ""},
        {"blanks and line breaks kept", "  Lot  9 \n", "  Lot  9 \n"},
        {"entities decoded", "R&amp;D &lt;1&gt;", "R&D <1>"},
        {"character data section", "<![CDATA[a<b]]>", "a<b"},
        {"white space character data section", "<![CDATA[ \n ]]>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parking parking;
        LogCapture capture;
        parking.LoadParkingXML2(Write(Document(Area("A"), c.rootName)));
        EXPECT_EQ(parking.GetName(), c.expected);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{c.expected});
    }
}

TEST_F(ParkingFile, IdsAreThePartAfterTheLastUnderscore) {
    Parking parking;
    parking.LoadParkingXML2(
        Write(Document(Folder(Name("North_A&amp;B") + Placemark("Outline_A&amp;B") +
                              Folder(Name("A_") + Placemark("_") + Lane("1_2_L"))) +
                       Folder(Name(" x_B ") + Placemark("B ") + Zone(" Z")))));
    EXPECT_EQ(Keys(parking.GetAreas()), (std::vector<std::string>{"A&B", "B "}));
    EXPECT_EQ(Keys(parking.GetArea("A&B").GetZones()), std::vector<std::string>{""});
    EXPECT_EQ(Keys(parking.GetArea("A&B").GetZones().at("").GetLanes()),
              std::vector<std::string>{"L"});
    EXPECT_EQ(Keys(parking.GetArea("B ").GetZones()), std::vector<std::string>{" Z"});
}

TEST_F(ParkingFile, SlotNumbersAreTheWholeNameReadAsAnInteger) {
    Parking parking;
    parking.LoadParkingXML2(
        Write(Document(Area("A", Zone("Z", Lane("L", Placemark("12") + Placemark(" 4") +
                                                         Placemark("8_b") + Placemark("+0")))))));
    EXPECT_EQ(Keys(parking.GetLane("A", "Z", "L").GetSlots()),
              (std::vector<uint32_t>{0, 4, 8, 12}));
    EXPECT_EQ(parking.GetSlot("A", "Z", "L", 8).GetId(), "8");
}

TEST_F(ParkingFile, AZoneOrLaneFolderWithoutPlacemarkIsLoggedAndSkipped) {
    const std::string laneWithoutPlacemark = Folder(Name("L9") + SlotFolder(Placemark("1")));
    const std::string zoneWithoutPlacemark = Folder(Name("A_Z0") + Lane("L"));
    Parking parking;
    LogCapture capture;
    parking.LoadParkingXML2(Write(
        Document(Area("A", zoneWithoutPlacemark + Zone("Z1", laneWithoutPlacemark + Lane("L1"))))));

    EXPECT_EQ(Keys(parking.GetArea("A").GetZones()), std::vector<std::string>{"Z1"});
    EXPECT_EQ(Keys(parking.GetZone("A", "Z1").GetLanes()), std::vector<std::string>{"L1"});
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Site", "Element Placemark of Zone A_Z0 not found.",
                                        "Element Placemark of Lane A_Z1_L9 not found."}));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.level, 0);
        EXPECT_EQ(line.function, "LoadParkingXML2");
    }
}

TEST_F(ParkingFile, TheFirstEntryOfAnIdWinsAndLaterOnesAreDropped) {
    const std::string otherRing = Ring(48.9, 2.4, 48.91, 2.41);
    Parking parking;
    LogCapture capture;
    parking.LoadParkingXML2(
        Write(Document(Area("A", Zone("Z", Lane("L", Placemark("5") + Placemark("5", otherRing)) +
                                               Lane("L", Placemark("6"))) +
                                     Folder(Name("A_Z") + Placemark("Zone_Z") + Lane("M"))) +
                       Area("A", Zone("Y")))));

    EXPECT_EQ(Keys(parking.GetArea("A").GetZones()), std::vector<std::string>{"Z"});
    EXPECT_EQ(Keys(parking.GetZone("A", "Z").GetLanes()), std::vector<std::string>{"L"});
    EXPECT_EQ(Keys(parking.GetLane("A", "Z", "L").GetSlots()), std::vector<uint32_t>{5});
    EXPECT_DOUBLE_EQ(parking.GetSlot("A", "Z", "L", 5).GetGPSCoordinates()[0].getLatitude(), 48.85);
    // Each drop is a warning naming the placemark that was dropped.
    EXPECT_EQ(
        capture.messages(),
        (std::vector<std::string>{"Site", "Placemark 5 dropped: slot 5 is already in lane A_Z_L.",
                                  "Placemark L dropped: lane L is already in zone A_Z.",
                                  "Placemark Zone_Z dropped: zone Z is already in area A.",
                                  "Placemark A dropped: area A is already in the map."}));
    const auto lines = capture.lines();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, 2) << lines[i].message;
        EXPECT_EQ(lines[i].function, "LoadParkingXML2") << lines[i].message;
    }

    // A dropped duplicate is still read and tested in full.
    Parking second;
    const std::string path = Write(Document(Area("A") + Area("A", Zone("Z", "<x/>") + Folder(""))));
    ExpectThrowWithText<std::runtime_error>([&] { second.LoadParkingXML2(path); },
                                            "Name in Zone not found.");
    EXPECT_EQ(Keys(second.GetAreas()), std::vector<std::string>{"A"});
}

TEST_F(ParkingFile, CornersMissingFromACoordinatesTextAreWarnedAboutWithThePlacemarksName) {
    // The first `count` tuples of kRing.
    const auto tuples = [](int count) {
        std::string text;
        std::size_t at = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t blank = kRing.find(' ', at);
            text += (i > 0 ? " " : "") + kRing.substr(at, blank - at);
            at = blank + 1;
        }
        return text;
    };
    const std::string lane = Folder(Name("A_Z_L") + Placemark("Lane_L", tuples(1)) +
                                    SlotFolder(Placemark("7", tuples(4)) + Placemark("8")));
    const std::string zone = Folder(Name("A_Z") + Placemark("Zone_Z", "") + lane);
    Parking parking;
    LogCapture capture;
    parking.LoadParkingXML2(
        Write(Document(Folder(Name("North_A") + Placemark("Outline_A", tuples(3)) + zone))));

    // The missing corners are kept at latitude 0, longitude 0, as the file says.
    const auto& corners = parking.GetArea("A").GetGPSCoordinates();
    EXPECT_DOUBLE_EQ(corners[2].getLatitude(), 48.86);
    EXPECT_EQ(corners[3].getLatitude(), 0);
    EXPECT_EQ(corners[4].getLongitude(), 0);
    EXPECT_EQ(Keys(parking.GetLane("A", "Z", "L").GetSlots()), (std::vector<uint32_t>{7, 8}));

    const std::string others =
        " of the 5 corners; the others are taken at latitude 0, longitude 0.";
    EXPECT_EQ(
        capture.messages(),
        (std::vector<std::string>{
            "Site", "Placemark Outline_A gives 3" + others, "Placemark Zone_Z gives 0" + others,
            "Placemark Lane_L gives 1" + others, "Placemark 7 gives 4" + others}));
    const auto lines = capture.lines();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, 2) << lines[i].message;
        EXPECT_EQ(lines[i].function, "LoadParkingXML2") << lines[i].message;
    }
}

TEST_F(ParkingFile, ASecondLoadAddsOnlyNewAreasAndTakesTheNewName) {
    const std::string first = Write(Document(Area("A") + Area("B"), "First"), "first.kml");
    Parking parking;
    parking.LoadParkingXML2(first);
    parking.LoadParkingXML2(first);
    EXPECT_EQ(parking.GetName(), "First");
    EXPECT_EQ(Keys(parking.GetAreas()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Keys(parking.GetArea("A").GetZones()), std::vector<std::string>{"Z"});
    EXPECT_EQ(Keys(parking.GetLane("A", "Z", "L").GetSlots()), std::vector<uint32_t>{1});

    // Area A of the second file is dropped whole: its zone Y is not merged.
    parking.LoadParkingXML2(
        Write(Document(Area("AO") + Area("A", Zone("Y")), "Second"), "second.kml"));
    EXPECT_EQ(parking.GetName(), "Second");
    EXPECT_EQ(Keys(parking.GetAreas()), (std::vector<std::string>{"A", "AO", "B"}));
    EXPECT_EQ(Keys(parking.GetArea("A").GetZones()), std::vector<std::string>{"Z"});
}

TEST_F(ParkingFile, ZoneIdsSortByteWise) {
    Parking parking;
    parking.LoadParkingXML2(
        Write(Document(Area("A", Zone("9") + Zone("B") + Zone("10") + Zone("AO") + Zone("A")))));
    EXPECT_EQ(Keys(parking.GetArea("A").GetZones()),
              (std::vector<std::string>{"10", "9", "A", "AO", "B"}));
}

TEST_F(ParkingFile, AFailedLoadKeepsTheNameAndTheAreasAddedBefore) {
    Parking parking;
    EXPECT_THROW(parking.LoadParkingXML2(Write(
                     Document(Area("A") + Area("B", Zone("Z", Folder(Placemark("L")))), "New"))),
                 std::runtime_error);
    EXPECT_EQ(parking.GetName(), "New");
    EXPECT_EQ(Keys(parking.GetAreas()), std::vector<std::string>{"A"});
}

TEST_F(ParkingFile, FilesThatCannotBeReadFailFirst) {
    const std::string text = "Erreur lors du chargement du fichier XML.";
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", (folder_ / "missing.kml").string()},
        {"a folder", folder_.path().string()},
        {"a device", "/dev/null"},
        {"empty file", Write("", "empty.kml")},
        {"not well formed", Write("<kml><name>x</name><Folder></kml>", "broken.kml")},
        {"text only", Write("just text", "text.kml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parking parking;
        ExpectThrowWithText<std::runtime_error>([&] { parking.LoadParkingXML2(c.path); }, text);
        EXPECT_EQ(parking.GetName(), "parking");
    }
}

TEST_F(ParkingFile, APathThatIsNotARegularFileFailsWithoutWaiting) {
    const std::filesystem::path fifo = folder_ / "map.kml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A loader that opened the pipe would wait for a writer forever: this one lets it go after a
    // while, and tells.
    std::mutex mutex;
    std::condition_variable finished;
    bool loadReturned = false;
    bool readerWaited = false;
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        finished.wait_for(lock, std::chrono::seconds(5), [&] { return loadReturned; });
        const int end = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (end >= 0) {
            readerWaited = true;
            close(end);
        }
    });
    Parking parking;
    ExpectThrowWithText<std::runtime_error>([&] { parking.LoadParkingXML2(fifo.string()); },
                                            "Erreur lors du chargement du fichier XML.");
    {
        std::lock_guard lock(mutex);
        loadReturned = true;
    }
    finished.notify_one();
    writer.join();
    EXPECT_FALSE(readerWaited);
}

TEST_F(ParkingFile, EachMissingOrWrongPieceFailsWithItsOwnText) {
    const std::string bad = "2.35,48.85,0  2.36,48.85,0";  // doubled blank: an empty tuple
    const std::string polar = "2.35,85,0 2.36,85,0";
    const std::string slotsOk = SlotFolder(Placemark("1"));
    struct Case {
        const char* what;
        std::string document;
        const std::type_info& type;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"2 root without name", "<kml><Folder/></kml>", typeid(std::runtime_error),
         "Root 'name' not found."},
        {"2 name only deeper down", "<kml><Document><name>x</name></Document></kml>",
         typeid(std::runtime_error), "Root 'name' not found."},
        {"2 no root element", "<?xml version=\"1.0\"?><!-- nothing -->", typeid(std::runtime_error),
         "Root 'name' not found."},
        {"3 root without folder", "<kml><name>x</name><folder/></kml>", typeid(std::runtime_error),
         "Element 'Folder id=parking'not found."},
        {"4 area without name", Document(Folder(Placemark("A") + Zone("Z"))),
         typeid(std::runtime_error), "Name in Area not found."},
        {"5 area without placemark", Document(Folder(Name("A") + Zone("Z"))),
         typeid(std::runtime_error), "Element Placemark of Area not found."},
        {"6 area placemark without name",
         Document(Folder(Name("A") + Element("Placemark", Element("coordinates", kRing)))),
         typeid(std::runtime_error), "Parking Zone Name not found in Placemark."},
        {"7 area placemark without coordinates",
         Document(Folder(Name("A") + Element("Placemark", Name("A")))), typeid(std::runtime_error),
         "Parking Zone Coordinates not found in Placemark."},
        {"8 area coordinates", Document(Folder(Name("A") + Placemark("A", bad))),
         typeid(std::invalid_argument), "stod"},
        {"8 before 9", Document(Folder(Name("North_A") + Placemark("North_B", bad))),
         typeid(std::invalid_argument), "stod"},
        {"9 area ids differ", Document(Folder(Name("North_A") + Placemark("North_B"))),
         typeid(std::invalid_argument),
         "Error between the Area folder nameA and the placemark of that area inside:B\n"
         "Please check the folder name and the placemark name inside "},
        {"10 area corner polar", Document(Folder(Name("A") + Placemark("A", polar))),
         typeid(std::invalid_argument), "Zone must be between 1 and 60."},
        {"11 zone without name", Document(Area("A", Folder(Placemark("Z")))),
         typeid(std::runtime_error), "Name in Zone not found."},
        {"12 zone placemark without name",
         Document(
             Area("A", Folder(Name("Z") + Element("Placemark", Element("coordinates", kRing))))),
         typeid(std::runtime_error), "Parking Zone ID A_Z not found in Placemark."},
        {"13 zone placemark without coordinates",
         Document(Area("A", Folder(Name("Z") + Element("Placemark", Name("Z"))))),
         typeid(std::runtime_error), "Parking Zone IDA_Z coordinates not found."},
        {"14 zone coordinates", Document(Area("A", Folder(Name("Z") + Placemark("Y", "x")))),
         typeid(std::invalid_argument), "stod"},
        {"15 zone ids differ", Document(Area("A", Folder(Name("A_Z") + Placemark("Y")))),
         typeid(std::invalid_argument),
         "Error between the Zone folder name:A_Z and the placemark of that zone inside: Y. "
         "Please check the folder name and the placemark name inside "},
        {"16 zone corner polar", Document(Area("A", Folder(Name("Z") + Placemark("Z", polar)))),
         typeid(std::invalid_argument), "Zone must be between 1 and 60."},
        {"17 lane without name", Document(Area("A", Zone("Z", Folder(Placemark("L"))))),
         typeid(std::runtime_error), "Name dans Lane not found."},
        {"18 lane placemark without name",
         Document(Area("A", Zone("Z", Folder(Name("L") + Element("Placemark", "") + slotsOk)))),
         typeid(std::runtime_error), "Parking Lane ID L not found in Placemark."},
        {"19 lane placemark without coordinates",
         Document(Area("A", Zone("Z", Folder(Name("L") + Element("Placemark", Name("L")))))),
         typeid(std::runtime_error), "Parking Lane coordinates not found.A_Z_L"},
        {"20 lane coordinates",
         Document(Area("A", Zone("Z", Folder(Name("L") + Placemark("L", "200,45,0") + slotsOk)))),
         typeid(std::out_of_range), "Longitude must be between -180 and 180 degrees."},
        {"20 before 21",
         Document(Area("A", Zone("Z", Folder(Name("L") + Placemark("M", bad) + slotsOk)))),
         typeid(std::invalid_argument), "stod"},
        {"21 lane ids differ", Document(Area("A", Zone("Z", Folder(Name("L") + Placemark("M"))))),
         typeid(std::invalid_argument),
         "Error between the lane folder name:A_Z_L and the placemark of that lane insideM. "
         "Please check the folder name and the placemark name inside "},
        {"22 lane corner polar",
         Document(Area("A", Zone("Z", Folder(Name("_") + Placemark("_", polar))))),
         typeid(std::invalid_argument), "Zone must be between 1 and 60."},
        {"22 lane id empty", Document(Area("A", Zone("Z", Folder(Name("L_") + Placemark("_"))))),
         typeid(std::invalid_argument), "lane_id is empty."},
        {"23 lane without slot folder",
         Document(Area("A", Zone("Z", Folder(Name("L") + Placemark("L") + Placemark("1"))))),
         typeid(std::invalid_argument), "Folder Slot A_Z_L not found."},
        {"24 slot without name",
         Document(
             Area("A", Zone("Z", Lane("L", Element("Placemark", Element("coordinates", kRing)))))),
         typeid(std::runtime_error), "Parking Slot slot_id not found."},
        {"25 slot without coordinates",
         Document(Area("A", Zone("Z", Lane("L", Element("Placemark", Name("1")))))),
         typeid(std::runtime_error), "Parking Slot slot_id not found."},
        {"26 slot name without number",
         Document(Area("A", Zone("Z", Lane("L", Placemark("Slot_12"))))),
         typeid(std::invalid_argument), "stoi"},
        {"26 before 27", Document(Area("A", Zone("Z", Lane("L", Placemark("", bad))))),
         typeid(std::invalid_argument), "stoi"},
        {"26 slot number beyond int",
         Document(Area("A", Zone("Z", Lane("L", Placemark("2147483648"))))),
         typeid(std::out_of_range), "stoi"},
        {"27 slot coordinates", Document(Area("A", Zone("Z", Lane("L", Placemark("1", "100"))))),
         typeid(std::out_of_range), "Latitude must be between -90 and 90 degrees."},
        {"28 slot corner polar before its number",
         Document(Area("A", Zone("Z", Lane("L", Placemark("-3", polar))))),
         typeid(std::invalid_argument), "Zone must be between 1 and 60."},
        {"28 negative slot number", Document(Area("A", Zone("Z", Lane("L", Placemark("-3"))))),
         typeid(std::invalid_argument), "slot_id must be a non-negative integer, received: -3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parking parking;
        const std::string path = Write(c.document);
        ExpectThrowWithText([&] { parking.LoadParkingXML2(path); }, c.type, c.text);
        EXPECT_TRUE(parking.GetAreas().empty());
    }
}

TEST(ExtractIdFromName, KeepsThePartAfterTheLastUnderscore) {
    const std::pair<std::string, std::string> cases[] = {
        {"North_A", "A"}, {"A", "A"},  {"", ""},        {"A_", ""},
        {"a_b_c", "c"},   {"_x", "x"}, {" A_Z ", "Z "},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(ExtractIdFromName(name), id) << name;
}

struct Corner {
    double longitude;
    double latitude;
    double altitude;
};

TEST(ParseCoordinates, SplitsTuplesAtSingleBlanks) {
    const Corner zero{0, 0, 0};
    struct Case {
        const char* what;
        std::string text;
        std::vector<Corner> corners;  // all five
    };
    const Case cases[] = {
        {"five tuples",
         "1,2,3 4,5,6 7,8,9 10,11,12 1,2,3",
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {1, 2, 3}}},
        {"six tuples, the last ignored",
         "1,2,3 4,5,6 7,8,9 10,11,12 1,2,3 x",
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {1, 2, 3}}},
        {"three tuples", "1,2,3 4,5,6 7,8,9", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, zero, zero}},
        {"empty", "", {zero, zero, zero, zero, zero}},
        {"trailing blank", "1,2,3 ", {{1, 2, 3}, zero, zero, zero, zero}},
        {"five tuples then white space",
         "1,2,3 4,5,6 7,8,9 10,11,12 1,2,3 \n\t \n",
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {1, 2, 3}}},
        {"line break and tabs before the first tuple",
         "\n\t\t1,2,3 4,5,6",
         {{1, 2, 3}, {4, 5, 6}, zero, zero, zero}},
        {"line break inside: one tuple", "1,2,3\n4,5,6", {{1, 2, 3}, zero, zero, zero, zero}},
        {"latitude repeated as altitude",
         "2.35,48.85",
         {{2.35, 48.85, 48.85}, zero, zero, zero, zero}},
        {"one number for all three", "7", {{7, 7, 7}, zero, zero, zero, zero}},
        {"text after a third comma", "1,2,3,4 5,6,7junk", {{1, 2, 3}, {5, 6, 7}, zero, zero, zero}},
        {"extremes", "-180,-90,-5 180,90,1e5", {{-180, -90, -5}, {180, 90, 1e5}, zero, zero, zero}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto corners = ParseCoordinates(c.text);
        ASSERT_EQ(c.corners.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(corners[i].getLongitude(), c.corners[i].longitude);
            EXPECT_EQ(corners[i].getLatitude(), c.corners[i].latitude);
            EXPECT_EQ(corners[i].getAltitude(), c.corners[i].altitude);
        }
    }
}

TEST(ParseCoordinates, RejectsEmptyTuplesFieldsWithoutNumbersAndOutOfRangeValues) {
    const std::string longitude = "Longitude must be between -180 and 180 degrees.";
    const std::string latitude = "Latitude must be between -90 and 90 degrees.";
    struct Case {
        const char* what;
        std::string text;
        const std::type_info& type;
        std::string message;
    };
    const Case cases[] = {
        {"leading blank", " 1,2,3", typeid(std::invalid_argument), "stod"},
        {"indented text", "\n    1,2,3 4,5,6", typeid(std::invalid_argument), "stod"},
        {"two blanks before the fifth tuple", "1,2,3 4,5,6 7,8,9 10,11,12  1,2,3",
         typeid(std::invalid_argument), "stod"},
        {"four tuples, a blank, a line break", "1,2,3 4,5,6 7,8,9 10,11,12 \n",
         typeid(std::invalid_argument), "stod"},
        {"trailing comma", "2.35,48.85,", typeid(std::invalid_argument), "stod"},
        {"letters", "a,1,1", typeid(std::invalid_argument), "stod"},
        {"beyond double", "1e999,0,0", typeid(std::out_of_range), "stod"},
        {"longitude", "200,45,0", typeid(std::out_of_range), longitude},
        {"latitude repeats the longitude", "100", typeid(std::out_of_range), latitude},
        {"latitude of a later tuple", "1,2,3 4,-90.5,6", typeid(std::out_of_range), latitude},
        {"longitude tested before latitude", "-181,95,0", typeid(std::out_of_range), longitude},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectThrowWithText([&] { ParseCoordinates(c.text); }, c.type, c.message);
    }
}

TEST(ParseCoordinates, ReadsTheSameUnderADecimalCommaLocale) {
    const DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << locale.why();
    const auto corners = ParseCoordinates("2.35,48.85,1.5 -0.5,-1e-1");
    EXPECT_EQ(corners[0].getLongitude(), 2.35);
    EXPECT_EQ(corners[0].getLatitude(), 48.85);
    EXPECT_EQ(corners[0].getAltitude(), 1.5);
    EXPECT_EQ(corners[1].getLongitude(), -0.5);
    EXPECT_EQ(corners[1].getLatitude(), -0.1);
}

TEST(ParseCoordinates, NotANumberPassesTheRangeTests) {
    const auto corners = ParseCoordinates("nan,nan,0");
    EXPECT_TRUE(std::isnan(corners[0].getLongitude()));
    EXPECT_TRUE(std::isnan(corners[0].getLatitude()));
}

}  // namespace
