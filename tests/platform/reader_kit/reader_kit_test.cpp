/*
 * Tests the TMR_ reader calls, mostly against simulators that run in the same process on loopback
 * addresses. A typical test fills a SimConfig, starts it with StartSim, and drives a Reader, the
 * wrapper that owns the handle, through connect, settings and a timed read. It then checks both
 * ends: the statuses, texts and reads on the client side, and the requests and counters in the
 * simulator's stats. A table of misbehaving readers runs one shared sequence of steps, each row
 * failing at a step of its own choice. The last tests mostly need no connection and check URIs,
 * arguments, plans, hex output and status texts.
 */
#include "reader_kit.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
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
// Milliseconds since the Unix epoch: the start of 2024 in UTC plus 123 ms. The value needs more
// than 32 bits, so both halves of a read's timestamp matter, and the 123 shows whether
// milliseconds survive.
constexpr uint64_t kNewYear2024Ms = 1704067200123;

// Takes two digits at a time, so "0A0B" becomes 0x0A, 0x0B. An odd last digit is dropped, and a
// pair that does not start with a number makes std::stoul throw.
std::vector<uint8_t> Epc(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Builds a tag for the simulator; passing nullopt as the time leaves it without a first-seen time.
SimTag Tag(const std::string& epc, uint16_t antenna, int8_t rssi, uint16_t count,
           std::optional<uint64_t> time_ms = kNewYear2024Ms) {
    return SimTag{Epc(epc), antenna, rssi, count, time_ms};
}

// Returns a server that is already listening, so its uri() can be used at once. A config without
// an address gets a free one, which lets several simulators run side by side.
std::unique_ptr<SimServer> StartSim(SimConfig config = {}) {
    auto sim = std::make_unique<SimServer>(std::move(config));
    sim->Start();
    return sim;
}

std::string Hex(const TMR_TagReadData& read) {
    char text[2 * TMR_MAX_EPC_BYTE_COUNT + 1];
    TMR_bytesToHex(read.tag.epc, read.tag.epcByteCount, text);
    return text;
}

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Joins the two 32-bit halves. The cast has to come before the shift, since shifting a 32-bit
// value by 32 is undefined. For kNewYear2024Ms the halves are 396 and 3260150907, and 396 * 2^32 +
// 3260150907 gives 1704067200123.
uint64_t TimeMs(const TMR_TagReadData& read) {
    return (static_cast<uint64_t>(read.timestampHigh) << 32) | read.timestampLow;
}

// A created reader, destroyed with the test.
class Reader {
  public:
    explicit Reader(const std::string& uri) {
        // Remembered so that the destructor destroys the handle only if it was really created.
        created_ = TMR_create(&handle_, uri.c_str()) == TMR_SUCCESS;
        EXPECT_TRUE(created_) << uri;
    }
    ~Reader() {
        if (created_) TMR_destroy(&handle_);
    }
    TMR_Reader* operator->() { return &handle_; }
    TMR_Reader* get() { return &handle_; }

    // Sets a Gen2 plan over the given antennas and returns the first status that is not a success.
    // The plan holds only a pointer to the antenna numbers, so they are kept in a member that
    // outlives both this call and the caller's temporary.
    TMR_Status SetPlan(std::vector<uint8_t> antennas) {
        antennas_ = std::move(antennas);
        TMR_ReadPlan plan;
        const TMR_Status status = TMR_RP_init_simple(&plan, static_cast<uint8_t>(antennas_.size()),
                                                     antennas_.data(), TMR_TAG_PROTOCOL_GEN2, 1000);
        if (status != TMR_SUCCESS) return status;
        return TMR_paramSet(&handle_, TMR_PARAM_READ_PLAN, &plan);
    }
    TMR_Status SetUnique(bool unique) {
        return TMR_paramSet(&handle_, TMR_PARAM_UNIQUE_BY_ANTENNA, &unique);
    }
    // Reads for `ms`; the reads stay valid until the next Read.
    TMR_Status Read(uint32_t ms) {
        int32_t count = -1;
        TMR_TagReadData* array = nullptr;
        const TMR_Status status = TMR_readIntoArray(&handle_, ms, &count, &array);
        // The array belongs to the caller and is released with free; the copy in reads_ lets the
        // tests look at the reads without owning it. For a read without tags the array is null,
        // which free accepts.
        reads_.assign(array, array + count);
        std::free(array);
        return status;
    }
    const std::vector<TMR_TagReadData>& reads() const { return reads_; }
    // Asks with the handle, so the text can carry the details of this reader's failure; with a
    // null reader only the general text comes back.
    std::string Text(TMR_Status status) { return TMR_strerr(&handle_, status); }

  private:
    TMR_Reader handle_{};
    bool created_ = false;
    std::vector<uint8_t> antennas_;
    std::vector<TMR_TagReadData> reads_;
};

TEST(ReaderKit, ReadsTheTagsInRangeThroughAWholeCycle) {
    SimConfig config;
    config.tags = {Tag("000000000000000000000123", 1, -61, 3),
                   Tag("0A0B0C0D0E0F1011", 2, -70, 1, kNewYear2024Ms + 5)};
    auto sim = StartSim(config);
    {
        // The inner block ends the reader's life while the simulator still runs, so the close
        // request can be checked afterwards.
        Reader reader(sim->uri());
        ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
        // A start value that differs from the expected region, so a call that reports success
        // without writing a result is noticed.
        TMR_Region region = 99;
        ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region), TMR_SUCCESS);
        EXPECT_EQ(region, TMR_REGION_ETSI_302_208);
        ASSERT_EQ(reader.SetPlan({1, 2}), TMR_SUCCESS);
        ASSERT_EQ(reader.SetUnique(true), TMR_SUCCESS);
        ASSERT_EQ(reader.Read(20), TMR_SUCCESS);

        ASSERT_EQ(reader.reads().size(), 2u);
        const auto& first = reader.reads()[0];
        EXPECT_EQ(Hex(first), "000000000000000000000123");
        EXPECT_EQ(first.tag.protocol, TMR_TAG_PROTOCOL_GEN2);
        EXPECT_EQ(first.antenna, 1);
        EXPECT_EQ(first.rssi, -61);
        EXPECT_EQ(first.readCount, 3);
        EXPECT_EQ(TimeMs(first), kNewYear2024Ms);
        const auto& second = reader.reads()[1];
        EXPECT_EQ(Hex(second), "0A0B0C0D0E0F1011");
        EXPECT_EQ(second.tag.epcByteCount, 8);
        EXPECT_EQ(second.antenna, 2);
        EXPECT_EQ(second.rssi, -70);
        // Each tag keeps its own time: the second was configured 5 ms after the first.
        EXPECT_EQ(TimeMs(second), kNewYear2024Ms + 5);

        const auto stats = sim->stats();
        EXPECT_THAT(stats.last_antennas, ElementsAre(1, 2));
        // The time given to Read reaches the reader as the duration of the ROSpec.
        EXPECT_EQ(stats.last_duration_ms, 20u);
        EXPECT_EQ(stats.last_selector, llrp::kKitSelector);
        EXPECT_EQ(stats.rospecs_run, 1);
    }
    // The handle's destruction said goodbye.
    EXPECT_EQ(sim->stats().requests.back(), llrp::msg::kCloseConnection);
}

