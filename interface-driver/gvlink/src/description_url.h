// Where a camera's GenICam description comes from, read from its two URL registers.
//
// "local:" URLs ("local:[///]name;address;length[?...]", hexadecimal numbers, any case)
// name a block of the camera's memory; "file:" URLs a file. The first local URL with a name
// longer than four characters and non-zero address and length is chosen; a "file:" URL
// that names an existing file in the GenICam folder comes first (a plain name, or its path
// form: "%20" blanks, "C|/ProgramData/..." drive paths, folders within it). A name from the
// camera never leaves that folder: a file URL outside it is refused, a local name with
// folder parts is used without keeping a copy, and a local description larger than the
// runtime takes is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace wek::gvlink {

struct DescriptionSource {
  enum class Kind { None, Memory, File };
  Kind kind = Kind::None;
  std::string fileName;         // Memory: the URL's name; File: the file's own name
  std::uint32_t address = 0;    // Memory
  std::uint32_t length = 0;     // Memory
  bool zipped = false;          // the name ends in ".zip"
  bool keepCopy = false;        // Memory: the name may be written to the GenICam folder
  std::filesystem::path path;   // File: the file, in the GenICam folder or below it
};

// True for a file name without folder parts that names a file ("a.xml", not "..", "a/b").
bool isPlainFileName(const std::string& name);

// The source the URLs name; `folder` is the GenICam folder (empty: none). Every URL that
// is passed over is logged with `logHandle`.
DescriptionSource chooseDescription(const std::string& firstUrl, const std::string& secondUrl,
                                    const std::filesystem::path& folder, std::uint64_t logHandle);

}  // namespace wek::gvlink
