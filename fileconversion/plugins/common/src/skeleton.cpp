/*
 * Implements the shared plug-in object behind the exported entry points: it answers the
 * information, version and file-information queries, forwards saves and loads to the description's
 * functions, and keeps one settings record and at most one option. The option exists only between
 * a create and a release of WEK_Plug_HandleCapList; while it exists, GetDialogData renders it as
 * an HTML fragment and SetDialogData parses the edited fragment back. Every save, every fragment
 * and every release copies the option into the settings record through TakeOptionValue, so the
 * host always sees the latest choice there.
 */
#include "wek/plugin/skeleton.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "wek/platform/library.h"

namespace wek::plugin {
namespace {

// Copies `text` into a caller's buffer of `size` bytes, cut to fit and NUL-terminated.
void copy_bounded(char* out, int size, std::string_view text) {
  // A null buffer or a size of 0 or less is left untouched; otherwise at most size - 1 bytes are
  // copied, so a size of 1 yields an empty string.
  if (out == nullptr || size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

template <std::size_t N>
void copy_into(char (&out)[N], std::string_view text) {
  // Unlike copy_bounded, the rest of the array is zero-filled, so fixed-size fields handed to the
  // host carry no stale bytes.
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, N - n);
}

// The caller's text as far as it goes: `length` bytes, or up to an earlier NUL.
std::size_t text_extent(const char* text, int length) {
  // A null text or a non-positive length counts as empty, so SetDialogData then sees an empty
  // fragment.
  if (text == nullptr || length <= 0) return 0;
  const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(length));
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                        : static_cast<std::size_t>(length);
}

void lower_in_place(char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
}

// An address inside this plug-in's own shared object, for finding its file.
void own_module_marker() {}

}  // namespace

Plugin::Plugin(const PluginDescription& description) : description_(description) {
  settings_.size = description_.settings_size;
  // The settings value exists only in an 8-byte record; a 4-byte record keeps 0.
  settings_.value = description_.settings_size > 4 ? description_.settings_default : 0;
  if (description_.initial_host_name != nullptr) copy_into(host_name_, description_.initial_host_name);
}

Plugin::~Plugin() { ReleaseOptionList(); }

std::uint32_t Plugin::GetPlugInfo(char* text, int text_size, int* save_mask, int* load_mask,
                                  PLUGIN_SETTINGS** settings) {
  // Example: info_text "bmp\tBitmap" (10 bytes) with text_size 20 becomes "bmp\tBitmap\0wek\0".
  // With text_size 8 the text is cut to 7 bytes and the marker is lost, since the blank at index
  // 10 lies beyond the buffer.
  if (text != nullptr && text_size > 0) {
    // The text is followed by its NUL and then the marker "wek" with its own NUL: format it
    // once with the marker after a blank, then turn the blank into the NUL.
    const std::string with_marker = std::string(description_.info_text) + " wek";
    copy_bounded(text, text_size, with_marker);
    const std::size_t blank = std::strlen(description_.info_text);
    if (blank < static_cast<std::size_t>(text_size)) text[blank] = '\0';
  }
  if (save_mask != nullptr) *save_mask = description_.save_mask;
  if (load_mask != nullptr) *load_mask = description_.load_mask;
  settings_.size = description_.settings_size;
  // The default overwrites any value kept from the option or the dialog, so each information query
  // resets the setting.
  if (description_.settings_size > 4) settings_.value = description_.settings_default;
  if (settings != nullptr) *settings = &settings_;
  return kOk;
}

std::uint32_t Plugin::GetFileInfo(Bild* record, const char* file, void* reserved,
                                  int* reserved_out) {
  if (description_.file_info != nullptr) return description_.file_info(record, file, reserved, reserved_out);
  // The output is cleared here for every plug-in, whereas LoadFile clears it only when
  // load_clears_out is set.
  if (reserved_out != nullptr) *reserved_out = 0;
  return kErrNotSupported;
}

std::uint32_t Plugin::SetFileDllInfo(const char* host_name) {
  if (description_.initial_host_name != nullptr && host_name != nullptr) {
    // Plug-ins without an initial host name ignore this call; others keep at most 49 bytes of the
    // new name.
    copy_into(host_name_, std::string_view(host_name, strnlen(host_name, kHostNameSize - 1)));
  }
  return kOk;
}

std::uint32_t Plugin::SaveFile(Bild* record, int format, void* pixels, const char* file,
                               std::uint32_t* flags) {
  // Only an allocation failure becomes save_failure here; any other exception reaches the guarded
  // wrapper of the export and becomes kErrWrite.
  try {
    return description_.save(record, format, pixels, file, flags != nullptr ? *flags : 0);
  } catch (const std::bad_alloc&) {
    return description_.save_failure;
  }
}

std::uint32_t Plugin::LoadFile(Bild* record, int format, void* pixels, const char* file,
                               void* reserved, int* reserved_out) {
  if (description_.load != nullptr) return description_.load(record, format, pixels, file, reserved, reserved_out);
  if (description_.load_clears_out && reserved_out != nullptr) *reserved_out = 0;
  return kErrNotSupported;
}

std::int32_t Plugin::OptionValue() const {
  if (caps_ == nullptr || caps_->value == nullptr) return settings_.value;
  // The option stores true as -1, while the settings record stores 1.
  if (description_.option.kind == OptionKind::kBoolean) return caps_->value->boolValue != 0 ? 1 : 0;
  return caps_->value->intValue;
}

std::int32_t Plugin::TakeOptionValue() {
  // A 4-byte record has no value field, so nothing is copied and 0 is returned.
  if (description_.option.kind != OptionKind::kNone && description_.settings_size > 4) {
    settings_.value = OptionValue();
  }
  return settings_.value;
}

void Plugin::BuildOptionList() {
  const OptionDescription& o = description_.option;
  auto* caps = new PLUGIN_CAPS{};
  copy_into(caps->name, o.name);
  copy_into(caps->help, o.help);
  // At most 100 labels fit the record, and each label is cut to 49 bytes.
  const int labels = std::min(o.label_count, static_cast<int>(kCapLabelCount));
  for (int i = 0; i < labels; ++i) copy_into(caps->labels[i], o.labels[i]);
  caps->labelCount = labels;
  caps->value = new CAP_VALUE{};
  if (o.kind == OptionKind::kBoolean) {
    caps->value->type = kCapTypeBool;
    // Only a stored 1 starts the choice as true; any other value starts it as false.
    caps->value->boolValue = settings_.value == 1 ? -1 : 0;
  } else {
    // A stored choice outside the offered ones (a damaged settings value) starts at the first.
    caps->value->type = kCapTypeInt32;
    const bool known = settings_.value >= 0 && settings_.value < o.label_count;
    caps->value->intValue = known ? settings_.value : 0;
  }
  caps_ = caps;
  list_ = new CapList;
  list_->AddHead(caps_);
}

void Plugin::ReleaseOptionList() {
  if (list_ == nullptr) return;
  // Taken before the option is freed, so the last choice survives in the settings record.
  TakeOptionValue();
  delete list_;  // frees the nodes, not the option
  list_ = nullptr;
  if (caps_ != nullptr) {
    if (CAP_VALUE* v = caps_->value) {
      // String values are owned by the option and were allocated with malloc, hence free rather
      // than delete.
      if (v->type == kCapTypeString) std::free(v->string);
      if (v->type == kCapTypeWString) std::free(v->wideString);
      delete v;
    }
    delete caps_;
    caps_ = nullptr;
  }
}

std::uint32_t Plugin::HandleCapList(char create, char release) {
  if (description_.option.kind == OptionKind::kNone) {
    // Plug-ins without an option use the call without create only to drop their cache.
    if (!create && description_.release_cache != nullptr) description_.release_cache();
    return kOk;
  }
  if (create) {
    // With create and release both set, the list is built and at once released, which stores its
    // value in the settings record.
    ReleaseOptionList();  // a second create starts afresh rather than losing the first list
    BuildOptionList();
  }
  if (release) ReleaseOptionList();
  return kOk;
}

std::uint32_t Plugin::GetCapList(CapList** list) {
  if (list != nullptr) *list = list_;
  return kOk;
}

bool Plugin::BuildSeparatorFragment() {
  const OptionDescription& o = description_.option;
  const std::int32_t current = TakeOptionValue();
  std::size_t used = 0;
  auto append = [&](int n) {
    // snprintf returns the length it wanted to write; a length that does not fit the remaining
    // space means the text was cut, so the whole fragment fails.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof fragment_ - used) return false;
    used += static_cast<std::size_t>(n);
    return true;
  };
  if (!append(std::snprintf(fragment_, sizeof fragment_, "%s", o.html_lead))) return false;
  for (int i = 0; i < o.label_count; ++i) {
    const char* format = i == current ? "<OPTION label=\"%s\" value=\"%d\" selected>%s</OPTION>"
                                      : "<OPTION label=\"%s\" value=\"%d\">%s</OPTION>";
    if (!append(std::snprintf(fragment_ + used, sizeof fragment_ - used, format, o.labels[i], i,
                              o.labels[i]))) {
      return false;
    }
  }
  return append(std::snprintf(fragment_ + used, sizeof fragment_ - used, "</select><br>"));
}

std::uint32_t Plugin::GetDialogData(char** html, int* count) {
  // The outputs are cleared first, so every failure hands out no fragment.
  if (html != nullptr) *html = nullptr;
  if (count != nullptr) *count = 0;
  if (description_.option.kind == OptionKind::kNone) return kOk;
  // The fragment describes the option, which exists only between the two
  // WEK_Plug_HandleCapList calls.
  if (caps_ == nullptr) return kErrBadParameter;
  if (description_.option.kind == OptionKind::kBoolean) {
    const bool on = TakeOptionValue() != 0;
    copy_into(fragment_, on ? description_.option.html_on : description_.option.html_off);
  } else if (!BuildSeparatorFragment()) {
    fragment_[0] = '\0';
    return kErrFormatText;
  }
  if (html != nullptr) *html = fragment_;
  if (count != nullptr) *count = 1;
  return kOk;
}

std::uint32_t Plugin::SetDialogData(char* html, int length) {
  if (description_.option.kind == OptionKind::kNone) return kOk;
  if (caps_ == nullptr) return kErrBadParameter;
  const std::size_t n = text_extent(html, length);
  // The caller's buffer is lowered in place, so the searches below ignore case.
  lower_in_place(html, n);
  const std::string_view text(html != nullptr ? html : "", n);

  if (description_.option.kind == OptionKind::kBoolean) {
    // Any "checked" in the fragment turns the choice on; its absence turns it off.
    const bool on = text.find("checked") != std::string_view::npos;
    caps_->value->type = kCapTypeBool;
    caps_->value->boolValue = on ? -1 : 0;
    settings_.value = on ? 1 : 0;
    return kOk;
  }

  // The selected option: the element around "selected", its "value=" attribute.
  const std::size_t selected = text.find("selected");
  if (selected == std::string_view::npos) return kOk;
  const std::size_t cut = text.find('>', selected);
  if (cut == std::string_view::npos) return kOk;
  const std::size_t open = text.rfind('<', cut);
  if (open == std::string_view::npos) return kOk;
  const std::string_view element = text.substr(open, cut - open);
  const std::size_t attr = element.find("value=");
  if (attr == std::string_view::npos) return kOk;
  // Example: for "<option label=\"b\" value=\"2\" selected" the index steps past "value=" and the
  // quote, and 2 is read.
  std::size_t i = attr + 6;
  if (i < element.size() && (element[i] == '"' || element[i] == '\'')) ++i;
  std::int32_t number = 0;
  std::size_t digits = 0;
  // At most 9 digits are read, which keeps the number below 1,000,000,000 and inside a 32-bit int.
  while (i < element.size() && std::isdigit(static_cast<unsigned char>(element[i])) &&
         digits < 9) {
    number = number * 10 + (element[i] - '0');
    ++i;
    ++digits;
  }
  // Only one of the offered choices is taken; anything else keeps the current one.
  if (digits == 0 || number >= description_.option.label_count) return kOk;
  caps_->value->type = kCapTypeInt32;
  caps_->value->intValue = number;
  settings_.value = number;
  return kOk;
}

std::uint32_t Plugin::GetVersionInfo(char* name, int name_size, char* folder, int folder_size,
                                     int* major, int* minor, int* build) const {
  const std::filesystem::path own =
      wek::platform::module_path_of(reinterpret_cast<const void*>(&own_module_marker));
  // The name is lowered before it is handed out.
  std::string file_name = own.filename().string();
  std::transform(file_name.begin(), file_name.end(), file_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  copy_bounded(name, name_size, file_name);
  std::string folder_text = own.parent_path().string();
  // The folder always ends in '/', even when the parent path is empty.
  if (folder_text.empty() || folder_text.back() != '/') folder_text += '/';
  copy_bounded(folder, folder_size, folder_text);

  int v[4] = {0, 0, 0, 0};
  // The third field of "major,minor,0,build" is read but not handed out; example "2,5,0,17" gives
  // major 2, minor 5 and build 17, and a text without four numbers leaves all three outputs
  // untouched.
  if (std::sscanf(description_.version_text, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) == 4) {
    if (major != nullptr) *major = v[0];
    if (minor != nullptr) *minor = v[1];
    if (build != nullptr) *build = v[3];
  }
  return kOk;
}

}  // namespace wek::plugin
