// Where elements go on long and fast runs: buffers made as the writer needs them, fast replays
// that lose nothing, readers that make their writer wait, and every loss counted.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "maps_engine.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

class Flow : public ::testing::Test {
  protected:
    Flow() { engine.LoadPackage(TEST_PACKAGE); }

    // A csv_player "source" of `rows` rows, the values 1 to `rows` on oValue, in `timing`.
    void Source(int rows, const std::string& timing) {
        const std::string file = (dir / "values.csv").string();
        std::ofstream out(file);
        out << "timestamp,oValue\n";
        for (int row = 1; row <= rows; ++row) out << row << ',' << row << '\n';
        out.close();
        engine.Create("csv_player", "source");
        ASSERT_TRUE(engine.SetProperty("source.file", file));
        ASSERT_TRUE(engine.SetProperty("source.timing", timing));
    }
    // A writer "w" that writes twenty elements (0 to 19) on oCount at each element on iGo, fed
    // by a player of one row.
    void Burst() {
        const std::string file = (dir / "go.csv").string();
        std::ofstream(file) << "timestamp,oGo\n0,1\n";
        engine.Create("csv_player", "go");
        ASSERT_TRUE(engine.SetProperty("go.file", file));
        engine.Create("writer", "w");
        ASSERT_TRUE(engine.SetProperty("w.mode", "burst"));
        engine.Connect("go.oGo", "w.iGo");
    }

    TempDir dir;
    MAPS::Engine engine{false};
};

TEST_F(Flow, AFastReplayReachesItsReaderWholeAndInOrder) {
    Source(100000, "fast");
    engine.Create("sequence", "values");
    engine.Connect("source.oValue", "values.iValue");
    engine.RunUntilSourcesEnd();
    EXPECT_EQ(engine.ReportTexts("values"),
              std::vector<std::string>{"taken 100000, empty 0, out of order 0"});
}

TEST_F(Flow, AFastPlayerSteppedWithAFullReaderWaitsForRoom) {
    Source(10, "fast");
    ASSERT_TRUE(engine.SetProperty("source.oValue.fifosize", "4"));
    engine.Create("sequence", "values");
    engine.Connect("source.oValue", "values.iValue");
    engine.StartStepping();
    // Four rows fill the FIFO; the player then idles until the reader takes some.
    EXPECT_EQ(engine.StepUntilIdle("source"), 4);
    EXPECT_EQ(engine.StepUntilIdle("source"), 0);
    for (int round = 0; round < 10 && engine.IsRunning("source"); ++round) {
        engine.StepUntilIdle("values");
        engine.StepUntilIdle("source");
    }
    EXPECT_FALSE(engine.IsRunning("source"));
    engine.StepUntilIdle("values");
    engine.StopStepping();
    EXPECT_EQ(engine.ReportTexts("values"),
              std::vector<std::string>{"taken 10, empty 0, out of order 0"});
}

TEST_F(Flow, ARecordedReplayKeepsTheClockAndCountsWhatItsReaderLost) {
    Source(10, "recorded");
    ASSERT_TRUE(engine.SetProperty("source.oValue.fifosize", "4"));
    engine.Create("sequence", "values");
    engine.Connect("source.oValue", "values.iValue");
    engine.StartStepping();
    engine.SetTime(10);
    EXPECT_EQ(engine.StepUntilIdle("source"), 9);  // the tenth row stops the player
    EXPECT_EQ(engine.StepUntilIdle("values"), 4);
    engine.StopStepping();
    const std::vector<std::string> expected = {
        "Input iValue lost elements: its reader fell a whole FIFO behind.",
        "taken 4, empty 0, out of order 0",
        "Input iValue lost 6 of 10 elements in this run: raise source.oValue.fifosize (4), or "
        "read it with a NeverSkippingReader."};
    EXPECT_EQ(engine.ReportTexts("values"), expected);
}

TEST_F(Flow, ANeverSkippingReaderMakesItsWriterWait) {
    Burst();
    ASSERT_TRUE(engine.SetProperty("w.oCount.fifosize", "4"));
    engine.Create("sequence", "values");
    ASSERT_TRUE(engine.SetProperty("values.iValue.readerType", "NeverSkippingReader"));
    engine.Connect("w.oCount", "values.iValue");
    engine.RunUntilSourcesEnd();
    EXPECT_EQ(engine.ReportTexts("values"),
              std::vector<std::string>{"taken 20, empty 0, out of order 0"});
    EXPECT_TRUE(engine.ReportTexts("w").empty());
}

