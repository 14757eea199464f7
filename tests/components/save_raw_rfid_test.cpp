// save_raw_rfid driven through the engine, stepping: hand-made records and sensor samples, or the
// records of an rfid_reader reading the simulated reader on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "llrp_reader_sim.h"
#include "log.h"  // GetUTCDate, GetUTCTime
#include "maps_engine.h"
#include "test_support.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace fs = std::filesystem;

// The rows follow this column order, and the tests pick fields by index: 1 and 2 are the stamp, 3
// the fix type and 6 the course.
const std::string kHeader =
    "VEHICLE,UTC_DATE,UTC_TIME,FIX_TYPE,NUMBER_OF_SATS,CORRECTION_AGE,COURSE,SPEED,LAT,LON,"
    "RECEIVING_ANTENNA,TAG_ID,RSSI";
const std::string kRecord = "Antenna :2 ID :000000000000000000000123 RSSI :-61";

// "date,time" texts of every second from `from` to `to`, as the report writes them.
std::set<std::string> StampsBetween(std::chrono::system_clock::time_point from,
                                    std::chrono::system_clock::time_point to) {
    std::set<std::string> stamps;
    // Rounding down to the whole second makes the range include the last second. From 10.7 to 12.1
    // it yields 10, 11 and 12; counting from 10.7 itself would stop at 11.7 and miss 12.
    for (auto at = std::chrono::floor<std::chrono::seconds>(from); at <= to;
         at += std::chrono::seconds(1)) {
        stamps.insert(GetUTCDate(at) + "," + GetUTCTime(at));
    }
    return stamps;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream stream(text);
    while (std::getline(stream, piece, separator)) pieces.push_back(piece);
    // std::getline gives no piece after a final separator, so it is added here. A file that ends
    // in a newline therefore splits into its lines plus one empty text, which the line counts in
    // the tests include.
    if (!text.empty() && text.back() == separator) pieces.push_back("");
    return pieces;
}

// One set of sensor values for a row. The default sizes are the smallest the component accepts, as
// it reads nav element 13, GPS element 11 and speed element 0; one value less makes it skip the
// record.
struct Sensors {
    double speed = 1.25;
    double heading = -std::numbers::pi / 2;  // radians
    double navigationStatus = 19.0;
    std::size_t navSize = 14;
    std::size_t gpsSize = 12;
    std::size_t speedSize = 1;
};

// One engine with the package loaded and a save_raw_rfid "report" that writes into a fresh
// folder and logs to the host console.
class ReportDiagram {
  public:
    ReportDiagram() {
        engine.LoadPackage(VELMO_PACKAGE_FILE);
        engine.Create("save_raw_rfid", "report");
        // The path and name have to be set before Start, because the report file is opened during
        // birth.
        EXPECT_TRUE(engine.SetProperty("report.FilePath", folder.path().string()));
        EXPECT_TRUE(engine.SetProperty("report.FileName", "Report"));
    }
    // Also runs after a test that has stopped the engine itself, so stopping twice has to be
    // harmless.
    ~ReportDiagram() { engine.StopStepping(); }

    void Start() {
        // The two clock readings enclose the birth of the component, so the stamp in the file name
        // must be one of the seconds between them.
        startedFrom = std::chrono::system_clock::now();
        engine.StartStepping();
        startedTo = std::chrono::system_clock::now();
    }

