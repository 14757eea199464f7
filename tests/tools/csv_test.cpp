/*
 * Tests that pin down how the CSV writer treats files, rows and failures, and how the vehicle name
 * generator counts. Most writer tests open a file in a temporary folder, add rows, and compare the
 * file's bytes, often before close() as well, since that is how buffering shows. Error paths
 * compare the exception text with the captured log lines, which differ in wording. A device that
 * refuses writes stands for a full disk. The exit tests run in a child process and look at its
 * files from the parent afterwards.
 */
#include "csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kHeaderLine =
    "VEHICLE,UTC_DATE,UTC_TIME,FIX_TYPE,NUMBER_OF_SATS,CORRECTION_AGE,COURSE,SPEED,LAT,LON,"
    "RECEIVING_ANTENNA,TAG_ID,RSSI\n";

// The text of the std::runtime_error that `action` throws.
template <typename Action>
std::string RuntimeErrorOf(Action action) {
    // Only std::runtime_error is turned into text; another exception type leaves this function and
    // fails the test by itself. The fallback text matches no expected message, so a call that does
    // not throw fails the comparison.
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no exception";
}

TEST(CSVWriter, AppendsRowsAfterWhatTheFileHoldsWithoutASecondHeader) {
    TempDir temp;
    LogCapture capture;
    const auto path = temp / "report.csv";
    // The file already has content, so addHeader writes nothing and only logs, and the new row
    // lands behind "earlier,run".
    WriteFile(path, kHeaderLine + "earlier,run\n");
    CSVWriter writer;
    writer.open(path.string());
    writer.addHeader();
    writer.addRow({"VH_000001", "20240315", "101500", "3", "12", "0.4", "87.5", "1.25", "48.8566",
                   "2.3522", "1", "E2000017221101441890ABCD", "-61"});
    writer.close();
    EXPECT_EQ(ReadFile(path), kHeaderLine + "earlier,run\n" +
                                  "VH_000001,20240315,101500,3,12,0.4,87.5,1.25,48.8566,2.3522,1,"
                                  "E2000017221101441890ABCD,-61\n");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Header already initilized"});
}

// Opening appends at the last byte and does not repair a missing line end: "no line end" followed
// by the row "x" gives the single line "no line endx".
TEST(CSVWriter, CreatesAMissingFileAndNewLinesFollowItsLastByte) {
    TempDir temp;
    const auto created = temp / "new.csv";
    const auto unterminated = temp / "unterminated.csv";
    WriteFile(unterminated, "no line end");
    for (const auto& path : {created, unterminated}) {
        CSVWriter writer;
        writer.open(path.string());
        writer.addRow({"x"});
        writer.close();
    }
    EXPECT_EQ(ReadFile(created), "x\n");
    EXPECT_EQ(ReadFile(unterminated), "no line endx\n");
}

TEST(CSVWriter, WritesTheHeaderIntoEveryFileThatWasEmpty) {
    TempDir temp;
    LogCapture capture;
    WriteFile(temp / "empty.csv", "");
    CSVWriter writer;
    // A missing file, then one that exists but is empty, each after a close and an open.
    for (const char* name : {"first.csv", "empty.csv"}) {
        SCOPED_TRACE(name);
        writer.open((temp / name).string());
        writer.addHeader();
        // The second call for the same file is the one that logs. Two files make two log lines,
        // which also shows that reopening resets the header state.
        writer.addHeader();
        writer.addRow({name});
        writer.close();
        EXPECT_EQ(ReadFile(temp / name), kHeaderLine + name + "\n");
    }
    const auto lines = capture.lines();
    // Stops the test here on a wrong count.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.message, "Header already initilized");
        EXPECT_EQ(line.level, 0);
        EXPECT_EQ(line.function, "addHeader");
    }
}

TEST(CSVWriter, AHeaderAlreadyWrittenIsCheckedBeforeTheFile) {
    TempDir temp;
    LogCapture capture;
    CSVWriter writer;
    writer.open((temp / "report.csv").string());
    writer.addHeader();
    writer.close();
    // Closed now, but its file has its header: only the log line, no error.
    EXPECT_NO_THROW(writer.addHeader());
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Header already initilized"});

    CSVWriter headless;
    headless.open((temp / "headless.csv").string());
    // No header was ever written to this file, so the check that spared the first writer does not
    // apply and the closed file is reported.
    headless.close();
    EXPECT_EQ(RuntimeErrorOf([&] { headless.addHeader(); }),
              "Unable to open the file: " + (temp / "headless.csv").string());
    EXPECT_EQ(ReadFile(temp / "report.csv"), kHeaderLine);
}

