// Components that log into glog files, several in one diagram: they share the one glog set-up of
// the process, driven through the engine, stepping.

#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maps_engine.h"
#include "stand_in_ping.h"
#include "test_support.h"

namespace {

using testing::Contains;
using testing::IsEmpty;
using testing_support::LinesWith;
using testing_support::ReadGlogFiles;
using testing_support::TempDir;

namespace fs = std::filesystem;

// Each test builds one of these: an engine with the package loaded, a scratch folder for the
// reports and log folders, and one clock shared by its components.
class LoggingDiagram {
  public:
    LoggingDiagram() { engine.LoadPackage(VELMO_PACKAGE_FILE); }
    // Also runs when a failed ASSERT leaves the test early, perhaps before stepping began, and a
    // second time after a test that has already stopped the engine itself.
    ~LoggingDiagram() { engine.StopStepping(); }

    // A save_raw_rfid `name` writing its report into the folder and logging into glog files in
    // `logs`, a folder that does not exist yet.
    void CreateReport(const std::string& name, const fs::path& logs) {
        engine.Create("save_raw_rfid", name);
        EXPECT_TRUE(engine.SetProperty(name + ".FilePath", folder.path().string()));
        EXPECT_TRUE(engine.SetProperty(name + ".FileName", name));
        EXPECT_TRUE(engine.SetProperty(name + ".LoggingPath", logs.string()));
        EXPECT_TRUE(engine.SetProperty(name + ".LogDestination", "Log"));
    }

    // The sampled inputs of report `name`, then `record`, then one step.
    void Feed(const std::string& name, const std::string& record) {
        // One clock serves every instance: the first call stamps its five inputs 1000, the next
        // call 2000, even for another report.
        time += 1000;
        std::vector<double> nav(14, 0.0);
        nav[13] = 3.0;
        engine.Push(name + ".iSpeed", time, {1.0});
        engine.Push(name + ".iEFKEuler", time, {0, 0, 0.5});
        engine.Push(name + ".iEKFNav", time, nav);
        engine.Push(name + ".iGPSPos", time, {48.8, 2.3, 35, 0, 0, 0, 0, 0, 0, 12, 0, 0.4});
        // Pushed after the sampled inputs, so that they already hold values of the same time when
        // the step handles the record.
        engine.PushBytes(name + ".iRFID", time, record);
        EXPECT_TRUE(engine.Step(name));
    }

    std::vector<std::string> InformationOn(const std::string& instance) const {
        std::vector<std::string> texts;
        for (const auto& report : engine.Reports()) {
            if (report.instance == instance && report.level == 0) texts.push_back(report.text);
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the engine goes before the folder its components
    // write into.
    TempDir folder;
    MAPS::Engine engine{false};
    MAPSTimestamp time = 0;
};

// Glog is set up once per process, so the folder asked for by "second" stays empty and both
// records land in the folder of "first".
TEST(GlogLogging, TwoReportsOnLogShareTheFirstOnesLoggerAndTheLastToGoShutsItDown) {
    LoggingDiagram diagram;
    const fs::path firstLogs = diagram.folder / "logs" / "first";
    const fs::path secondLogs = diagram.folder / "logs" / "second";
    diagram.CreateReport("first", firstLogs);
    diagram.CreateReport("second", secondLogs);
    diagram.engine.StartStepping();
    diagram.Feed("first", "Antenna :1 ID :00000000000000000001 RSSI :-61");
    diagram.Feed("second", "Antenna :2 ID :00000000000000000002 RSSI :-62");
    // The two checks bracket the stop: glog must be up while both reports run and down once both
    // have gone.
    EXPECT_TRUE(google::IsGoogleLoggingInitialized());
    diagram.engine.StopStepping();
    EXPECT_FALSE(google::IsGoogleLoggingInitialized());

    EXPECT_THAT(diagram.InformationOn("first"), Contains("Logging Component ON !"));
    EXPECT_THAT(diagram.InformationOn("second"), Contains("Logging Component ON !"));
    // Each logger greets through the target in force when it is made: the host console.
    std::vector<std::string> greetings;
    // Counted over the reports of all instances, unlike InformationOn, so two means one greeting
    // for each report component.
    for (const auto& report : diagram.engine.Reports()) {
        if (report.text == "Initialization of Logger.") greetings.push_back(report.text);
    }
    EXPECT_EQ(greetings.size(), 2u);
    // Read only after the shutdown, since glog may hold lines back in a buffer while it runs.
    const std::string logs = ReadGlogFiles(firstLogs);
    for (const char* record : {"Antenna :1 ID :00000000000000000001 RSSI :-61",
                               "Antenna :2 ID :00000000000000000002 RSSI :-62"}) {
        // Exactly one line per record: zero would mean a lost record, two a record logged twice.
        EXPECT_EQ(LinesWith(logs, std::string(":ProcessData - ") + record).size(), 1u) << logs;
    }
    EXPECT_THAT(ReadGlogFiles(secondLogs), IsEmpty());
}

TEST(GlogLogging, AReaderOnLogWritesIntoTheLoggerOfAReportOnLog) {
    // Declared before the diagram, so it is still in place while the diagram's destructor stops
    // the engine.
    StandInPing ping("Reply from 127.0.0.53: bytes=32 time<1ms TTL=64 ttl=64\n");
    LoggingDiagram diagram;
    const fs::path logs = diagram.folder / "logs";
    diagram.CreateReport("report", logs);
    // The reader gets no LoggingPath, so its lines can only be looked for in the report's folder.
    diagram.engine.Create("rfid_reader", "reader");
    ASSERT_TRUE(diagram.engine.SetProperty("reader.Ip", "127.0.0.53"));
    ASSERT_TRUE(diagram.engine.SetProperty("reader.LogDestination", "Log"));
    // No sample is fed: the expected lines come from Birth, so starting and stopping is enough.
    diagram.engine.StartStepping();
    EXPECT_TRUE(diagram.engine.IsRunning("reader"));
    diagram.engine.StopStepping();

    EXPECT_THAT(diagram.InformationOn("reader"), Contains("Logging Component ON !"));
    const std::string text = ReadGlogFiles(logs);
    EXPECT_EQ(LinesWith(text, ":Birth - Connection to : tmr://127.0.0.53").size(), 1u) << text;
    EXPECT_EQ(LinesWith(text, ":Birth - CSV filename: ").size(), 1u) << text;
}

}  // namespace
