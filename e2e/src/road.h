// The whole road from emulated GigE cameras to a picture a person can open, in steps the
// program wek_gige_road runs one after the other. Every step reports what it did on standard
// output and why it failed on standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wek/platform/types.h"

namespace wek::e2e {

// The image every emulated camera sends: 16-bit pixels x + 3 y + 7 n of picture number n.
inline constexpr std::uint16_t kWidth = 320, kHeight = 60;
inline constexpr std::uint32_t kImages = 30;

struct RoadCamera {
  std::string address;  // "a.b.c.d" on the driver's adapter
  HANDLE handle = nullptr;
  std::filesystem::path tiff;  // the camera's multi-image TIFF file
};

// The emulator's picture number held in a whole image, or 0 when the image is not one of its
// pictures pixel for pixel.
std::uint32_t picture_number(const std::vector<std::uint16_t>& image);

// Records kImages images of every camera through the file recorder into one multi-image TIFF
// file per camera in `folder`, and fills in each camera's file. False on any failure.
bool record_to_tiff(std::vector<RoadCamera>& cameras, const std::filesystem::path& folder);

// Reads every image of the camera's file back through the image file library: each must be a
// whole picture of the emulator, none of them twice. Returns the last image, or an empty
// vector on a failure.
std::vector<std::uint16_t> read_back_last(const RoadCamera& camera);

// Converts a raw image for display (grey, the image's own range) and saves it through the
// image file library's bitmap plug-in. False on any failure.
bool develop_to_picture(const std::vector<std::uint16_t>& raw, const std::filesystem::path& picture);

}  // namespace wek::e2e