TEST(ReaderKit, NoTagInRangeGivesNoReadAndNoArray) {
    auto sim = StartSim();
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    int32_t count = -1;
    // Both outputs start with wrong values, a count of -1 and a pointer that is not null, to prove
    // that an empty read overwrites them. The pointer is not dereferenced.
    TMR_TagReadData* array = reinterpret_cast<TMR_TagReadData*>(&count);
    ASSERT_EQ(TMR_readIntoArray(reader.get(), 10, &count, &array), TMR_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(array, nullptr);
    // Without a plan the read covers every antenna.
    EXPECT_THAT(sim->stats().last_antennas, ElementsAre(0));
}

TEST(ReaderKit, UniqueByAntennaKeepsOneTagsReadsPerAntenna) {
    SimConfig config;
    // The same EPC on two antennas, with different RSSI, count and time, so that each field shows
    // which rule merged it.
    config.tags = {Tag("E2000017221101441890ABCD", 1, -65, 2),
                   Tag("E2000017221101441890ABCD", 2, -58, 4, kNewYear2024Ms + 9)};
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    ASSERT_EQ(reader.SetPlan({1, 2}), TMR_SUCCESS);

    ASSERT_EQ(reader.SetUnique(true), TMR_SUCCESS);
    ASSERT_EQ(reader.Read(10), TMR_SUCCESS);
    ASSERT_EQ(reader.reads().size(), 2u);
    EXPECT_EQ(reader.reads()[0].antenna, 1);
    EXPECT_EQ(reader.reads()[0].readCount, 2);
    EXPECT_EQ(reader.reads()[1].antenna, 2);
    EXPECT_EQ(reader.reads()[1].readCount, 4);

    // Off, the two merge: first antenna, counts added, peak RSSI, first time.
    ASSERT_EQ(reader.SetUnique(false), TMR_SUCCESS);
    ASSERT_EQ(reader.Read(10), TMR_SUCCESS);
    ASSERT_EQ(reader.reads().size(), 1u);
    EXPECT_EQ(reader.reads()[0].antenna, 1);
    // The counts 2 and 4 add up to 6; of -65 and -58 the stronger -58 stays, and the earlier time
    // wins over the one 9 ms later.
    EXPECT_EQ(reader.reads()[0].readCount, 6);
    EXPECT_EQ(reader.reads()[0].rssi, -58);
    EXPECT_EQ(TimeMs(reader.reads()[0]), kNewYear2024Ms);
}

TEST(ReaderKit, TheReadCoversThePlansAntennasOnly) {
    struct Case {
        std::vector<uint8_t> plan;
        std::vector<uint16_t> sent;
        std::vector<int> antennas_read;
    };
    // The last row shows that the plan's order is what the reader is sent, 2 before 1, while the
    // reads still come back as 1, 2.
    const Case cases[] = {
        {{1}, {1}, {1}},
        {{2}, {2}, {2}},
        {{1, 2}, {1, 2}, {1, 2}},
        {{2, 1}, {2, 1}, {1, 2}},
    };
    SimConfig config;
    config.tags = {Tag("000000000000000000000001", 1, -60, 1),
                   Tag("000000000000000000000002", 2, -60, 1)};
    auto sim = StartSim(config);
    for (const auto& c : cases) {
        SCOPED_TRACE("plan of " + std::to_string(c.plan.size()) + " antennas, first " +
                     std::to_string(c.plan[0]));
        // A new reader for each case; the one before is destroyed at the end of its round, which
        // gives the simulator's single client slot free again.
        Reader reader(sim->uri());
        ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
        ASSERT_EQ(reader.SetPlan(c.plan), TMR_SUCCESS);
        ASSERT_EQ(reader.Read(5), TMR_SUCCESS);
        EXPECT_EQ(sim->stats().last_antennas, c.sent);
        std::vector<int> antennas;
        for (const auto& read : reader.reads()) antennas.push_back(read.antenna);
        EXPECT_EQ(antennas, c.antennas_read);
    }
}

TEST(ReaderKit, ARegionThatIsSetIsReportedWithOneQuery) {
    SimConfig config;
    config.communications_standard = 1;
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    TMR_Region region = 0;
    ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region), TMR_SUCCESS);
    EXPECT_EQ(region, TMR_REGION_US_FCC_PART_15);
    // Connecting and asking for the region together cost one capability request, and it asks for
    // the regulatory part alone.
    EXPECT_THAT(sim->stats().capability_requests, ElementsAre(llrp::kRequestRegulatory));
}

