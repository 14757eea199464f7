#pragma once

#include <opencv2/core/types_c.h>

#include <opencv2/core/mat.hpp>

// A cv::Mat over the pixels of a host image, without a copy: rows of the image's widthStep, the
// OpenCV depth of its IPL depth, nChannels channels; with a region of interest, the sub-matrix of
// that region. The result does not own the pixels and stays valid only as long as the host buffer.
// Nothing is written to the image; its coi and origin are not read.
//
// Throws std::domain_error, before any matrix is made, at the first failed check, in this order:
//   planar (dataOrder 1) with more than one channel: "Cannot convert planar color IplImage to
//     cv::Mat without a copy. cv::Mat does not support planar images."
//   height <= 0: "Image height <= 0. Cannot convert IplImage to cv::Mat"
//   width <= 0: "Image width <= 0. Cannot convert IplImage to cv::Mat"
//   a depth other than IPL_DEPTH_8U/8S/16U/16S/32S/32F/64F: "Unsupported IplImage depth = [d].
//     Cannot convert IplImage to cv::Mat"; nChannels outside 1 .. CV_CN_MAX: "Unsupported IplImage
//     channel count = [n]. Cannot convert IplImage to cv::Mat"
//   with a region of interest:
//     yOffset < 0: "Image ROI yOffset = [y] < 0. Cannot convert IplImage to cv::Mat"
//     yOffset > height: "Image ROI yOffset = [y] > image height = [h]. Cannot convert IplImage
//       to cv::Mat."
//     yOffset + ROI height > height: "Image ROI last row = [r] > image height = [h]. Cannot
//       convert IplImage to cv::Mat"
//     xOffset < 0: "Image ROI xOffset = [x] < 0. Cannot convert IplImage to cv::Mat"
//     xOffset > width: "Image ROI xOffset = [x] > image width = [w]. Cannot convert IplImage to
//       cv::Mat."
//     xOffset + ROI width > width: "Image ROI last column = [c] > image width = [w]. Cannot
//       convert IplImage to cv::Mat"
//     ROI height < 0 or ROI width < 0: "Image ROI height = [h] < 0. Cannot convert IplImage to
//       cv::Mat", "Image ROI width = [w] < 0. Cannot convert IplImage to cv::Mat"
cv::Mat IplImageToMat(const _IplImage& image);
