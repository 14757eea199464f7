/*
 * Plays recorded data into a diagram: one component sends the rows of a CSV file through outputs
 * made from its header, the other sends the images of a list through one image output. Each loads
 * its list in Birth; a Core call then handles one entry, advances next_ and calls StopSelf after
 * the last. Pacing follows the timing property: wait for the entry's recorded time, or in fast
 * timing for room in the outputs. The wait helpers block in a threaded run, while in stepping they
 * mark the step idle and return false, so Core leaves next_ alone and retries the same entry.
 */
#include "players.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace MAPS::detail {

namespace {

// --- Files ---------------------------------------------------------------------------------------

std::string Trim(std::string_view text) {
    // The carriage return is trimmed as well, so files with CRLF line ends read the same.
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return "";
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = line.find(',', begin);
        // At the last field comma is npos and the length wraps to a huge value, which substr cuts
        // to the rest of the line. Even an empty line yields one field, so fields[0] exists.
        fields.push_back(Trim(std::string_view(line).substr(begin, comma - begin)));
        if (comma == std::string::npos) return fields;
        begin = comma + 1;
    }
}

bool Skipped(const std::string& line) {
    const std::string trimmed = Trim(line);
    // Such lines may also stand before the header, and they still count in the line numbers of
    // error messages.
    return trimmed.empty() || trimmed[0] == '#';
}

MAPSTimestamp ParseTimestamp(const std::string& text, const std::string& where) {
    MAPSTimestamp value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and stops at the first character it cannot use, so comparing
    // stop with end refuses "12x" and "12.5" instead of reading 12.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) {
        throw std::runtime_error(where + ": invalid timestamp \"" + text + "\"");
    }
    return value;
}

double ParseValue(const std::string& text, const std::string& where) {
    double value = 0;
    const char* end = text.data() + text.size();
    // Locale-independent: the decimal separator is a point on every machine. Empty fields do not
    // come here, since ReadCsv handles them first.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        throw std::runtime_error(where + ": invalid number \"" + text + "\"");
    }
    return value;
}

std::ifstream OpenText(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Cannot read " + path);
    return in;
}

struct CsvOutput {
    std::string name;
    int columns = 0;
    // Compares name and column count; Birth uses it to notice a file whose header changed after
    // the outputs were made.
    bool operator==(const CsvOutput&) const = default;
};

struct CsvRow {
    MAPSTimestamp time = 0;
    // No value means that the output publishes nothing for this row.
    std::vector<std::optional<std::vector<double>>> values;  // per output
};

struct CsvFile {
    std::vector<CsvOutput> outputs;
    // Entry i describes field i + 1, because field 0 is the timestamp.
    std::vector<std::size_t> outputOfColumn;  // per value column
    std::vector<CsvRow> rows;
};

