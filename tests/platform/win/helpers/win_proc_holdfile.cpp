// A child for the share-mode tests: opens a file without sharing and holds it until killed.
//
// argv[1] is the file, argv[2] a file it creates once the first is open.
#include <unistd.h>

#include <cstdio>

#include "win/files.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HANDLE h = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    if (FILE* f = std::fopen(argv[2], "w")) std::fclose(f);
    for (;;) pause();
}
