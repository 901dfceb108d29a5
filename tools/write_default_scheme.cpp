// Writes the default colour scheme files into a directory, through the program's own INI
// layer, where they are missing. Existing files are left alone.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_default_scheme DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    int color;
  } files[] = {{"/ys1.ini", 16777215}, {"/ys2.ini", 16229956}};
  int status = 0;
  for (const auto& f : files) {
    const std::string path = dir + f.name;
    if (qox::FileExists(path)) continue;
    if (!qox::WriteIniItem(path, "颜色", "Color", qox::ToText(f.color))) status = 1;
  }
  return status;
}