// Reads the header and, when withRows is set, all rows. Columns sharing a name form one vector
// output and need not be adjacent: "timestamp,a,a,b" gives a with 2 columns, b with 1, and
// outputOfColumn {0, 0, 1}. Any malformed line throws with its path and line number.
CsvFile ReadCsv(const std::string& path, bool withRows) {
    std::ifstream in = OpenText(path);
    CsvFile file;
    std::string line;
    int number = 0;
    bool header = true;
    while (std::getline(in, line)) {
        ++number;
        if (Skipped(line)) continue;
        const std::string where = path + ":" + std::to_string(number);
        const std::vector<std::string> fields = SplitFields(line);
        if (header) {
            header = false;
            if (fields[0] != "timestamp") {
                throw std::runtime_error(where + ": the first column must be \"timestamp\"");
            }
            for (std::size_t i = 1; i < fields.size(); ++i) {
                const std::string& name = fields[i];
                // A point would clash with the engine's "<output>.<setting>" property names, which
                // ReplaceOutputs finds by prefix.
                if (name.empty() || name.find_first_of(". ") != std::string::npos) {
                    throw std::runtime_error(where + ": invalid output name \"" + name + "\"");
                }
                auto found = std::find_if(file.outputs.begin(), file.outputs.end(),
                                          [&](const CsvOutput& o) { return o.name == name; });
                if (found == file.outputs.end()) {
                    file.outputs.push_back({name, 0});
                    // push_back may have moved the vector, so the iterator is taken anew.
                    found = file.outputs.end() - 1;
                }
                ++found->columns;
                file.outputOfColumn.push_back(
                    static_cast<std::size_t>(found - file.outputs.begin()));
            }
            // Errors in the rows therefore go unnoticed until the file is read with its rows.
            if (!withRows) return file;
            continue;
        }
        if (fields.size() != file.outputOfColumn.size() + 1) {
            throw std::runtime_error(where + ": expected " +
                                     std::to_string(file.outputOfColumn.size() + 1) +
                                     " fields, found " + std::to_string(fields.size()));
        }
        CsvRow row;
        row.time = ParseTimestamp(fields[0], where);
        // Equal timestamps are accepted; only a step backwards is refused.
        if (!file.rows.empty() && row.time < file.rows.back().time) {
            throw std::runtime_error(where + ": the timestamp goes back in time");
        }
        // Values are gathered per output in column order, and the empty fields counted, before
        // deciding what each output gets.
        std::vector<std::vector<double>> values(file.outputs.size());
        std::vector<int> empty(file.outputs.size(), 0);
        for (std::size_t column = 0; column < file.outputOfColumn.size(); ++column) {
            const std::size_t output = file.outputOfColumn[column];
            const std::string& field = fields[column + 1];
            if (field.empty()) {
                ++empty[output];
            } else {
                values[output].push_back(ParseValue(field, where));
            }
        }
        for (std::size_t output = 0; output < file.outputs.size(); ++output) {
            // An output is given whole or not at all. With a of 2 columns and b of 1, "100,1,2,"
            // gives a its two values and b nothing, while "100,1,,3" is refused because a is half
            // filled.
            if (empty[output] == file.outputs[output].columns) {
                row.values.emplace_back();
            } else if (empty[output] == 0) {
                row.values.emplace_back(std::move(values[output]));
            } else {
                throw std::runtime_error(where + ": output " + file.outputs[output].name +
                                         " has empty and non-empty fields");
            }
        }
        file.rows.push_back(std::move(row));
    }
    // Still set when the file held nothing but blank and comment lines.
    if (header) throw std::runtime_error(path + ": no header line");
    return file;
}

struct ListedImage {
    MAPSTimestamp time = 0;
    std::string path;
};

std::vector<ListedImage> ReadImageList(const std::string& path) {
    std::ifstream in = OpenText(path);
    // Relative image paths are resolved against the folder of the list, not the working directory.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::vector<ListedImage> images;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (Skipped(line)) continue;
        const std::string where = path + ":" + std::to_string(number);
        // Only the first comma separates, so a path may itself contain commas.
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            throw std::runtime_error(where + ": expected \"timestamp,path\"");
        }
        ListedImage image;
        image.time = ParseTimestamp(Trim(std::string_view(line).substr(0, comma)), where);
        const std::filesystem::path file = Trim(std::string_view(line).substr(comma + 1));
        if (file.empty()) throw std::runtime_error(where + ": no image path");
        if (!images.empty() && image.time < images.back().time) {
            throw std::runtime_error(where + ": the timestamp goes back in time");
        }
        image.path = (file.is_absolute() ? file : folder / file).string();
        images.push_back(std::move(image));
    }
    return images;
}

// --- Engine services of the players

// Threaded: waits until the engine clock reaches `time` (a stop throws MAPS::StopException).
// Stepping: whether the clock set by the test has reached it; a step that is not due is idle.
bool WaitForTime(MAPSComponent& component, MAPSTimestamp time) {
    InstanceState& instance = StateOf(component);
    EngineState& engine = instance.engine;
    std::unique_lock lock(engine.data);
    // Tested before the mode, so a stop also ends a step that would have been due.
    if (instance.stopRequested) throw int(StopException);
    if (engine.mode != RunMode::Threaded) {
        if (engine.Now() >= time) return true;
        instance.stepIdle = true;
        return false;
    }
    // The deadline is counted from the start of the run, so time spent on earlier entries does not
    // add up as drift. A time already past returns at once, and the predicate keeps unrelated
    // notifications from ending the wait early.
    engine.changed.wait_until(lock, engine.start + std::chrono::microseconds(time),
                              [&] { return instance.stopRequested; });
    if (instance.stopRequested) throw int(StopException);
    return true;
}

// Fast timing: from now on the outputs drop nothing a FIFO reader has not taken.
void WaitForRoomOn(MAPSComponent& component, const std::vector<OutputState*>& outputs) {
    // The flag belongs to the state guarded by this mutex, and it influences how buffers are taken
    // back from readers.
    std::lock_guard lock(StateOf(component).engine.data);
    for (OutputState* output : outputs) output->waitForRoom = true;
}

