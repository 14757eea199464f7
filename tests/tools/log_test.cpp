/*
 * Exercises the logging layer: WriteLog hands message, level and caller location to one
 * replaceable target shared by the whole process, which may be the console, glog or a test's own
 * function. Log objects set glog up and shut it down, and small helpers shorten function and file
 * names and format times. Because the target is shared state, a test that calls SetLogCallback
 * installs the console target again before it ends. The glog tests write into a temporary folder
 * and read the files back. Where glog's state within the process matters, a test runs its logger
 * in a fresh process.
 */
#include "log.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

using testing_support::GlogFiles;
using testing_support::LinesWith;
using testing_support::LogCapture;
using testing_support::ReadGlogFiles;
using testing_support::ScopedTimeZone;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Runs first in its process (ctest starts one process per test): nothing has replaced the target.
TEST(ConsoleTarget, ErrorsGoToStandardErrorAndTheRestToStandardOutput) {
    // Both streams are captured separately, so a line on the wrong one fails two expectations.
    // Only level 3 belongs on standard error; the unknown level 9 is neither dropped nor treated
    // as an error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    WriteLog("info line", 0);
    WriteLog("detail line", 1);
    WriteLog("warning line", 2);
    WriteLog("error line", 3);
    WriteLog("odd level", 9);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "info line\ndetail line\nwarning line\nodd level\n");
    EXPECT_EQ(err, "error line\n");
}

// Every writer repeats one fixed text, so a line mixed from two writers matches none of them and
// counts as broken. The expected total is 4 * 20000 = 80000 whole lines.
TEST(ConsoleTarget, LinesOfSeveralThreadsComeOutWhole) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 20000;
    std::vector<std::string> texts;
    for (int t = 0; t < kThreads; ++t) {
        texts.push_back("thread " + std::to_string(t) + " says what it has to say");
    }
    testing::internal::CaptureStdout();
    std::vector<std::thread> writers;
    for (const std::string& text : texts) {
        // The thread keeps a reference into the vector, which is why all texts are added before
        // the first thread starts; growing it later could move them.
        writers.emplace_back([&text] {
            for (int i = 0; i < kLinesEach; ++i) {
                // Calls the console target directly, so it must keep lines whole by itself,
                // without help from WriteLog.
                ConsoleLogCallback(text.c_str(), 0, std::source_location::current());
            }
        });
    }
    for (auto& writer : writers) writer.join();
    std::istringstream out(testing::internal::GetCapturedStdout());

    long whole = 0;
    long broken = 0;
    for (std::string line; std::getline(out, line);) {
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // lands in the chosen one.
        ++(std::find(texts.begin(), texts.end(), line) != texts.end() ? whole : broken);
    }
    EXPECT_EQ(broken, 0);
    // A line that was lost altogether would leave the broken count at 0; the total exposes it.
    EXPECT_EQ(whole, long{kThreads} * kLinesEach);
}

TEST(WriteLog, PassesMessageLevelAndTheCallersLocation) {
    LogCapture capture;
    // The WriteLog call must stay on the very next line, otherwise the expected line number is
    // wrong.
    const unsigned line = __LINE__ + 1;
    WriteLog("hello", 2);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "hello");
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].file, "log_test.cpp");
    EXPECT_EQ(lines[0].line, line);
    // The TEST macro puts the body into a member function named TestBody, so that is the caller's
    // name.
    EXPECT_EQ(lines[0].function, "TestBody");
}

// Installing an empty std::function is accepted; the failure comes with the next message, when
// calling it throws. The console target has to return afterwards, since later messages would throw
// too.
TEST(WriteLog, AnEmptyTargetThrowsBadFunctionCall) {
    SetLogCallback(LogCallback{});
    EXPECT_THROW(WriteLog("lost", 0), std::bad_function_call);
    SetLogCallback(ConsoleLogCallback);
}

