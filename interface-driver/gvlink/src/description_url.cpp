/*
 * Picks where a camera's GenICam description is read from, given the text of its two URL
 * registers. chooseDescription walks both URLs in register order. A "file:" URL goes through
 * fileUrlPath, which rewrites the camera's path form and accepts it only below the GenICam folder;
 * an existing file there is returned at once. A "local:" URL is split at its two semicolons, and
 * its address and length are parsed by hexNumber. Only the first acceptable local URL is kept, and
 * it is returned only when no file URL wins.
 */
#include "description_url.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "wek/genicam/genapi.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

namespace fs = std::filesystem;

// Only the text side is lower-cased, so `prefix` must be given in lower case, as every caller here
// does.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  const std::string p(prefix);
  if (text.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) return false;
  return true;
}

std::string afterSlashes(const std::string& text) { return text.rfind("///", 0) == 0 ? text.substr(3) : text; }

// Returns the part from the last dot on, lower-cased: "Cam.ZIP" gives ".zip", and a name without a
// dot gives an empty string.
std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Parses the whole text as base 16; stoull throws on text without digits, and trailing characters
// or a value above 32 bits become out_of_range. "1A2B" gives 6699, while "1A2B;" and "100000000"
// throw.
std::uint32_t hexNumber(const std::string& text) {
  std::size_t used = 0;
  const unsigned long long v = std::stoull(text, &used, 16);
  if (used != text.size() || v > 0xFFFFFFFFull) throw std::out_of_range(text);
  return static_cast<std::uint32_t>(v);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that itself contains `what` is
  // not replaced again.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

// True when `inner` lies below `outer` once links, "." and ".." are resolved.
bool inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  // Each part of the folder path must match the inner path in turn, and a part must be left over
  // afterwards, so the folder itself does not count as inside it.
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (ib->empty()) continue;  // the empty last part of a folder path given with a "/"
    if (ia == a.end() || *ia != *ib) return false;
  }
  return ia != a.end();
}

// The file a "file:" URL names, when it lies in the GenICam folder. The path form of the URL
// is taken as a camera gives it: "%20" is a blank, "|" the drive colon, "\" a separator;
// a relative path is one in the GenICam folder, and the drive path "C:/ProgramData/..." is
// the common application-data folder (the GenICam folder's grandparent). Whatever lies
// outside the GenICam folder is none.
std::optional<fs::path> fileUrlPath(const std::string& url, const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  // substr(5) removes the "file:" prefix the caller has already matched case-insensitively.
  std::string text = afterSlashes(url.substr(5));
  replaceAll(text, "%20", " ");
  replaceAll(text, "|", ":");
  replaceAll(text, "\\", "/");
  // Five characters covers the three indexes the drive test below reads; text with an embedded NUL
  // is refused outright.
  if (text.size() < 5 || text.find('\0') != std::string::npos) return std::nullopt;
  fs::path path;
  if (std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && text[2] == '/') {
    const std::string rest = text.substr(3);
    if (!startsWithNoCase(rest, "programdata/")) return std::nullopt;
    // With the folder "/pd/wek/genicam", "C|/ProgramData/wek/genicam/x.xml" becomes "C:/..." at
    // the replace above, rest.substr(12) is "wek/genicam/x.xml", and the path is
    // "/pd/wek/genicam/x.xml".
    path = folder.parent_path().parent_path() / rest.substr(12);
  } else if (text[0] == '/') {
    path = text;
  } else {
    path = folder / text;
  }
  // The path is normalized before the check, so ".." parts are resolved first and cannot carry a
  // name out of the folder.
  path = path.lexically_normal();
  if (!inside(path, folder)) return std::nullopt;
  return path;
}

}  // namespace

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 5 puts the NUL byte among the refused characters; a C-string constructor
  // would stop before it.
  return name.find_first_of(std::string("/\\:|\0", 5)) == std::string::npos;
}

DescriptionSource chooseDescription(const std::string& firstUrl, const std::string& secondUrl,
                                    const fs::path& folder, std::uint64_t lh) {
  DescriptionSource local;
  // Both URLs are tried in register order; an empty one is skipped without a log.
  for (const std::string& url : {firstUrl, secondUrl}) {
    if (url.empty()) continue;
    if (startsWithNoCase(url, "file:")) {
      const auto path = fileUrlPath(url, folder);
      if (!path) {
        log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s.", url.c_str());
        continue;
      }
      // A file in the GenICam folder comes first.
      std::error_code ec;
      // Only an existing regular file wins; a file URL naming a missing file is passed over
      // without a log.
      if (fs::is_regular_file(*path, ec)) {
        DescriptionSource file;
        file.kind = DescriptionSource::Kind::File;
        file.fileName = path->filename().string();
        file.path = *path;
        file.zipped = extensionOf(file.fileName) == ".zip";
        // Returned at once, even when a local URL from the first register was already accepted.
        return file;
      }
      continue;
    }
    if (!startsWithNoCase(url, "local:")) {
      log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s.", url.c_str());
      continue;
    }
    // Only the first acceptable local URL is kept; later local URLs are ignored.
    if (local.kind != DescriptionSource::Kind::None) continue;
    const std::string rest = afterSlashes(url.substr(6));
    const auto semi1 = rest.find(';');
    const auto semi2 = semi1 == std::string::npos ? std::string::npos : rest.find(';', semi1 + 1);
    if (semi2 == std::string::npos) {
      log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s.", url.c_str());
      continue;
    }
    DescriptionSource candidate;
    candidate.kind = DescriptionSource::Kind::Memory;
    candidate.fileName = rest.substr(0, semi1);
    try {
      candidate.address = hexNumber(rest.substr(semi1 + 1, semi2 - semi1 - 1));
      const std::string length = rest.substr(semi2 + 1);
      candidate.length = hexNumber(length.substr(0, length.find('?')));
    } catch (const std::exception& e) {
      log_printf(0x1, lh, "Device::allocNodeMap: stoull exception: %s.", e.what());
      continue;
    }
    // Names of four characters or fewer and a zero address or length are passed over without a
    // log.
    if (candidate.fileName.size() <= 4 || candidate.address == 0 || candidate.length == 0) continue;
    if (candidate.length > GenApi::kMaxDescriptionBytes) {
      log_printf(0x1, lh, "Device::allocNodeMap: description of %u bytes is too large (%s).", candidate.length,
                 "GEV Error 0xC023: XML Size Error");
      continue;
    }
    if (extensionOf(candidate.fileName).empty()) {
      log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s, name: %s.", url.c_str(),
                 candidate.fileName.c_str());
      continue;
    }
    candidate.zipped = extensionOf(candidate.fileName) == ".zip";
    // A copy is written to the folder only under a plain name, so the dump cannot land outside it.
    candidate.keepCopy = isPlainFileName(candidate.fileName);
    if (!candidate.keepCopy)
      log_printf(0x1, lh, "Device::allocNodeMap: name <%s> is no plain file name; no copy is kept.",
                 candidate.fileName.c_str());
    local = candidate;
  }
  // Kind::None when no local URL was accepted and no file URL won.
  return local;
}

}  // namespace wek::gvlink
