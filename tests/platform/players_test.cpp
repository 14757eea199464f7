// The engine's own players: csv_player and png_player.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "maps_engine.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Gives each test an engine and a directory of its own. The engine is declared after the directory
// and so is destroyed before it, while the files its players were given still have their place.
class Players : public ::testing::Test {
  protected:
    std::vector<std::string> ReportsOf(const std::string& instance) const {
        return engine.ReportTexts(instance);
    }

    TempDir dir;
    MAPS::Engine engine{false};
};

TEST_F(Players, CsvPlayerMakesOneOutputPerColumnNameAndPublishesAtRecordedTimes) {
    // The name oGPSPos stands over two columns, so both fields become the two values of one
    // output, in column order. The comment line, the blank line and the spaces after the commas
    // have to be passed over, and the empty last field leaves oHeading without a value at 2000.
    WriteFile(dir / "drive.csv",
              "# recorded drive\n"
              "timestamp, oGPSPos, oGPSPos, oHeading\n"
              "1000, 48.5, 2.25, 0.5\n"
              "\n"
              "2000, 48.6, 2.75,\n");
    engine.Create("csv_player", "drive");
    ASSERT_TRUE(engine.SetProperty("drive.file", (dir / "drive.csv").string()));
    engine.Watch("drive.oGPSPos");
    engine.Watch("drive.oHeading");
    engine.StartStepping();
    // Nothing is due before the first timestamp. At 1000 the first step publishes the row and the
    // second finds nothing more to do.
    engine.SetTime(999);
    EXPECT_FALSE(engine.Step("drive"));
    engine.SetTime(1000);
    EXPECT_TRUE(engine.Step("drive"));
    EXPECT_FALSE(engine.Step("drive"));
    // The clock is well past the last row, yet the sample must carry the recorded 2000 and not
    // 5000. The step returns false although it publishes that row, as the checks below show.
    engine.SetTime(5000);
    EXPECT_FALSE(engine.Step("drive"));  // the last row: the player stops itself
    EXPECT_FALSE(engine.IsRunning("drive"));

    const auto gps = engine.Published("drive.oGPSPos");
    ASSERT_EQ(gps.size(), 2u);
    EXPECT_EQ(gps[0].doubles, (std::vector<double>{48.5, 2.25}));
    EXPECT_EQ(gps[0].timestamp, 1000);
    EXPECT_EQ(gps[1].doubles, (std::vector<double>{48.6, 2.75}));
    EXPECT_EQ(gps[1].timestamp, 2000);
    // An output whose fields are empty in a row publishes nothing for it.
    const auto heading = engine.Published("drive.oHeading");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(heading[0].doubles, std::vector<double>{0.5});
}

TEST_F(Players, CsvPlayerRefusesMalformedFilesInBirth) {
    struct Case {
        std::string content, error;  // error after "<file>:<line>: "
    };
    const Case cases[] = {
        {"time,oA\n1,2\n", "1: the first column must be \"timestamp\""},
        {"timestamp,oA\n1,2,3\n", "2: expected 2 fields, found 3"},
        {"timestamp,oA\n1,x\n", "2: invalid number \"x\""},
        {"timestamp,oA\n1.5,2\n", "2: invalid timestamp \"1.5\""},
        {"timestamp,oA\n5,1\n4,1\n", "3: the timestamp goes back in time"},
        {"timestamp,oA,oA\n1,2,\n", "2: output oA has empty and non-empty fields"},
    };
    // Every player gets its file before the start. SetProperty accepts even these files, and the
    // error shows only when StartStepping brings the players to their Birth. All of them share one
    // engine, so a failed Birth must not keep the others from reporting theirs.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "p" + std::to_string(i);
        const std::string file = (dir / (name + ".csv")).string();
        WriteFile(file, cases[i].content);
        engine.Create("csv_player", name);
        ASSERT_TRUE(engine.SetProperty(name + ".file", file));
    }
    engine.StartStepping();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "p" + std::to_string(i);
        const std::string file = (dir / (name + ".csv")).string();
        EXPECT_FALSE(engine.IsRunning(name));
        const auto reports = ReportsOf(name);
        ASSERT_FALSE(reports.empty());
        // Compares only the latest report, so an earlier one does not fail the test.
        EXPECT_EQ(reports.back(), "Birth failed: " + file + ":" + cases[i].error)
            << cases[i].content;
    }
}

TEST_F(Players, CsvPlayerKeepsConnectedOutputsWhenItsFileChanges) {
    WriteFile(dir / "a.csv", "timestamp,oA\n");
    WriteFile(dir / "b.csv", "timestamp,oB\n");
    engine.LoadPackage(TEST_PACKAGE);
    engine.Create("csv_player", "source");
    ASSERT_TRUE(engine.SetProperty("source.file", (dir / "a.csv").string()));
    // Readable before the engine starts, so setting the file has already made the output from the
    // column names.
    EXPECT_EQ(engine.PropertyText("source.oA.fifosize"), "16");
    engine.Create("reactive_sum", "sum");
    engine.Connect("source.oA", "sum.iA");
    // The property itself is accepted, hence true. That the outputs were kept shows only in the
    // report, in oA still having its property, and in oB having none.
    EXPECT_TRUE(engine.SetProperty("source.file", (dir / "b.csv").string()));
    EXPECT_EQ(ReportsOf("source"),
              std::vector<std::string>{
                  "The outputs of source are connected: they cannot change with its file."});
    EXPECT_EQ(engine.PropertyText("source.oA.fifosize"), "16");
    EXPECT_THROW(engine.PropertyText("source.oB.fifosize"), std::invalid_argument);
}

