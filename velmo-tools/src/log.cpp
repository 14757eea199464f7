#include "log.h"

#include <glog/logging.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The process-wide target sits behind a shared handle: WriteLog copies the
// handle under the lock and calls the target outside it, so a replaced target
// lives on until the last call that took it returns.
struct LogTarget {
    std::mutex mutex;
    std::shared_ptr<const LogCallback> callback =
        std::make_shared<const LogCallback>(ConsoleLogCallback);
};

// Built on first use, so logging from another unit's static initialiser works,
// and never destroyed, so logging from a static destructor or from a thread
// still running while the process exits finds it intact.
LogTarget& logCallback() {
    static LogTarget& target = *new LogTarget;
    return target;
}

std::string FormatTime(std::chrono::system_clock::time_point when, const char* format, bool local) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm calendar{};
    if (local) {
        localtime_r(&seconds, &calendar);
    } else {
        gmtime_r(&seconds, &calendar);
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &calendar);
    return std::string(text, length);
}

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '~';
}

// Cuts trailing qualifiers (" const", " &&", " noexcept", ...) off a signature.
std::string_view StripQualifiers(std::string_view text) {
    static constexpr std::string_view kQualifiers[] = {"const", "volatile", "noexcept",
                                                       "&&",    "&",        "override"};
    bool changed = true;
    while (changed) {
        changed = false;
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        for (std::string_view q : kQualifiers) {
            if (text.ends_with(q)) {
                const std::size_t before = text.size() - q.size();
                if (q[0] != '&' && before > 0 && IsIdentifierChar(text[before - 1])) continue;
                text.remove_suffix(q.size());
                changed = true;
                break;
            }
        }
    }
    return text;
}

}  // namespace

std::string_view PlainFunctionName(std::string_view signature) {
    std::string_view text = signature;
    // g++ appends the template arguments as " [with T = int]".
    if (const std::size_t with = text.rfind(" [with "); with != std::string_view::npos) {
        text = text.substr(0, with);
    }
    // Inside a lambda g++ names the closure ("f()::<lambda(int)>"); __func__ says "operator()".
    if (text.ends_with(">") && text.find("<lambda") != std::string_view::npos) {
        return "operator()";
    }
    text = StripQualifiers(text);
    if (text.empty() || text.back() != ')') return text;

    // The parameter list is the last balanced "(...)".
    int depth = 0;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == ')') ++depth;
        if (text[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return text;
    std::string_view head = text.substr(0, open);

    // Operators keep their symbol: "operator==", "operator()", "operator new".
    for (std::size_t at = head.rfind("operator"); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : head.rfind("operator", at - 1)) {
        const std::size_t after = at + 8;
        const bool startsWord = at == 0 || !IsIdentifierChar(head[at - 1]);
        const bool endsWord =
            after >= head.size() || !IsIdentifierChar(head[after]) || head[after - 1] == ' ';
        if (startsWord && endsWord) return head.substr(at);
    }

    // Explicit template arguments on the name itself: "get<int>".
    if (head.ends_with(">")) {
        int angle = 0;
        for (std::size_t i = head.size(); i-- > 0;) {
            if (head[i] == '>') ++angle;
            if (head[i] == '<' && --angle == 0) {
                head = head.substr(0, i);
                break;
            }
        }
    }
    std::size_t begin = head.size();
    while (begin > 0 && IsIdentifierChar(head[begin - 1])) --begin;
    return head.substr(begin);
}

void WriteLog(const char* message, int level, std::source_location location) {
    std::shared_ptr<const LogCallback> target;
    {
        std::lock_guard lock(logCallback().mutex);
        target = logCallback().callback;
    }
    (*target)(message, level, location);
}

void WriteLog(const std::string& message, int level, std::source_location location) {
    WriteLog(message.c_str(), level, location);
}

void SetLogCallback(LogCallback callback) {
    auto replacement = std::make_shared<const LogCallback>(std::move(callback));
    std::shared_ptr<const LogCallback> previous;
    {
        std::lock_guard lock(logCallback().mutex);
        previous = std::exchange(logCallback().callback, std::move(replacement));
    }
    // `previous` is released here, outside the lock; calls still holding it keep it alive.
}

void FlushLog() {
    std::cout.flush();
    std::cerr.flush();
    if (google::IsGoogleLoggingInitialized()) google::FlushLogFiles(google::GLOG_INFO);
}

void ConsoleLogCallback(const char* message, int level, std::source_location) {
    std::ostream& stream = level == 3 ? std::cerr : std::cout;
    stream << message << '\n';
    stream.flush();
}

void GlogLogCallback(const char* message, int level, std::source_location location) {
    if (level == 1) return;

    google::LogSeverity severity = google::GLOG_ERROR;
    const char* letter = "I";
    switch (level) {
        case 0:
            severity = google::GLOG_INFO;
            letter = "I";
            break;
        case 2:
            severity = google::GLOG_WARNING;
            letter = "W";
            break;
        case 3:
            severity = google::GLOG_ERROR;
            letter = "E";
            break;
        default:
            break;
    }

    std::string text = letter;
    text += GetLocalTimestamp();
    text += ' ';
    text += std::to_string(static_cast<unsigned long>(::gettid()));
    text += ' ';
    text += GetFileName(location.file_name());
    text += ':';
    text += std::to_string(location.line());
    text += ':';
    text += PlainFunctionName(location.function_name());
    if (level == 0 || level == 2 || level == 3) {
        text += " - ";
    } else {
        text += " - (Error while looking importance level: ";
        text += std::to_string(level);
        text += " ) ";
    }
    text += message;

    google::LogMessage(__FILE__, __LINE__, severity).stream() << text;
}

Log::Log(const std::string& name, bool logToStdout, const std::string& logDirectory) : name(name) {
    // glog keeps the pointer it is given: hand it our own copy, which outlives
    // ShutdownGoogleLogging.
    google::InitGoogleLogging(this->name.c_str());
    FLAGS_logtostdout = logToStdout;
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_minloglevel = 0;
    FLAGS_logbufsecs = 0;
    FLAGS_log_prefix = true;
    FLAGS_colorlogtostderr = false;
    google::SetLogFilenameExtension(".log");
    FLAGS_stderrthreshold = 3;
    google::SetLogDestination(google::GLOG_INFO, (logDirectory + "/" + this->name).c_str());
    if (logToStdout) google::SetStderrLogging(google::GLOG_INFO);
    // This glog counts the cleaner's age in whole days: one day is the 1440 minutes we keep.
    google::EnableLogCleaner(1);
    WriteLog("Initialization of Logger.", 0);
}

Log::~Log() {
    google::ShutdownGoogleLogging();
}

std::string GetLocalTimestamp() {
    return GetLocalTimestamp(std::chrono::system_clock::now());
}

std::string GetLocalTimestamp(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when - seconds).count();
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return FormatTime(when, "%Y%m%d %H:%M:%S", true) + fraction;
}

std::string GetUTCDate() {
    return GetUTCDate(std::chrono::system_clock::now());
}

std::string GetUTCDate(std::chrono::system_clock::time_point when) {
    return FormatTime(when, "%Y%m%d", false);
}

std::string GetUTCTime() {
    return GetUTCTime(std::chrono::system_clock::now());
}

std::string GetUTCTime(std::chrono::system_clock::time_point when) {
    return FormatTime(when, "%H%M%S", false);
}

std::string GetFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
