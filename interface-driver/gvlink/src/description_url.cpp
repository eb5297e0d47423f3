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

bool startsWithNoCase(const std::string& text, const char* prefix) {
  const std::string p(prefix);
  if (text.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) return false;
  return true;
}

std::string afterSlashes(const std::string& text) { return text.rfind("///", 0) == 0 ? text.substr(3) : text; }

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::uint32_t hexNumber(const std::string& text) {
  std::size_t used = 0;
  const unsigned long long v = std::stoull(text, &used, 16);
  if (used != text.size() || v > 0xFFFFFFFFull) throw std::out_of_range(text);
  return static_cast<std::uint32_t>(v);
}

// A "file:" URL's name as a plain file name: "%20" is a blank; anything with folder parts
// is none.
std::optional<std::string> fileUrlName(const std::string& url) {
  std::string name = afterSlashes(url.substr(5));
  for (std::size_t at; (at = name.find("%20")) != std::string::npos;) name.replace(at, 3, " ");
  if (!isPlainFileName(name)) return std::nullopt;
  return name;
}

}  // namespace

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\:|\0", 5)) == std::string::npos;
}

DescriptionSource chooseDescription(const std::string& firstUrl, const std::string& secondUrl,
                                    const fs::path& folder, std::uint64_t lh) {
  DescriptionSource local;
  for (const std::string& url : {firstUrl, secondUrl}) {
    if (url.empty()) continue;
    if (startsWithNoCase(url, "file:")) {
      const auto name = fileUrlName(url);
      if (!name) {
        log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s.", url.c_str());
        continue;
      }
      // A copy in the GenICam folder comes first.
      std::error_code ec;
      if (!folder.empty() && fs::is_regular_file(folder / *name, ec)) {
        DescriptionSource file;
        file.kind = DescriptionSource::Kind::File;
        file.fileName = *name;
        file.path = folder / *name;
        file.zipped = extensionOf(*name) == ".zip";
        return file;
      }
      continue;
    }
    if (!startsWithNoCase(url, "local:")) {
      log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s.", url.c_str());
      continue;
    }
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
    candidate.keepCopy = isPlainFileName(candidate.fileName);
    if (!candidate.keepCopy)
      log_printf(0x1, lh, "Device::allocNodeMap: name <%s> is no plain file name; no copy is kept.",
                 candidate.fileName.c_str());
    local = candidate;
  }
  return local;
}

}  // namespace wek::gvlink
