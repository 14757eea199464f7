// rfid_reader driven through the engine, stepping, against the simulated reader on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "llrp_reader_sim.h"
#include "maps_engine.h"
#include "stand_in_ping.h"

namespace {

using llrp_sim::SimConfig;
using llrp_sim::SimServer;
using llrp_sim::SimTag;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The engine's time during a step. It differs from kSeenAt so that a published sample stamped with
// the tag's own time would be noticed.
constexpr MAPSTimestamp kStepTime = 1234567;
constexpr std::uint64_t kSeenAt = 1704067200123;  // 2024-01-01 00:00:00.123 UTC

// Turns two digits at a time into a byte, so "0A1B" gives 0A and 1B. A last odd digit is dropped,
// an empty text gives no bytes, and std::stoi throws if a pair doesn't start with a hexadecimal
// digit.
std::vector<std::uint8_t> Epc(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

SimTag Tag(const std::string& hex, std::uint16_t antenna, std::int8_t rssi,
           std::uint16_t count = 1) {
    return SimTag{Epc(hex), antenna, rssi, count, kSeenAt};
}

// This id and the next are both 24 digits long and differ by one leading zero, which puts them on
// either side of the filter's limit.
const std::string kSeventeenZeros = "000000000000000001234567";
const std::string kSixteenZeros = "000000000000000012345678";
// 124 digits stand for an EPC of 62 bytes.
const std::string kLongest(124, 'E');

// One engine with the package loaded, an rfid_reader "reader" that logs to the host console
// and, when asked, a simulated reader.
class ReaderDiagram {
  public:
    // The package has to be loaded before Create can find the component type by name.
    ReaderDiagram() { engine.LoadPackage(VELMO_PACKAGE_FILE); }
    // Members are destroyed in reverse order, so the simulator goes before the engine. Stopping
    // here ends the component's run while the reader it talks to still exists.
    ~ReaderDiagram() { engine.StopStepping(); }

    // A simulated reader at `address` that reports `tags` on every read and frees its client
    // slot `releaseMs` after a connection has ended.
    void StartSimulator(const std::string& address, std::vector<SimTag> tags,
                        std::uint32_t releaseMs = 0) {
        SimConfig config;
        config.address = address;
        config.tags = std::move(tags);
        config.release_ms = releaseMs;
        simulator = std::make_unique<SimServer>(config);
        simulator->Start();
    }

    // Leaves the component created but not started, so a test can still change a property such as
    // Ant before StartStepping runs Birth. A bad address is accepted here too, because Birth is
    // what checks it.
    void CreateReader(const std::string& address, const std::string& filter) {
        engine.Create("rfid_reader", "reader");
        EXPECT_TRUE(engine.SetProperty("reader.Ip", address));
        EXPECT_TRUE(engine.SetProperty("reader.Filter", filter));
        EXPECT_TRUE(engine.SetProperty("reader.LogDestination", "Console"));
        engine.Watch("reader.oRFID");
        engine.SetTime(kStepTime);
    }

    std::vector<std::string> PublishedTexts() const {
        std::vector<std::string> texts;
        for (const auto& sample : engine.Published("reader.oRFID")) texts.push_back(sample.Text());
        return texts;
    }

    // The reports about the component at `level` (0 information, 2 error).
    std::vector<std::string> ReportsAt(int level) const {
        std::vector<std::string> texts;
        for (const auto& report : engine.Reports()) {
            if (report.instance == "reader" && report.level == level) texts.push_back(report.text);
        }
        return texts;
    }

    // Counts how often the buffers were allocated, as each allocation logs this line once. It
    // depends on LogDestination being "Console"; otherwise the line doesn't reach the engine's
    // reports.
    int AllocationLines() const {
        const auto logs = ReportsAt(0);
        return static_cast<int>(std::count(logs.begin(), logs.end(), "Allocation Buffer Size:159"));
    }

    MAPS::Engine engine{false};
    std::unique_ptr<SimServer> simulator;
};

TEST(RfidReader, PublishesEachRecordAsItsBytesAlone) {
    ReaderDiagram diagram;
    // The texts built from these tags are 49, 150 and 26 characters long. The second must not be
    // cut to the length of the first, and the third must not carry leftover characters of the
    // second.
    diagram.StartSimulator("127.0.0.40", {Tag("0A1B2C3D4E5F708192A3B4C5", 1, -61, 3),
                                          Tag(kLongest, 2, -100), Tag("00", 1, -5)});
    diagram.CreateReader("127.0.0.40", "OFF");
    diagram.engine.StartStepping();
    ASSERT_TRUE(diagram.engine.Step("reader"));

    // A record longer than the first one is published whole.
    const std::vector<std::string> expected = {
        "Antenna :1 ID :0A1B2C3D4E5F708192A3B4C5 RSSI :-61",
        "Antenna :2 ID :" + kLongest + " RSSI :-100",
        "Antenna :1 ID :00 RSSI :-5",
    };
    const auto published = diagram.engine.Published("reader.oRFID");
    ASSERT_EQ(published.size(), expected.size());
    for (std::size_t at = 0; at < expected.size(); ++at) {
        SCOPED_TRACE(expected[at]);
        EXPECT_EQ(published[at].Text(), expected[at]);
        // The size is that of the record's own text, not the 159 of the buffer, so a consumer can
        // tell where the record ends.
        EXPECT_EQ(published[at].vectorSize, static_cast<MAPSInt32>(expected[at].size()));
        EXPECT_EQ(published[at].timestamp, kStepTime);
    }
    EXPECT_EQ(diagram.engine.Component("reader").OutputByName("oRFID").BufferSize(), 159);
    EXPECT_THAT(diagram.ReportsAt(2), ElementsAre());
}

TEST(RfidReader, BackToBackCyclesMeetAReaderSlowToFreeItsSlot) {
    constexpr int kCycles = 12;  // about three seconds of reading
    ReaderDiagram diagram;
    // The slot stays taken for 30 ms after a connection ends, so the next cycle's first attempt
    // finds the reader still busy.
    diagram.StartSimulator("127.0.1.32", {Tag(kSeventeenZeros, 1, -61), Tag("0A", 2, -70)}, 30);
    diagram.CreateReader("127.0.1.32", "OFF");
    diagram.engine.StartStepping();
    for (int cycle = 0; cycle < kCycles; ++cycle) ASSERT_TRUE(diagram.engine.Step("reader"));

    const auto published = diagram.PublishedTexts();
    ASSERT_EQ(published.size(), 2u * kCycles);
    // Each cycle publishes two records in the order of the tags, so at / 2 is the number of the
    // cycle.
    for (std::size_t at = 0; at < published.size(); at += 2) {
        SCOPED_TRACE(at / 2);
        EXPECT_EQ(published[at], "Antenna :1 ID :" + kSeventeenZeros + " RSSI :-61");
        EXPECT_EQ(published[at + 1], "Antenna :2 ID :0A RSSI :-70");
    }
    const auto stats = diagram.simulator->stats();
    EXPECT_EQ(stats.connections, kCycles);
    // There are 11 gaps between 12 cycles, and each must have met at least one rejection. The
    // count of connections above stays at 12, so a rejected attempt isn't counted as a connection.
    EXPECT_GE(stats.rejected_connections, kCycles - 1);
    // Rejections that a later attempt makes good must not show up as errors of the component.
    EXPECT_THAT(diagram.ReportsAt(2), ElementsAre());
}

TEST(RfidReader, LogsItsSettingsAndEveryTagRead) {
    ReaderDiagram diagram;
    // Neither id has 17 leading zeros, so with the filter on both are logged but nothing is
    // published.
    diagram.StartSimulator("127.0.0.41", {Tag("0A1B", 2, -61, 3), Tag("0000", 1, -70)});
    diagram.CreateReader("127.0.0.41", "ON");
    diagram.engine.StartStepping();
    ASSERT_TRUE(diagram.engine.Step("reader"));
    // The order matters here: the settings come first, then the first tag's line, then the
    // allocation. The buffers are thus allocated while the first record is handled, and the second
    // record doesn't allocate again.
    EXPECT_THAT(diagram.ReportsAt(0),
                ElementsAre("Debug Component ON !", "Antenna selected: 1,2",
                            "Connection to : tmr://127.0.0.41", "Filter: 1",
                            "Tag ID: 0A1B, Antenna: 2, RSSI: -61, Timestamp: 1704067200123, "
                            "Read Count: 3",
                            "Allocation Buffer Size:159",
                            "Tag ID: 0000, Antenna: 1, RSSI: -70, Timestamp: 1704067200123, "
                            "Read Count: 1"));
    EXPECT_THAT(diagram.ReportsAt(2), ElementsAre());
    EXPECT_THAT(diagram.PublishedTexts(), ElementsAre());
}

TEST(RfidReader, TheFilterKeepsOnlySeventeenLeadingZeros) {
    struct Case {
        const char* filter;
        const char* address;
        std::vector<std::string> published;
    };
    const std::string allZeros(124, '0');
    // Only zeros at the start count. The third id has 23 zeros in all, but the A after the first
    // 16 ends the run, so the filter drops it. An id made of nothing but zeros passes.
    const std::vector<SimTag> tags = {Tag(kSixteenZeros, 1, -61), Tag(kSeventeenZeros, 1, -62),
                                      Tag("0000000000000000A0000000", 2, -63),
                                      Tag(allZeros, 2, -64)};
    const Case cases[] = {
        {"ON",
         "127.0.0.42",
         {"Antenna :1 ID :" + kSeventeenZeros + " RSSI :-62",
          "Antenna :2 ID :" + allZeros + " RSSI :-64"}},
        {"OFF",
         "127.0.0.43",
         {"Antenna :1 ID :" + kSixteenZeros + " RSSI :-61",
          "Antenna :1 ID :" + kSeventeenZeros + " RSSI :-62",
          "Antenna :2 ID :0000000000000000A0000000 RSSI :-63",
          "Antenna :2 ID :" + allZeros + " RSSI :-64"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // A new engine for each case keeps the published records of the previous one out of the
        // comparison.
        ReaderDiagram diagram;
        diagram.StartSimulator(c.address, tags);
        diagram.CreateReader(c.address, c.filter);
        diagram.engine.StartStepping();
        ASSERT_TRUE(diagram.engine.Step("reader"));
        EXPECT_EQ(diagram.PublishedTexts(), c.published);
    }
}

TEST(RfidReader, TheFirstRecordAllocatesTheBuffersEvenWhenFilteredOut) {
    // The first record is short and filtered out; a longer one follows.
    ReaderDiagram diagram;
    // The first record would make a text of 48 characters and the second one of 54. A buffer sized
    // from the first record would be too short, yet the size must still be fixed when that record
    // arrives.
    diagram.StartSimulator("127.0.0.44",
                           {Tag(kSixteenZeros, 1, -5), Tag(kSeventeenZeros + "ABCD", 2, -100)});
    diagram.CreateReader("127.0.0.44", "ON");
    diagram.engine.StartStepping();
    ASSERT_TRUE(diagram.engine.Step("reader"));
    EXPECT_EQ(diagram.engine.Component("reader").OutputByName("oRFID").BufferSize(), 159);
    const std::vector<std::string> logs = diagram.ReportsAt(0);
    const auto allocation = std::find(logs.begin(), logs.end(), "Allocation Buffer Size:159");
    ASSERT_NE(allocation, logs.end());
    // Stepping back is valid because Birth has already logged its settings, so the allocation line
    // is never the first.
    EXPECT_EQ(*(allocation - 1),
              "Tag ID: " + kSixteenZeros +
                  ", Antenna: 1, RSSI: -5, Timestamp: 1704067200123, Read Count: 1");

    // Later cycles use the same buffers; a new run allocates again.
    ASSERT_TRUE(diagram.engine.Step("reader"));
    EXPECT_EQ(diagram.AllocationLines(), 1);
    // Reports and published samples pile up across runs, which is why the count goes from 1 to 2
    // and the three steps leave three equal records.
    diagram.engine.StopStepping();
    diagram.engine.StartStepping();
    ASSERT_TRUE(diagram.engine.Step("reader"));
    EXPECT_EQ(diagram.AllocationLines(), 2);
    EXPECT_THAT(diagram.ReportsAt(2), ElementsAre());

    const std::string published = "Antenna :2 ID :" + kSeventeenZeros + "ABCD RSSI :-100";
    EXPECT_THAT(diagram.PublishedTexts(), ElementsAre(published, published, published));
}

TEST(RfidReader, BirthStopsOnTheFirstFailedCheck) {
    struct Case {
        const char* name;
        std::string address;
        const char* pingOutput;
        std::vector<std::string> errors;
        bool antennaLogged;
        std::size_t pings;
    };
    const std::vector<std::string> unreachable = {"Couldn't reach the IP",
                                                  "Please check the IP Address"};
    // The checks run in a fixed order: an empty address stops Birth before the antennas are
    // logged, a malformed one stops it before any ping, and only a well-formed one is pinged.
    // "ttl=64" would count as an answer, so in those rows the refusal can't be the ping's doing.
    const Case cases[] = {
        {"empty Ip", "", "ttl=64", {"No IP has been provided to read the RFID tags"}, false, 0},
        {"blank and option", "127.0.0.45 -f", "ttl=64", unreachable, true, 0},
        {"port", "127.0.0.45:5084", "ttl=64", unreachable, true, 0},
        {"leading dash", "-c3", "ttl=64", unreachable, true, 0},
        {"command", "127.0.0.45;reboot", "ttl=64", unreachable, true, 0},
        {"quote", "\"127.0.0.45\"", "ttl=64", unreachable, true, 0},
        {"64 characters", std::string(64, 'a'), "ttl=64", unreachable, true, 0},
        {"hexadecimal shorthand", "0x7f000001", "ttl=64", unreachable, true, 0},
        {"no echo reply", "127.0.0.45", "1 packets transmitted, 0 received", unreachable, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be in place before StartStepping, since Birth is what runs ping.
        StandInPing ping(c.pingOutput);
        ReaderDiagram diagram;
        diagram.CreateReader(c.address, "ON");
        diagram.engine.StartStepping();
        EXPECT_FALSE(diagram.engine.IsRunning("reader"));
        EXPECT_EQ(diagram.ReportsAt(2), c.errors);
        const std::vector<std::string> infos = diagram.ReportsAt(0);
        EXPECT_EQ(std::count(infos.begin(), infos.end(), "Antenna selected: 1,2"),
                  c.antennaLogged ? 1 : 0);
        // The connection line is logged only once the checks have passed, so after a failed one it
        // must be missing.
        EXPECT_THAT(infos, Not(Contains(StartsWith("Connection to : "))));
        EXPECT_EQ(ping.calls().size(), c.pings);
    }
}

TEST(RfidReader, AReaderThatAnswersThePingStartsWithTheUri) {
    // No simulator is started for this address, so Birth needs only the answer to the ping; the
    // reader itself is first contacted in a step.
    StandInPing ping("64 bytes from 127.0.0.46: icmp_seq=1 ttl=64 time=0.04 ms\n");
    ReaderDiagram diagram;
    diagram.CreateReader("127.0.0.46", "OFF");
    diagram.engine.SetProperty("reader.Ant", "2");
    diagram.engine.StartStepping();
    EXPECT_TRUE(diagram.engine.IsRunning("reader"));
    EXPECT_THAT(ping.calls(), ElementsAre("-c|1|-W|1|127.0.0.46"));
    EXPECT_THAT(diagram.ReportsAt(0), ElementsAre("Debug Component ON !", "Antenna selected: 2",
                                                  "Connection to : tmr://127.0.0.46", "Filter: 0"));
}

TEST(RfidReader, ReadsOnlyTheSelectedAntennas) {
    ReaderDiagram diagram;
    diagram.StartSimulator("127.0.0.47", {Tag("0A", 2, -61)});
    diagram.CreateReader("127.0.0.47", "OFF");
    diagram.engine.SetProperty("reader.Ant", "2");
    diagram.engine.StartStepping();
    ASSERT_TRUE(diagram.engine.Step("reader"));
    // Shows that the selection reached the reader itself, rather than being applied to the records
    // afterwards.
    EXPECT_THAT(diagram.simulator->stats().last_antennas, ElementsAre(2));
    EXPECT_THAT(diagram.PublishedTexts(), ElementsAre("Antenna :2 ID :0A RSSI :-61"));
}

TEST(RfidReader, LogDestinationLogSendsTheLinesElsewhere) {
    StandInPing ping("ttl=64");
    ReaderDiagram diagram;
    // CreateReader isn't used because it would set LogDestination to "Console"; here the default
    // has to apply.
    diagram.engine.Create("rfid_reader", "reader");
    diagram.engine.SetProperty("reader.Ip", "127.0.0.48");
    // No glog logger exists in this process, so glog writes what it gets to standard error.
    testing::internal::CaptureStderr();
    diagram.engine.StartStepping();
    const std::string glogLines = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(diagram.engine.IsRunning("reader"));
    EXPECT_THAT(glogLines, HasSubstr(":Birth - Connection to : tmr://127.0.0.48"));
    // The console still gets the one line that says where logging goes, and the settings are left
    // to glog.
    EXPECT_THAT(diagram.ReportsAt(0), ElementsAre("Logging Component ON !"));
}

TEST(RfidReader, IsListedBetweenTheImageComponentsAndTheReport) {
    MAPS::Engine engine(false);
    // ElementsAre compares the full list in order, so adding or renaming a component of the
    // package means updating this test as well.
    EXPECT_THAT(engine.LoadPackage(VELMO_PACKAGE_FILE),
                ElementsAre("imgs_save", "imgs_save_debug", "output_image", "rfid_reader",
                            "save_raw_rfid"));
}

TEST(RfidReader, DeclaresItsPropertiesWithTheirDefaults) {
    ReaderDiagram diagram;
    diagram.engine.Create("rfid_reader", "reader");
    MAPSComponent& reader = diagram.engine.Component("reader");
    // The choice properties can be read both as text and as a number, and the two must agree.
    // Filter, for example, is "ON" and 1, the same 1 that Birth logs as "Filter: 1".
    EXPECT_EQ(reader.ReadStringProperty("Ant"), "1,2");
    EXPECT_EQ(reader.ReadIntegerProperty("Ant"), 2);
    EXPECT_EQ(reader.ReadStringProperty("LogDestination"), "Log");
    EXPECT_EQ(reader.ReadIntegerProperty("LogDestination"), 0);
    EXPECT_EQ(reader.ReadStringProperty("Filter"), "ON");
    EXPECT_EQ(reader.ReadIntegerProperty("Filter"), 1);
    EXPECT_EQ(diagram.engine.PropertyText("reader.oRFID.fifosize"), "16");
    EXPECT_EQ(diagram.engine.PropertyText("reader.componentModelVersion"), "1.0");
}

}  // namespace
