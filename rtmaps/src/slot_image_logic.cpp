/*
 * Finds the parking slot the right camera is aligned with and keeps, per slot, the observation
 * with the smallest angle. ObserveSlot makes an observation from the vehicle's position;
 * KeepBestObservation compares it with the kept one and, when the slot changes, hands the old
 * images to SlotImageWriter. The writer saves them on its own thread, so the caller waits only
 * when the queue is full. Image buffers circulate: the writer puts finished ones aside and
 * TakeBuffer gives them out again. SaveKeptObservation queues the last slot, which no later slot
 * would push out.
 */
#include "slot_image_logic.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "log.h"
#include "utilities.h"

namespace {

constexpr const char* kRightCameraName = "camera_right";
constexpr const char* kLeftCameraName = "camera_left";
constexpr const char* kRunFolderSuffix = "_inventory";
constexpr const char* kImagesFolderName = "imgs";
constexpr double kQuarterTurn = 1.5707963267948966;

// Angles as printf's "%f" writes them.
std::string Degrees(double angle) {
    // Formats only; the angle has to be in degrees already.
    return std::to_string(angle);
}

}  // namespace

void ReadCameraPlacements(const std::string& vehicleXmlPath, CameraExtrinsic& rightCamera,
                          CameraExtrinsic& leftCamera) {
    const XMLVehicleParser parser(vehicleXmlPath);
    rightCamera = parser.GetCameraExtrinsic(kRightCameraName);
    leftCamera = parser.GetCameraExtrinsic(kLeftCameraName);
}

// The run folder must exist before the image folder can be created in it. The result has the form
// inventoryFolder/<date>_<time>_inventory/imgs.
std::string MakeRunImagesFolder(const std::string& inventoryFolder) {
    const std::string runName = GetUTCDate() + "_" + GetUTCTime() + kRunFolderSuffix;
    CreateFolder(inventoryFolder, runName);
    const std::string runFolder = inventoryFolder + "/" + runName;
    CreateFolder(runFolder, kImagesFolderName);
    return runFolder + "/" + kImagesFolderName;
}

bool HoldsValues(const char* input, int size, int needed, std::source_location where) {
    if (size >= needed) return true;
    WriteLog(std::string("Sample ignored: ") + input + " holds " + std::to_string(size) +
                 " of the " + std::to_string(needed) + " values needed",
             0, where);
    return false;
}

// Moves the vehicle's UTM position by the camera's X offset, turned with the vehicle. Because of
// the added quarter turn, heading 0 lays the offset along the northing axis. The result keeps the
// vehicle's zone and hemisphere, and height plays no part.
UTMCoordinate CameraPosition(const velmo::GPSCoordinate& vehicle, double headingRadians,
                             double translateX) {
    const UTMCoordinate vehicleUtm(vehicle);
    const double turn = headingRadians + kQuarterTurn;
    const Vector3 offset = RotationMatrixZ(turn) * Translation(translateX, 0, 0);
    const Vector3 camera = offset + Vector3(vehicleUtm.getEasting(), vehicleUtm.getNorthing(), 0);
    return UTMCoordinate(vehicleUtm.getZone(), vehicleUtm.getHemisphere(), camera.x, camera.y);
}

// The camera position, not the vehicle's, is matched with the slots. Callers must test the
// returned slot id: -1 means that no slot is aligned and that the slot in front was not looked up.
ParkingObservation ObserveSlot(Parking& parking, const ParkingLocation& location,
                               const velmo::GPSCoordinate& vehicle, double headingRadians,
                               const CameraExtrinsic& rightCamera, int alignmentAngle,
                               std::source_location where) {
    const UTMCoordinate camera =
        CameraPosition(vehicle, headingRadians, rightCamera.getTranslationX());
    velmo::GPSCoordinate(camera).print();

    ParkingObservation observation = CreateObservation(parking, location.area_id, location.zone_id,
                                                       location.lane_id, camera, alignmentAngle);
    if (observation.GetSlotId() == -1) {
        WriteLog("Observation is not aligned with any slot", 0, where);
        return observation;
    }
    WriteLog("Aligned with : " + std::to_string(observation.GetSlotId()), 0, where);

    // A result of -1 here changes only the log line; the observation is still returned and can be
    // kept.
    observation.SetSlotInFront(CheckAlignSlot(parking, observation));
    if (observation.GetSlotInFront() != -1) {
        WriteLog("CheckAlignSpot :" + std::to_string(observation.GetSlotInFront()), 0, where);
    } else {
        WriteLog("Not aligned", 0, where);
    }
    return observation;
}