TEST(ReaderKit, AReaderWithoutRegionOffersItsCountrysRegionsAndKeepsTheOneSet) {
    SimConfig config;
    config.communications_standard = 0;
    config.country_code = 250;
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    TMR_Region region = 99;
    ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region), TMR_SUCCESS);
    // With standard 0 the reader has no region set, which is reported as a successful answer of
    // TMR_REGION_NONE and not as an error.
    EXPECT_EQ(region, TMR_REGION_NONE);

    TMR_Region ids[32] = {};
    // The list carries the array, its capacity and the number of entries filled in; the caller
    // provides the array.
    TMR_RegionList list{ids, 32, 0};
    ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_SUPPORTED_REGIONS, &list), TMR_SUCCESS);
    ASSERT_EQ(list.len, 2);
    EXPECT_EQ(ids[0], TMR_REGION_ETSI_302_208);
    EXPECT_EQ(ids[1], TMR_REGION_ETSI_300_220);

    TMR_Region one[1] = {};
    // Room for one region where two are supported: the call still succeeds, and len gives the
    // entries written, 1, not the number available.
    TMR_RegionList short_list{one, 1, 0};
    ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_SUPPORTED_REGIONS, &short_list), TMR_SUCCESS);
    EXPECT_EQ(short_list.len, 1);

    // A region outside the country's list is refused, even though the kit knows its constant.
    const TMR_Region japan = TMR_REGION_JP_ARIB_STD_T89;
    ASSERT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_REGION_ID, &japan), TMR_ERROR_INVALID_REGION);
    EXPECT_EQ(reader.Text(TMR_ERROR_INVALID_REGION), "Invalid region");

    // The simulated reader has no region of its own to report, so the value read back next is the
    // one set here.
    ASSERT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_REGION_ID, &ids[0]), TMR_SUCCESS);
    ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region), TMR_SUCCESS);
    EXPECT_EQ(region, TMR_REGION_ETSI_302_208);
}

TEST(ReaderKit, AReaderWithNeitherStandardNorCountrySupportsNoRegion) {
    SimConfig config;
    config.communications_standard = 0;
    config.country_code = 0;
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    TMR_Region ids[32] = {};
    // len starts at 7 so that an empty result has to be written and cannot be mistaken for an
    // untouched list.
    TMR_RegionList list{ids, 32, 7};
    ASSERT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_SUPPORTED_REGIONS, &list), TMR_SUCCESS);
    EXPECT_EQ(list.len, 0);
}

// ---- Misbehaving readers ----

enum class Step { kConnect, kRegion, kSupportedRegions, kPlan, kUnique, kRead };

// One row of the table: how to spoil the simulator, the step that must then fail, and the status
// and text expected from it. Steps before the failing one have to succeed.
struct Misbehaviour {
    const char* name;
    std::function<void(SimConfig&)> configure;
    Step failing_step;
    TMR_Status status;
    std::string text;  // "{address}" stands for the simulator's address
    // The last two fields have defaults, so a row names them only when its failure depends on the
    // plan or the time-out.
    std::vector<uint8_t> plan = {1, 2};
    uint32_t timeout_ms = TMR_DEFAULT_RESPONSE_TIMEOUT_MS;
};

// GoogleTest prints a parameter through this operator, so a failing row appears by its name
// instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Misbehaviour& m) {
    return out << m.name;
}

class MisbehavingReader : public testing::TestWithParam<Misbehaviour> {};