// Supplies genuine signatures of a constructor, a member function and a call operator. Each
// captures the location inside itself, so function_name() describes that function and not the
// test.
struct Widget {
    Widget() : where(std::source_location::current()) {}
    std::source_location Birth() const { return std::source_location::current(); }
    std::source_location operator()(int) const { return std::source_location::current(); }
    bool operator==(const Widget&) const = default;
    std::source_location where;
};

// A compiler may append the template arguments to the signature of an instantiation, and that tail
// must not end up in the name.
template <typename T>
std::source_location Templated(T) {
    return std::source_location::current();
}

std::source_location Free(const std::vector<int>&) {
    return std::source_location::current();
}

// Functions whose result type is written around their name.
std::source_location recorded;
void Handler(double) {}
// The result type is the very thing under test, so the function cannot return its location and
// leaves it in `recorded` instead. Its signature places the name inside the first parentheses,
// with the parameters of the returned function pointer after it.
void (*GetHandler(int))(double) {
    recorded = std::source_location::current();
    return Handler;
}
int numbers[3];
// Returns a reference to an array of three ints, so the signature ends in a bracketed size instead
// of a parameter list.
int (&GetArray())[3] {
    recorded = std::source_location::current();
    return numbers;
}
// Takes nothing and returns a pointer to a function that itself returns a function pointer, so the
// name sits two levels deep in parentheses.
void (*(*Twice())(int))(double) {
    recorded = std::source_location::current();
    return nullptr;
}
// The counterpart: here the nested declarators are in the parameter list, and the name stands
// before the first parenthesis as usual.
void Takes(void (*)(int), int (&)[3]) {
    recorded = std::source_location::current();
}

TEST(PlainFunctionName, NamesFunctionsWhoseResultIsWrittenAroundTheirName) {
    struct Case {
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {[] { GetHandler(1); }, "GetHandler"},
        {[] { GetArray(); }, "GetArray"},
        {[] { Twice(); }, "Twice"},
        {[] { Takes(nullptr, numbers); }, "Takes"},
    };
    for (const auto& c : cases) {
        // Each call overwrites `recorded`, so it must come right before the check that reads it.
        c.call();
        EXPECT_EQ(PlainFunctionName(recorded.function_name()), c.expected)
            << recorded.function_name();
    }
}

