// Tells which camera frame each picture of a folder came from: one line per PNG file, in name
// order, "<file name> <camera> <frame>", camera L or R (from the background's green), frame the
// sample's number (the background's red and blue, equal in every frame of the demo data);
// "<file name> ? -1" for a picture that is not a frame of the demo drive. For demo_smoke.sh.
//
//   demo_frames FOLDER

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

constexpr int kLeftGreen = 90;
constexpr int kRightGreen = 160;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: demo_frames FOLDER\n";
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const cv::Mat image = cv::imread(file.string(), cv::IMREAD_COLOR);
        char camera = '?';
        int frame = -1;
        if (!image.empty()) {
            const cv::Vec3b corner = image.at<cv::Vec3b>(0, 0);
            if (corner[0] == corner[2] && (corner[1] == kLeftGreen || corner[1] == kRightGreen)) {
                camera = corner[1] == kLeftGreen ? 'L' : 'R';
                frame = corner[0];
            }
        }
        std::cout << file.filename().string() << ' ' << camera << ' ' << frame << '\n';
    }
    return 0;
}