// The thread runs as soon as it is constructed and uses the mutex, the condition and the queue at
// once, so thread_ has to be declared after them.
SlotImageWriter::SlotImageWriter() : thread_([this] { Run(); }) {}

SlotImageWriter::~SlotImageWriter() {
    {
        // Set under the mutex, so that Run cannot miss the stop between testing its condition and
        // going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Blocks while kMaxPending saves are queued, which bounds the images held in memory. The save
// being written no longer counts, as Run takes it off the queue first. All waiters are notified
// because Run, Save and Wait share one condition variable.
void SlotImageWriter::Save(std::vector<Image> save) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.size() < kMaxPending; });
    pending_.push_back(std::move(save));
    lock.unlock();
    changed_.notify_all();
}

void SlotImageWriter::Wait() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: Run removes a save before writing it, and writing_ covers that
    // time.
    changed_.wait(lock, [this] { return pending_.empty() && !writing_; });
}

// Never waits for a buffer; with none free it returns an empty Mat.
cv::Mat SlotImageWriter::TakeBuffer() {
    std::lock_guard lock(mutex_);
    if (free_buffers_.empty()) return {};
    cv::Mat buffer = std::move(free_buffers_.back());
    free_buffers_.pop_back();
    return buffer;
}

void SlotImageWriter::Run() {
    // Enough for the pair the next kept observation needs and the pair after it.
    constexpr std::size_t kMaxFreeBuffers = 4;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Pending saves are written before a stop: the destructor waits for them.
        changed_.wait(lock, [this] { return !pending_.empty() || stopping_; });
        if (pending_.empty()) return;
        std::vector<Image> save = std::move(pending_.front());
        pending_.pop_front();
        // Set under the same lock as the removal, so that Wait cannot see an empty queue and an
        // idle writer while a save is in hand.
        writing_ = true;
        // Files are written without the lock, so Save and TakeBuffer can go on meanwhile. The
        // notification tells a blocked Save that a place in the queue is free.
        lock.unlock();
        changed_.notify_all();

        for (Image& image : save) {
            try {
                SaveImage(image.pixels, image.path);
            } catch (const std::exception& failure) {
                // An exception leaving the thread function would end the process, so the failure
                // is logged. The break gives up the remaining images of this save only; later
                // saves are still written.
                WriteLog("Image not written: " + image.path + ": " + failure.what(), 3);
                break;
            }
        }

        lock.lock();
        // Buffers are put aside even after a failed write. Those beyond the limit are freed with
        // `save` at the end of the pass.
        for (Image& image : save) {
            if (free_buffers_.size() < kMaxFreeBuffers && !image.pixels.empty()) {
                free_buffers_.push_back(std::move(image.pixels));
            }
        }
        writing_ = false;
        changed_.notify_all();
    }
}

namespace {

// |a - b| without overflow for any two timestamps.
std::uint64_t Distance(std::int64_t a, std::int64_t b) {
    // Unsigned subtraction wraps modulo 2^64, which gives the true distance: for a = -5 and b = 3,
    // ub - ua is 8.
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    return a > b ? ua - ub : ub - ua;
}

// How far in time the farther image of a pair lies from its position.
std::uint64_t PairDistance(const SampleTimes& times) {
    // Example: position 100, left 90 and right 130 give distances 10 and 30, so the pair counts as
    // 30.
    return std::max(Distance(times.left, times.position), Distance(times.right, times.position));
}

// Slot ids are compared only together with this test, so equal ids in different lanes count as
// different slots.
bool SameLane(const ParkingObservation& a, const ParkingObservation& b) {
    return a.GetAreaId() == b.GetAreaId() && a.GetZoneId() == b.GetZoneId() &&
           a.GetLaneId() == b.GetLaneId();
}

// The files of one save, each with its image.
using Save = std::vector<SlotImageWriter::Image>;

// Moves the images of the kept observation into the files `FilesToSave` gave for it.
Save TakeSave(ParkingObservation& best, const std::vector<ParkingObservation::ImageFile>& files) {
    // Each image can be moved out once, so `files` may name each side at most once; a second entry
    // would get an emptied Mat.
    auto [left, right] = best.TakeImages();
    Save save;
    for (const ParkingObservation::ImageFile& file : files) {
        save.push_back({file.left ? std::move(left) : std::move(right), file.path});
    }
    return save;
}

// Logs the save of the kept observation and gives its files.
std::vector<ParkingObservation::ImageFile> FilesOfBest(const ParkingObservation& best,
                                                       const std::string& imagesFolder,
                                                       std::source_location where) {
    WriteLog("Saving best slot with an angle of :" + Degrees(best.GetAngle()), 0, where);
    return best.FilesToSave(imagesFolder);
}

}  // namespace

