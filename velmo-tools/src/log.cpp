#include "log.h"

#include <glog/logging.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "immortal.h"

namespace {

// The process-wide target sits behind a shared handle: WriteLog copies the
// handle under the lock and calls the target outside it, so a replaced target
// lives on until the last call that took it returns.
struct LogTarget {
    std::mutex mutex;
    std::shared_ptr<const LogCallback> callback =
        std::make_shared<const LogCallback>(ConsoleLogCallback);
};

// Built on first use, so logging from another unit's static initialiser works, and never
// destroyed, so logging from a static destructor or from a thread still running while the process
// exits finds it intact.
LogTarget& logCallback() {
    return Immortal<LogTarget>();
}

// glog can be initialised only once per process: the first Log sets it up, later ones share
// that set-up, and the last one to go shuts it down. Immortal for the same reasons as the target.
struct GlogUsers {
    std::mutex mutex;
    int count = 0;
    // glog keeps a pointer to the program name until it is shut down, which may outlive the
    // Log that gave it.
    std::string programName;
};

GlogUsers& glogUsers() {
    return Immortal<GlogUsers>();
}

// Makes `folder` with every missing level above it; the text to log when it cannot, else "".
std::string CreateLoggingFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) return "";
    return "Cannot create the logging folder " + folder + ": " + error.message();
}

// `name` must live until glog is shut down.
void SetUpGlog(const std::string& name, bool logToStdout, const std::string& logDirectory) {
    google::InitGoogleLogging(name.c_str());
    FLAGS_logtostdout = logToStdout;
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_minloglevel = 0;
    FLAGS_logbufsecs = 0;
    FLAGS_log_prefix = true;
    FLAGS_colorlogtostderr = false;
    google::SetLogFilenameExtension(".log");
    FLAGS_stderrthreshold = 3;
    google::SetLogDestination(google::GLOG_INFO, (logDirectory + "/" + name).c_str());
    // The INFO file holds every line already; glog would otherwise put a file per severity in
    // its default folder, outside the logging folder.
    for (const google::LogSeverity severity :
         {google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL}) {
        google::SetLogDestination(severity, "");
    }
    if (logToStdout) google::SetStderrLogging(google::GLOG_INFO);
    // This glog counts the cleaner's age in whole days: one day is the 1440 minutes we keep.
    google::EnableLogCleaner(1);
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

// Where the bracket group that closes `text` opens; npos when `text` does not end with `close`
// or the brackets do not balance.
std::size_t OpeningOfLastGroup(std::string_view text, char open, char close) {
    if (!text.ends_with(close)) return std::string_view::npos;
    int depth = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == close) ++depth;
        if (text[i] == open && --depth == 0) return i;
    }
    return std::string_view::npos;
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

    // A function returning a pointer or reference to a function or an array is written around
    // its name: "void (* GetHandler(int))(double)", "int (& GetArray())[3]". Step into the
    // parenthesised declarator until the name's own parameter list is last.
    std::string_view head;
    while (true) {
        text = StripQualifiers(text);
        bool array = false;
        while (text.ends_with(']')) {
            const std::size_t open = OpeningOfLastGroup(text, '[', ']');
            if (open == std::string_view::npos) return text;
            text = StripQualifiers(text.substr(0, open));
            array = true;
        }
        if (text.empty() || text.back() != ')') return text;
        const std::size_t open = OpeningOfLastGroup(text, '(', ')');
        if (open == std::string_view::npos) return text;
        head = text.substr(0, open);
        if (array) {
            text = text.substr(open + 1, text.size() - open - 2);
            continue;
        }
        const std::string_view trimmed = StripQualifiers(head);
        if (trimmed.ends_with(')') && !trimmed.ends_with("operator()")) {
            const std::size_t inner = OpeningOfLastGroup(trimmed, '(', ')');
            if (inner == std::string_view::npos) return text;
            text = trimmed.substr(inner + 1, trimmed.size() - inner - 2);
            continue;
        }
        break;
    }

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
        const std::size_t open = OpeningOfLastGroup(head, '<', '>');
        if (open != std::string_view::npos) head = head.substr(0, open);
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
    // One write per line, so that lines of several threads cannot cut into each other.
    std::string line = message;
    line += '\n';
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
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
    std::string folderError;
    {
        std::lock_guard lock(glogUsers().mutex);
        if (glogUsers().count == 0) {
            folderError = CreateLoggingFolder(logDirectory);
            glogUsers().programName = this->name;
            SetUpGlog(glogUsers().programName, logToStdout, logDirectory);
        }
        ++glogUsers().count;
    }
    // Logged outside the lock: the target in force may be anything.
    if (!folderError.empty()) WriteLog(folderError, 3);
    WriteLog("Initialization of Logger.", 0);
}

Log::~Log() {
    std::lock_guard lock(glogUsers().mutex);
    if (--glogUsers().count == 0) google::ShutdownGoogleLogging();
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