// Runs the cycle up to the step that is to fail, and checks its status and text.
TEST_P(MisbehavingReader, FailsItsStepWithAStatusAndAClearText) {
    const Misbehaviour& m = GetParam();
    SimConfig config;
    config.tags = {Tag("000000000000000000000123", 1, -61, 3)};
    // Runs after the common tag has been set and before the start, so a row can change anything in
    // the config.
    m.configure(config);
    auto sim = StartSim(config);
    std::string expected = m.text;
    // The address is known only once the simulator has started, so the table holds a placeholder;
    // 9 is the length of "{address}".
    if (const size_t at = expected.find("{address}"); at != std::string::npos) {
        expected.replace(at, 9, sim->address());
    }

    Reader reader(sim->uri());
    // Set before connecting, because the wait for the connection event obeys it too; the silent
    // reader's row depends on that.
    ASSERT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_RESPONSE_TIMEOUT, &m.timeout_ms), TMR_SUCCESS);
    TMR_Region region = 0;
    TMR_Region ids[32] = {};
    TMR_RegionList list{ids, 32, 0};
    // Indexed by Step. The lambdas hold references to the locals above, and nothing is sent until
    // one of them is called.
    const std::function<TMR_Status()> steps[] = {
        [&] { return TMR_connect(reader.get()); },
        [&] { return TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region); },
        [&] { return TMR_paramGet(reader.get(), TMR_PARAM_SUPPORTED_REGIONS, &list); },
        [&] { return reader.SetPlan(m.plan); },
        [&] { return reader.SetUnique(true); },
        [&] { return reader.Read(10); },
    };
    const auto failing = static_cast<size_t>(m.failing_step);
    // Every step before the failing one must succeed, so a fault that shows too early fails the
    // test here instead of passing for the expected one.
    for (size_t step = 0; step < failing; ++step) {
        ASSERT_EQ(steps[step](), TMR_SUCCESS) << "step " << step << ": " << reader.Text(0);
    }
    const TMR_Status status = steps[failing]();
    EXPECT_EQ(status, m.status) << reader.Text(status);
    EXPECT_EQ(reader.Text(status), expected);
    // For rows that fail in the read this shows that no partial result is handed out; in the other
    // rows no read has taken place.
    EXPECT_TRUE(reader.reads().empty());
}

// Each row changes one behaviour and gives the whole text. The oversized frame claims 67108864
// bytes, which is 64 MiB against a limit of 1048576, or 1 MiB; the overrunning parameter claims 40
// bytes where its parent has 20 left.
const Misbehaviour kMisbehaviours[] = {
    {"FailingCapabilityQuery", [](SimConfig& c) { c.capabilities_before_failure = 0; },
     Step::kRegion, TMR_ERROR_LLRP,
     "Reader reported an LLRP error: GET_READER_CAPABILITIES refused with R_DeviceError (401): "
     "capability query failed on the simulated reader"},
    {"FailingSupportedRegionsQuery",
     [](SimConfig& c) {
         // Standard 0 makes the kit ask again for the supported regions. One query may pass, the
         // one for the region in the step before, and the second fails.
         c.communications_standard = 0;
         c.capabilities_before_failure = 1;
     },
     Step::kSupportedRegions, TMR_ERROR_LLRP,
     "Reader reported an LLRP error: GET_READER_CAPABILITIES refused with R_DeviceError (401): "
     "capability query failed on the simulated reader"},
    {"AntennaTheReaderLacks",
     [](SimConfig&) {},
     Step::kPlan,
     TMR_ERROR_INVALID_ANTENNA,
     "Antenna not present on the reader: antenna 3 (the reader has 2)",
     {1, 3}},
    {"RefusedReportConfiguration",
     [](SimConfig& c) { c.refused.insert(llrp::msg::kSetReaderConfig); }, Step::kUnique,
     TMR_ERROR_LLRP,
     "Reader reported an LLRP error: SET_READER_CONFIG refused with R_DeviceError (401): "
     "refused by the simulated reader"},
    {"RefusedRoSpec", [](SimConfig& c) { c.refused.insert(llrp::msg::kAddRoSpec); }, Step::kRead,
     TMR_ERROR_LLRP,
     "Reader reported an LLRP error: ADD_ROSPEC refused with R_DeviceError (401): refused by the "
     "simulated reader"},
    {"UnsupportedStart", [](SimConfig& c) { c.unsupported.insert(llrp::msg::kStartRoSpec); },
     Step::kRead, TMR_ERROR_LLRP,
     "Reader reported an LLRP error: START_ROSPEC answered with ERROR_MESSAGE, "
     "M_UnsupportedMessage (109): START_ROSPEC is not supported"},
    {"DroppedDuringRead", [](SimConfig& c) { c.drop_during_read = true; }, Step::kRead,
     TMR_ERROR_CONNECTION_CLOSED, "Connection closed by the reader"},
    {"OverrunningTagReport", [](SimConfig& c) { c.malformed = llrp_sim::Malformation::kOverrun; },
     Step::kRead, TMR_ERROR_MALFORMED_FRAME,
     "Malformed LLRP frame from the reader: parameter 240 of length 40 overruns its parent (20 "
     "bytes left)"},
    {"LengthBelowHeader", [](SimConfig& c) { c.malformed = llrp_sim::Malformation::kShortHeader; },
     Step::kRead, TMR_ERROR_MALFORMED_FRAME,
     "Malformed LLRP frame from the reader: message length 6 below the 10-byte header"},
    {"OversizedFrame", [](SimConfig& c) { c.malformed = llrp_sim::Malformation::kOversize; },
     Step::kRead, TMR_ERROR_FRAME_TOO_LARGE,
     "LLRP frame from the reader is too large: message length 67108864 exceeds the limit of "
     "1048576 bytes"},
    {"SilentBeyondTheTimeOut",
     [](SimConfig& c) { c.delay_ms = 2000; },
     Step::kConnect,
     TMR_ERROR_TIMEOUT,
     "Timed out waiting for the reader: no connection event from {address}",
     {1, 2},
     50},
};

