// Clearing the read-only attribute of the files of the program's folder tree.
#pragma once

#include <string>

// Every read-only file below folder (its own files and those of its subfolders) becomes normal;
// a file whose real place lies outside the folder, reached through a link, is left alone.
// Returns the number of files changed (a file reached twice counts once).
int clearReadOnlyFiles(const std::string& folder);
