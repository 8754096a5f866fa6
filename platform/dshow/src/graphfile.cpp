// The filter graph's persistence: the text a graph file's "ActiveMovieGraph" stream holds.
//
// Layout (UTF-16LE, lines ending in CR LF):
//   0003
//   FILTERS
//   <index> "<name>" <CLSID>
//   END
//   CONNECTIONS
//   <out filter index> "<out pin>" <in filter index> "<in pin>" <major> <subtype> <format type>
//   END
#include <cstdio>
#include <sstream>

#include "dshow/base/filter.h"
#include "dshow/filtergraph.h"
#include "dshow/mediatype.h"

namespace kivo::dshow {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
// Puts a backslash before each quote and backslash, so that readQuoted can tell them from the
// closing quote. The name a"b is written as "a\"b", and a single backslash as two.
std::wstring quoted(const std::wstring& s) {
    std::wstring out = L"\"";
    for (wchar_t c : s) {
        if (c == L'"' || c == L'\\') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

// Reads a quoted token at pos; false on bad text.
bool readQuoted(const std::wstring& line, size_t* pos, std::wstring* out) {
    // The search passes over anything before the opening quote, so the blank between two fields
    // needs no handling of its own.
    size_t p = line.find(L'"', *pos);
    if (p == std::wstring::npos) return false;
    out->clear();
    for (++p; p < line.size(); ++p) {
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // token. A backslash that ends the line has nothing to escape; it is copied, and the token
        // then fails for want of a closing quote.
        if (line[p] == L'\\' && p + 1 < line.size()) {
            *out += line[++p];
        } else if (line[p] == L'"') {
            *pos = p + 1;
            return true;
        } else {
            *out += line[p];
        }
    }
    return false;
}

// Skips blanks, then takes a run of digits and leaves pos just behind it, where the next field's
// reader goes on. "0012 " gives 12. A sign is no digit, so "-1" is refused.
bool readInt(const std::wstring& line, size_t* pos, int* v) {
    while (*pos < line.size() && line[*pos] == L' ') ++*pos;
    size_t start = *pos;
    while (*pos < line.size() && iswdigit(line[*pos])) ++*pos;
    if (start == *pos) return false;
    *v = std::stoi(line.substr(start, *pos - start));
    return true;
}

bool readGuid(const std::wstring& line, size_t* pos, GUID* g) {
    // A GUID in braces takes 38 characters: 32 hex digits, 4 hyphens and the 2 braces. The length
    // test keeps a cut-off line from yielding a shorter piece.
    size_t p = line.find(L'{', *pos);
    if (p == std::wstring::npos || p + 38 > line.size()) return false;
    std::string text = com::wideToUtf8(line.substr(p, 38));
    *pos = p + 38;
    return com::stringToGuid(text, g);
}
}  // namespace

// Numbers the filters from 1 in the order of filters_, then writes the links in terms of those
// numbers. The lock is held for the whole pass, so both sections describe the same set of filters.
std::wstring FilterGraph::describe() {
    Guard g(lock_);
    std::wostringstream out;
    out << L"0003\r\nFILTERS\r\n";
    std::vector<com::ComPtr<IBaseFilter>> all;
    for (size_t i = 0; i < filters_.size(); ++i) {
        // Preset, so a filter that reports no class identifier is written with the null GUID and
        // not with leftover memory.
        CLSID c = GUID_NULL;
        filters_[i].filter->GetClassID(&c);
        wchar_t idx[16];
        std::swprintf(idx, 16, L"%04zu", i + 1);
        out << idx << L" " << quoted(filters_[i].name) << L" " << com::guidToWString(c) << L"\r\n";
        all.push_back(filters_[i].filter);
    }
    out << L"END\r\nCONNECTIONS\r\n";
    // Turns a filter into its written index. Written indexes start at 1, which leaves 0 free to
    // mean "not in this graph".
    auto indexOf = [&](IBaseFilter* f) -> size_t {
        for (size_t i = 0; i < all.size(); ++i)
            if (com::isSameObject(all[i].get(), f)) return i + 1;
        return 0;
    };
    for (size_t i = 0; i < all.size(); ++i) {
        for (auto& p : filterPins(all[i].get())) {
            // Going by the output pins alone writes each link once, from its upstream end.
            if (pinDirection(p.get()) != PINDIR_OUTPUT) continue;
            com::ComPtr<IPin> peer;
            if (FAILED(p->ConnectedTo(&peer)) || !peer) continue;
            size_t j = indexOf(pinFilter(peer.get()).get());
            // A peer whose filter is not in the list has no index to write, so the link is left
            // out.
            if (j == 0) continue;
            // Zeroed first: if the type cannot be had, null GUIDs are written and FreeMediaType
            // below finds nothing to free.
            AM_MEDIA_TYPE mt{};
            p->ConnectionMediaType(&mt);
            wchar_t a[16], b[16];
            std::swprintf(a, 16, L"%04zu", i + 1);
            std::swprintf(b, 16, L"%04zu", j);
            out << a << L" " << quoted(pinName(p.get())) << L" " << b << L" " << quoted(pinName(peer.get()))
                << L" " << com::guidToWString(mt.majortype) << L" " << com::guidToWString(mt.subtype) << L" "
                << com::guidToWString(mt.formattype) << L"\r\n";
            // ConnectionMediaType hands out a copy with its own format block, which must be freed
            // for each link.
            FreeMediaType(mt);
        }
    }
    out << L"END\r\n";
    return out.str();
}

STDMETHODIMP FilterGraph::IsDirty() {
    // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED would call every
    // graph dirty.
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP FilterGraph::Save(IStream* pStm, BOOL fClearDirty) {
    if (!pStm) return E_POINTER;
    std::wstring text = describe();
    // Written as UTF-16LE whatever the width of wchar_t.
    std::vector<BYTE> bytes;
    for (wchar_t c : text) {
        // Low byte first: L'A' (0x0041) becomes the bytes 41 00. Load puts the pairs together in
        // the same order.
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
    }
    ULONG written = 0;
    HRESULT hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    // A stream may report success and still take fewer bytes. That counts as a full medium, and
    // dirty_ stays set.
    if (written != bytes.size()) return STG_E_MEDIUMFULL;
    // Cleared only after the whole text went out, so a failed save leaves the graph marked as
    // changed.
    if (fClearDirty) dirty_ = false;
    return S_OK;
}

STDMETHODIMP FilterGraph::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (!pcbSize) return E_POINTER;
    // Save writes two bytes for each character, so a text of 100 characters reports 200. The
    // figure holds for the graph as it is now; adding or renaming a filter changes it.
    pcbSize->QuadPart = describe().size() * 2;
    return S_OK;
}

// Works in two phases. Filters are created and added as their lines are read, while links are only
// collected as pin pairs and connected once the whole text has been accepted. The media types at
// the end of a connection line are not read back; the pins negotiate afresh.
STDMETHODIMP FilterGraph::Load(IStream* pStm) {
    if (!pStm) return E_POINTER;
    {
        Guard g(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    std::vector<BYTE> bytes;
    BYTE buf[4096];
    ULONG got = 0;
    // Ends at the first read that fails or brings no bytes, so the stream's length need not be
    // known. A text cut short this way is caught by the section check below.
    while (SUCCEEDED(pStm->Read(buf, sizeof(buf), &got)) && got > 0)
        bytes.insert(bytes.end(), buf, buf + got);
    std::wstring text;
    // Stopping at i + 1 drops an odd last byte, which is only half a character.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    std::wistringstream in(text);
    std::wstring line;
    // Filters in file order: index n in the text is made[n - 1], whatever the graph held before
    // the load.
    std::vector<com::ComPtr<IBaseFilter>> made;
    std::vector<std::pair<com::ComPtr<IPin>, com::ComPtr<IPin>>> links;
    enum { Head, Filters, Connections, Done } part = Head;
    while (std::getline(in, line)) {
        // getline splits at LF and leaves the CR on the line. Text with bare LF endings loads as
        // well.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty()) continue;
        if (part == Head) {
            if (line != L"0003") return VFW_E_INVALID_FILE_VERSION;
            part = Filters;
            continue;
        }
        if (line == L"FILTERS" || line == L"CONNECTIONS") continue;
        if (line == L"END") {
            // The first END closes the filters, the second the connections. Whatever follows the
            // second is ignored.
            part = part == Filters ? Connections : Done;
            continue;
        }
        size_t pos = 0;
        int index = 0;
        if (part == Filters) {
            std::wstring name;
            CLSID clsid;
            if (!readInt(line, &pos, &index) || !readQuoted(line, &pos, &name) ||
                !readGuid(line, &pos, &clsid))
                return VFW_E_CORRUPT_GRAPH_FILE;
            com::ComPtr<IBaseFilter> f;
            HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &f);
            if (FAILED(hr) || !f) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
            hr = AddFilter(f.get(), name.c_str());
            if (FAILED(hr)) return hr;
            made.push_back(f);
        } else if (part == Connections) {
            int from = 0, to = 0;
            std::wstring outName, inName;
            if (!readInt(line, &pos, &from) || !readQuoted(line, &pos, &outName) ||
                !readInt(line, &pos, &to) || !readQuoted(line, &pos, &inName))
                return VFW_E_CORRUPT_GRAPH_FILE;
            // Checked before the subtraction below: with three filters, 1 to 3 pass, while 0 and 4
            // mark the file as corrupt.
            if (from < 1 || to < 1 || from > static_cast<int>(made.size()) ||
                to > static_cast<int>(made.size()))
                return VFW_E_CORRUPT_GRAPH_FILE;
            com::ComPtr<IPin> o, i;
            if (FAILED(made[from - 1]->FindPin(outName.c_str(), &o)) ||
                FAILED(made[to - 1]->FindPin(inName.c_str(), &i)))
                return VFW_E_NOT_FOUND;
            links.emplace_back(o, i);
        }
    }
    // Both END lines must have been seen, so a truncated text is refused before a single link is
    // tried.
    if (part != Done) return VFW_E_CORRUPT_GRAPH_FILE;
    // Outputs of a filter may only connect once its input did: repeat until nothing more connects.
    HRESULT last = S_OK;
    // If the link decoder to renderer stands before source to decoder, the first pass may fail on
    // the former and make the latter; the second pass then connects the renderer.
    while (!links.empty()) {
        size_t before = links.size();
        for (auto it = links.begin(); it != links.end();) {
            last = ConnectDirect(it->first.get(), it->second.get(), nullptr);
            // A link that was made leaves the list, and erase yields the next one; a refused link
            // stays for the next pass.
            it = SUCCEEDED(last) ? links.erase(it) : it + 1;
        }
        // A pass that made no link would only repeat itself, so the last refusal becomes the
        // result. Without this test the loop would never end.
        if (links.size() == before) return last;
    }
    return S_OK;
}

}  // namespace kivo::dshow