// Uses the row's name as the test's suffix, so names must be unique and made of characters that
// GoogleTest accepts in test names.
INSTANTIATE_TEST_SUITE_P(Simulator, MisbehavingReader, testing::ValuesIn(kMisbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderKit, AnAnswerLaterThanTheTimeOutFailsTheRequest) {
    SimConfig config;
    config.delay_ms = 60;
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    // The connection event, delayed too, is awaited with the default time-out.
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    // 20 ms is shorter than the 60 ms delay of each answer. Set before the connect, it would have
    // made the connect fail instead of the request.
    const uint32_t timeout = 20;
    ASSERT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_RESPONSE_TIMEOUT, &timeout), TMR_SUCCESS);
    TMR_Region region = 0;
    const TMR_Status status = TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region);
    EXPECT_EQ(status, TMR_ERROR_TIMEOUT);
    EXPECT_EQ(reader.Text(status),
              "Timed out waiting for the reader's answer to GET_READER_CAPABILITIES");
}

TEST(ReaderKit, SlowAnswersWithinTheTimeOutStillMakeACycle) {
    SimConfig config;
    // Well within the default time-out, so the delays add up over the cycle without failing any
    // single request.
    config.delay_ms = 30;
    config.tags = {Tag("000000000000000000000123", 2, -61, 3)};
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    ASSERT_EQ(reader.SetPlan({2}), TMR_SUCCESS);
    ASSERT_EQ(reader.Read(10), TMR_SUCCESS);
    ASSERT_EQ(reader.reads().size(), 1u);
    EXPECT_EQ(reader.reads()[0].readCount, 3);
}

TEST(ReaderKit, AFailedLinkFailsEveryLaterCallAlike) {
    SimConfig config;
    config.drop_during_read = true;
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    ASSERT_EQ(reader.Read(5), TMR_ERROR_CONNECTION_CLOSED);
    TMR_Region region = 0;
    // The simulator still runs, but the kit does not reconnect by itself: the link stays failed,
    // and later calls repeat its status instead of reporting a reader that was not connected.
    EXPECT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region),
              TMR_ERROR_CONNECTION_CLOSED);
    EXPECT_EQ(reader.Read(5), TMR_ERROR_CONNECTION_CLOSED);
}

TEST(ReaderKit, ConnectingWhereNothingListensIsRefusedAtTheTimeOut) {
    Reader reader(kNobodyUri);
    const uint32_t timeout = 100;
    ASSERT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_RESPONSE_TIMEOUT, &timeout), TMR_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    const TMR_Status status = TMR_connect(reader.get());
    EXPECT_EQ(status, TMR_ERROR_CONNECTION_REFUSED);
    EXPECT_EQ(reader.Text(status), "Connection refused by the reader at 127.0.0.254:5084");
    // A refused attempt is not final at once. Half the time-out is enough to show that the kit
    // kept waiting, and leaves room for the timing of its attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ReaderKit, AReaderThatStartsListeningLateIsReachedWithinTheTimeOut) {
    SimConfig config;
    // The reader's URI has to be known before the simulator starts, so the address is fixed here,
    // outside the 127.0.0.x range the other simulators take theirs from.
    config.address = "127.0.1.31";
    config.tags = {Tag("000000000000000000000123", 1, -61, 1)};
    SimServer sim(config);
    Reader reader("tmr://127.0.1.31");
    // Starts the simulator 100 ms after the connect below has begun, so the first attempts find
    // nobody listening.
    std::thread late([&sim] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim.Start();
    });
    const TMR_Status status = TMR_connect(reader.get());
    // Joined before the assertion: a failed ASSERT_EQ returns from the test, and destroying a
    // thread that is still joinable ends the process.
    late.join();
    ASSERT_EQ(status, TMR_SUCCESS) << reader.Text(status);
    ASSERT_EQ(reader.Read(5), TMR_SUCCESS);
    EXPECT_EQ(reader.reads().size(), 1u);
}

TEST(ReaderKit, ASecondClientIsTurnedAwayByTheReaderAtTheTimeOut) {
    auto sim = StartSim();
    Reader first(sim->uri());
    ASSERT_EQ(TMR_connect(first.get()), TMR_SUCCESS);
    Reader second(sim->uri());
    const uint32_t timeout = 100;
    // Shortens only the second reader's wait; the first keeps the default and holds the slot
    // throughout.
    ASSERT_EQ(TMR_paramSet(second.get(), TMR_PARAM_RESPONSE_TIMEOUT, &timeout), TMR_SUCCESS);
    const TMR_Status status = TMR_connect(second.get());
    EXPECT_EQ(status, TMR_ERROR_CONNECTION_REJECTED);
    EXPECT_EQ(second.Text(status),
              "Reader rejected the connection attempt (status 2: a client-initiated connection "
              "already exists)");
    // Asked again while the slot stayed taken.
    EXPECT_GT(sim->stats().rejected_connections, 1);
    // The first connection is unharmed.
    EXPECT_EQ(first.Read(5), TMR_SUCCESS);
}