TEST(PlainFunctionName, CutsTheNameOutOfRealSignatures) {
    const Widget widget;
    // A lambda has no name of its own; its body is a call operator, and "operator()" is the
    // expected answer.
    const auto lambda = [](int) { return std::source_location::current(); };
    struct Case {
        std::source_location where;
        const char* expected;
    } cases[] = {
        {widget.Birth(), "Birth"},     {widget.where, "Widget"}, {widget(1), "operator()"},
        {Templated(2.5), "Templated"}, {Free({}), "Free"},       {lambda(3), "operator()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainFunctionName(c.where.function_name()), c.expected)
            << c.where.function_name();
    }
}

// Covers texts in fixed spellings, independent of the compiler running the test. Parentheses
// inside template arguments, as in std::function<void(int)> Maker(...), must not pass for the
// parameter list, and a trailing "[with T = ...]" or const must be ignored. "operator" counts only
// as a whole word: A::operator bool() gives "operator bool", but operatorCount::value() gives
// "value". A text without parentheses comes back unchanged, and an empty one stays empty.
TEST(PlainFunctionName, CutsTheNameOutOfSignatureTexts) {
    struct Case {
        const char* signature;
        const char* expected;
    } cases[] = {
        {"virtual void MAPS_SAVE_RAW_RFID::Birth()", "Birth"},
        {"void MAPS_SAVE_RAW_RFID::ProcessData(int64_t, MAPS::InputElt<int>)", "ProcessData"},
        {"Log::Log(const std::string&, bool, const std::string&)", "Log"},
        {"Log::~Log()", "~Log"},
        {"int main()", "main"},
        {"std::string GetUTCDate()", "GetUTCDate"},
        {"std::function<void(int)> Maker(std::function<int(char)>)", "Maker"},
        {"void ns::Box<T>::put(T) [with T = std::pair<int, int>]", "put"},
        {"T ns::get() [with T = int]", "get"},
        {"auto f<int>::g() const &&", "g"},
        {"void A::run() const noexcept", "run"},
        {"bool velmo::operator==(const A&, const A&)", "operator=="},
        {"std::ostream& operator<<(std::ostream&, const P&)", "operator<<"},
        {"bool Cmp::operator()(int, int) const", "operator()"},
        {"A::operator bool() const", "operator bool"},
        {"static void* A::operator new(std::size_t)", "operator new"},
        {"int operatorCount::value()", "value"},
        {"Widget::Birth()::<lambda(int)>", "operator()"},
        {"void (* GetHandler(int))(double)", "GetHandler"},
        {"int (& GetArray())[3]", "GetArray"},
        {"int (A::* A::Member(int) const)(double)", "Member"},
        {"int (* A::Rows(int))[4]", "Rows"},
        {"void (* (* A::Twice())(int))(double)", "Twice"},
        {"void (* A::operator()(int))(double)", "operator()"},
        {"void Takes(void (*)(int), int (&)[3])", "Takes"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainFunctionName(c.signature), c.expected) << c.signature;
    }
}

// Both slash and backslash count as separators on every platform, and whichever comes last
// decides: "a\b/c.cpp" gives "c.cpp". A path that ends in a separator gives an empty name, and one
// without any comes back whole.
TEST(GetFileName, KeepsWhatFollowsTheLastSeparator) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\dev\\src\\log.cpp", "log.cpp"},
        {"src/csv.cpp", "csv.cpp"},
        {"log.cpp", "log.cpp"},
        {"logs/", ""},
        {"a\\b/c.cpp", "c.cpp"},
        {"a/b\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileName(c.path), c.expected) << c.path;
}

// 2024-02-29 23:59:59 UTC
std::chrono::system_clock::time_point LeapDayEnd() {
    // sys_days counts days in UTC, so this is the same moment whatever the local time zone. One
    // more second crosses from the leap day into 1 March.
    return std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{23} +
           std::chrono::minutes{59} + std::chrono::seconds{59};
}

TEST(Dates, TimestampCarriesMicrosecondsAsSixDigits) {
    // The timestamp is in local time, so the zone is pinned to make the expected texts hold on any
    // machine.
    ScopedTimeZone zone("UTC");
    using std::chrono::microseconds;
    // The fraction must be padded with zeros: 5 microseconds read .000005. Without padding they
    // would look like half a second.
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{5}), "20240229 23:59:59.000005");
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{999999}), "20240229 23:59:59.999999");
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{1}), "20240229 23:59:59.000001");
    // 1000001 microseconds are one second and one microsecond, so the whole second carries over
    // into the next day and only the rest stays in the fraction.
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{1000001}), "20240301 00:00:00.000001");
}

TEST(Dates, TimestampIsLocalWhileDateAndTimeOfDayAreUtcInEveryZone) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    // POSIX zone texts give the offset with the sign reversed, so "<+0530>-5:30" lies east of
    // Greenwich: 23:59:59 UTC becomes 05:29:59 on 1 March, while the UTC date stays 20240229. West
    // of it, "<-10>10" turns midnight on 1 March into 14:00 on 29 February. In the last row
    // 09:59:59 UTC is 23:59:59 local time, on the same date.
    struct Case {
        const char* zone;  // POSIX zone texts need no zone database
        std::chrono::system_clock::time_point when;
        const char* timestamp;
        const char* date;
        const char* time;
    } cases[] = {
        {"UTC", LeapDayEnd() + microseconds{5}, "20240229 23:59:59.000005", "20240229", "235959"},
        {"UTC", LeapDayEnd() + seconds{1}, "20240301 00:00:00.000000", "20240301", "000000"},
        {"<+0530>-5:30", LeapDayEnd() + microseconds{5}, "20240301 05:29:59.000005", "20240229",
         "235959"},
        {"<-10>10", LeapDayEnd() + seconds{1}, "20240229 14:00:00.000000", "20240301", "000000"},
        {"<+14>-14", LeapDayEnd() - std::chrono::hours{14}, "20240229 23:59:59.000000", "20240229",
         "095959"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.timestamp);
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(GetLocalTimestamp(c.when), c.timestamp);
        EXPECT_EQ(GetUTCDate(c.when), c.date);
        EXPECT_EQ(GetUTCTime(c.when), c.time);
    }
}

