// INI files read and written the way the scheme files expect: sections in square brackets,
// "key=value" lines, GBK bytes throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qox {

// Pure functions over a file's whole content. Section and key are GBK bytes.
// nullopt when the section or the key is missing.
std::optional<std::string> ProfileGetValue(std::string_view content, std::string_view section,
                                           std::string_view key);
// The content with key set to value; every line but the one written keeps its bytes.
std::string ProfileSetValue(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value);

// File level. Section and key are UTF-8 (converted to GBK); values are GBK bytes as they are.
inline constexpr std::size_t kIniItemMaxBytes = 10239;

// The value cut to kIniItemMaxBytes, or defaultValue when the file, section or key is missing
// or the file cannot be read.
std::string ReadIniItem(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view defaultValue = "");
// Replaces the file as a whole (temporary file and rename). false on any failure, with the
// file left as it was.
bool WriteIniItem(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace qox
