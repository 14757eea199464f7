/*
 * Helpers that give a test its own files, process settings and log lines, and undo their effect
 * when they go out of scope. The guards for time zone and numeric locale read the old setting
 * before they change it and write it back in their destructors. Both settings belong to the whole
 * process, so code on other threads sees them too. The locale guard builds on the rest: it keeps a
 * temporary folder, fills it through the file helpers and runs an outside program there. Captured
 * log lines sit in a block shared with the log callback, behind a mutex.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "log.h"

namespace testing_support {

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // create_directory returns false when the name is already taken, so a collision just draws
        // another number; other failures, such as a missing base folder, throw at once.
        auto candidate = base / ("velmo-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the process.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline has already cut the line feed off, so a needle that contains one never matches.
        if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
}

std::vector<std::filesystem::path> GlogFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code missing;
    // With an error code the iterator of a missing folder equals the end iterator, so the loop
    // body does not run and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        // is_regular_file follows links and is true for a link to a file, hence the second test;
        // without it a linked log would be read twice.
        if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    }
    return files;
}

std::string ReadGlogFiles(const std::filesystem::path& folder) {
    std::string all;
    for (const auto& file : GlogFiles(folder)) all += ReadFile(file);
    return all;
}

namespace {

// Keeps "not set" apart from "set to an empty text", and copies the value, since a later setenv
// may invalidate what getenv returned.
std::optional<std::string> GetEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void RestoreEnvironment(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// Runs a program found on PATH with its output thrown away; its exit status, or -1.
int RunQuietly(std::vector<std::string> arguments) {
    // The pointers lead into the strings of `arguments`, which is taken by value so that they are
    // writable and outlive the spawn.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // The spawn call returns its error number directly; the child's exit status comes only from
    // waitpid below.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and counts as -1 as well.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr const char* kInstalledCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8",
                                                  "fr_FR.utf8",  "de_DE",       "fr_FR"};
constexpr char kBuiltLocale[] = "velmo-decimal-comma";
constexpr char kBuiltLocaleSource[] =
    "LC_NUMERIC\n"
    "decimal_point \",\"\n"
    "thousands_sep \".\"\n"
    "grouping 3;3\n"
    "END LC_NUMERIC\n";

// The ASCII character map, written out so that localedef needs none of the system's.
std::string AsciiCharacterMap() {
    std::string map =
        "<code_set_name> ANSI_X3.4-1968\n<comment_char> %\n<escape_char> /\nCHARMAP\n";
    char line[32];
    for (int code = 0; code < 128; ++code) {
        // Code 65 becomes "<U0041> /x41"; the slash is the escape character that the map's head
        // declares.
        std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", code, code);
        map += line;
    }
    return map + "END CHARMAP\n";
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : previous_(GetEnvironment("TZ")) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    RestoreEnvironment("TZ", previous_);
    tzset();
}

// setlocale with a null name only asks. Its answer is copied into a string because later setlocale
// calls may overwrite the buffer it points to.
DecimalCommaLocale::DecimalCommaLocale()
    : previousLocale_(std::setlocale(LC_NUMERIC, nullptr)),
      previousLocpath_(GetEnvironment("LOCPATH")) {
    for (const char* name : kInstalledCommaLocales) {
        if (Use(name)) return;
    }
    folder_ = std::make_unique<TempDir>();
    const std::filesystem::path source = *folder_ / "decimal-comma.def";
    const std::filesystem::path characters = *folder_ / "ascii.charmap";
    WriteFile(source, kBuiltLocaleSource);
    WriteFile(characters, AsciiCharacterMap());
    // localedef warns about the categories left out and says so in its exit status (1); the
    // locale is usable all the same, which Use() checks.
    const int status = RunQuietly({"localedef", "-c", "-f", characters.string(), "-i",
                                   source.string(), (*folder_ / kBuiltLocale).string()});
    // The search path has to be set before Use(), which looks the new locale up by its bare name.
    setenv("LOCPATH", folder_->path().c_str(), 1);
    if (Use(kBuiltLocale)) return;
    RestoreEnvironment("LOCPATH", previousLocpath_);
    why_ = "no locale with a decimal comma is installed, and localedef " +
           std::string(status < 0 ? "could not be run" : "exited with " + std::to_string(status)) +
           " without making one";
}

bool DecimalCommaLocale::Use(const char* name) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) return false;
    // A locale can be installed under one of the names and still lack the comma, so the separator
    // itself is checked and a miss puts the old locale back.
    if (std::string_view(std::localeconv()->decimal_point) == ",") {
        active_ = true;
        return true;
    }
    std::setlocale(LC_NUMERIC, previousLocale_.c_str());
    return false;
}

// The members go after this body, so the built locale is out of use before folder_ deletes its
// files.
DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, previousLocale_.c_str());
    RestoreEnvironment("LOCPATH", previousLocpath_);
}

// Owned jointly by the capture and its callback, so a call still running when the capture ends
// finds the mutex and lines alive.
struct LogCapture::Shared {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
};

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()) {
    SetLogCallback([shared = shared_](const char* message, int level, std::source_location where) {
        std::lock_guard lock(shared->mutex);
        shared->lines.push_back({message, level, GetFileName(where.file_name()), where.line(),
                                 std::string(PlainFunctionName(where.function_name()))});
    });
}

LogCapture::~LogCapture() {
    // Installs the console target whatever was set before, so ending an inner capture does not
    // bring an outer one back.
    SetLogCallback(ConsoleLogCallback);
}

std::vector<LogLine> LogCapture::lines() const {
    // The copy is made under the lock; callers then walk it while other threads go on logging.
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> result;
    for (const auto& line : lines()) result.push_back(line.message);
    return result;
}

bool LogCapture::contains(const std::string& message) const {
    for (const auto& line : lines()) {
        if (line.message == message) return true;
    }
    return false;
}

}  // namespace testing_support
