/*
 * Wraps the pixel buffer of a host image in a matrix header instead of copying it. Layout, size,
 * depth and channel count are checked first, then the region of interest if there is one, and the
 * pixel pointer is used only after the checks that apply have passed. A failed check leaves by
 * exception, so each later step can rely on the earlier ones.
 */
#include "image_view.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

const char* const kCannot = ". Cannot convert IplImage to cv::Mat";

// The OpenCV depth of an IPL depth code, -1 for a code without one.
int MatDepth(int iplDepth) {
    // The signed depths carry IPL_DEPTH_SIGN, which does not fit an int case label.
    switch (static_cast<unsigned>(iplDepth)) {
        case IPL_DEPTH_8U:
            return CV_8U;
        case IPL_DEPTH_8S:
            return CV_8S;
        case IPL_DEPTH_16U:
            return CV_16U;
        case IPL_DEPTH_16S:
            return CV_16S;
        case IPL_DEPTH_32S:
            return CV_32S;
        case IPL_DEPTH_32F:
            return CV_32F;
        case IPL_DEPTH_64F:
            return CV_64F;
        default:
            // OpenCV depth codes start at 0 (CV_8U), so a negative value cannot be mistaken for a
            // real depth.
            return -1;
    }
}

[[noreturn]] void Refuse(const std::ostringstream& text) {
    throw std::domain_error(text.str());
}

}  // namespace

cv::Mat IplImageToMat(const _IplImage& image) {
    // A single-channel planar image passes, since one plane has the same layout as interleaved
    // pixels.
    if (image.dataOrder == 1 && image.nChannels != 1) {
        throw std::domain_error(
            "Cannot convert planar color IplImage to cv::Mat without a copy. cv::Mat does not "
            "support planar images.");
    }
    if (image.height <= 0)
        throw std::domain_error("Image height <= 0. Cannot convert IplImage to cv::Mat");
    if (image.width <= 0)
        throw std::domain_error("Image width <= 0. Cannot convert IplImage to cv::Mat");

    const int depth = MatDepth(image.depth);
    if (depth < 0) {
        std::ostringstream text;
        text << "Unsupported IplImage depth = [" << image.depth << "]" << kCannot;
        Refuse(text);
    }
    // Must come before CV_MAKETYPE, which packs the channel count into a few bits beside the depth
    // and would give a wrong type for a count out of range.
    if (image.nChannels < 1 || image.nChannels > CV_CN_MAX) {
        std::ostringstream text;
        text << "Unsupported IplImage channel count = [" << image.nChannels << "]" << kCannot;
        Refuse(text);
    }

    const int type = CV_MAKETYPE(depth, image.nChannels);
    if (image.roi == nullptr) {
        // The step is passed explicitly because rows may be padded: 638 pixels of three 8-bit
        // channels take 1914 bytes, but widthStep may be 1916.
        return cv::Mat(image.height, image.width, type, image.imageData,
                       static_cast<std::size_t>(image.widthStep));
    }

    const _IplROI& roi = *image.roi;
    std::ostringstream text;
    if (roi.yOffset < 0) {
        text << "Image ROI yOffset = [" << roi.yOffset << "] < 0" << kCannot;
        Refuse(text);
    }
    // An offset equal to the height passes, and then only a region of height 0 gets through,
    // giving a matrix without rows.
    if (roi.yOffset > image.height) {
        text << "Image ROI yOffset = [" << roi.yOffset << "] > image height = [" << image.height
             << "]" << kCannot << ".";
        Refuse(text);
    }
    // Summed in 64 bits: a region as high or wide as an int allows must not wrap past the checks.
    const long long lastRow = static_cast<long long>(roi.yOffset) + roi.height;
    if (lastRow > image.height) {
        text << "Image ROI last row = [" << lastRow << "] > image height = [" << image.height << "]"
             << kCannot;
        Refuse(text);
    }
    if (roi.xOffset < 0) {
        text << "Image ROI xOffset = [" << roi.xOffset << "] < 0" << kCannot;
        Refuse(text);
    }
    if (roi.xOffset > image.width) {
        text << "Image ROI xOffset = [" << roi.xOffset << "] > image width = [" << image.width
             << "]" << kCannot << ".";
        Refuse(text);
    }
    // This is the column after the region's last one: at image width 640, offset 600 with width 40
    // gives 640 and passes, while width 41 is refused.
    const long long lastColumn = static_cast<long long>(roi.xOffset) + roi.width;
    if (lastColumn > image.width) {
        text << "Image ROI last column = [" << lastColumn << "] > image width = [" << image.width
             << "]" << kCannot;
        Refuse(text);
    }
    // A negative extent passes the checks above but names no range of rows or columns.
    if (roi.height < 0) {
        text << "Image ROI height = [" << roi.height << "] < 0" << kCannot;
        Refuse(text);
    }
    if (roi.width < 0) {
        text << "Image ROI width = [" << roi.width << "] < 0" << kCannot;
        Refuse(text);
    }

    const cv::Mat whole(image.height, image.width, type, image.imageData,
                        static_cast<std::size_t>(image.widthStep));
    // The casts lose nothing, as both ends now lie between 0 and the image size. Range ends are
    // exclusive, so yOffset 100 and height 50 select rows 100 to 149.
    return whole(cv::Range(roi.yOffset, static_cast<int>(lastRow)),
                 cv::Range(roi.xOffset, static_cast<int>(lastColumn)));
}