// Threaded: waits until each of `outputs` has room for one more element (a stop throws
// MAPS::StopException). Stepping: whether they have; a step without room is idle.
bool WaitForRoom(MAPSComponent& component, const std::vector<OutputState*>& outputs) {
    InstanceState& instance = StateOf(component);
    EngineState& engine = instance.engine;
    std::unique_lock lock(engine.data);
    if (instance.stopRequested) throw int(StopException);
    if (engine.mode != RunMode::Threaded) {
        // Only asks for room and takes no buffer. An empty list has room, so a CSV row without any
        // value passes straight through.
        const bool room = std::all_of(outputs.begin(), outputs.end(),
                                      [](const OutputState* output) { return HasRoom(*output); });
        if (!room) instance.stepIdle = true;
        return room;
    }
    // AwaitRoom returns false only for a stop, which is turned into the exception here.
    if (!AwaitRoom(instance, lock, {outputs.begin(), outputs.end()})) throw int(StopException);
    return true;
}

// The elements of one row, published together; published also when the row is left by an
// exception, as OutputGuard does.
class RowWriting {
  public:
    explicit RowWriting(InstanceState& player) : player_(player) {}
    ~RowWriting() {
        try {
            Publish();
        } catch (...) {
            // Only an element not being written can fail, and Start made each one.
        }
    }
    RowWriting(const RowWriting&) = delete;
    RowWriting& operator=(const RowWriting&) = delete;

    MAPSIOElt& Start(MAPSComponent& component, MAPSOutput& output) {
        // Each started element is remembered until Publish, so leaving the row early still ends
        // its writing.
        elements_.push_back(component.StartWriting(output));
        return *elements_.back();
    }
    void Publish() {
        // The list is emptied before publishing: the destructor then finds nothing after an
        // explicit call, and a failed publication is not tried twice.
        const std::vector<MAPSIOElt*> elements = std::exchange(elements_, {});
        if (!elements.empty()) StopWritingTogether(player_, elements);
    }

  private:
    InstanceState& player_;
    std::vector<MAPSIOElt*> elements_;
};

// Replaces the outputs (and their engine properties) of a player that is not running; refused
// while one of them is connected.
bool ReplaceOutputs(InstanceState& instance, const std::vector<CsvOutput>& outputs) {
    // All outputs are checked before any is changed, so a refusal leaves the player as it was.
    // Inputs keep raw pointers to their source, which removing a connected output would leave
    // dangling.
    for (const auto& output : instance.outputs) {
        if (!output->targets.empty()) {
            instance.Report("The outputs of " + instance.name +
                                " are connected: they cannot change with its file.",
                            2);
            return false;
        }
    }
    {
        std::lock_guard lock(instance.propertiesMutex);
        for (const auto& output : instance.outputs) {
            // The point in the prefix matters: removing output "a" must not erase the properties
            // of output "ab".
            const std::string prefix = output->shortName + ".";
            std::erase_if(instance.properties, [&](const PropertyState& property) {
                return property.name.starts_with(prefix);
            });
        }
        instance.outputs.clear();
    }
    for (const auto& output : outputs) {
        // The last two arguments are the FIFO size and the subsampling the new output starts with.
        instance.AddOutput(output.name, TypeFloat64, output.columns, 16, 1);
    }
    // Brings the new outputs' cached settings in line with their properties.
    instance.RefreshIoSettings();
    return true;
}

// --- Components ----------------------------------------------------------------------------------

class CsvPlayer final : public MAPSComponent {
  public:
    CsvPlayer(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new CsvPlayer(name, record);
    }

    void Dynamic() override {
        const std::string path = ReadStringProperty("file");
        // Only a changed path rebuilds the outputs. A file edited under the same path is caught in
        // Birth, by comparing its columns.
        if (path == madeFrom_) return;
        std::vector<CsvOutput> outputs;
        // An empty path leaves the list empty, which removes the existing outputs.
        if (!path.empty()) {
            try {
                outputs = ReadCsv(path, false).outputs;
            } catch (const std::exception& error) {
                Report(error.what(), 2);
                // The old outputs and madeFrom_ stay, so the next call tries the file again.
                return;
            }
        }
        // Remembered only when the outputs were really replaced; after a refusal the path still
        // differs from madeFrom_ and a later call retries.
        if (ReplaceOutputs(StateOf(*this), outputs)) {
            madeFrom_ = path;
            madeOutputs_ = outputs;
        }
    }