TEST_F(Flow, ANeverSkippingTriggerTakesEveryElementOfABurst) {
    // The road of a dense tag field: records in bursts on the trigger of a triggered reader.
    const std::string file = (dir / "go.csv").string();
    // oX and oY first: published before the writer is set going.
    std::ofstream(file) << "timestamp,oX,oY,oGo\n0,2,3,1\n";
    engine.Create("csv_player", "go");
    ASSERT_TRUE(engine.SetProperty("go.file", file));
    engine.Create("writer", "w");
    ASSERT_TRUE(engine.SetProperty("w.mode", "text_burst"));
    ASSERT_TRUE(engine.SetProperty("w.oText.fifosize", "4"));
    engine.Create("triggered_join", "join");
    ASSERT_TRUE(engine.SetProperty("join.iText.readerType", "NeverSkippingReader"));
    engine.Connect("go.oGo", "w.iGo");
    engine.Connect("go.oX", "join.iX");
    engine.Connect("go.oY", "join.iY");
    engine.Connect("w.oText", "join.iText");
    engine.RunUntilSourcesEnd();
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("t=" + std::to_string(i) + " record " + std::to_string(i) + " x=2 y=3");
    }
    EXPECT_EQ(engine.ReportTexts("join"), expected);
}

TEST_F(Flow, AWriterSteppedWithAFullNeverSkippingReaderGetsTheHostError) {
    engine.Create("writer", "w");
    ASSERT_TRUE(engine.SetProperty("w.mode", "burst"));
    ASSERT_TRUE(engine.SetProperty("w.oCount.fifosize", "4"));
    engine.Create("sequence", "values");
    ASSERT_TRUE(engine.SetProperty("values.iValue.readerType", "NeverSkippingReader"));
    engine.Connect("w.oCount", "values.iValue");
    engine.StartStepping();
    engine.Push("w.iGo", 0, {1});
    EXPECT_TRUE(engine.Step("w"));
    EXPECT_EQ(engine.StepUntilIdle("values"), 4);
    engine.StopStepping();
    EXPECT_EQ(engine.ReportTexts("w"),
              std::vector<std::string>{
                  "Every buffer of output w.oCount holds an element that a reader which loses "
                  "nothing has not taken yet."});
    EXPECT_EQ(engine.ReportTexts("values"),
              std::vector<std::string>{"taken 4, empty 0, out of order 0"});
}

TEST_F(Flow, StopWakesAWriterWaitingForRoom) {
    Burst();
    ASSERT_TRUE(engine.SetProperty("w.oCount.fifosize", "4"));
    // A FIFO input beside the trigger drains one element per trigger; no trigger comes.
    engine.Create("triggered_join", "join");
    ASSERT_TRUE(engine.SetProperty("join.iX.readerType", "NeverSkippingReader"));
    engine.Connect("w.oCount", "join.iX");
    engine.RunFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(engine.Running());
    EXPECT_TRUE(engine.ReportTexts("w").empty());
}

TEST_F(Flow, ARunUntilTheSourcesEndStopsAPlayerThatNoReaderCanMakeRoomFor) {
    Source(10, "fast");
    ASSERT_TRUE(engine.SetProperty("source.oValue.fifosize", "4"));
    // A FIFO input beside the trigger drains one element per trigger; no trigger comes.
    engine.Create("triggered_join", "join");
    ASSERT_TRUE(engine.SetProperty("join.iX.readerType", "FifoReader"));
    engine.Connect("source.oValue", "join.iX");
    engine.RunUntilSourcesEnd();
    EXPECT_EQ(engine.ReportTexts("source"),
              std::vector<std::string>{
                  "Stopped while waiting for room on an output: its readers take nothing more; "
                  "what it had left to write is lost."});
    EXPECT_EQ(engine.RunErrorCount(), 1u);
}

TEST_F(Flow, AFastReplayGoesOnPastAReaderThatEnded) {
    Source(100, "fast");
    engine.Create("lifecycle", "ended");
    ASSERT_TRUE(engine.SetProperty("ended.birth", "throw"));
    engine.Create("sequence", "values");
    engine.Connect("source.oValue", "ended.iIn");
    engine.Connect("source.oValue", "values.iValue");
    engine.RunUntilSourcesEnd();
    EXPECT_EQ(engine.ReportTexts("values"),
              std::vector<std::string>{"taken 100, empty 0, out of order 0"});
    const std::vector<std::string> ended = {"Birth", "Birth failed: Birth failed on purpose",
                                            "Death without a reader"};
    EXPECT_EQ(engine.ReportTexts("ended"), ended);
}

TEST_F(Flow, BuffersAreMadeAsTheWriterNeedsThem) {
    engine.Create("writer", "once");
    ASSERT_TRUE(engine.SetProperty("once.mode", "image"));
    engine.Create("writer", "w");
    engine.Create("sequence", "values");
    engine.Connect("w.oCount", "values.iValue");
    engine.StartStepping();
    // A picture published once holds one buffer.
    engine.Push("once.iGo", 0, {1});
    EXPECT_TRUE(engine.Step("once"));
    EXPECT_EQ(engine.BufferCount("once.oImage"), 1u);
    // A reader that keeps up holds the element it took last: the writer needs two.
    for (int i = 0; i < 30; ++i) {
        engine.Push("w.iGo", i, {static_cast<double>(3 * i)});
        EXPECT_TRUE(engine.Step("w"));
        EXPECT_TRUE(engine.Step("values"));
    }
    EXPECT_EQ(engine.BufferCount("w.oCount"), 2u);
    engine.StopStepping();
    EXPECT_EQ(engine.BufferCount("w.oCount"), 0u);
}

}  // namespace