// A field is quoted only when it holds a comma, a quote, a line feed or a carriage return, and
// quotes inside it are doubled. A field that is a lone quote therefore comes out as four quotes.
// An empty list and a list with one empty field give the same line, just the line end.
TEST(CSVWriter, RowSyntax) {
    struct Case {
        const char* what;
        std::vector<std::string> fields;
        std::string line;
    } cases[] = {
        {"plain fields", {"a", "b", "c"}, "a,b,c\n"},
        {"nothing trimmed", {" a ", "\tb", ""}, " a ,\tb,\n"},
        {"other punctuation as is", {"x;y", "it's", "-12.5"}, "x;y,it's,-12.5\n"},
        {"empty list", {}, "\n"},
        {"single empty field", {""}, "\n"},
        {"comma is quoted", {"a", "b,c", ""}, "a,\"b,c\",\n"},
        {"quotes are doubled", {"say \"hi\"", "\""}, "\"say \"\"hi\"\"\",\"\"\"\"\n"},
        {"line feed is quoted", {"two\nlines", "z"}, "\"two\nlines\",z\n"},
        {"carriage return is quoted", {"x\ry"}, "\"x\ry\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, because a shared file would keep the rows of the earlier
        // cases.
        TempDir temp;
        CSVWriter writer;
        writer.open((temp / "rows.csv").string());
        writer.addRow(c.fields);
        writer.close();
        EXPECT_EQ(ReadFile(temp / "rows.csv"), c.line);
    }
}

TEST(CSVWriter, FlushesEveryFiftiethRow) {
    TempDir temp;
    const auto path = temp / "report.csv";
    CSVWriter writer;
    writer.open(path.string());
    writer.addHeader();
    std::string expected = kHeaderLine;
    for (int row = 1; row <= 49; ++row) {
        writer.addRow({"row", std::to_string(row)});
        expected += "row," + std::to_string(row) + "\n";
    }
    // The header and 49 rows come to 450 bytes (116 + 9 × 6 + 40 × 7), which still sit in the
    // stream's buffer. They are also 50 lines, so the empty file shows that the header is not
    // counted as a row.
    EXPECT_EQ(ReadFile(path), "");
    writer.addRow({"row", "50"});
    expected += "row,50\n";
    EXPECT_EQ(ReadFile(path), expected);
    writer.addRow({"row", "51"});
    // Row 51 starts the next group of fifty and stays in the buffer until close().
    EXPECT_EQ(ReadFile(path), expected);
    writer.close();
    EXPECT_EQ(ReadFile(path), expected + "row,51\n");
}

TEST(CSVWriter, ClosedWriterRefusesRows) {
    CSVWriter writer;
    // Closing a writer that was never opened is not an error.
    EXPECT_NO_THROW(writer.close());
    // No path has been given yet, so the message ends after the colon.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"a"}); }), "Unable to open the file: ");
    // The lock was released by the exception: a second row gets the same answer.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"a"}); }), "Unable to open the file: ");
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addHeader(); }), "Unable to open the file: ");

    TempDir temp;
    writer.open((temp / "report.csv").string());
    writer.close();
    // After a close the writer still remembers the path and names it in the error.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"a"}); }),
              "Unable to open the file: " + (temp / "report.csv").string());
    EXPECT_EQ(ReadFile(temp / "report.csv"), "");
}

TEST(CSVWriter, TheFlushRhythmRunsOnAcrossFiles) {
    TempDir temp;
    CSVWriter writer;
    writer.open((temp / "first.csv").string());
    // These 30 rows and the 19 below make 49. The count belongs to the writer and not to the file,
    // so neither close() nor open() sets it back.
    for (int row = 1; row <= 30; ++row) writer.addRow({"first", std::to_string(row)});
    writer.close();
    writer.open((temp / "second.csv").string());
    std::string expected;
    for (int row = 31; row <= 49; ++row) {
        writer.addRow({"second", std::to_string(row)});
        expected += "second," + std::to_string(row) + "\n";
    }
    // If opening had restarted the count, the next row would be only the 20th and the file would
    // stay empty after it too.
    EXPECT_EQ(ReadFile(temp / "second.csv"), "");
    // The writer's 50th row, the 20th of this file, flushes.
    writer.addRow({"second", "50"});
    EXPECT_EQ(ReadFile(temp / "second.csv"), expected + "second,50\n");
    writer.close();
}

TEST(CSVWriter, OpenFailureNamesThePath) {
    TempDir temp;
    const std::string path = (temp / "missing" / "report.csv").string();
    CSVWriter writer;
    EXPECT_EQ(RuntimeErrorOf([&] { writer.open(path); }), "Unable to open the file: " + path);
    // The path of the failed open is kept and appears in later errors.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"a"}); }), "Unable to open the file: " + path);
}