    // The four sampled inputs, then the record, then one step.
    void Feed(const std::string& record, const Sensors& sensors = {}) {
        // Each call gets a later timestamp than the one before, starting at 1000.
        time += 1000;
        // The filler differs from the values the tests expect, so a row built from the wrong
        // element would show -7 or its bits.
        std::vector<double> nav(sensors.navSize, -7.0);
        // A vector cut to 13 values has no element 13 and is pushed without the status.
        if (nav.size() > 13) nav[13] = sensors.navigationStatus;
        std::vector<double> gps(sensors.gpsSize, -3.0);
        // The row takes latitude from element 0, longitude from 1, the satellite count from 9 and
        // the correction age from 11. The 35.0 in element 2 appears in no column.
        const double gpsValues[] = {48.8566, 2.3522, 35.0, 0, 0, 0, 0, 0, 0, 12, 0, 0.4};
        for (std::size_t at = 0; at < gps.size() && at < 12; ++at) gps[at] = gpsValues[at];
        // These inputs use sampling readers and the record a FIFO reader, so the values have to be
        // in place before the record that triggers the row arrives.
        engine.Push("report.iSpeed", time, std::vector<double>(sensors.speedSize, sensors.speed));
        engine.Push("report.iEFKEuler", time, {0.1, 0.2, sensors.heading});
        engine.Push("report.iEKFNav", time, nav);
        engine.Push("report.iGPSPos", time, gps);
        engine.PushBytes("report.iRFID", time, record);
        // The step counts as done even when the component rejects the record; a rejection shows up
        // in the error reports instead.
        EXPECT_TRUE(engine.Step("report"));
    }

    // Every report file of the folder, by name.
    std::vector<fs::path> ReportFiles() const {
        // The set sorts the paths, since directory iteration has no defined order. The two-run
        // test relies on this to find "Report..." before "Second...".
        std::set<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder.path())) files.insert(entry.path());
        return {files.begin(), files.end()};
    }

    // The lines of the only report file.
    std::vector<std::string> ReportLines() const {
        const auto files = ReportFiles();
        // ASSERT macros need a function returning void, so the count is checked with EXPECT and an
        // empty folder returns no lines.
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return {};
        return Split(ReadFile(files.front()), '\n');
    }

    // The reports about the component at `level` (0 information, 2 error).
    std::vector<std::string> ReportsAt(int level) const {
        std::vector<std::string> texts;
        for (const auto& report : engine.Reports()) {
            // Reports from other instances, such as the reader in the loopback test, are left out.
            if (report.instance == "report" && report.level == level) texts.push_back(report.text);
        }
        return texts;
    }

    // Declared before the engine and so destroyed after it: the folder outlives the component that
    // writes into it.
    TempDir folder;
    MAPS::Engine engine{false};
    MAPSTimestamp time = 0;
    std::chrono::system_clock::time_point startedFrom, startedTo;
};

// The row without its date and time, and checks that those are the time of writing.
std::string RowWithoutStamp(const std::string& line, const std::set<std::string>& stamps) {
    std::vector<std::string> fields = Split(line, ',');
    // The returned text equals no expected row, so the caller's comparison fails and prints the
    // line.
    if (fields.size() != 13) return "not 13 fields: " + line;
    EXPECT_THAT(stamps, Contains(fields[1] + "," + fields[2])) << line;
    // Erases fields 1 and 2, the date and the time, which leaves 11 of the 13 fields for an exact
    // comparison.
    fields.erase(fields.begin() + 1, fields.begin() + 3);
    std::string joined;
    for (const auto& field : fields) joined += (joined.empty() ? "" : ",") + field;
    return joined;
}

