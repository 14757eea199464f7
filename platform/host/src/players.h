#pragma once

// The engine's own source components, as a recorder's player would be:
//
// csv_player publishes the rows of a CSV file as vectors of doubles. Lines that are blank or begin
// with '#' are skipped. The first other line names the columns: "timestamp", then one name per
// column; the columns of one name, in their order, are the values of the output of that name.
// Each further line is a row: the timestamp in µs of engine time, then the values. An output
// whose fields are all empty in a row publishes nothing for that row.
//
// png_player publishes images on "oImage": each line of its list file is "timestamp,path"
// (the path relative to the list file's folder), the images all of the first one's size, read as
// 8-bit BGR.
//
// Both: property "file" (the file), "timing" ("recorded": each row when the engine clock reaches
// its timestamp; "fast": one row per Core step, as soon as every FIFO reader it feeds has room,
// so that nothing is dropped). Every element is stamped with its row's timestamp. After the last
// row the player stops itself.

#include <vector>

#include "engine_state.h"

namespace MAPS::detail {

std::vector<Model> PlayerModels();

}  // namespace MAPS::detail
