#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// Appends rows to the RFID CSV report. Lines end with "\n" through a text-mode stream.
//
// Call order: open, addHeader, any number of addRow, close; open may follow close again, and
// the destructor closes a writer left open. open is for a closed writer only.
// Only addRow locks (one row at a time, from any thread); open, addHeader and close must not
// run while another thread is in addRow.
class CSVWriter {
  public:
    // The header line, without its line end.
    static constexpr const char* kHeader =
        "VEHICLE,UTC_DATE,UTC_TIME,FIX_TYPE,NUMBER_OF_SATS,CORRECTION_AGE,COURSE,SPEED,LAT,LON,"
        "RECEIVING_ANTENNA,TAG_ID,RSSI";

    CSVWriter() = default;
    // Closes an open writer; a failed close (or an earlier failed write) is logged at level 0 as
    // "Failed to close the file: " + path instead of thrown.
    ~CSVWriter();
    CSVWriter(const CSVWriter&) = delete;
    CSVWriter& operator=(const CSVWriter&) = delete;

    // Opens `path` for appending (existing content stays, a missing file is created, no
    // exclusive access) and clears any earlier failure. The path is kept for the failure texts.
    // Throws std::runtime_error "Unable to open the file: " + path; the writer stays closed.
    // On a writer still open it throws the same and leaves the open file, its path and its
    // state as they were.
    void open(const std::string& path);

    // Writes the header line into a file that was empty when opened, once; for a file that
    // already held content, and for every later call, it only logs "Header already initilized"
    // at level 0 (also on a closed writer whose file has its header).
    // Throws std::runtime_error "Unable to open the file: " + path on a closed writer.
    void addHeader();

    // Writes the fields joined by "," and a line end. A field holding a comma, a double quote, a
    // carriage return or a line feed is enclosed in double quotes with its quotes doubled
    // (RFC 4180); every other field is written exactly as it is. An empty list writes an empty
    // line. The stream is flushed at every 50th row of this writer.
    // Throws std::runtime_error:
    //   closed writer          "Unable to open the file: " + path
    //   a write or flush fails "Failed to write to file." after logging
    //                          "Failed to write to file: " + path at level 0; the row still
    //                          counts, and every later row fails the same way until an open
    //                          succeeds.
    void addRow(const std::vector<std::string>& fields);

    // Flushes and closes; nothing on a closed writer. The file is released either way.
    // Throws std::runtime_error "Failed to close the file: " + path when closing fails or a
    // write had failed before.
    void close();

  private:
    friend void CloseEveryCSVWriterForExit();

    void forget();        // leaves the registry of open writers
    void closeLogging();  // closes an open stream; a failure is logged, not thrown
    void closeForExit();  // takes the row lock for good, then closeLogging

    std::ofstream stream;
    std::int32_t rowCount = 0;
    std::mutex mutex;
    std::string filePath;
    bool headerWritten = false;
};

// For a process about to end without destructors: waits for the rows in progress and for every
// CSVRowScope, then flushes and closes every open CSVWriter of the process. Every writer and the
// scope stay locked afterwards: a later row, open or close waits until the process has ended.
void CloseEveryCSVWriterForExit();

// Held by a caller from before it logs a row until the row is written, so that an exit through
// CloseEveryCSVWriterForExit cannot fall between the two: a row the log shows is in the file.
// One scope at a time in the process; never held while calling CloseEveryCSVWriterForExit.
class CSVRowScope {
  public:
    CSVRowScope();
    ~CSVRowScope();
    CSVRowScope(const CSVRowScope&) = delete;
    CSVRowScope& operator=(const CSVRowScope&) = delete;
};

// Hands out base name + "_" + a running number of at least six digits, zero-padded:
// "A_000001", "A_000002", ... Numbers keep running when the base name changes. One thread only.
class VehicleNameGenerator {
  public:
    VehicleNameGenerator() = default;

    // Throws std::invalid_argument "VehicleNameGenerator: base name is empty"; the previous
    // base name stays.
    void setBaseName(const std::string& name);

    std::string next();

  private:
    std::int32_t counter = 0;
    std::string baseName;
};