TEST(SaveRawRfid, NamesTheReportAfterItsBirthAndWritesOneRowPerRecord) {
    ReportDiagram diagram;
    diagram.Start();
    // Rows are stamped when they are written, not at birth, so they get a time window of their
    // own.
    const auto writtenFrom = std::chrono::system_clock::now();
    diagram.Feed(kRecord);
    diagram.Feed("Antenna :1 ID :00000000000000000ABC RSSI :-100");
    const auto writtenTo = std::chrono::system_clock::now();
    // The writer buffers its rows, so the file is complete only after the stop has closed it.
    diagram.engine.StopStepping();

    const auto files = diagram.ReportFiles();
    ASSERT_EQ(files.size(), 1u);
    std::set<std::string> names;
    // A stamp such as "20240101,120000" becomes "Report20240101_120000.csv". All seconds of the
    // window are candidates, because the birth may cross into the next second.
    for (const auto& stamp : StampsBetween(diagram.startedFrom, diagram.startedTo)) {
        const auto comma = stamp.find(',');
        names.insert(diagram.folder.path().string() + "/Report" + stamp.substr(0, comma) + "_" +
                     stamp.substr(comma + 1) + ".csv");
    }
    EXPECT_THAT(names, Contains(files.front().string()));
    EXPECT_THAT(diagram.ReportsAt(0), Contains("CSV filename: " + files.front().string()));

    const auto lines = diagram.ReportLines();
    // The header, two rows and the empty piece after the last newline.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kHeader);
    const auto stamps = StampsBetween(writtenFrom, writtenTo);
    EXPECT_EQ(RowWithoutStamp(lines[1], stamps),
              "Tollivare_000001,3,12.000000,0.400000,-90.000000,1.250000,48.856600,2.352200,2,"
              "000000000000000000000123,-61");
    EXPECT_EQ(RowWithoutStamp(lines[2], stamps),
              "Tollivare_000002,3,12.000000,0.400000,-90.000000,1.250000,48.856600,2.352200,1,"
              "00000000000000000ABC,-100");
    EXPECT_EQ(lines[3], "");
    EXPECT_THAT(diagram.ReportsAt(2), IsEmpty());
}

TEST(SaveRawRfid, LogsTheRecordAndTheRowWithoutItsVehicle) {
    ReportDiagram diagram;
    diagram.Start();
    const auto from = std::chrono::system_clock::now();
    diagram.Feed(kRecord);
    const auto to = std::chrono::system_clock::now();
    // Log reports can be read while the component is still running, unlike the buffered rows of
    // the file.
    const auto logs = diagram.ReportsAt(0);
    // Guards the index below: with fewer than two reports, size() - 2 would wrap around.
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[logs.size() - 2], kRecord);
    const std::string summary = logs.back();
    // The summary starts with a comma because the vehicle name that would stand before it is left
    // out.
    const std::string prefix = ", UTC_DATE:";
    ASSERT_THAT(summary, testing::StartsWith(prefix));
    // The date has 8 characters and the time 6. Both are cut out at fixed places, checked against
    // the window, then put back into the expected text so that everything else is compared
    // exactly.
    const std::string date = summary.substr(prefix.size(), 8);
    const std::string time =
        summary.substr(prefix.size() + 8 + std::string(", UTC_TIME:").size(), 6);
    EXPECT_THAT(StampsBetween(from, to), Contains(date + "," + time));
    EXPECT_EQ(summary, ", UTC_DATE:" + date + ", UTC_TIME:" + time +
                           ", FIX_TYPE:3, NUMBER_OF_SATS:12.000000, CORRECTION_AGE:0.400000, "
                           "COURSE:-90.000000, SPEED:1.250000, LAT:48.856600, LON:2.352200, "
                           "RECEIVING_ANTENNA:2, TAG_ID:000000000000000000000123, RSSI:-61");
}

