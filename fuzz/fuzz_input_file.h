#pragma once

// For parsers that read a file: the fuzz input written to one file in a folder of its own, made
// on first use and removed when the process ends.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_support {

class InputFolder {
  public:
    InputFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
    }
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& path() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

inline std::filesystem::path WriteInput(const uint8_t* data, size_t size, const char* name) {
    static const InputFolder folder;
    const std::filesystem::path file = folder.path() / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::abort();
    return file;
}

}  // namespace fuzz_support