TEST(CSVWriter, OpenOnAnOpenWriterFailsAndKeepsTheOpenFile) {
    TempDir temp;
    LogCapture capture;
    const auto first = temp / "first.csv";
    CSVWriter writer;
    writer.open(first.string());
    writer.addHeader();
    const std::string second = (temp / "second.csv").string();
    // The error names the refused path, but the writer keeps its first file, its header state and
    // its path; the second file is not even created.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.open(second); }), "Unable to open the file: " + second);
    writer.addRow({"kept"});
    EXPECT_NO_THROW(writer.close());
    EXPECT_EQ(ReadFile(first), kHeaderLine + "kept\n");
    EXPECT_FALSE(std::filesystem::exists(second));
    // The texts that follow name the file that was open.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"late"}); }),
              "Unable to open the file: " + first.string());
    EXPECT_TRUE(capture.lines().empty());
}

// On Linux /dev/full can be opened like a file, but writes to it fail with "no space left". That
// gives a write failure on demand; where the device is absent, the tests built on this fixture are
// skipped.
class FullDevice : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::ofstream(kPath, std::ios::app).is_open()) GTEST_SKIP() << "no " << kPath;
    }
    static constexpr const char* kPath = "/dev/full";
};

TEST_F(FullDevice, AFailedWriteFailsEveryLaterRowAndTheClose) {
    LogCapture capture;
    CSVWriter writer;
    writer.open(kPath);
    // Larger than the stream's buffer, so the write reaches the device at once.
    const std::string large(1 << 20, 'x');
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({large}); }), "Failed to write to file.");
    // This row would fit into the buffer, yet it is refused too: once a write has failed, the
    // writer stays failed until a later open succeeds.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"small"}); }), "Failed to write to file.");
    // The log line names the path while the exception text does not, and each refused row logs
    // again.
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>(2, "Failed to write to file: /dev/full"));
    EXPECT_EQ(capture.lines()[0].function, "addRow");
    EXPECT_EQ(capture.lines()[0].level, 0);

    // Close reports the failure as well, but gives up the file before it throws, as the next two
    // checks show.
    EXPECT_EQ(RuntimeErrorOf([&] { writer.close(); }), "Failed to close the file: /dev/full");
    // The file was released: the writer is closed now.
    EXPECT_NO_THROW(writer.close());
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"a"}); }), "Unable to open the file: /dev/full");
}

TEST_F(FullDevice, AFailedFlushAtTheFiftiethRowIsReported) {
    LogCapture capture;
    CSVWriter writer;
    writer.open(kPath);
    // These 49 short rows take 334 bytes and stay in the buffer, so the device is not touched and
    // nothing fails yet. The flush at row 50 is the first real write.
    for (int row = 1; row < 50; ++row) writer.addRow({"row", std::to_string(row)});
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(RuntimeErrorOf([&] { writer.addRow({"row", "50"}); }), "Failed to write to file.");
    EXPECT_TRUE(capture.contains("Failed to write to file: /dev/full"));
    // The failure reported for the row is not used up by it; closing throws again.
    EXPECT_THROW(writer.close(), std::runtime_error);
}

TEST_F(FullDevice, ASuccessfulOpenClearsAnEarlierFailure) {
    TempDir temp;
    LogCapture capture;
    CSVWriter writer;
    writer.open(kPath);
    EXPECT_THROW(writer.addRow({std::string(1 << 20, 'x')}), std::runtime_error);
    // The close throws but still releases the device; without that the open below would be refused
    // as a second open.
    EXPECT_THROW(writer.close(), std::runtime_error);
    writer.open((temp / "report.csv").string());
    writer.addRow({"ok"});
    EXPECT_NO_THROW(writer.close());
    EXPECT_EQ(ReadFile(temp / "report.csv"), "ok\n");
}

// A destructor must not throw, so the failure that close() would raise is only logged here. It
// carries the same text as close() would give.
TEST_F(FullDevice, DestructorLogsAFailedCloseInsteadOfThrowing) {
    LogCapture capture;
    {
        CSVWriter writer;
        writer.open(kPath);
        writer.addRow({"buffered"});  // fails only when the destructor flushes it
        EXPECT_TRUE(capture.lines().empty());
    }
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Failed to close the file: /dev/full"});
}

TEST(CSVWriter, DestructorClosesAndFlushes) {
    TempDir temp;
    LogCapture capture;
    {
        CSVWriter writer;
        writer.open((temp / "report.csv").string());
        writer.addRow({"kept"});
    }
    EXPECT_EQ(ReadFile(temp / "report.csv"), "kept\n");
    EXPECT_TRUE(capture.lines().empty());
}