TEST(SaveRawRfid, WritesFixTypeAndCourseFromTheSampledNavigationAndHeading) {
    struct Case {
        double navigationStatus;
        double heading;
        const char* fixType;
        const char* course;
    };
    // The fix type is the status cut to an integer and reduced to its low four bits: 19 is 16 + 3
    // and gives 3, 7.9 gives 7, and -1 has all four bits set and gives 15. NaN and 1e300 fit no
    // integer and give 0. The course is the heading in degrees without wrapping, so -3 pi stays
    // -540.
    const Case cases[] = {
        {3.0, 0.0, "3", "0.000000"},
        {19.0, std::numbers::pi, "3", "180.000000"},
        {7.9, -std::numbers::pi / 2, "7", "-90.000000"},
        {-1.0, -3 * std::numbers::pi, "15", "-540.000000"},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, "0", "57.295780"},
        {1e300, 0.5, "0", "28.647890"},
    };
    ReportDiagram diagram;
    diagram.Start();
    for (const auto& c : cases) {
        Sensors sensors;
        sensors.navigationStatus = c.navigationStatus;
        sensors.heading = c.heading;
        diagram.Feed(kRecord, sensors);
    }
    diagram.engine.StopStepping();
    const auto lines = diagram.ReportLines();
    // Two lines more than the cases: the header in front and the empty piece at the end.
    ASSERT_EQ(lines.size(), std::size(cases) + 2);
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        SCOPED_TRACE(lines[at + 1]);
        const auto fields = Split(lines[at + 1], ',');
        ASSERT_EQ(fields.size(), 13u);
        EXPECT_EQ(fields[3], cases[at].fixType);
        EXPECT_EQ(fields[6], cases[at].course);
    }
}

TEST(SaveRawRfid, ARejectedRecordWritesNothingAndUsesNoNumber) {
    ReportDiagram diagram;
    diagram.Start();
    diagram.Feed(kRecord);
    // The count is compared after the rejected record to show that a record is parsed before it is
    // logged: a bad one adds no information report.
    const std::size_t logsBefore = diagram.ReportsAt(0).size();
    diagram.Feed("Antenna :1 ID :ABCD");
    EXPECT_EQ(diagram.ReportsAt(0).size(), logsBefore);
    diagram.Feed("Antenna :x ID :AB RSSI :1");
    diagram.Feed(kRecord);
    diagram.engine.StopStepping();
    // The text after the prefix is the message ParseRFIDTextRecord throws for the same defect.
    EXPECT_THAT(diagram.ReportsAt(2), ElementsAre("Data callback failed: No found RSSI :",
                                                  "Data callback failed: invalid stoi argument"));
    const auto lines = diagram.ReportLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[1], testing::StartsWith("Tollivare_000001,"));
    // The fourth record fed gets number 2, since the two rejected ones between did not advance the
    // counter.
    EXPECT_THAT(lines[2], testing::StartsWith("Tollivare_000002,"));
}

TEST(SaveRawRfid, AnInputTooShortForItsElementSkipsTheRecord) {
    struct Case {
        const char* name;
        Sensors sensors;
        const char* error;
    };
    // Each variant is one value short of the element its row needs, and the other inputs keep
    // their full size.
    Sensors noSpeed, shortNav, shortGps;
    noSpeed.speedSize = 0;
    shortNav.navSize = 13;
    shortGps.gpsSize = 11;
    const Case cases[] = {
        {"iSpeed", noSpeed, "Input too short: iSpeed holds 0 values, the row needs element 0"},
        {"iEKFNav", shortNav, "Input too short: iEKFNav holds 13 values, the row needs element 13"},
        {"iGPSPos", shortGps, "Input too short: iGPSPos holds 11 values, the row needs element 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh diagram for each case restarts the vehicle numbers at 1 and keeps the error list
        // free of the earlier cases.
        ReportDiagram diagram;
        diagram.Start();
        diagram.Feed(kRecord, c.sensors);
        diagram.Feed(kRecord);
        diagram.engine.StopStepping();
        EXPECT_THAT(diagram.ReportsAt(2), ElementsAre(c.error));
        const auto infos = diagram.ReportsAt(0);
        // The record is fed twice but logged once, so the size check comes before the log line.
        EXPECT_EQ(std::count(infos.begin(), infos.end(), kRecord), 1);
        const auto lines = diagram.ReportLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_THAT(lines[1], testing::StartsWith("Tollivare_000001,"));
    }
}

TEST(SaveRawRfid, ASecondRunWritesANewFileWithItsHeaderAndNumbersOn) {
    ReportDiagram diagram;
    diagram.Start();
    diagram.Feed(kRecord);
    diagram.Feed(kRecord);
    diagram.engine.StopStepping();
    // Another name: two runs within one second would otherwise share the file.
    ASSERT_TRUE(diagram.engine.SetProperty("report.FileName", "Second"));
    ASSERT_TRUE(diagram.engine.SetProperty("report.VehicleName", "Other"));
    diagram.Start();
    // The first run used numbers 1 and 2. The counter belongs to the component and survives the
    // stop, so this row gets 3 although the vehicle name has changed.
    diagram.Feed(kRecord);
    diagram.engine.StopStepping();

    const auto files = diagram.ReportFiles();
    ASSERT_EQ(files.size(), 2u);
    const auto first = Split(ReadFile(files[0]), '\n');
    const auto second = Split(ReadFile(files[1]), '\n');
    ASSERT_THAT(files[1].filename().string(), testing::StartsWith("Second"));
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], kHeader);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], kHeader);
    EXPECT_THAT(second[1], testing::StartsWith("Other_000003,"));
    // Each run has to write its header anew; this note would mean that the second run took the
    // header as already written.
    EXPECT_THAT(diagram.ReportsAt(0), Not(Contains("Header already initilized")));
}