// For the kept slot, a smaller angle replaces the whole observation, and an equal angle at the
// same position time can replace just the images. For another slot or lane, the kept observation
// is queued for saving and the new one takes its place, whatever its angle.
void KeepBestObservation(ParkingObservation&& observation, const SampleTimes& times,
                         const cv::Mat& left, const cv::Mat& right, KeptObservation& kept,
                         SlotImageWriter& writer, const std::string& imagesFolder, SlotImageLog log,
                         std::source_location where) {
    const int slot = observation.GetSlotId();
    const bool detailed = log == SlotImageLog::Detailed;
    const std::string blank = detailed ? " " : "";
    ParkingObservation& best = kept.best_observation;

    if (slot == kept.current_slot_id && SameLane(best, observation)) {
        // Written as "kept > new" so that a NaN on either side keeps the older observation.
        if (best.GetAngle() > observation.GetAngle()) {
            // The buffers are taken out before the assignment overwrites `best`, so that they can
            // be used again for the new images.
            auto [leftBuffer, rightBuffer] = best.TakeImages();
            best = std::move(observation);
            best.CopyImages(left, right, std::move(leftBuffer), std::move(rightBuffer));
            kept.times = times;
            WriteLog("New observation of slot_id : " + std::to_string(slot) + blank +
                         "new angle : " + Degrees(best.GetAngle()) + " deg",
                     0, where);
        } else if (best.GetAngle() == observation.GetAngle() &&
                   times.position == kept.times.position &&
                   PairDistance(times) < PairDistance(kept.times)) {
            // Same angle and same position sample, but images closer to it in time: a pair
            // distance of 10 beats 30. Only the images and their times change.
            auto [leftBuffer, rightBuffer] = best.TakeImages();
            best.CopyImages(left, right, std::move(leftBuffer), std::move(rightBuffer));
            kept.times = times;
            WriteLog("New images of slot_id : " + std::to_string(slot), 0, where);
        } else {
            // Also reached by an equal angle from another position sample, so the earlier
            // observation wins a tie.
            WriteLog("Discard new observation with an angle of " + Degrees(observation.GetAngle()) +
                         blank + "vs older observation with an angle of " +
                         Degrees(best.GetAngle()),
                     0, where);
        }
        return;
    }

    std::vector<ParkingObservation::ImageFile> files;
    // Slot -1 means that nothing is kept yet, as before the first slot, so there is nothing to
    // save.
    const bool saving = best.GetSlotId() != -1;
    if (saving) files = FilesOfBest(best, imagesFolder, where);
    if (detailed) {
        WriteLog("Update previous observation from " + std::to_string(kept.current_slot_id) +
                     " to " + std::to_string(slot),
                 0, where);
    }
    // The new images go first into buffers the writer has done with; should that copy throw,
    // the kept observation and its images are still in place for the next slot to save.
    ParkingObservation next = std::move(observation);
    next.CopyImages(left, right, writer.TakeBuffer(), writer.TakeBuffer());
    // Must come before the assignment to `best`, which would otherwise drop the old images
    // unsaved.
    Save save = saving ? TakeSave(best, files) : Save();
    best = std::move(next);
    kept.times = times;
    // Observation, times and slot id change together, after the steps above that can fail, so that
    // they describe the same sample.
    kept.current_slot_id = slot;
    // Handed over only now, so that the writer does not compete with the copy for memory.
    if (!save.empty()) writer.Save(std::move(save));
}

void SaveKeptObservation(KeptObservation& kept, SlotImageWriter& writer,
                         const std::string& imagesFolder, std::source_location where) {
    // `kept` is emptied first, so a second call cannot queue the same observation again, even if
    // this one throws. The return means queued, not written; the writer's Wait or destructor
    // covers the rest.
    KeptObservation last = std::exchange(kept, KeptObservation());
    ParkingObservation& best = last.best_observation;
    if (best.GetSlotId() == -1) return;
    const std::vector<ParkingObservation::ImageFile> files = FilesOfBest(best, imagesFolder, where);
    if (!files.empty()) writer.Save(TakeSave(best, files));
}
