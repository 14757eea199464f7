/*
 * ReadRFIDTags is run here against a simulated LLRP reader on loopback, and both the records it
 * returns and the requests the reader saw are checked. A test fills a SimConfig, builds and starts
 * a SimServer from it, passes the server's uri to the read and then looks at stats(). A step that
 * fails doesn't return: it ends the process with an exit code and a line on standard error. Those
 * cases therefore run in a child process, driven by a table with one row per failing step.
 */
#include "rfid_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "llrp_codec.h"
#include "llrp_reader_sim.h"

namespace {

using llrp_sim::SimConfig;
using llrp_sim::SimServer;
using llrp_sim::SimTag;
using testing::ElementsAre;

// Nothing listens there: the simulators of the tests take addresses from 127.0.0.2 to .250.
constexpr const char* kNobodyUri = "tmr://127.0.0.254";
// The smallest value that needs more than 32 bits: a timestamp cut to 32 bits would come back as
// 0.
constexpr uint64_t kTwoToThe32 = 4294967296u;

// Byte i is first + i * step, modulo 256. Bytes(12, 0x0A, 0x11) gives 0A, 1B, 2C and so on up to
// C5, and a step of 0 repeats the first byte.
std::vector<uint8_t> Bytes(size_t count, uint8_t first, uint8_t step) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i * step));
    return bytes;
}

SimTag Tag(std::vector<uint8_t> epc, uint16_t antenna, int8_t rssi, uint16_t count,
           uint64_t time_ms) {
    return SimTag{std::move(epc), antenna, rssi, count, time_ms};
}

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

TEST(ReadRFIDTags, ReturnsEveryTagReadOfTheCycle) {
    SimConfig config;
    // The two EPCs differ in length, 12 and 62 bytes, which become 24 and 124 hexadecimal digits.
    // Both timestamps need more than 32 bits.
    config.tags = {Tag(Bytes(12, 0x0A, 0x11), 1, -61, 3, kTwoToThe32),
                   Tag(Bytes(62, 0xC3, 0), 2, -75, 1, 1704067200123)};
    SimServer sim(config);
    sim.Start();

    const auto records = ReadRFIDTags(sim.uri(), "1,2");

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag_id, "0A1B2C3D4E5F708192A3B4C5");
    EXPECT_EQ(records[0].antenna, 1);
    EXPECT_EQ(records[0].rssi, -61);
    EXPECT_EQ(records[0].timestamp, kTwoToThe32);
    EXPECT_EQ(records[0].read_count, 3);
    EXPECT_EQ(records[1].tag_id, Repeat("C3", 62));
    EXPECT_EQ(records[1].tag_id.size(), 124u);
    EXPECT_EQ(records[1].antenna, 2);
    EXPECT_EQ(records[1].rssi, -75);
    EXPECT_EQ(records[1].timestamp, 1704067200123u);
    EXPECT_EQ(records[1].read_count, 1);

    const auto stats = sim.stats();
    EXPECT_EQ(stats.last_duration_ms, 200u);
    EXPECT_EQ(stats.last_selector, llrp::kKitSelector);
}

TEST(ReadRFIDTags, NoTagInRangeGivesNothingAndStillClosesTheReader) {
    SimServer sim{SimConfig{}};
    sim.Start();
    // No tags is a normal result, so the call returns an empty list instead of ending the process.
    EXPECT_TRUE(ReadRFIDTags(sim.uri(), "1").empty());
    const auto stats = sim.stats();
    EXPECT_EQ(stats.rospecs_run, 1);
    // Closing has to be the last request even when there is nothing to return.
    EXPECT_EQ(stats.requests.back(), llrp::msg::kCloseConnection);
}

