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
// Files are read in pieces, in memory bounded whatever their size, and only as far as needed;
// holes of sparse files are skipped, not read.
inline constexpr std::size_t kIniItemMaxBytes = 10239;

// How many bytes the file functions read at a time (65536); tests make it small.
void SetProfileReadSize(std::size_t bytes);

// The value cut to kIniItemMaxBytes, or defaultValue when the file, section or key is missing
// or the file cannot be read.
std::string ReadIniItem(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view defaultValue = "");
// Replaces the file as a whole: the content streams with the change through a temporary file
// beside it, renamed over it; holes stay holes. false on any failure, with the file left as it
// was.
bool WriteIniItem(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace qox
