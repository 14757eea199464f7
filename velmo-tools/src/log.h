#pragma once

#include <chrono>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

// Levels are plain ints: 0 information, 1 detail, 2 warning, 3 error. Other
// values may reach a target; each target says what it does with them.
using LogCallback =
    std::function<void(const char* message, int level, std::source_location location)>;

// Hands the line to the process-wide target, unchanged and unfiltered.
// Throws std::bad_function_call when the target is empty.
void WriteLog(const char* message, int level,
              std::source_location location = std::source_location::current());
void WriteLog(const std::string& message, int level,
              std::source_location location = std::source_location::current());

// Replaces the process-wide target with a copy of `callback`. Atomic with
// respect to WriteLog: a line goes whole to the old or to the new target, and
// the old one stays alive until every call that took it has returned.
void SetLogCallback(LogCallback callback);

// Writes out what the log targets still buffer (standard streams, glog files),
// for a process about to end without running its destructors.
void FlushLog();

// Level 3 to standard error, every other level to standard output: the message,
// a line end, a flush. This is the target until something else is installed.
void ConsoleLogCallback(const char* message, int level, std::source_location location);

// Writes into glog (set up by Log); drops level 1.
void GlogLogCallback(const char* message, int level, std::source_location location);

// Stands for glog being initialised. The first Log alive sets glog up, making `logDirectory`
// (with every missing level) and writing every severity into one file,
// `logDirectory` + "/" + `name` + stamp + ".log"; a folder it cannot make is logged at
// level 3 through the target in force. A Log made while another lives shares that set-up
// (its own name, folder and logToStdout are not used). The last Log to go shuts glog down.
// Each Log logs "Initialization of Logger." at level 0.
class Log {
  public:
    Log(const std::string& name, bool logToStdout, const std::string& logDirectory);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

  private:
    std::string name;
};

// "%Y%m%d %H:%M:%S.uuuuuu" in local time, now or at `when`.
std::string GetLocalTimestamp();
std::string GetLocalTimestamp(std::chrono::system_clock::time_point when);

// UTC date "%Y%m%d" and time of day "%H%M%S", now or at `when`.
std::string GetUTCDate();
std::string GetUTCDate(std::chrono::system_clock::time_point when);
std::string GetUTCTime();
std::string GetUTCTime(std::chrono::system_clock::time_point when);

// The text after the last '/' or '\\'; all of it when it has neither.
std::string GetFileName(const std::string& path);

// The plain name of a function from the compiler's signature text
// ("void MAPS_X::Birth()" gives "Birth"), named as __func__ would name it.
std::string_view PlainFunctionName(std::string_view signature);