    void Birth() override {
        const std::string path = ReadStringProperty("file");
        if (path.empty()) throw std::runtime_error("No file to play: property file is empty.");
        // Read again, now with the rows, since the file may have changed since Dynamic looked at
        // its header.
        file_ = ReadCsv(path, true);
        // Core pairs columns with outputs by position, so a changed header would send values to
        // the wrong output or overrun a buffer.
        if (file_.outputs != madeOutputs_) {
            throw std::runtime_error(path +
                                     " no longer has the columns its outputs were made from.");
        }
        // Refilled at each Birth in file order, so that index i means the same output in outputs_,
        // file_.outputs and row.values.
        outputs_.clear();
        for (const CsvOutput& output : file_.outputs) {
            MAPSOutput& allocated = OutputByName(output.name);
            allocated.AllocOutputBuffer(output.columns);
            outputs_.push_back(&StateOf(allocated));
        }
        // 1 selects "fast", the second entry of the timing enumeration.
        fast_ = ReadIntegerProperty("timing") == 1;
        if (fast_) WaitForRoomOn(*this, outputs_);
        next_ = 0;
        // Core reads rows[next_] without a range check, so a file with a header but no rows asks
        // for its stop here.
        if (file_.rows.empty()) StopSelf();
    }

    void Core() override {
        const CsvRow& row = file_.rows[next_];
        if (fast_) {
            std::vector<OutputState*> written;
            for (std::size_t i = 0; i < outputs_.size(); ++i) {
                // Only the outputs this row writes need room; a full output that the row leaves
                // empty does not hold it back.
                if (row.values[i]) written.push_back(outputs_[i]);
            }
            // Room is secured for the whole row before any element is started, so a row is not
            // left half written while waiting.
            if (!WaitForRoom(*this, written)) return;
        } else if (!WaitForTime(*this, row.time)) {
            return;
        }
        // One row is one moment: its outputs are published together.
        RowWriting writing(StateOf(*this));
        for (std::size_t i = 0; i < file_.outputs.size(); ++i) {
            if (!row.values[i]) continue;
            const std::vector<double>& values = *row.values[i];
            MAPSIOElt& element = writing.Start(*this, outputs_[i]->api);
            // ReadCsv guarantees exactly as many values as the output has columns, which is the
            // size its buffer was allocated with.
            std::copy(values.begin(), values.end(), static_cast<double*>(element.Data()));
            element.VectorSize() = static_cast<MAPSInt32>(values.size());
            element.Timestamp() = row.time;
        }
        // Called explicitly so that an error surfaces; the destructor would swallow it.
        writing.Publish();
        // The stop comes after publication, so the last row is still sent.
        if (++next_ == file_.rows.size()) StopSelf();
    }

  private:
    std::string madeFrom_;
    std::vector<CsvOutput> madeOutputs_;
    CsvFile file_;
    std::vector<OutputState*> outputs_;  // per output of the file
    std::size_t next_ = 0;
    bool fast_ = false;
};

// The first image fixes the output's size for the run. A later image that cannot be read or
// differs in size is reported and skipped, yet still waits for its turn.
class PngPlayer final : public MAPSComponent {
  public:
    PngPlayer(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new PngPlayer(name, record);
    }

    void Birth() override {
        const std::string path = ReadStringProperty("file");
        if (path.empty()) throw std::runtime_error("No file to play: property file is empty.");
        images_ = ReadImageList(path);
        fast_ = ReadIntegerProperty("timing") == 1;
        next_ = 0;
        if (images_.empty()) StopSelf();
        first_ = cv::imread(images_[0].path, cv::IMREAD_COLOR);
        if (first_.empty()) throw std::runtime_error("Cannot read image " + images_[0].path);
        MAPSOutput& output = OutputByName("oImage");
        // imread with IMREAD_COLOR gives interleaved 8-bit BGR, which is what this header
        // describes. Rows are padded to 8 bytes.
        output.AllocOutputBufferIplImage(
            MakeIplImageHeader(first_.cols, first_.rows, "BGR", 0, IPL_DEPTH_8U, 8));
        // Kept as a one-element list because the room helpers take several outputs.
        output_ = {&StateOf(output)};
        if (fast_) WaitForRoomOn(*this, output_);
    }