// Called without an argument these read the clock, so only the shape of the text can be checked.
TEST(Dates, ClockReadingsHaveTheirFormats) {
    EXPECT_TRUE(
        std::regex_match(GetLocalTimestamp(), std::regex(R"(\d{8} \d\d:\d\d:\d\d\.\d{6})")));
    EXPECT_TRUE(std::regex_match(GetUTCDate(), std::regex(R"(\d{8})")));
    EXPECT_TRUE(std::regex_match(GetUTCTime(), std::regex(R"(\d{6})")));
}

// Counts the lines it receives; a call after its destruction is recorded as an error.
struct CountingTarget {
    // Atomic because all writer threads count on the same target at once.
    std::atomic<long> lines{0};
    std::atomic<bool> alive{true};
    ~CountingTarget() { alive = false; }
};

// Six writers log while another thread replaces the target without pause. Every message must reach
// exactly one target, old or new, which makes 6 * 20000 = 120000 deliveries in total.
TEST(SetLogCallback, SwappingWhileOthersLogLosesNoLineAndCallsNoDeadTarget) {
    constexpr int kWriters = 6;
    constexpr int kLinesEach = 20000;
    std::atomic<long> deadCalls{0};
    std::atomic<long> delivered{0};
    std::atomic<bool> stop{false};

    auto install = [&]() {
        auto target = std::make_shared<CountingTarget>();
        // The callback shares ownership of its target, so the target lives as long as any copy of
        // the callback does. The two totals are captured by reference and belong to the test, so
        // they add up over all targets.
        SetLogCallback(
            [target, &deadCalls, &delivered](const char* message, int, std::source_location) {
                // Comparing the text as well reveals a message that was damaged on its way to the
                // target.
                if (!target->alive || std::string_view(message) != "line") ++deadCalls;
                ++target->lines;
                ++delivered;
            });
    };
    install();

    std::thread swapper([&]() {
        while (!stop) install();
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([]() {
            for (int i = 0; i < kLinesEach; ++i) WriteLog("line", 0);
        });
    }
    // The writers are joined first, so swapping goes on during all of their work; only then is the
    // swapper told to stop.
    for (auto& writer : writers) writer.join();
    stop = true;
    swapper.join();
    // The last installed callback still refers to local counters, so it must be replaced before
    // this function returns.
    SetLogCallback(ConsoleLogCallback);

    EXPECT_EQ(delivered.load(), long{kWriters} * kLinesEach);
    EXPECT_EQ(deadCalls.load(), 0);
}

namespace fs = std::filesystem;

TEST(GlogTarget, WritesLevelsWithTheirSeverityLetterAndCallerIntoLogFiles) {
    TempDir dir;
    {
        // Installed first, so that the logger's own first line reaches its file.
        SetLogCallback(GlogLogCallback);
        Log log("rfid", false, dir.path().string());
        WriteLog("info message", 0);
        WriteLog("detail message", 1);
        WriteLog("warning message", 2);
        WriteLog("error message", 3);
        WriteLog("odd message", 7);
        SetLogCallback(ConsoleLogCallback);
    }
    // Read after the block has destroyed the logger, when glog has been shut down and its files
    // are complete.
    const std::string logs = ReadGlogFiles(dir.path());
    ASSERT_FALSE(logs.empty());
    // The message text carries the kernel's thread id, and every line here is logged from this
    // thread.
    const std::string tid = std::to_string(::gettid());
    const std::string ts = R"(\d{8} \d\d:\d\d:\d\d\.\d{6})";

    // Level 1 does not reach the log files, although the console target prints it.
    EXPECT_TRUE(LinesWith(logs, "detail message").empty());

    struct Case {
        const char* message;
        // The letter glog itself puts first on the line. The message text behind the prefix starts
        // with a severity letter of its own, and the two differ for the unknown level 7: glog logs
        // it as 'E', the text says 'I'.
        char glogSeverity;
        std::string text;
    } cases[] = {
        {"Initialization of Logger.", 'I',
         "I" + ts + " " + tid + R"( log\.cpp:\d+:Log - Initialization of Logger\.)"},
        {"info message", 'I',
         "I" + ts + " " + tid + R"( log_test\.cpp:\d+:TestBody - info message)"},
        {"warning message", 'W',
         "W" + ts + " " + tid + R"( log_test\.cpp:\d+:TestBody - warning message)"},
        {"error message", 'E',
         "E" + ts + " " + tid + R"( log_test\.cpp:\d+:TestBody - error message)"},
        {"odd message", 'E',
         "I" + ts + " " + tid +
             R"( log_test\.cpp:\d+:TestBody - \(Error while looking importance level: 7 \) odd message)"},
    };
    for (const auto& c : cases) {
        const auto lines = LinesWith(logs, c.message);
        ASSERT_EQ(lines.size(), 1u) << c.message << "\n" << logs;
        const std::string& line = lines[0];
        EXPECT_EQ(line[0], c.glogSeverity) << line;
        // glog's own prefix names the logging unit, the caller is only in the text.
        const std::size_t bracket = line.find("] ");
        ASSERT_NE(bracket, std::string::npos) << line;
        EXPECT_NE(line.substr(0, bracket).find("log.cpp:"), std::string::npos) << line;
        // The offset of 2 skips the "] " that ends glog's prefix, so the expression has to match
        // the whole remaining text, from its own severity letter to the end.
        EXPECT_TRUE(std::regex_match(line.substr(bracket + 2), std::regex(c.text))) << line;
    }
}

TEST(GlogTarget, DestinationIsDirectorySlashNameWhateverTheDirectoryEndsWith) {
    TempDir dir;
    std::filesystem::create_directory(dir / "logs");
    {
        // The folder is passed with a trailing slash, and the files must still land inside it. The
        // glog target is installed only after this constructor, which is fine here because just
        // the later message is checked.
        Log log("rfid", false, (dir / "logs").string() + "/");
        SetLogCallback(GlogLogCallback);
        WriteLog("into logs", 0);
        SetLogCallback(ConsoleLogCallback);
    }
    EXPECT_EQ(LinesWith(ReadGlogFiles(dir / "logs"), "into logs").size(), 1u);
}

// The loggers share one glog set-up: the first one creates it, and it has to survive until the
// last one is gone, in whatever order they are destroyed. Here the first is destroyed before the
// second.
TEST(GlogLogger, ASecondLoggerSharesTheSetUpAndTheLastOneShutsGlogDown) {
    TempDir dir;
    fs::create_directory(dir / "first");
    fs::create_directory(dir / "second");
    SetLogCallback(GlogLogCallback);
    auto first = std::make_unique<Log>("rfid", false, (dir / "first").string());
    auto second = std::make_unique<Log>("inventory", false, (dir / "second").string());
    WriteLog("both alive", 0);
    first.reset();
    // Must be read between the two resets, because the answer changes once the second logger goes.
    const bool upWithTheSecondAlone = google::IsGoogleLoggingInitialized();
    WriteLog("second alone", 2);
    second.reset();
    const bool upAfterBoth = google::IsGoogleLoggingInitialized();
    SetLogCallback(ConsoleLogCallback);

    EXPECT_TRUE(upWithTheSecondAlone);
    EXPECT_FALSE(upAfterBoth);
    // The shared set-up writes into the first logger's folder.
    const std::string logs = ReadGlogFiles(dir / "first");
    // One line from each constructor, both in the first folder. The second logger's own folder
    // stays without any log file.
    EXPECT_EQ(LinesWith(logs, "Initialization of Logger.").size(), 2u) << logs;
    EXPECT_EQ(LinesWith(logs, "both alive").size(), 1u) << logs;
    EXPECT_EQ(LinesWith(logs, "second alone").size(), 1u) << logs;
    EXPECT_TRUE(GlogFiles(dir / "second").empty());
}

// Removes what glog left named `name` by this process in the folders it falls back on, and
// returns their names.
std::vector<std::string> TakeStrayGlogFiles(const std::string& name) {
    std::vector<fs::path> folders = {"/tmp"};
    for (const char* variable : {"TEST_TMPDIR", "TMPDIR", "TMP"}) {
        // Skips variables that are unset or empty; an empty path would not name a folder.
        if (const char* value = std::getenv(variable); value && *value) folders.push_back(value);
    }
    // Names with another process id are left alone, so tests running in parallel do not remove
    // each other's files.
    const std::string ours = "." + std::to_string(::getpid()) + ".log";
    std::vector<std::string> strays;
    for (const fs::path& folder : folders) {
        // With the error code, a folder that is missing or unreadable gives an empty loop instead
        // of an exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string file = entry.path().filename().string();
            // A symbolic link's own name need not contain the process id, so the name it points to
            // is examined instead.
            const std::string target =
                entry.is_symlink() ? fs::read_symlink(entry.path()).string() : file;
            // The dot after the name keeps the logger's regular files out, because there the date
            // follows directly, as in rfid20240229-235959.123.log.
            if (file.starts_with(name + ".") && target.find(ours) != std::string::npos) {
                strays.push_back(entry.path().string());
                fs::remove(entry.path(), error);
            }
        }
    }
    return strays;
}