TEST_F(Players, PngPlayerPublishesTheListedImagesAndSkipsTheOnesItCannotUse) {
    // One pixel differs from the rest, and the three channels differ from one another, so a
    // shifted image or swapped channels would not compare equal. PNG loses nothing, which is why
    // the published image can be held to a difference of exactly 0.
    cv::Mat first(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    first.at<cv::Vec3b>(1, 2) = cv::Vec3b(200, 100, 50);
    const cv::Mat second(2, 3, CV_8UC3, cv::Scalar(9, 8, 7));
    const cv::Mat other(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    ASSERT_TRUE(cv::imwrite((dir / "first.png").string(), first));
    ASSERT_TRUE(cv::imwrite((dir / "second.png").string(), second));
    ASSERT_TRUE(cv::imwrite((dir / "other.png").string(), other));
    // Lists three names relative to the directory of the list file and one absolute path, so both
    // forms have to be found. The unusable images stand in the middle, so the player must carry on
    // after them to reach the one at 40.
    WriteFile(dir / "images.txt", "10,first.png\n20,other.png\n30,missing.png\n40," +
                                      (dir / "second.png").string() + "\n");
    engine.Create("png_player", "camera");
    ASSERT_TRUE(engine.SetProperty("camera.file", (dir / "images.txt").string()));
    ASSERT_TRUE(engine.SetProperty("camera.timing", "fast"));
    engine.Watch("camera.oImage");
    engine.StartStepping();
    EXPECT_EQ(engine.StepUntilIdle("camera"), 3);
    EXPECT_FALSE(engine.IsRunning("camera"));

    const auto images = engine.Published("camera.oImage");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].timestamp, 10);
    EXPECT_EQ(cv::norm(images[0].image, first, cv::NORM_INF), 0);
    EXPECT_EQ(images[1].timestamp, 40);
    EXPECT_EQ(cv::norm(images[1].image, second, cv::NORM_INF), 0);
    // The reports follow the order of the list, and the vector comparison allows no others.
    const std::vector<std::string> expected = {
        (dir / "other.png").string() + " is 4x4, not the size of the first image; it is skipped.",
        "Cannot read image " + (dir / "missing.png").string() + "; it is skipped."};
    EXPECT_EQ(ReportsOf("camera"), expected);
}

TEST_F(Players, AThreadedRunEndsWithTheRecordedFile) {
    // Row 0 gives oB and oC their only values, 20 and 30, and each later row moves oA alone. The
    // sums are therefore 1 + 20 + 30 = 51, then 52 and 53, each with the timestamp of the oA row
    // that caused it. Row 0 leaves oA empty and yields no sum, which makes three sums from four
    // rows.
    WriteFile(dir / "sum.csv",
              "timestamp,oB,oC,oA\n"
              "0,20,30,\n"
              "1000,,,1\n"
              "2000,,,2\n"
              "3000,,,3\n");
    engine.LoadPackage(TEST_PACKAGE);
    engine.Create("csv_player", "source");
    ASSERT_TRUE(engine.SetProperty("source.file", (dir / "sum.csv").string()));
    engine.Create("reactive_sum", "sum");
    engine.Connect("source.oA", "sum.iA");
    engine.Connect("source.oB", "sum.iB");
    engine.Connect("source.oC", "sum.iC");
    engine.Watch("sum.oSum");
    engine.RunUntilSourcesEnd();
    const auto sums = engine.Published("sum.oSum");
    ASSERT_EQ(sums.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sums[i].doubles, std::vector<double>{51.0 + i}) << i;
        EXPECT_EQ(sums[i].timestamp, 1000 * (i + 1)) << i;
    }
}

// The outputs of one row are one moment: a reader woken by the first finds all of them, so that
// it never pairs one output of a row with another of the row before.
TEST_F(Players, ACsvRowReachesAReactiveReaderWhole) {
    constexpr int kRows = 2000;
    std::string csv = "timestamp,oA,oB,oC\n";
    for (int row = 1; row <= kRows; ++row) {
        // Both oA and oB carry the row number and oC is 0, so a whole row sums to twice its
        // number. A value paired with one of the row before would show as an odd sum: 7 with 6
        // gives 13 where 14 is expected.
        csv += std::to_string(row) + "," + std::to_string(row) + "," + std::to_string(row) + ",0\n";
    }
    WriteFile(dir / "rows.csv", csv);
    engine.LoadPackage(TEST_PACKAGE);
    engine.Create("csv_player", "source");
    ASSERT_TRUE(engine.SetProperty("source.file", (dir / "rows.csv").string()));
    ASSERT_TRUE(engine.SetProperty("source.timing", "fast"));
    engine.Create("reactive_sum", "sum");
    // Both reacting inputs in order, so that each call pairs the oldest of each.
    ASSERT_TRUE(engine.SetProperty("sum.iB.readerType", "FifoReader"));
    engine.Connect("source.oA", "sum.iA");
    engine.Connect("source.oB", "sum.iB");
    engine.Connect("source.oC", "sum.iC");
    engine.Watch("sum.oSum");
    engine.RunUntilSourcesEnd();
    const auto sums = engine.Published("sum.oSum");
    // One sum for each row: a reader called once for each input of a row would give more, one that
    // missed rows fewer. The check also has to pass before the loop indexes the vector.
    ASSERT_EQ(sums.size(), static_cast<std::size_t>(kRows));
    for (int row = 1; row <= kRows; ++row) {
        // ASSERT stops at the first wrong row, since one slip would shift all that follow.
        ASSERT_EQ(sums[row - 1].doubles, std::vector<double>{2.0 * row}) << "row " << row;
    }
}

}  // namespace
