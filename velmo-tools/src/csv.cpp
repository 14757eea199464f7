/*
 * Turns lists of fields into lines of a CSV file and keeps a process-wide set of the writers that
 * are open. A successful open enters a writer in the set, close and the destructor take it out,
 * and the exit function closes whatever is left. The exit path takes its locks in a fixed order:
 * row scope, registry, then each writer's own. VehicleNameGenerator stands apart and uses none of
 * this.
 */
#include "csv.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "immortal.h"
#include "log.h"

namespace {

constexpr char kUnableToOpen[] = "Unable to open the file: ";
constexpr char kHeaderAlready[] = "Header already initilized";
constexpr char kWriteFailedLog[] = "Failed to write to file: ";
constexpr char kWriteFailed[] = "Failed to write to file.";
constexpr char kCloseFailed[] = "Failed to close the file: ";
constexpr char kEmptyBaseName[] = "VehicleNameGenerator: base name is empty";

constexpr std::uint32_t kRowsPerFlush = 50;
constexpr std::size_t kNumberWidth = 6;

// A separator or line end inside a field would shift the columns or split the row.
void WriteField(std::ostream& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out << field;
        return;
    }
    out << '"';
    for (const char c : field) {
        // A quote is written twice: a"b,c becomes "a""b,c".
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

// The open writers of the process. Never destroyed, so that the exit path can use it while
// static destructors are out of the picture.
struct OpenWriters {
    std::mutex mutex;
    // Plain pointers without ownership, so a writer has to leave the set before it is destroyed.
    std::set<CSVWriter*> writers;
    std::mutex rowScope;  // see CSVRowScope
};

OpenWriters& Registry() {
    return Immortal<OpenWriters>();
}

bool HoldsContent(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A size that cannot be read counts as empty instead of throwing, so addHeader will then write
    // the header.
    return !error && size > 0;
}

}  // namespace

CSVWriter::~CSVWriter() {
    // Leaving the registry first keeps the exit path from reaching a writer that is being
    // destroyed.
    forget();
    closeLogging();
}

void CSVWriter::closeLogging() {
    if (!stream.is_open()) return;
    stream.close();
    if (stream.fail()) WriteLog((kCloseFailed + filePath).c_str(), 0);
}

void CSVWriter::forget() {
    std::lock_guard lock(Registry().mutex);
    // Erasing a writer that is not in the set does nothing, so close followed by the destructor is
    // fine.
    Registry().writers.erase(this);
}

void CSVWriter::open(const std::string& path) {
    if (stream.is_open()) throw std::runtime_error(kUnableToOpen + path);
    filePath = path;
    stream.open(path, std::ios::out | std::ios::app);
    if (!stream.is_open()) {
        stream.setstate(std::ios::failbit);
        throw std::runtime_error(kUnableToOpen + path);
    }
    stream.clear();
    // Append mode has created a missing file by now, so a new file reports size 0 and still gets
    // its header.
    headerWritten = HoldsContent(path);
    std::lock_guard lock(Registry().mutex);
    Registry().writers.insert(this);
}

void CSVWriter::addHeader() {
    if (headerWritten) {
        WriteLog(kHeaderAlready, 0);
        return;
    }
    if (!stream.is_open()) throw std::runtime_error(kUnableToOpen + filePath);
    stream << kHeader << '\n';
    headerWritten = true;
}

void CSVWriter::addRow(const std::vector<std::string>& fields) {
    // Held for the whole row, so rows from two threads cannot mix and the exit path waits for a
    // row in progress.
    std::lock_guard lock(mutex);
    if (!stream.is_open()) throw std::runtime_error(kUnableToOpen + filePath);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) stream << ',';
        WriteField(stream, fields[i]);
    }
    stream << '\n';
    // Counted without sign, so a writer that lives long enough wraps instead of overflowing.
    rowCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(rowCount) + 1u);
    // The count is not reset by open: after 30 rows in one file, the first flush in the next comes
    // at its 20th row.
    if (static_cast<std::uint32_t>(rowCount) % kRowsPerFlush == 0) stream.flush();
    if (stream.fail()) {
        WriteLog((kWriteFailedLog + filePath).c_str(), 0);
        throw std::runtime_error(kWriteFailed);
    }
}

void CSVWriter::close() {
    forget();
    if (!stream.is_open()) return;
    stream.close();
    if (stream.fail()) throw std::runtime_error(kCloseFailed + filePath);
}

CSVRowScope::CSVRowScope() {
    // A std::mutex must be released by the thread that locked it, so a scope has to end on the
    // thread that began it.
    Registry().rowScope.lock();
}

CSVRowScope::~CSVRowScope() {
    Registry().rowScope.unlock();
}

void CloseEveryCSVWriterForExit() {
    // The row scope comes first because its holder may still need a writer's lock for addRow;
    // taking that lock earlier would leave both sides waiting.
    OpenWriters& registry = Registry();
    // Held to the end of the process, like every writer's own lock below.
    registry.rowScope.lock();
    registry.mutex.lock();
    // The held mutex keeps the set unchanged during the loop. closeForExit avoids close, whose
    // call to forget would lock this mutex again.
    for (CSVWriter* writer : registry.writers) writer->closeForExit();
}

void CSVWriter::closeForExit() {
    mutex.lock();
    closeLogging();
}

void VehicleNameGenerator::setBaseName(const std::string& name) {
    if (name.empty()) throw std::invalid_argument(kEmptyBaseName);
    baseName = name;
}

std::string VehicleNameGenerator::next() {
    // Counted without sign, so the number wraps instead of overflowing.
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
    const std::string number = std::to_string(static_cast<std::uint32_t>(counter));
    // 42 gets four zeros and becomes 000042; 1000000 already has seven digits, and the test keeps
    // the unsigned subtraction from wrapping.
    const std::size_t padding = number.size() < kNumberWidth ? kNumberWidth - number.size() : 0;
    return baseName + "_" + std::string(padding, '0') + number;
}