TEST(GlogLogger, WritesEverySeverityAtOnceIntoOneFileOfItsFolderAndNothingOnTheConsole) {
    TempDir dir;
    std::string afterInfo;
    std::string logs;
    std::string console;
    {
        SetLogCallback(GlogLogCallback);
        Log log("rfid", false, dir.path().string());
        // Capturing starts after the logger is built, so what its constructor may print does not
        // count.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        WriteLog("info line", 0);
        // glog writes at once what is more severe than INFO; INFO reaches the file at once too.
        afterInfo = ReadGlogFiles(dir.path());
        WriteLog("warning line", 2);
        WriteLog("error line", 3);
        WriteLog("odd line", 7);
        // Read while the logger is still alive, so no final flush at shutdown can hide a line that
        // was held back.
        logs = ReadGlogFiles(dir.path());
        console = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        SetLogCallback(ConsoleLogCallback);
    }
    // An empty result shows that nothing went to the fallback folders; calling it also clears away
    // what a failed run would leave there.
    EXPECT_EQ(TakeStrayGlogFiles("rfid"), std::vector<std::string>{});

    const auto files = GlogFiles(dir.path());
    // By default glog opens a separate file for each severity. A single file means that all of
    // them share one.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(rfid\d{8}-\d{6}\.\d+\.log)")))
        << files[0];
    EXPECT_EQ(LinesWith(afterInfo, "info line").size(), 1u) << afterInfo;
    for (const char* line : {"info line", "warning line", "error line", "odd line"}) {
        // Exactly one match also rules out duplicates, which glog's habit of copying severe
        // messages to the lower severities could cause.
        EXPECT_EQ(LinesWith(logs, line).size(), 1u) << line << "\n" << logs;
        EXPECT_EQ(console.find(line), std::string::npos) << line << "\n" << console;
    }
}