// Lets files of this process grow to `bytes` only; a write beyond fails instead of raising
// SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error that the component can report.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Copying the old limits keeps the hard limit, and lowering just the soft one lets the
        // destructor raise it again without special rights.
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the handler returns, so no write can meet the default action
        // while the limit still holds.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another object
    // still needs its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(SaveRawRfid, AFailedWriteIsLoggedForEveryLaterRowAndFailsDeath) {
    ReportDiagram diagram;
    std::string reportFile;
    {
        // A row here takes 124 bytes with its newline, so the 50 buffered rows come to 6200 bytes
        // and cannot fit into 500.
        FileSizeLimit limit(500);
        diagram.Start();
        // The path is kept because the expected messages below contain it; at(0) throws if birth
        // made no file.
        reportFile = diagram.ReportFiles().at(0).string();
        // The writer flushes at its 50th row: the first write that reaches the file.
        for (int row = 1; row <= 49; ++row) diagram.Feed(kRecord);
        EXPECT_THAT(diagram.ReportsAt(2), IsEmpty());
        // This is the 50th row, whose flush fails. The 51st reports the same error again, because
        // the failure is not cleared.
        diagram.Feed(kRecord);
        diagram.Feed(kRecord);
        // Stopping has to happen inside the limit, as the failure to close the file is expected as
        // well.
        diagram.engine.StopStepping();
    }
    EXPECT_THAT(diagram.ReportsAt(2),
                ElementsAre("Error: Failed to write to file.", "Error: Failed to write to file.",
                            "Death failed: Failed to close the file: " + reportFile));
    const auto logs = diagram.ReportsAt(0);
    // Each failed row gives an error report without the path and an information report with it.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Failed to write to file: " + reportFile), 2);
    EXPECT_LE(fs::file_size(reportFile), 500u);
}

TEST(SaveRawRfid, AnEmptyVehicleNameFailsBirthBeforeTheFileIsMade) {
    ReportDiagram diagram;
    ASSERT_TRUE(diagram.engine.SetProperty("report.VehicleName", ""));
    diagram.Start();
    EXPECT_FALSE(diagram.engine.IsRunning("report"));
    EXPECT_THAT(diagram.ReportsAt(2),
                ElementsAre("Birth failed: VehicleNameGenerator: base name is empty"));
    // The empty folder proves the order of birth: the name generator is checked before the file is
    // opened.
    EXPECT_THAT(diagram.ReportFiles(), IsEmpty());
}

