// The element tree of a storage and the compound-file format that holds it on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/hresult.h"
#include "win/types.h"

namespace kivo::com::detail {

// One storage or stream. Streams keep their bytes in memory; the file is written as a whole.
struct Node {
    std::wstring name;
    bool isStorage = false;
    CLSID clsid{};
    DWORD stateBits = 0;
    FILETIME ctime{};
    FILETIME mtime{};
    std::vector<BYTE> data;
    std::vector<std::shared_ptr<Node>> children;
    int openCount = 0;  // streams and storages open on this element (not stored)

    std::shared_ptr<Node> deepCopy() const;
};

// What the streams and storages of one open file (or one memory stream) share.
struct DocState {
    std::recursive_mutex mutex;
    uint64_t generation = 0;  // bumped by Revert and by closing the root: older children are reverted
};

// Compound file (version 3, 512-byte sectors; mini stream below 4096 bytes) from and to bytes.
std::vector<BYTE> writeCompoundFile(const Node& root);
// STG_E_FILEALREADYEXISTS when the bytes are not a compound file, STG_E_DOCFILECORRUPT when broken.
HRESULT readCompoundFile(const std::vector<BYTE>& file, Node* root);
bool isCompoundFileSignature(const BYTE* data, size_t size);

// Element names: at most 31 characters, none of '/', '\\', ':', '!'.
bool isValidElementName(std::wstring_view name);

}  // namespace kivo::com::detail
