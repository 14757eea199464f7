#pragma once

#include <filesystem>
#include <mutex>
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