TEST(SaveRawRfid, AReportFileThatCannotBeOpenedFailsBirth) {
    ReportDiagram diagram;
    // The folder is not created here, and the component does not create it either, so opening the
    // file fails.
    const std::string missing = (diagram.folder / "missing").string();
    ASSERT_TRUE(diagram.engine.SetProperty("report.FilePath", missing));
    diagram.Start();
    EXPECT_FALSE(diagram.engine.IsRunning("report"));
    const auto errors = diagram.ReportsAt(2);
    ASSERT_EQ(errors.size(), 1u);
    // The rest of the message holds the date and time of the file name, so just its beginning is
    // compared.
    EXPECT_THAT(errors[0], testing::StartsWith("Birth failed: Unable to open the file: " + missing +
                                               "/Report"));
}

// The order of the result is undefined; the callers test for emptiness or join the contents.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

TEST(SaveRawRfid, DynamicKeepsOneLoggerAndConsoleEndsIt) {
    TempDir logs;
    fs::create_directory(logs / "first");
    fs::create_directory(logs / "second");
    ReportDiagram diagram;
    // The folder is set before the destination, because the logger takes its folder at the moment
    // "Log" creates it.
    ASSERT_TRUE(diagram.engine.SetProperty("report.LoggingPath", (logs / "first").string()));
    ASSERT_TRUE(diagram.engine.SetProperty("report.LogDestination", "Log"));
    // Runs Dynamic again with "Log": the logger and its folder stay.
    ASSERT_TRUE(diagram.engine.SetProperty("report.LoggingPath", (logs / "second").string()));
    diagram.Start();
    diagram.Feed(kRecord);
    diagram.engine.StopStepping();

    const auto infos = diagram.ReportsAt(0);
    std::vector<std::string> notes;
    for (const auto& info : infos) {
        // Keeps the notes from Dynamic and drops others such as the line with the CSV file name.
        if (info.find("Component") != std::string::npos) notes.push_back(info);
    }
    // Creation and the first three properties ran Dynamic with the default, "Console".
    EXPECT_THAT(notes, ElementsAre("Debug Component ON !", "Debug Component ON !",
                                   "Debug Component ON !", "Debug Component ON !",
                                   "Logging Component ON !", "Logging Component is alreay ON"));
    // The record went to the glog files in the first folder, not to the host.
    EXPECT_THAT(infos, Not(Contains(kRecord)));
    EXPECT_THAT(FilesIn(logs / "second"), IsEmpty());
    std::string glogText;
    for (const auto& file : FilesIn(logs / "first")) {
        // The text of all log files is joined, so the check does not depend on how glog names or
        // splits them.
        if (fs::is_regular_file(file) && file.extension() == ".log") glogText += ReadFile(file);
    }
    EXPECT_THAT(glogText, HasSubstr(":ProcessData - " + kRecord));

    // Console: the host target again.
    ASSERT_TRUE(diagram.engine.SetProperty("report.LogDestination", "Console"));
    EXPECT_EQ(diagram.ReportsAt(0).back(), "Debug Component ON !");
    diagram.Start();
    diagram.Feed(kRecord);
    // The record was absent from the host reports before, so finding it now shows that this run
    // logged there.
    EXPECT_THAT(diagram.ReportsAt(0), Contains(kRecord));
}