    void Core() override {
        const ListedImage& listed = images_[next_];
        // Exactly one of the two waits runs. On false the image is not touched and next_ stays, so
        // the next step retries it.
        if (fast_ ? !WaitForRoom(*this, output_) : !WaitForTime(*this, listed.time)) return;
        // Copying a cv::Mat shares its pixels, so the first image, decoded in Birth, is neither
        // copied nor read again.
        cv::Mat image = first_;
        if (next_ > 0) {
            // The error_code overload returns false instead of throwing, so a path that cannot be
            // examined ends in the skip report below.
            std::error_code ignored;
            // imread would also complain on the console about a missing file.
            if (std::filesystem::is_regular_file(listed.path, ignored)) {
                image = cv::imread(listed.path, cv::IMREAD_COLOR);
            } else {
                image = cv::Mat();
            }
        }
        if (image.empty()) {
            Report("Cannot read image " + listed.path + "; it is skipped.", 2);
        } else if (image.size() != first_.size()) {
            Report(listed.path + " is " + std::to_string(image.cols) + "x" +
                       std::to_string(image.rows) +
                       ", not the size of the first image; it is skipped.",
                   2);
        } else {
            // The guard is opened only for an image that passed the checks, so a skipped one
            // publishes no element.
            OutputGuard<_IplImage> guard(this, OutputByName("oImage"));
            _IplImage& target = *guard.Data();
            const std::size_t rowBytes = image.cols * image.elemSize();
            for (int row = 0; row < image.rows; ++row) {
                // Copied row by row because the strides can differ: an image 5 pixels wide has 15
                // bytes of pixels per row, but a widthStep of 16 in the output.
                std::memcpy(target.imageData + static_cast<std::size_t>(row) * target.widthStep,
                            image.ptr(row), rowBytes);
            }
            guard.VectorSize() = 1;
            guard.Timestamp() = listed.time;
        }
        // Skipped images advance too, otherwise one bad file would hold the player at the same
        // entry.
        if (++next_ == images_.size()) StopSelf();
    }

  private:
    std::vector<ListedImage> images_;
    std::vector<OutputState*> output_;  // oImage
    cv::Mat first_;
    std::size_t next_ = 0;
    bool fast_ = false;
};

// --- Records -------------------------------------------------------------------------------------

MAPSInputDefinition noInputs[] = {{nullptr, nullptr, {}, 0, 0}};
// The CSV player declares no outputs of its own: they come from the file's header when Dynamic
// runs.
MAPSOutputDefinition noOutputs[] = {{nullptr, 0, {}, 0, 0, 0, 0}};
// Birth and Core look this output up by name, so a rename has to be made in all three places.
MAPSOutputDefinition imageOutputs[] = {
    {"oImage", 0, {TypeIplImage, "", ""}, 1, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};
// Shared by both players. The order "recorded|fast" is part of the logic: index 0 is selected at
// first, and each Birth compares the index with 1.
MAPSPropertyDefinition playerProperties[] = {
    {"file", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1, PathProperty | ExistingFile},
    {"timing", MAPSPropertyValue::Enumeration(MAPSEnumStruct("recorded|fast", 0)), nullptr, 0, 0, 0,
     1, 0},
    {nullptr, {}, nullptr, 0, 0, 0, 0, 0},
};
MAPSActionDefinition noActions[] = {{nullptr, nullptr, 0}};

MAPSModuleDefStruct csvPlayerRecord = {"csv_player",
                                       "1.0",
                                       &CsvPlayer::Create,
                                       nullptr,
                                       nullptr,
                                       0,
                                       -1,
                                       noInputs,
                                       -1,
                                       noOutputs,
                                       -1,
                                       playerProperties,
                                       -1,
                                       noActions,
                                       128,
                                       1,
                                       1,
                                       0,
                                       0};
// Differs from the CSV record in its name, factory and outputs only.
MAPSModuleDefStruct pngPlayerRecord = {"png_player",
                                       "1.0",
                                       &PngPlayer::Create,
                                       nullptr,
                                       nullptr,
                                       0,
                                       -1,
                                       noInputs,
                                       -1,
                                       imageOutputs,
                                       -1,
                                       playerProperties,
                                       -1,
                                       noActions,
                                       128,
                                       1,
                                       1,
                                       0,
                                       0};

}  // namespace

std::vector<Model> PlayerModels() {
    // The records have static storage, so the pointers stay valid while the module is loaded. The
    // last field marks each model as a player.
    return {{"csv_player", &csvPlayerRecord, true}, {"png_player", &pngPlayerRecord, true}};
}

}  // namespace MAPS::detail
