// Reads and sets the scheme key on arbitrary file contents and holds the result against the
// reference reading in ini_reference.h. Input: "content", or "content NUL value".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ini_reference.h"
#include "platform/profile.h"

namespace {

constexpr std::string_view kSection = "\xD1\xD5\xC9\xAB";  // "颜色" in GBK
// The scheme's own key, and one whose GBK bytes have to match exactly.
constexpr std::string_view kKeys[] = {"Color", "\xD1\xD5\xC9\xAB"};

void CheckKey(std::string_view content, std::string_view key, const std::string& value) {
  using namespace qox_fuzz;
  const auto before = qox::ProfileGetValue(content, kSection, key);
  const auto expected_before = RefGet(content, kSection, key);
  Check(before == expected_before, "get differs from the reference", before.value_or("<none>"),
        expected_before.value_or("<none>"));

  const std::string out = qox::ProfileSetValue(content, kSection, key, value);
  Check(TouchesOneLine(content, out), "set changed more than one line", content, out);
  const std::string expected = RefSet(content, kSection, key, value);
  Check(out == expected, "set differs from the reference", out, expected);

  const auto after = qox::ProfileGetValue(out, kSection, key);
  Check(after.has_value() && *after == ReadForm(value), "get after set", after.value_or("<none>"),
        value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content;
  std::string value;
  qox_fuzz::SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), content, value);
  for (std::string_view key : kKeys) CheckKey(content, key, value);
  return 0;
}