TEST(SaveRawRfid, RowsFollowTheRecordsOfAnRfidReader) {
    llrp_sim::SimConfig config;
    config.address = "127.0.0.49";
    // The id bytes become two hexadecimal digits each: ten bytes give the 20 digits
    // "00000000000000000123" and four give "E2001722". The next two values are the antenna and the
    // RSSI that the rows must show.
    config.tags = {{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23}, 1, -61, 2, {}},
                   {{0xE2, 0x00, 0x17, 0x22}, 2, -100, 1, {}}};
    llrp_sim::SimServer simulator(config);
    simulator.Start();

    ReportDiagram diagram;
    diagram.engine.Create("rfid_reader", "reader");
    ASSERT_TRUE(diagram.engine.SetProperty("reader.Ip", "127.0.0.49"));
    // The second id does not begin with zeros, so a filter like MatchesTagFilter would refuse it
    // and leave one row.
    ASSERT_TRUE(diagram.engine.SetProperty("reader.Filter", "OFF"));
    ASSERT_TRUE(diagram.engine.SetProperty("reader.LogDestination", "Console"));
    diagram.engine.Connect("reader.oRFID", "report.iRFID");
    diagram.Start();
    // The sensor values are pushed once, and both rows repeat them, since a sampling reader keeps
    // its last value.
    diagram.engine.Push("report.iSpeed", 0, {2.5});
    diagram.engine.Push("report.iEFKEuler", 0, {0, 0, std::numbers::pi / 4});
    std::vector<double> nav(14, 0.0);
    nav[13] = 4.0;
    diagram.engine.Push("report.iEKFNav", 0, nav);
    diagram.engine.Push("report.iGPSPos", 0,
                        std::vector<double>{45.5, -73.25, 0, 0, 0, 0, 0, 0, 0, 9, 0, 1.5});
    ASSERT_TRUE(diagram.engine.Step("reader"));
    // One step of the reader queues a record for each tag, and the FIFO input hands them over one
    // at a time, hence two steps.
    EXPECT_EQ(diagram.engine.StepUntilIdle("report"), 2);
    diagram.engine.StopStepping();

    const auto lines = diagram.ReportLines();
    ASSERT_EQ(lines.size(), 4u);
    const auto stamps = StampsBetween(diagram.startedFrom, std::chrono::system_clock::now());
    EXPECT_EQ(RowWithoutStamp(lines[1], stamps),
              "Tollivare_000001,4,9.000000,1.500000,45.000000,2.500000,45.500000,-73.250000,1,"
              "00000000000000000123,-61");
    EXPECT_EQ(RowWithoutStamp(lines[2], stamps),
              "Tollivare_000002,4,9.000000,1.500000,45.000000,2.500000,45.500000,-73.250000,2,"
              "E2001722,-100");
}

TEST(SaveRawRfid, DeclaresItsInputsAndPropertiesWithTheirDefaults) {
    MAPS::Engine engine(false);
    const auto models = engine.LoadPackage(VELMO_PACKAGE_FILE);
    const auto reader = std::find(models.begin(), models.end(), "rfid_reader");
    const auto report = std::find(models.begin(), models.end(), "save_raw_rfid");
    // The end has to be ruled out before the positions are compared: the report component must
    // follow the reader directly in the package.
    ASSERT_NE(report, models.end());
    EXPECT_EQ(reader + 1, report);

    engine.Create("save_raw_rfid", "report");
    MAPSComponent& component = engine.Component("report");
    EXPECT_EQ(component.ReadStringProperty("LogDestination"), "Console");
    // The property is an enumeration, so its text and its index are checked separately.
    EXPECT_EQ(component.ReadIntegerProperty("LogDestination"), 1);
    EXPECT_EQ(component.ReadStringProperty("LoggingPath"), "R:");
    EXPECT_EQ(component.ReadStringProperty("FilePath"), "C:/Users/User/Documents");
    EXPECT_EQ(component.ReadStringProperty("VehicleName"), "Tollivare");
    EXPECT_EQ(component.ReadStringProperty("FileName"), "RawRFIDReport");
    // The FIFO reader keeps every record as an event of its own, while the sensors below are
    // merely sampled for their latest value.
    EXPECT_EQ(engine.PropertyText("report.iRFID.readerType"), "FifoReader");
    for (const char* input : {"iSpeed", "iEFKEuler", "iEKFNav", "iGPSPos"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(engine.PropertyText(std::string("report.") + input + ".readerType"),
                  "SamplingReader");
        EXPECT_EQ(component.InputByName(input).TypeCode(), MAPS::TypeFloat64);
    }
    EXPECT_EQ(component.InputByName("iRFID").TypeCode(), MAPS::TypeUInt8);
}

}  // namespace
