#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& content);

// The lines of `text` that hold `needle`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle);

// The files glog wrote into `folder`: its regular files, not the links glog adds beside them;
// none when the folder does not exist.
std::vector<std::filesystem::path> GlogFiles(const std::filesystem::path& folder);
// All of them, read one after the other.
std::string ReadGlogFiles(const std::filesystem::path& folder);

// Sets the time zone (TZ, a POSIX zone text such as "<+0530>-5:30") for its lifetime, then puts
// the previous one back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

// Gives the process numeric conventions (LC_NUMERIC, which sscanf and strtod follow) with a
// decimal comma for its lifetime, then puts the previous ones back. Uses an installed locale when
// there is one, else builds one with localedef into a temporary folder. When neither works,
// active() is false and why() says what failed.
class DecimalCommaLocale {
  public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return active_; }
    const std::string& why() const { return why_; }

  private:
    bool Use(const char* name);

    std::string previousLocale_;
    std::optional<std::string> previousLocpath_;
    std::unique_ptr<TempDir> folder_;
    bool active_ = false;
    std::string why_;
};

struct LogLine {
    std::string message;
    int level;
    std::string file;
    unsigned line;
    std::string function;  // plain name
};

// Collects every log line while it lives; puts the console target back when it ends.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    std::vector<std::string> messages() const;
    bool contains(const std::string& message) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace testing_support
