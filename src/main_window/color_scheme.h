// The colour scheme's steps that start-up shares with the scheme handlers.
#pragma once

#include <string>

namespace qox {

struct SchemeFile;

// Sets the font picker's current colour, read anew for each, as the text colour of every
// scheme label.
void ApplyFontColor();
// Sets the background picker's current colour, read anew for each, as the background of
// every scheme label, then of the header strip.
void ApplyBackgroundColor();
// Where a scheme file lies: in the program's directory.
std::string SchemeFilePath(const SchemeFile& file);

}  // namespace qox