// Puts day-old and recent files beside a new logger's file, then exits with the number of files
// the cleaner kept or removed wrongly, naming each on standard error.
[[noreturn]] void CleanBesideANewLoggerAndExit() {
    int wrong = 0;
    {
        // The block destroys the folder object and the logger before std::_Exit below, which runs
        // no destructors.
        TempDir dir;
        const auto now = fs::file_time_type::clock::now();
        // A file goes only if it is older than a day and its name fits the logger's pattern. At 25
        // hours the rfid log is removed, at 23 hours it stays, and the .txt file and notes.log
        // stay despite their age.
        struct Case {
            const char* file;
            std::chrono::hours age;
            bool kept;
        } cases[] = {
            {"rfid20200101-000000.1.log", std::chrono::hours{25}, false},
            {"rfid20200102-000000.2.log", std::chrono::hours{23}, true},
            {"rfid20200101-000000.3.txt", std::chrono::hours{25}, true},
            {"notes.log", std::chrono::hours{25}, true},
        };
        for (const Case& c : cases) {
            WriteFile(dir / c.file, "old\n");
            // Must follow the writing, which would set the time to the present again.
            fs::last_write_time(dir / c.file, now - c.age);
        }
        {
            SetLogCallback(GlogLogCallback);
            Log log("rfid", false, dir.path().string());
            WriteLog("a line", 0);
            SetLogCallback(ConsoleLogCallback);
        }
        for (const Case& c : cases) {
            if (fs::exists(dir / c.file) != c.kept) {
                std::cerr << c.file << (c.kept ? " was removed\n" : " was kept\n");
                ++wrong;
            }
        }
        // The cleaner must also spare the file that the logger is writing right now.
        if (LinesWith(ReadGlogFiles(dir.path()), "a line").size() != 1) {
            std::cerr << "the new line is not in the folder\n";
            ++wrong;
        }
    }
    // Ends the process at once with the count as its status, so 0 means that everything was as
    // expected.
    std::_Exit(wrong);
}