TEST(ReaderKit, DestroyWaitsForTheReaderToCloseItsSide) {
    struct Case {
        uint32_t linger_ms;
        int closed_by_client;
    };
    // A reader that closes late is waited for; one that does not close within the bound is not.
    const Case cases[] = {{0, 0}, {40, 0}, {2000, 1}};
    // With a linger of 0 or 40 ms the reader closes first and the count stays 0. With 2000 ms the
    // client stops waiting and closes its side itself, which counts 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linger_ms);
        SimConfig config;
        config.close_linger_ms = c.linger_ms;
        auto sim = StartSim(config);
        {
            Reader reader(sim->uri());
            ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
        }
        // The reader takes the next client once it has seen the end of the first.
        Reader next(sim->uri());
        // Success here means the simulator is done with the first connection, so its counter is
        // final when it is read.
        ASSERT_EQ(TMR_connect(next.get()), TMR_SUCCESS);
        EXPECT_EQ(sim->stats().closed_by_client, c.closed_by_client);
    }
}

// A reader that frees its client slot only some time after a connection has ended.
TEST(ReaderKit, CyclesWithoutPauseMeetAReaderSlowToFreeItsSlot) {
    constexpr int kCycles = 50;
    SimConfig config;
    // For 20 ms after each connection the simulator still turns clients away, so the next cycle's
    // connect must keep trying until the slot is free.
    config.release_ms = 20;
    config.tags = {Tag("000000000000000000000123", 1, -61, 1)};
    auto sim = StartSim(config);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        Reader reader(sim->uri());
        const TMR_Status status = TMR_connect(reader.get());
        ASSERT_EQ(status, TMR_SUCCESS) << reader.Text(status);
        ASSERT_EQ(reader.Read(1), TMR_SUCCESS);
        EXPECT_EQ(reader.reads().size(), 1u);
    }
    const auto stats = sim->stats();
    // Only accepted clients count as connections; those turned away are counted apart. That gives
    // exactly 50 here and at least 49 rejections below, more if a cycle was turned away
    // repeatedly.
    EXPECT_EQ(stats.connections, kCycles);
    EXPECT_EQ(stats.rospecs_run, kCycles);
    // Every cycle after the first met the taken slot.
    EXPECT_GE(stats.rejected_connections, kCycles - 1);
}

TEST(ReaderKit, KeepalivesDuringAReadAreAnswered) {
    SimConfig config;
    config.keepalive_during_read = true;
    config.tags = {Tag("000000000000000000000123", 1, -61, 3)};
    auto sim = StartSim(config);
    {
        Reader reader(sim->uri());
        ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
        ASSERT_EQ(reader.Read(30), TMR_SUCCESS);
        EXPECT_EQ(reader.reads().size(), 1u);
    }
    // A keepalive acknowledgement gets no answer to wait for, so the counters are read after the
    // connection has ended, when it must have been sent.
    const auto stats = sim->stats();
    EXPECT_EQ(stats.keepalives_sent, 1);
    EXPECT_EQ(stats.keepalive_acks, 1);
}

TEST(ReaderKit, ReportsArrivingBeforeTheStartAnswerAreKept) {
    SimConfig config;
    // The tag reports come while the kit still waits for the answer to START_ROSPEC. It has to
    // keep them for the read instead of dropping them as unexpected messages, and still answer the
    // keepalive.
    config.early_reports = true;
    config.keepalive_during_read = true;
    config.tags = {Tag("000000000000000000000123", 1, -61, 3),
                   Tag("000000000000000000000456", 2, -62, 1)};
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    ASSERT_EQ(reader.Read(10), TMR_SUCCESS);
    ASSERT_EQ(reader.reads().size(), 2u);
    EXPECT_EQ(Hex(reader.reads()[1]), "000000000000000000000456");
    EXPECT_EQ(sim->stats().keepalive_acks, 1);
}

TEST(ReaderKit, ObservationsSpreadOverReportsMergeIntoOneRead) {
    SimConfig config;
    config.split_reports = true;
    // The count of 5 reaches the client in pieces over several reports. With unique-by-antenna on,
    // the pieces share EPC and antenna, so they add up to one read again.
    config.tags = {Tag("000000000000000000000123", 1, -61, 5)};
    auto sim = StartSim(config);
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    ASSERT_EQ(reader.SetUnique(true), TMR_SUCCESS);
    ASSERT_EQ(reader.Read(10), TMR_SUCCESS);
    ASSERT_EQ(reader.reads().size(), 1u);
    EXPECT_EQ(reader.reads()[0].readCount, 5);
}