TEST(ReadRFIDTags, OneTagSeenThroughTwoAntennasGivesOneRecordPerAntenna) {
    const auto epc = Bytes(12, 0x00, 0);
    SimConfig config;
    // The EPC is the same in both, so merging records by tag id alone would lose one antenna
    // together with its own RSSI and read count.
    config.tags = {Tag(epc, 1, -61, 2, 1000), Tag(epc, 2, -64, 5, 1001)};
    SimServer sim(config);
    sim.Start();
    const auto records = ReadRFIDTags(sim.uri(), "1,2");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag_id, records[1].tag_id);
    EXPECT_EQ(records[0].antenna, 1);
    EXPECT_EQ(records[0].read_count, 2);
    EXPECT_EQ(records[1].antenna, 2);
    EXPECT_EQ(records[1].read_count, 5);
}

TEST(ReadRFIDTags, TheAntennaTextChoosesThePlansAntennasInOrder) {
    struct Case {
        const char* text;
        std::vector<uint16_t> plan;
        std::vector<int32_t> antennas_read;
    };
    // The tags sit one on each antenna, so the records show which antennas really took part, while
    // the plan shows what the reader was asked for. One simulator serves all the cases, so each
    // read has to connect and close by itself.
    const Case cases[] = {
        {"1", {1}, {1}},
        {"2", {2}, {2}},
        {"1,2", {1, 2}, {1, 2}},
    };
    SimConfig config;
    config.tags = {Tag(Bytes(12, 1, 0), 1, -60, 1, 1), Tag(Bytes(12, 2, 0), 2, -60, 1, 2)};
    SimServer sim(config);
    sim.Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto records = ReadRFIDTags(sim.uri(), c.text);
        EXPECT_EQ(sim.stats().last_antennas, c.plan);
        std::vector<int32_t> antennas;
        for (const auto& record : records) antennas.push_back(record.antenna);
        EXPECT_EQ(antennas, c.antennas_read);
    }
}

TEST(ReadRFIDTags, AReaderWithARegionIsNeverAskedForItsSupportedRegions) {
    SimConfig config;
    // A second regulatory query would fail; the plan's general query comes second.
    config.capabilities_before_failure = 2;
    SimServer sim(config);
    sim.Start();
    ReadRFIDTags(sim.uri(), "1");
    // ElementsAre also fixes the number of requests, so an extra query fails the test even if the
    // reader answers it.
    EXPECT_THAT(sim.stats().capability_requests,
                ElementsAre(llrp::kRequestRegulatory, llrp::kRequestGeneral));
}

TEST(ReadRFIDTags, AReaderWithoutRegionGetsItsFirstSupportedOne) {
    SimConfig config;
    // With 0 here the simulated reader counts as having no region set, which sends the read
    // through the steps that pick one.
    config.communications_standard = 0;
    config.country_code = 36;  // two regions allowed
    config.tags = {Tag(Bytes(12, 5, 0), 1, -60, 1, 7)};
    SimServer sim(config);
    sim.Start();
    EXPECT_EQ(ReadRFIDTags(sim.uri(), "1").size(), 1u);
    // Region, supported regions, setting the region, then the plan.
    EXPECT_THAT(sim.stats().capability_requests,
                ElementsAre(llrp::kRequestRegulatory, llrp::kRequestRegulatory,
                            llrp::kRequestRegulatory, llrp::kRequestGeneral));
}

// ---- Reader errors end the process ----

struct ReaderError {
    // Used as the suffix of the test name, so it must be unique in the table and hold only letters
    // and digits.
    const char* name;
    std::function<void(SimConfig&)> configure;  // empty: no reader at all
    std::string uri;                            // empty: the simulator's
    std::string antennas;
    int exit_code;
    std::string line;
};

// GoogleTest prints the parameter of a failing test through this operator; without it the struct
// would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReaderError& e) {
    return out << e.name;
}

class ReadRFIDTagsError : public testing::TestWithParam<ReaderError> {};

TEST_P(ReadRFIDTagsError, ExitsWithTheStepsCodeAndLine) {
    // In this style the child starts the test binary afresh and runs up to the death test, instead
    // of carrying on from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ReaderError& e = GetParam();
    // The whole block runs in the child, so the simulator is created and lives there too. If the
    // read returns, the child exits with 0, which matches no row. Eq compares all of standard
    // error with the line, so any additional output also fails the test.
    EXPECT_EXIT(
        {
            std::string uri = e.uri;
            std::unique_ptr<SimServer> sim;
            if (e.configure) {
                // Rows without a configure function skip this and use their own uri, as creating
                // and connecting fail before a simulator would matter.
                SimConfig config;
                e.configure(config);
                sim = std::make_unique<SimServer>(config);
                sim->Start();
                uri = sim->uri();
            }
            ReadRFIDTags(uri, e.antennas);
            std::exit(0);
        },
        testing::ExitedWithCode(e.exit_code), testing::Eq(e.line));
}