TEST(GlogLogger, RemovesItsLogFilesOlderThanADay) {
    // glog cleans at most once in a while per process: the logger lives in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CleanBesideANewLoggerAndExit(), testing::ExitedWithCode(0), "");
}

TEST(GlogLogger, MakesAMissingFolderAndSaysWhenItCannot) {
    TempDir dir;
    // An ordinary file stands where the second case needs a parent folder, so creating anything
    // below it must fail.
    WriteFile(dir / "file", "");
    struct Case {
        const char* what;
        fs::path folder;
        bool made;
    } cases[] = {
        {"missing levels", dir / "logs" / "today", true},
        {"below a file", dir / "file" / "logs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        {
            Log log("rfid", false, c.folder.string());
            // The capture is the installed target here, so the glog target is called directly to
            // get a line into the new folder.
            if (c.made) GlogLogCallback("into the new folder", 0, std::source_location::current());
        }
        const auto lines = capture.lines();
        ASSERT_FALSE(lines.empty());
        // Failing to create the folder does not end the constructor: it reports the error, carries
        // on and still logs its usual line last.
        EXPECT_EQ(lines.back().message, "Initialization of Logger.");
        if (c.made) {
            EXPECT_EQ(lines.size(), 1u);
            EXPECT_EQ(LinesWith(ReadGlogFiles(c.folder), "into the new folder").size(), 1u);
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0].level, 3);
            EXPECT_EQ(lines[0].function, "Log");
            const std::string start =
                "Cannot create the logging folder " + c.folder.string() + ": ";
            EXPECT_TRUE(lines[0].message.starts_with(start)) << lines[0].message;
            // Something has to follow the colon, namely the reason for the failure. Its wording is
            // left open because it depends on the system.
            EXPECT_GT(lines[0].message.size(), start.size()) << lines[0].message;
        }
    }
}

}  // namespace