// The ids of the process's threads that carry the receiver's name.
std::set<std::string> ReceiverThreads() {
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // A thread can end between the listing and the opening of its file; getline then fails
            // and the thread is left out.
            if (std::getline(comm, name) && name == "llrp-receiver") ids.insert(entry->d_name);
        }
        closedir(tasks);
    }
    return ids;
}

// Counts the receivers that run now and were not in the earlier set: with 11 before and 11 and 12
// now, the result is 1. Threads that have ended since do not lower it.
size_t Started(const std::set<std::string>& before) {
    const auto now = ReceiverThreads();
    return static_cast<size_t>(std::count_if(
        now.begin(), now.end(), [&](const std::string& id) { return !before.contains(id); }));
}

// Its end is TMR_destroy's join; an ended thread may linger in /proc for a moment, so only
// the threads started since the test began are counted.
TEST(ReaderKit, EachConnectionStartsOneReceiverThread) {
    auto first_sim = StartSim();
    auto second_sim = StartSim();
    // Taken after both simulators have started, so nothing their start brings can be counted as a
    // reader's thread.
    const auto before = ReceiverThreads();
    Reader first(first_sim->uri());
    Reader second(second_sim->uri());
    // Creating a handle starts no thread; only the connect does.
    EXPECT_EQ(Started(before), 0u);
    ASSERT_EQ(TMR_connect(first.get()), TMR_SUCCESS);
    EXPECT_EQ(Started(before), 1u);
    ASSERT_EQ(TMR_connect(second.get()), TMR_SUCCESS);
    EXPECT_EQ(Started(before), 2u);
}

// ---- Calls without a reader ----

TEST(ReaderKit, CreateAcceptsReaderUrisOnly) {
    struct Case {
        const char* uri;
        TMR_Status status;
    };
    // Creating only parses the URI, so hosts that do not exist succeed. A port must be plain
    // digits from 1 to 65535, which rules out 0, 65536, "+80" and an empty port; a path, a space,
    // a semicolon or a leading hyphen in the host is refused too.
    const Case cases[] = {
        {"tmr://reader-1.local", TMR_SUCCESS},
        {"tmr://192.168.1.100", TMR_SUCCESS},
        {"tmr://127.0.0.2:5085", TMR_SUCCESS},
        {"tmr://127.0.0.2:65535", TMR_SUCCESS},
        {"", TMR_ERROR_INVALID_URI},
        {"tmr://", TMR_ERROR_INVALID_URI},
        {"http://127.0.0.2", TMR_ERROR_INVALID_URI},
        {"tmr://127.0.0.2:", TMR_ERROR_INVALID_URI},
        {"tmr://127.0.0.2:0", TMR_ERROR_INVALID_URI},
        {"tmr://127.0.0.2:65536", TMR_ERROR_INVALID_URI},
        {"tmr://127.0.0.2:+80", TMR_ERROR_INVALID_URI},
        {"tmr://127.0.0.2/path", TMR_ERROR_INVALID_URI},
        {"tmr://reader one", TMR_ERROR_INVALID_URI},
        {"tmr://-reader", TMR_ERROR_INVALID_URI},
        {"tmr://a;b", TMR_ERROR_INVALID_URI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        TMR_Reader reader;
        EXPECT_EQ(TMR_create(&reader, c.uri), c.status);
        if (c.status == TMR_SUCCESS) {
            EXPECT_EQ(TMR_destroy(&reader), TMR_SUCCESS);
        } else {
            // A failed create still leaves the handle in a defined state, null, so it can be
            // passed to TMR_strerr; only a successful one is destroyed here.
            EXPECT_EQ(reader.state, nullptr);
            EXPECT_STREQ(TMR_strerr(&reader, c.status), "Invalid reader URI");
        }
    }
    TMR_Reader reader;
    EXPECT_EQ(TMR_create(&reader, nullptr), TMR_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TMR_create(nullptr, "tmr://x"), TMR_ERROR_INVALID_ARGUMENT);
}

TEST(ReaderKit, CallsThatNeedAConnectionSaySo) {
    Reader reader("tmr://127.0.0.2");
    TMR_Region region = 0;
    EXPECT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, &region), TMR_ERROR_NOT_CONNECTED);
    EXPECT_EQ(reader.Text(TMR_ERROR_NOT_CONNECTED), "Reader not connected");
    // A plan needs the connection because its antennas are checked against those the reader has.
    EXPECT_EQ(reader.SetPlan({1}), TMR_ERROR_NOT_CONNECTED);
    EXPECT_EQ(reader.SetUnique(true), TMR_ERROR_NOT_CONNECTED);
    EXPECT_EQ(reader.Read(1), TMR_ERROR_NOT_CONNECTED);
    // The time-out is the kit's own and can be set beforehand.
    uint32_t timeout = 0;
    EXPECT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_RESPONSE_TIMEOUT, &timeout),
              TMR_ERROR_INVALID_ARGUMENT);
    timeout = 250;
    EXPECT_EQ(TMR_paramSet(reader.get(), TMR_PARAM_RESPONSE_TIMEOUT, &timeout), TMR_SUCCESS);
    // Overwritten so that the 250 checked below can only come from the kit.
    timeout = 0;
    EXPECT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_RESPONSE_TIMEOUT, &timeout), TMR_SUCCESS);
    EXPECT_EQ(timeout, 250u);
}

