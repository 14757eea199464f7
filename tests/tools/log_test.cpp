#include "log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Runs first in its process (ctest starts one process per test): nothing has replaced the target.
TEST(ConsoleTarget, ErrorsGoToStandardErrorAndTheRestToStandardOutput) {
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

TEST(WriteLog, PassesMessageLevelAndTheCallersLocation) {
    LogCapture capture;
    const unsigned line = __LINE__ + 1;
    WriteLog("hello", 2);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "hello");
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].file, "log_test.cpp");
    EXPECT_EQ(lines[0].line, line);
    EXPECT_EQ(lines[0].function, "TestBody");
}

TEST(WriteLog, AnEmptyTargetThrowsBadFunctionCall) {
    SetLogCallback(LogCallback{});
    EXPECT_THROW(WriteLog("lost", 0), std::bad_function_call);
    SetLogCallback(ConsoleLogCallback);
}

struct Widget {
    Widget() : where(std::source_location::current()) {}
    std::source_location Birth() const { return std::source_location::current(); }
    std::source_location operator()(int) const { return std::source_location::current(); }
    bool operator==(const Widget&) const = default;
    std::source_location where;
};

template <typename T>
std::source_location Templated(T) {
    return std::source_location::current();
}

std::source_location Free(const std::vector<int>&) {
    return std::source_location::current();
}

TEST(PlainFunctionName, CutsTheNameOutOfRealSignatures) {
    const Widget widget;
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
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainFunctionName(c.signature), c.expected) << c.signature;
    }
}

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

class DatesInUtc : public testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (savedTz_) {
            setenv("TZ", savedTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // 2024-02-29 23:59:59 UTC
    static std::chrono::system_clock::time_point LeapDayEnd() {
        return std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{23} +
               std::chrono::minutes{59} + std::chrono::seconds{59};
    }

  private:
    std::optional<std::string> savedTz_;
};

TEST_F(DatesInUtc, TimestampCarriesMicrosecondsAsSixDigits) {
    using std::chrono::microseconds;
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{5}), "20240229 23:59:59.000005");
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{999999}), "20240229 23:59:59.999999");
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{1}), "20240229 23:59:59.000001");
    EXPECT_EQ(GetLocalTimestamp(LeapDayEnd() + microseconds{1000001}), "20240301 00:00:00.000001");
}

TEST_F(DatesInUtc, DateAndTimeOfDay) {
    EXPECT_EQ(GetUTCDate(LeapDayEnd()), "20240229");
    EXPECT_EQ(GetUTCTime(LeapDayEnd()), "235959");
    EXPECT_EQ(GetUTCDate(LeapDayEnd() + std::chrono::seconds{1}), "20240301");
    EXPECT_EQ(GetUTCTime(LeapDayEnd() + std::chrono::seconds{1}), "000000");
}

TEST(Dates, ClockReadingsHaveTheirFormats) {
    EXPECT_TRUE(
        std::regex_match(GetLocalTimestamp(), std::regex(R"(\d{8} \d\d:\d\d:\d\d\.\d{6})")));
    EXPECT_TRUE(std::regex_match(GetUTCDate(), std::regex(R"(\d{8})")));
    EXPECT_TRUE(std::regex_match(GetUTCTime(), std::regex(R"(\d{6})")));
}

// Counts the lines it receives; a call after its destruction is recorded as an error.
struct CountingTarget {
    std::atomic<long> lines{0};
    std::atomic<bool> alive{true};
    ~CountingTarget() { alive = false; }
};

TEST(SetLogCallback, SwappingWhileOthersLogLosesNoLineAndCallsNoDeadTarget) {
    constexpr int kWriters = 6;
    constexpr int kLinesEach = 20000;
    std::atomic<long> deadCalls{0};
    std::atomic<long> delivered{0};
    std::atomic<bool> stop{false};

    auto install = [&]() {
        auto target = std::make_shared<CountingTarget>();
        SetLogCallback(
            [target, &deadCalls, &delivered](const char* message, int, std::source_location) {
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
    for (auto& writer : writers) writer.join();
    stop = true;
    swapper.join();
    SetLogCallback(ConsoleLogCallback);

    EXPECT_EQ(delivered.load(), long{kWriters} * kLinesEach);
    EXPECT_EQ(deadCalls.load(), 0);
}

std::string ReadGlogFiles(const std::filesystem::path& dir, const std::string& prefix) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find("INFO") != std::string::npos) {
            all += ReadFile(entry.path());
        }
    }
    return all;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
}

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
    const std::string logs = ReadGlogFiles(dir.path(), "rfid");
    ASSERT_FALSE(logs.empty());
    const std::string tid = std::to_string(::gettid());
    const std::string ts = R"(\d{8} \d\d:\d\d:\d\d\.\d{6})";

    EXPECT_TRUE(LinesWith(logs, "detail message").empty());

    struct Case {
        const char* message;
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
        EXPECT_TRUE(std::regex_match(line.substr(bracket + 2), std::regex(c.text))) << line;
    }
}

TEST(GlogTarget, DestinationIsDirectorySlashNameWhateverTheDirectoryEndsWith) {
    TempDir dir;
    std::filesystem::create_directory(dir / "logs");
    {
        Log log("rfid", false, (dir / "logs").string() + "/");
        SetLogCallback(GlogLogCallback);
        WriteLog("into logs", 0);
        SetLogCallback(ConsoleLogCallback);
    }
    EXPECT_EQ(LinesWith(ReadGlogFiles(dir / "logs", "rfid"), "into logs").size(), 1u);
}

}  // namespace