const std::string kRefusal = "R_DeviceError (401): refused by the simulated reader\n";
const std::string kCapabilityFailure =
    "Reader reported an LLRP error: GET_READER_CAPABILITIES refused with R_DeviceError (401): "
    "capability query failed on the simulated reader\n";

// The rows follow the steps of a read, from creating the reader to reading tags. The two strings
// above must stay defined before this table, because globals of one file are initialised in order
// and the rows copy them. "1,x" fails while the text is parsed, whereas "3" parses and fails only
// when the plan meets a reader with two antennas.
const ReaderError kReaderErrors[] = {
    {"CreatingReader", nullptr, "tmr://", "1,2", 1, "Error creating reader: Invalid reader URI\n"},
    {"ConnectingReader", nullptr, kNobodyUri, "1,2", 1,
     "Error connecting reader: Connection refused by the reader at 127.0.0.254:5084\n"},
    {"GettingRegion", [](SimConfig& c) { c.capabilities_before_failure = 0; }, "", "1,2", 1,
     "Error getting region: " + kCapabilityFailure},
    {"GettingSupportedRegions",
     [](SimConfig& c) {
         c.communications_standard = 0;
         // One query succeeds and the next fails. The first looks for a region and finds none, so
         // the failure lands on the query for the supported regions.
         c.capabilities_before_failure = 1;
     },
     "", "1,2", 153, "Error getting supported regions: " + kCapabilityFailure},
    {"NoSupportedRegion",
     [](SimConfig& c) {
         c.communications_standard = 0;
         // Both queries succeed here, but the country code leaves no region to choose from, so the
         // step fails without any refusal by the reader.
         c.country_code = 0;
     },
     "", "1,2", 157, "Error Reader doesn't supportany regions: Invalid region\n"},
    {"SettingRegion",
     [](SimConfig& c) {
         c.communications_standard = 0;
         // Two queries pass, so the third, made while setting the region, is the one that fails.
         c.capabilities_before_failure = 2;
     },
     "", "1,2", 1, "Error setting region: " + kCapabilityFailure},
    {"InitializingReadPlan", [](SimConfig&) {}, "", "1,x", 1,
     "Error initializing the  read plan: Invalid argument\n"},
    {"SettingReadPlan", [](SimConfig&) {}, "", "3", 1,
     "Error setting read plan: Antenna not present on the reader: antenna 3 (the reader has "
     "2)\n"},
    {"SettingUniqueByAntenna", [](SimConfig& c) { c.refused.insert(llrp::msg::kSetReaderConfig); },
     "", "1,2", 1,
     "Error setting uniqueByAntenna: Reader reported an LLRP error: SET_READER_CONFIG refused "
     "with " +
         kRefusal},
    {"ReadingTagsRefused", [](SimConfig& c) { c.refused.insert(llrp::msg::kAddRoSpec); }, "", "1,2",
     1, "Error reading tags: Reader reported an LLRP error: ADD_ROSPEC refused with " + kRefusal},
    {"ReadingTagsDropped", [](SimConfig& c) { c.drop_during_read = true; }, "", "1,2", 1,
     "Error reading tags: Connection closed by the reader\n"},
};

INSTANTIATE_TEST_SUITE_P(FailureTable, ReadRFIDTagsError, testing::ValuesIn(kReaderErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExitWithReaderError, FormatsOntoStandardErrorAndExitsWithTheCode) {
    EXPECT_EXIT(ExitWithReaderError(42, "Error %s: %s\n", "doing", "it failed"),
                testing::ExitedWithCode(42), testing::Eq("Error doing: it failed\n"));
}

}  // namespace