TEST(ReaderKit, UnknownKeysNullValuesAndASecondConnectAreRefused) {
    auto sim = StartSim();
    Reader reader(sim->uri());
    ASSERT_EQ(TMR_connect(reader.get()), TMR_SUCCESS);
    EXPECT_EQ(TMR_connect(reader.get()), TMR_ERROR_ALREADY_CONNECTED);
    uint32_t value = 0;
    // 77 stands for no known key; the text names the number so that the caller can find the wrong
    // request.
    const TMR_Status unknown = TMR_paramGet(reader.get(), static_cast<TMR_Param>(77), &value);
    EXPECT_EQ(unknown, TMR_ERROR_UNSUPPORTED_PARAM);
    EXPECT_EQ(reader.Text(unknown), "Unsupported parameter: 77 cannot be read");
    // The read plan is a real key that can be set but not read, and gets the same status as an
    // unknown one.
    EXPECT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_READ_PLAN, &value), TMR_ERROR_UNSUPPORTED_PARAM);
    EXPECT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_REGION_ID, nullptr), TMR_ERROR_INVALID_ARGUMENT);
    // The list itself is valid but claims room for 4 regions without an array, which has to be
    // refused before anything is written.
    TMR_RegionList no_array{nullptr, 4, 0};
    EXPECT_EQ(TMR_paramGet(reader.get(), TMR_PARAM_SUPPORTED_REGIONS, &no_array),
              TMR_ERROR_INVALID_ARGUMENT);
}

TEST(ReaderKit, SimpleReadPlansAreGen2OverRealAntennaNumbers) {
    // Antenna 0 is not a valid number in a plan. A count of 2 takes it in and fails, while a count
    // of 1 stops at antenna 1, so the same array serves both outcomes.
    const uint8_t antennas[] = {1, 0};
    TMR_ReadPlan plan{};
    EXPECT_EQ(TMR_RP_init_simple(&plan, 2, antennas, TMR_TAG_PROTOCOL_GEN2, 1000),
              TMR_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TMR_RP_init_simple(&plan, 1, antennas, 3, 1000), TMR_ERROR_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(TMR_RP_init_simple(&plan, 1, nullptr, TMR_TAG_PROTOCOL_GEN2, 1000),
              TMR_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TMR_RP_init_simple(nullptr, 1, antennas, TMR_TAG_PROTOCOL_GEN2, 1000),
              TMR_ERROR_INVALID_ARGUMENT);
    ASSERT_EQ(TMR_RP_init_simple(&plan, 1, antennas, TMR_TAG_PROTOCOL_GEN2, 1000), TMR_SUCCESS);
    EXPECT_EQ(plan.antennaCount, 1);
    // Compares pointers: the plan borrows the caller's array and does not copy it, so the array
    // must stay alive for as long as the plan is used.
    EXPECT_EQ(plan.antennas, antennas);
    EXPECT_EQ(plan.protocol, TMR_TAG_PROTOCOL_GEN2);
    EXPECT_EQ(plan.weight, 1000u);
}

TEST(ReaderKit, BytesToHexGivesTwoUpperCaseDigitsPerByte) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string hex;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x0A}, "0A"},
        {{0x00, 0xFF, 0xab, 0x10}, "00FFAB10"},
        {std::vector<uint8_t>(62, 0xC3), Repeat("C3", 62)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        char text[2 * TMR_MAX_EPC_BYTE_COUNT + 2];
        // Filled with a visible character, so that a missing terminator cannot be hidden by a zero
        // that was already there.
        std::fill(std::begin(text), std::end(text), 'x');
        TMR_bytesToHex(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), text);
        EXPECT_EQ(std::string(text), c.hex);
        // The terminator comes straight after the digits, at index 2 * size; for the empty input
        // that is index 0.
        EXPECT_EQ(text[2 * c.bytes.size()], '\0');
    }
}

TEST(ReaderKit, StatusTextsWithoutAReader) {
    struct Case {
        TMR_Status status;
        const char* text;
    };
    const Case cases[] = {
        {TMR_SUCCESS, "Success"},
        {TMR_ERROR_INVALID_REGION, "Invalid region"},
        {TMR_ERROR_TIMEOUT, "Timed out waiting for the reader"},
        {TMR_ERROR_CONNECTION_REFUSED, "Connection refused by the reader"},
        {TMR_ERROR_CONNECTION_CLOSED, "Connection closed by the reader"},
        {TMR_ERROR_MALFORMED_FRAME, "Malformed LLRP frame from the reader"},
        {TMR_ERROR_FRAME_TOO_LARGE, "LLRP frame from the reader is too large"},
        {TMR_ERROR_LLRP, "Reader reported an LLRP error"},
        {0x7F000000, "Unknown status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without a reader there are no details to add, so only the general text of the status
        // comes back; a number outside the known ones gives "Unknown status".
        EXPECT_STREQ(TMR_strerr(nullptr, c.status), c.text);
    }
    // Pins the numeric value, so a change to the constant is noticed even though the tests use its
    // name.
    EXPECT_EQ(TMR_ERROR_INVALID_REGION, 0x200010Bu);
}

}  // namespace
