// The host log target, through the engine's kept reports.

#include "host_log.h"

#include <gtest/gtest.h>

#include <string>

#include "maps_engine.h"

namespace {

// Checks how HostLogCallback turns a message, a level and a source location into an engine report,
// or into standard error text when no engine interface is kept. The fixture keeps the interface
// for one test at a time; the tests log through a helper with a fixed location, then read back the
// single report that arrived.
struct Sent {
    int level;
    std::string text;
};

class HostLog : public ::testing::Test {
  protected:
    // The engine member is built before this body and destroyed after the destructor's body, so
    // the interface is kept only while the engine exists.
    HostLog() { MAPS::KeepEngineInterface(MAPS::Engine::Interface()); }
    ~HostLog() override { MAPS::KeepEngineInterface(nullptr); }

    Sent Only() const {
        const auto reports = engine.Reports();
        EXPECT_EQ(reports.size(), 1u);
        // EXPECT_EQ does not stop the test, so this guards the indexing below; -1 matches no
        // expected level.
        if (reports.empty()) return {-1, ""};
        EXPECT_TRUE(reports[0].external);
        EXPECT_EQ(reports[0].code, 0);
        EXPECT_EQ(reports[0].instance, "");
        return {reports[0].level, reports[0].text};
    }

    MAPS::Engine engine{false};
};

// Logs from a function named Birth at line 58 of maps_imgs_save.cpp.
// clang-format off
#line 58 "C:/dev/velmo/rtmaps/src/maps_imgs_save.cpp"
void Birth(const char* message, int level) { HostLogCallback(message, level, std::source_location::current()); }
#line 41 "host_log_test.cpp"
// clang-format on

TEST_F(HostLog, LevelsZeroTwoAndThreeSendTheMessageUnchanged) {
    struct Case {
        const char* message;
        int level;
        int reportLevel;
    };
    const Case cases[] = {
        {"Parking Location: ", 0, 0},
        {"", 2, 1},
        {"Couldn't reach the IP", 3, 2},
    };
    for (const Case& c : cases) {
        // Only() expects exactly one report, so the previous case's must go first.
        engine.ClearReports();
        Birth(c.message, c.level);
        const Sent sent = Only();
        EXPECT_EQ(sent.level, c.reportLevel) << c.level;
        EXPECT_EQ(sent.text, c.message) << c.level;
    }
}

TEST_F(HostLog, LevelOneIsInformationWithTheLocation) {
    Birth("Loaded", 1);
    const Sent sent = Only();
    EXPECT_EQ(sent.level, 0);
    EXPECT_EQ(sent.text, "maps_imgs_save.cpp:58:Birth - Loaded");
}

TEST_F(HostLog, AnyOtherLevelIsAnErrorThatNamesTheLevel) {
    // Values on both sides of the handled range 0 to 3.
    const std::pair<int, std::string> cases[] = {
        {5, "maps_imgs_save.cpp:58:Birth - (Error while looking importance level: 5 ) odd"},
        {-1, "maps_imgs_save.cpp:58:Birth - (Error while looking importance level: -1 ) odd"},
    };
    for (const auto& [level, text] : cases) {
        engine.ClearReports();
        Birth("odd", level);
        const Sent sent = Only();
        EXPECT_EQ(sent.level, 2);
        EXPECT_EQ(sent.text, text);
    }
}

// Uses no fixture, so no interface is kept; the fixture's destructor resets it to null, whichever
// test ran before.
TEST(HostLogWithoutEngine, ReportsGoToStandardErrorBeforeThePackageKeptAnInterface) {
    testing::internal::CaptureStderr();
    HostLogCallback("no engine yet", 3, std::source_location::current());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] no engine yet\n");
}

}  // namespace