// std::_Exit runs no destructors and flushes no C++ streams. The few rows here are below the flush
// limit, so they reach the files only through the call that closes every writer. The writer closed
// earlier is there to show that it does no harm to that call.
TEST(CSVWriter, AnExitWithoutDestructorsKeepsEveryRowOfEveryOpenWriter) {
    // Forked, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir temp;
    const auto first = temp / "first.csv";
    const auto second = temp / "second.csv";
    const auto closed = temp / "closed.csv";
    EXPECT_EXIT(
        {
            // Left to the end of the process, as the engine leaves its components.
            auto* one = new CSVWriter;
            auto* two = new CSVWriter;
            auto* done = new CSVWriter;
            done->open(closed.string());
            done->close();
            one->open(first.string());
            one->addHeader();
            two->open(second.string());
            for (int row = 1; row <= 3; ++row) one->addRow({"one", std::to_string(row)});
            two->addRow({"two"});
            CloseEveryCSVWriterForExit();
            std::_Exit(3);
        },
        testing::ExitedWithCode(3), "");
    // The child shares the folder's path with the parent, so its files can be read here once it
    // has ended.
    EXPECT_EQ(ReadFile(first), kHeaderLine + "one,1\none,2\none,3\n");
    EXPECT_EQ(ReadFile(second), "two\n");
    EXPECT_EQ(ReadFile(closed), "");
}

// An exit must wait for a row that is announced but not yet written. The promise is set only after
// the scope exists, so the closing call cannot come too early, and the 100 ms pause gives it time
// to arrive before addRow. If it did not wait, the row would be missing or refused. The thread is
// not joined: std::_Exit ends the process before the destructor of a running std::thread could
// call std::terminate.
TEST(CSVWriter, AnExitWaitsForARowWhoseScopeHasBegun) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir temp;
    const auto path = temp / "report.csv";
    EXPECT_EXIT(
        {
            auto* writer = new CSVWriter;
            writer->open(path.string());
            std::promise<void> logged;
            // The row's line is logged, then the exit begins before the row is written.
            std::thread component([&] {
                const CSVRowScope scope;
                logged.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                writer->addRow({"logged"});
            });
            logged.get_future().wait();
            CloseEveryCSVWriterForExit();
            std::_Exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(ReadFile(path), "logged\n");
}

// Four threads write 300 rows each, 1200 rows of about 206 bytes or some 247 kB, so many flushes
// fall between rows of different threads.
TEST(CSVWriter, RowsFromSeveralThreadsStayWhole) {
    TempDir temp;
    const auto path = temp / "report.csv";
    constexpr int kThreads = 4;
    constexpr int kRows = 300;
    {
        CSVWriter writer;
        writer.open(path.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&writer, t] {
                // Each thread has its own letter, so a line pieced together from two threads is
                // not in the expected set.
                const std::string filler(200, static_cast<char>('a' + t));
                for (int row = 0; row < kRows; ++row) {
                    writer.addRow({std::to_string(t), std::to_string(row), filler});
                }
            });
        }
        for (auto& thread : threads) thread.join();
        writer.close();
    }
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int row = 0; row < kRows; ++row) {
            expected.insert(std::to_string(t) + "," + std::to_string(row) + "," +
                            std::string(200, static_cast<char>('a' + t)));
        }
    }
    std::istringstream content(ReadFile(path));
    std::set<std::string> seen;
    for (std::string line; std::getline(content, line);) {
        // Order between threads is left open, so lines are looked up in a set. Each must be an
        // expected one, and the equal sizes at the end then prove that none is missing.
        EXPECT_TRUE(expected.count(line)) << "broken line: " << line.substr(0, 40);
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), expected.size());
}

// The number belongs to the generator and runs on when the base name changes. It starts at 1 and
// is padded to six digits; without a base name the result begins with the underscore.
TEST(VehicleNameGenerator, NumbersRunAcrossBaseNames) {
    VehicleNameGenerator names;
    EXPECT_EQ(names.next(), "_000001");
    names.setBaseName("A");
    EXPECT_EQ(names.next(), "A_000002");
    EXPECT_EQ(names.next(), "A_000003");
    names.setBaseName("B");
    EXPECT_EQ(names.next(), "B_000004");
}

TEST(VehicleNameGenerator, EmptyBaseNameIsRefusedAndThePreviousOneStays) {
    VehicleNameGenerator names;
    names.setBaseName("VH");
    try {
        names.setBaseName("");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "VehicleNameGenerator: base name is empty");
    }
    // The refused call neither replaced "VH" nor used up a number.
    EXPECT_EQ(names.next(), "VH_000001");
}

TEST(VehicleNameGenerator, NumbersGrowPastSixDigits) {
    VehicleNameGenerator names;
    names.setBaseName("A");
    std::string name;
    // Six digits are a minimum width and not a limit: after 999999 the name simply grows by one
    // digit, with no cut and no restart.
    for (int i = 0; i < 999999; ++i) name = names.next();
    EXPECT_EQ(name, "A_999999");
    EXPECT_EQ(names.next(), "A_1000000");
}

}  // namespace
