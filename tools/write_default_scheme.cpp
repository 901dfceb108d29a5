// Writes the default colour scheme files into a directory, through the program's own INI
// layer, where they are missing. Existing files are left alone.
#include <cstdio>
#include <string>

#include "main_window/layout/color_scheme_facts.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_default_scheme DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  int status = 0;
  for (const qox::SchemeFile& f : qox::kSchemeFiles) {
    const std::string path = dir + "/" + f.name;
    if (qox::FileExists(path)) continue;
    if (!qox::WriteIniItem(path, qox::kSchemeSection, qox::kSchemeKey, qox::ToText(f.defaultColor)))
      status = 1;
  }
  return status;
}
