#pragma once

#include <string>
#include <vector>

#include "test_support.h"

// Puts a "ping" script of its own first on PATH while it lives. The script prints `output` and
// records each call's arguments; the previous PATH comes back when the object ends.
class StandInPing {
  public:
    explicit StandInPing(const std::string& output);
    ~StandInPing();
    StandInPing(const StandInPing&) = delete;
    StandInPing& operator=(const StandInPing&) = delete;

    // One entry per call, its arguments joined by "|".
    std::vector<std::string> calls() const;

  private:
    testing_support::TempDir folder_;
    std::string previousPath_;
};
