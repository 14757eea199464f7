// Time of the per-sample tools work: one RFID report row appended to the CSV file, and one
// GPS-to-UTM conversion.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "csv.h"
#include "localization/geographic_coordinate.h"
#include "log.h"
#include "test_support.h"

namespace {

// The file is started afresh after this many rows, so a long run does not fill the disk.
constexpr std::int64_t kRowsPerFile = 100000;

// A report row as the report component writes it: vehicle name, UTC date and time, the "%f"
// navigation values, antenna, EPC in hex, RSSI.
const std::vector<std::string> kTypicalRow = {
    "A_000123",  "20240315", "101523",    "4",        "12.000000", "1.200000",
    "87.512345", "2.350000", "48.856612", "2.352221", "2",         "E2801160600002054E5A1B2C",
    "-61",
};

std::size_t RowBytes(const std::vector<std::string>& row) {
    std::size_t bytes = row.size();  // separators and the line end
    for (const std::string& field : row) bytes += field.size();
    return bytes;
}

void AddRows(benchmark::State& state, const std::vector<std::string>& row) {
    const testing_support::TempDir folder;
    const std::string path = (folder / "report.csv").string();
    CSVWriter writer;
    writer.open(path);
    writer.addHeader();
    std::int64_t rowsInFile = 0;
    for (auto _ : state) {
        writer.addRow(row);
        if (++rowsInFile == kRowsPerFile) {
            state.PauseTiming();
            writer.close();
            std::filesystem::remove(path);
            writer.open(path);
            rowsInFile = 0;
            state.ResumeTiming();
        }
    }
    writer.close();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(RowBytes(row)));
}

void BM_AddRowTypical(benchmark::State& state) {
    AddRows(state, kTypicalRow);
}
BENCHMARK(BM_AddRowTypical);

// The same row with a tag id that must be quoted: the field is written character by character.
void BM_AddRowQuotedField(benchmark::State& state) {
    std::vector<std::string> row = kTypicalRow;
    row[11] = "E280116060,0002054E5A1B2C";
    AddRows(state, row);
}
BENCHMARK(BM_AddRowQuotedField);

void BM_UTMFromGPS(benchmark::State& state) {
    // Positions across a site near Paris and one in the southern hemisphere, taken in turn so
    // that no single input is timed.
    const std::array<velmo::GPSCoordinate, 4> positions = {
        velmo::GPSCoordinate(48.856612, 2.352221, 35.0),
        velmo::GPSCoordinate(48.857012, 2.353021, 35.0),
        velmo::GPSCoordinate(48.858412, 2.351121, 35.0),
        velmo::GPSCoordinate(-33.868820, 151.209290, 10.0),
    };
    std::size_t next = 0;
    for (auto _ : state) {
        UTMCoordinate utm(positions[next]);
        benchmark::DoNotOptimize(utm);
        next = (next + 1) % positions.size();
    }
}
BENCHMARK(BM_UTMFromGPS);

}  // namespace

int main(int argc, char** argv) {
    // Nothing here should log; a line would otherwise time terminal output.
    SetLogCallback([](const char*, int, std::source_location) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
