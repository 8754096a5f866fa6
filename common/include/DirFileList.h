// Recursive list of the files below a folder that match a name pattern and an attribute mask.
#pragma once

#include <string>

#include "TextTools.h"

class DirFileList {
  public:
    // pattern: a folder followed by a file-name pattern ("C:\prog\*.*"); attributeMask: file attribute
    // bits of which a listed file must have at least one. The tree is scanned here.
    DirFileList(const char* pattern, char attributeMask);

    // Appends every collected path, in the order of collection.
    void addPathsTo(StringList* list) const;
    const StringList& paths() const { return paths_; }

  private:
    void scan(const std::string& pattern);

    std::string pattern_;
    unsigned char attributeMask_;
    StringList paths_;
};
