// Vocabulary of the multi-image container (classic TIFF with one IFD per image, and the
// BigTIFF "wekraw" container): signatures, tags, field types, the image record tag, the
// continuation-file naming and the container error numbers that reader and writer return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wek::imgio {

// Container error numbers (0 is success). Callers of the library see them unchanged.
enum ContainerError : int {
  kMMOk = 0,
  kMMCannotOpen = 1,
  kMMFileExists = 2,
  kMMCannotClose = 3,
  kMMNoEvent = 4,
  kMMNoMemory = 5,
  kMMFileEmpty = 6,
  kMMFileNotFound = 7,
  kMMBadCompression = 8,
  kMMInvalidFile = 9,
  kMMNoBaseFile = 10,
  kMMBadBits = 11,
  kMMUnknownKind = 12,
  kMMNotOpen = 21,
  kMMDiskFull = 22,
  kMMBufferFull = 23,
  kMMWaitFailed = 24,
  kMMBadInfoSize = 25,
  kMMCannotWrite = 26,
  kMMCannotRead = 27,
  kMMEndOfFile = 28,
  kMMBeginOfFile = 29,
  kMMBadIndex = 30,
  kMMImageBufferSmall = 31,
  kMMInfoBufferSmall = 32,
  kMMMemoryException = 33,
  kMMRingStillFull = 34,
  kMMFileChanged = 35,  // the file was cut, lengthened or replaced while the writer kept it open
  kMMInternal = 41,
  kMMNotImplemented = 42,
};

// Short English text for an error number (for logs).
const char* container_error_text(int error);

// File kinds as the probe classifies the first four bytes.
enum class FileKind : int { unknown = 0, tiff_le = 1, bigtiff_le = 2, tiff_be = 3 };
FileKind classify_signature(const std::uint8_t* first4);

// Kinds of output file of the writer.
inline constexpr int kWriteKindTiff = 1;
inline constexpr int kWriteKindBigTiff = 2;

namespace tiff {
inline constexpr std::uint16_t kNewSubfileType = 254;
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometric = 262;
inline constexpr std::uint16_t kStripOffsets = 273;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kRowsPerStrip = 278;
inline constexpr std::uint16_t kStripByteCounts = 279;
inline constexpr std::uint16_t kXResolution = 282;
inline constexpr std::uint16_t kYResolution = 283;
inline constexpr std::uint16_t kPlanarConfiguration = 284;
inline constexpr std::uint16_t kResolutionUnit = 296;
inline constexpr std::uint16_t kSoftware = 305;
inline constexpr std::uint16_t kPredictor = 317;
inline constexpr std::uint16_t kImageRecord = 50495;  // the Bild header of the image

inline constexpr std::uint16_t kTypeByte = 1;
inline constexpr std::uint16_t kTypeAscii = 2;
inline constexpr std::uint16_t kTypeShort = 3;
inline constexpr std::uint16_t kTypeLong = 4;
inline constexpr std::uint16_t kTypeRational = 5;
inline constexpr std::uint16_t kTypeUndefined = 7;
inline constexpr std::uint16_t kTypeLong8 = 16;

inline constexpr std::uint32_t kCompressionNone = 1;
inline constexpr std::uint32_t kCompressionLzw = 5;
inline constexpr std::uint32_t kCompressionPackBits = 32773;
inline constexpr std::uint32_t kCompressionStoredRaw = 4097;  // accepted, data read as stored

inline constexpr std::uint64_t kMaxEntries = 10000;  // an IFD with more makes the file invalid

// Size in bytes of one value of a field type; 0 for a type this code does not know.
std::size_t type_size(std::uint16_t type);
}  // namespace tiff

// Continuation files: "<base>@NNNN<ext>" for n >= 1, the base file for n = 0.
std::string continuation_name(const std::string& base, int number, const std::string& extension);

// Splits a file name into base and extension at the last '.' of its last path component
// (the extension keeps its dot; a leading dot or none: empty extension).
void split_extension(const std::string& file, std::string& base, std::string& extension);

// Removes a trailing continuation suffix "@" + four or more digits from a base name; other
// '@' characters (in folders or the name) are kept.
std::string strip_continuation_suffix(const std::string& base);

}  // namespace wek::imgio
