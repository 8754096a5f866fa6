// Type libraries: the compiled-in text read into classes, interfaces, members and enumerations, and
// their registration keys.
#include "com/typelib.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "com/combase.h"
#include "com/server.h"
#include "win/module.h"
#include "win/registry.h"

namespace {

using kivo::com::ComPtr;

// One parameter as written in the text. "long* count" is held as type "long*" and name "count";
// typeOf() interprets the type only when a description is requested.
struct Param {
    std::string type, name;
};
// Serves methods, properties and enumeration constants alike. A constant uses value and leaves
// type and params empty; the other two leave value at 0.
struct Member {
    bool property = false;  // a dispinterface property (a VARDESC); else a method or a constant
    // Comes from the text for methods and properties. For a constant it is the zero-based position
    // within its enumeration.
    DISPID id = 0;
    std::string name, help, type;  // constants: type unused
    LONG value = 0;
    std::vector<Param> params;
};
// One "implements" line of a coclass. The name refers to another entry of the same library, and
// parseLibrary() rejects the text if it cannot be found.
struct Impl {
    std::string name;
    int flags = 0;
};
struct TypeEntry {
    TYPEKIND kind = TKIND_DISPATCH;
    GUID guid{};
    std::string name, help;
    WORD flags = 0;
    // Methods go to funcs; properties and enumeration constants go to vars. GetFuncDesc() and
    // GetVarDesc() index these lists directly, so the order in the text is the order callers see.
    std::vector<Member> funcs, vars;
    std::vector<Impl> impls;
};
struct Library {
    GUID guid{};
    WORD major = 0, minor = 0;
    std::string name, help, helpFile;
    std::vector<TypeEntry> types;
    // Returns a position in types, or -1. The same number serves as the TypeInfo index and as the
    // HREFTYPE, so reordering types would break references already handed out. The match is
    // case-sensitive, and the first of two equal names wins.
    int find(const std::string& n) const {
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].name == n) return static_cast<int>(i);
        return -1;
    }
};

// Keeps empty fields so that later ones hold their positions: "a\t\tb" gives "a", "" and "b". The
// result has at least one element even for an empty line, which is why the parser may read f[0]
// unchecked.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> f;
    size_t i = 0;
    for (;;) {
        size_t t = line.find('\t', i);
        f.push_back(line.substr(i, t == std::string::npos ? std::string::npos : t - i));
        if (t == std::string::npos) break;
        i = t + 1;
    }
    return f;
}

// Unlike splitTabs(), this drops blank pieces and strips leading spaces: "a, ,b" gives "a" and
// "b". An empty text gives an empty list, which is how a method without parameters comes out.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < text.size()) {
        size_t c = text.find(',', i);
        if (c == std::string::npos) c = text.size();
        size_t b = text.find_first_not_of(' ', i);
        if (b < c) parts.push_back(text.substr(b, c - b));
        i = c + 1;
    }
    return parts;
}

// Reads one tab-separated record per line, with the record kind in the first field. Member lines
// belong to the most recent type line. An unknown kind, a misplaced member or a missing required
// field fails the whole parse, and *lib may then be partly filled, so a caller must discard it.
bool parseLibrary(const std::string& text, Library* lib) {
    std::istringstream in(text);
    std::string line;
    // Points into lib->types, where a push_back can move the elements. That is why it is set again
    // right after each push and must not be kept across one.
    TypeEntry* current = nullptr;
    bool haveLibrary = false;
    while (std::getline(in, line, '\n')) {
        // A NUL at the end of a line, such as a string literal's terminator, is not part of the
        // record. A line holding just that NUL becomes empty and is skipped.
        if (!line.empty() && line.back() == '\0') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> f = splitTabs(line);
        const std::string& kind = f[0];
        // Gives an empty string for a field past the end, so optional trailing fields may be left
        // out of a line. Required fields are checked through f.size() instead.
        auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
        if (kind == "library") {
            unsigned major = 0, minor = 0;
            // The version is two decimal numbers joined by a dot. Both must be read, so "1" alone
            // is rejected while "1.0" passes.
            if (f.size() < 4 || !kivo::com::stringToGuid(f[1], &lib->guid) ||
                std::sscanf(f[2].c_str(), "%u.%u", &major, &minor) != 2)
                return false;
            lib->major = static_cast<WORD>(major);
            lib->minor = static_cast<WORD>(minor);
            lib->name = f[3];
            lib->help = field(4);
            lib->helpFile = field(5);
            haveLibrary = true;
        } else if (kind == "enum" || kind == "dispinterface" || kind == "coclass") {
            TypeEntry t;
            t.kind = kind == "enum" ? TKIND_ENUM : kind == "coclass" ? TKIND_COCLASS : TKIND_DISPATCH;
            if (f.size() < 3 || !kivo::com::stringToGuid(f[1], &t.guid)) return false;
            t.name = f[2];
            t.help = field(3);
            // Assigned before the control flag is OR-ed in below; the other way round, this
            // assignment would erase it.
            if (t.kind == TKIND_DISPATCH) t.flags = TYPEFLAG_FDISPATCHABLE;
            if (field(4) == "control") t.flags |= TYPEFLAG_FCONTROL;
            lib->types.push_back(t);
            current = &lib->types.back();
        } else if (kind == "const" && current && current->kind == TKIND_ENUM && f.size() >= 3) {
            Member m;
            // Base 0 lets the text use C notation: "16" and "0x10" both give 16, and "010" gives
            // 8. Member ids below are read strictly as decimal.
            m.value = static_cast<LONG>(std::strtol(f[1].c_str(), nullptr, 0));
            // Taken before the push, so the first constant gets id 0, the second 1, and so on.
            m.id = static_cast<DISPID>(current->vars.size());
            m.name = f[2];
            m.help = field(3);
            current->vars.push_back(m);
        } else if ((kind == "method" || kind == "property") && current && current->kind == TKIND_DISPATCH &&
                   f.size() >= 4) {
            Member m;
            m.property = kind == "property";
            m.id = static_cast<DISPID>(std::strtol(f[1].c_str(), nullptr, 10));
            m.name = f[2];
            m.type = f[3];
            for (const std::string& p : splitCommas(field(4))) {
                // Splits at the last space because a type may itself contain spaces: "unsigned
                // long n" becomes type "unsigned long" and name "n". A piece with no space has no
                // name and fails the parse.
                size_t sp = p.rfind(' ');
                if (sp == std::string::npos) return false;
                m.params.push_back({p.substr(0, sp), p.substr(sp + 1)});
            }
            (m.property ? current->vars : current->funcs).push_back(m);
        } else if (kind == "implements" && current && current->kind == TKIND_COCLASS && f.size() >= 2) {
            Impl i{f[1], 0};
            // The words after the interface name may come in either order and combine. A word
            // other than these two is ignored rather than rejected.
            for (size_t k = 2; k < f.size(); ++k) {
                if (f[k] == "default") i.flags |= IMPLTYPEFLAG_FDEFAULT;
                if (f[k] == "source") i.flags |= IMPLTYPEFLAG_FSOURCE;
            }
            current->impls.push_back(i);
        } else {
            return false;
        }
    }
    // The library line may stand anywhere in the text, but without one there is no GUID or version
    // to register under.
    if (!haveLibrary) return false;
    // Checked only after the last line, so a coclass may name an interface that is declared
    // further down. Passing this test is what lets GetRefTypeOfImplType() use find() without
    // handling -1.
    for (const TypeEntry& t : lib->types)
        for (const Impl& i : t.impls)
            if (lib->find(i.name) < 0) return false;
    return true;
}

// Gives up ownership of the new string, so whoever receives it must free it with SysFreeString().
BSTR bstrOf(const std::string& s) {
    return kivo::com::Bstr::fromUtf8(s).detach();
}

class TypeLib;

// A view of one entry in a TypeLib, made of a library reference and an index. It copies no data;
// the descriptions it returns are built on request and must go back through the matching Release
// method, since they are allocated with new.
class TypeInfo final : public kivo::com::UnknownImpl<ITypeInfo> {
  public:
    TypeInfo(TypeLib* lib, UINT index);
    STDMETHODIMP GetTypeAttr(TYPEATTR** out) override;
    STDMETHODIMP GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** out) override;
    STDMETHODIMP GetVarDesc(UINT index, VARDESC** out) override;
    STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override;
    STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
    STDMETHODIMP GetImplTypeFlags(UINT index, INT* flags) override;
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    STDMETHODIMP Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx, BSTR* file) override;
    STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
    STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    // The GUID and counts sit inside the structure itself, so a plain delete is enough here,
    // unlike for the function and variable descriptions.
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* a) override { delete a; }
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* d) override;
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* d) override;

  private:
    const TypeEntry& entry() const;
    const Member* member(MEMBERID id) const;
    TYPEDESC typeOf(const std::string& type) const;
    // Keeps the library alive as long as this object exists. The references returned by entry()
    // and the pointers returned by member() depend on it.
    ComPtr<TypeLib> lib_;
    UINT index_;
};

// Owns the parsed Library and offers it only as const. Because the types never change after
// construction, TypeInfo objects can safely refer to them by index.
class TypeLib final : public kivo::com::UnknownImpl<ITypeLib> {
  public:
    explicit TypeLib(Library lib) : lib_(std::move(lib)) {}
    const Library& library() const { return lib_; }
    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return static_cast<UINT>(lib_.types.size()); }
    // Creates a new TypeInfo on each call, so two calls with the same index return different
    // objects over the same entry. *out is cleared first and stays null on a bad index.
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index >= lib_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = new TypeInfo(this, index);
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= lib_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = lib_.types[index].kind;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // A linear search in text order; if two entries share a GUID, the first is returned.
        for (UINT i = 0; i < lib_.types.size(); ++i)
            if (lib_.types[i].guid == guid) return GetTypeInfo(i, out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP GetLibAttr(TLIBATTR** out) override {
        if (!out) return E_INVALIDARG;
        *out = new TLIBATTR{lib_.guid, 0, SYS_WIN64, lib_.major, lib_.minor, LIBFLAG_FHASDISKIMAGE};
        return S_OK;
    }
    STDMETHODIMP GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* ctx, BSTR* file) override {
        // The size is cast to INT so that a negative index stays negative. Compared as unsigned,
        // -1 would become a huge number and be refused, yet it is the request for the library's
        // own texts.
        if (index >= static_cast<INT>(lib_.types.size())) return TYPE_E_ELEMENTNOTFOUND;
        const bool self = index < 0;
        // Each output is optional, and a string is allocated only where the caller passed a
        // pointer. The caller owns the strings it gets.
        if (name) *name = bstrOf(self ? lib_.name : lib_.types[static_cast<size_t>(index)].name);
        if (doc) *doc = bstrOf(self ? lib_.help : lib_.types[static_cast<size_t>(index)].help);
        if (ctx) *ctx = 0;
        if (file) *file = bstrOf(lib_.helpFile);
        return S_OK;
    }
    STDMETHODIMP IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return E_NOTIMPL; }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* a) override { delete a; }

  private:
    Library lib_;
};

TypeInfo::TypeInfo(TypeLib* lib, UINT index) : lib_(lib), index_(index) {}
// The index was checked in TypeLib::GetTypeInfo() before this object was created, so it is not
// checked again.
const TypeEntry& TypeInfo::entry() const {
    return lib_->library().types[index_];
}
const Member* TypeInfo::member(MEMBERID id) const {
    // Methods are searched before properties and constants, so a method wins if both lists hold
    // the same id.
    for (const auto* list : {&entry().funcs, &entry().vars})
        for (const Member& m : *list)
            if (m.id == id) return &m;
    return nullptr;
}

// Turns a type's text into a TYPEDESC by peeling off one trailing '*' per call. "long**" becomes
// VT_PTR to VT_PTR to VT_I4, with one heap node for each star; freeType() must release that chain.
TYPEDESC TypeInfo::typeOf(const std::string& type) const {
    TYPEDESC d{};
    if (!type.empty() && type.back() == '*') {
        d.vt = VT_PTR;
        d.lptdesc = new TYPEDESC(typeOf(type.substr(0, type.size() - 1)));
        return d;
    }
    static const std::pair<const char*, VARTYPE> kBasic[] = {
        {"void", VT_VOID},         {"HRESULT", VT_HRESULT}, {"long", VT_I4},        {"unsigned long", VT_UI4},
        {"VARIANT_BOOL", VT_BOOL}, {"BSTR", VT_BSTR},       {"VARIANT", VT_VARIANT}};
    // Names must match exactly, including case and inner spacing, so the pointer star has to
    // follow the type name directly, as in "long*".
    for (auto [name, vt] : kBasic)
        if (type == name) {
            d.vt = vt;
            return d;
        }
    d.vt = VT_USERDEFINED;
    // A name that is not a basic type is looked up in this library. If it is not there, the -1
    // turns into the largest HREFTYPE, which GetRefTypeInfo() answers with TYPE_E_ELEMENTNOTFOUND.
    d.hreftype = static_cast<HREFTYPE>(lib_->library().find(type));
    return d;
}

// Frees the nodes typeOf() allocated below d, innermost first, but not d itself, which is embedded
// in a larger description. lptdesc shares its storage with hreftype, so it may be followed only
// when vt is VT_PTR.
void freeType(TYPEDESC& d) {
    if (d.vt == VT_PTR) {
        freeType(*d.lptdesc);
        delete d.lptdesc;
    }
}

STDMETHODIMP TypeInfo::GetTypeAttr(TYPEATTR** out) {
    if (!out) return E_INVALIDARG;
    const TypeEntry& e = entry();
    auto* a = new TYPEATTR{};
    a->guid = e.guid;
    a->memidConstructor = a->memidDestructor = MEMBERID_NIL;
    a->typekind = e.kind;
    // These counts are the upper bounds for the indexes of GetFuncDesc(), GetVarDesc() and
    // GetRefTypeOfImplType().
    a->cFuncs = static_cast<WORD>(e.funcs.size());
    a->cVars = static_cast<WORD>(e.vars.size());
    a->cImplTypes = static_cast<WORD>(e.impls.size());
    a->wTypeFlags = e.flags;
    // An entry has no version of its own and reports that of its library.
    a->wMajorVerNum = lib_->library().major;
    a->wMinorVerNum = lib_->library().minor;
    *out = a;
    return S_OK;
}

STDMETHODIMP TypeInfo::GetFuncDesc(UINT index, FUNCDESC** out) {
    if (!out) return E_INVALIDARG;
    if (index >= entry().funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
    const Member& m = entry().funcs[index];
    auto* d = new FUNCDESC{};
    d->memid = m.id;
    d->funckind = FUNC_DISPATCH;
    d->invkind = INVOKE_FUNC;
    // ReleaseFuncDesc() relies on this count to know how many parameter types to free, so a caller
    // must not alter it.
    d->cParams = static_cast<SHORT>(m.params.size());
    d->elemdescFunc.tdesc = typeOf(m.type);
    // Zero-initialised, so the fields not set below read as 0. Without parameters the pointer
    // stays null, which delete[] accepts.
    d->lprgelemdescParam = m.params.empty() ? nullptr : new ELEMDESC[m.params.size()]{};
    for (size_t i = 0; i < m.params.size(); ++i) d->lprgelemdescParam[i].tdesc = typeOf(m.params[i].type);
    *out = d;
    return S_OK;
}

STDMETHODIMP_(void) TypeInfo::ReleaseFuncDesc(FUNCDESC* d) {
    if (!d) return;
    // The pointer chains hang off the array elements, so they have to be freed before the array.
    for (SHORT i = 0; i < d->cParams; ++i) freeType(d->lprgelemdescParam[i].tdesc);
    delete[] d->lprgelemdescParam;
    freeType(d->elemdescFunc.tdesc);
    delete d;
}

STDMETHODIMP TypeInfo::GetVarDesc(UINT index, VARDESC** out) {
    if (!out) return E_INVALIDARG;
    if (index >= entry().vars.size()) return TYPE_E_ELEMENTNOTFOUND;
    const Member& m = entry().vars[index];
    auto* d = new VARDESC{};
    d->memid = m.id;
    // A constant carries its value in a separately allocated VARIANT and is reported as VT_I4. A
    // property carries only its type.
    if (entry().kind == TKIND_ENUM) {
        d->varkind = VAR_CONST;
        d->lpvarValue = new VARIANT{};
        d->lpvarValue->vt = VT_I4;
        d->lpvarValue->lVal = m.value;
        d->elemdescVar.tdesc.vt = VT_I4;
    } else {
        d->varkind = VAR_DISPATCH;
        d->elemdescVar.tdesc = typeOf(m.type);
    }
    *out = d;
    return S_OK;
}

STDMETHODIMP_(void) TypeInfo::ReleaseVarDesc(VARDESC* d) {
    if (!d) return;
    // Null for a property, because GetVarDesc() zero-initialises the structure. For a constant the
    // VARIANT holds a plain VT_I4, so there is nothing to clear before deleting it.
    delete d->lpvarValue;
    freeType(d->elemdescVar.tdesc);
    delete d;
}

// Writes the member's name first and its parameter names after it, in declaration order, stopping
// when max is reached. For a method with three parameters and max 2, the caller gets the method
// name, one parameter name and a count of 2.
STDMETHODIMP TypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const Member* m = member(memid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    if (max == 0) return S_OK;
    // *count is both the next free slot and the result, so it is right at whichever point the loop
    // stops.
    names[(*count)++] = bstrOf(m->name);
    for (const Param& p : m->params) {
        if (*count >= max) break;
        names[(*count)++] = bstrOf(p.name);
    }
    return S_OK;
}

STDMETHODIMP TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
    if (!ref) return E_INVALIDARG;
    if (index >= entry().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ref = static_cast<HREFTYPE>(lib_->library().find(entry().impls[index].name));
    return S_OK;
}

STDMETHODIMP TypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
    if (!flags) return E_INVALIDARG;
    if (index >= entry().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = entry().impls[index].flags;
    return S_OK;
}

// names[0] is the member and the rest are its parameters, compared without regard to case. A
// parameter's id is its zero-based position: for Move(long x, long y), the names "move" and "Y"
// give the id of Move and 1.
STDMETHODIMP TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    // Everything starts as unknown, so a name that finds no match is already marked when the
    // function returns.
    for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
    const std::string first = kivo::com::wideToUtf8(names[0]);
    for (const auto* list : {&entry().funcs, &entry().vars})
        for (const Member& m : *list)
            if (strcasecmp(m.name.c_str(), first.c_str()) == 0) {
                ids[0] = m.id;
                for (UINT i = 1; i < count; ++i) {
                    const std::string n = kivo::com::wideToUtf8(names[i]);
                    for (size_t k = 0; k < m.params.size(); ++k)
                        if (strcasecmp(m.params[k].name.c_str(), n.c_str()) == 0)
                            ids[i] = static_cast<DISPID>(k);
                    // The loop goes on after an unknown parameter, so the other names still get
                    // their ids even though the call reports DISP_E_UNKNOWNNAME.
                    if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
                }
                return hr;
            }
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx, BSTR* file) {
    // MEMBERID_NIL asks for the type itself, leaving m null; the choices below then take the
    // entry's own name and help. Another id without a member is an error.
    const Member* m = memid == MEMBERID_NIL ? nullptr : member(memid);
    if (memid != MEMBERID_NIL && !m) return TYPE_E_ELEMENTNOTFOUND;
    if (name) *name = bstrOf(m ? m->name : entry().name);
    if (doc) *doc = bstrOf(m ? m->help : entry().help);
    if (ctx) *ctx = 0;
    if (file) *file = bstrOf(lib_->library().helpFile);
    return S_OK;
}

STDMETHODIMP TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) {
    if (!out) return E_INVALIDARG;
    // The reference is simply an index into the library, and GetTypeInfo() does the range check.
    return lib_->GetTypeInfo(static_cast<UINT>(ref), out);
}

STDMETHODIMP TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (index) *index = index_;
    if (lib) {
        *lib = lib_.get();
        // The caller receives a raw pointer and will release it, so it needs a reference of its
        // own.
        lib_->AddRef();
    }
    return S_OK;
}

// Builds the registry path that registering, unregistering and loading share. The version is in
// hexadecimal, so 1.10 is stored under "1.a"; a change here would orphan existing registrations.
std::string versionKey(const GUID& lib, WORD major, WORD minor) {
    // Two 16-bit numbers need at most "ffff.ffff", ten characters with the terminator.
    char v[16];
    std::snprintf(v, sizeof v, "%x.%x", major, minor);
    return "TypeLib\\" + kivo::com::guidToString(lib) + "\\" + v;
}

// The dispatch interface marshaler every dispinterface names.
constexpr char kDispatchProxy[] = "{00020420-0000-0000-C000-000000000046}";

// The module carries its own type library, so the server's path is both the source to read and the
// path to register. Whatever goes wrong is reported as SELFREG_E_TYPELIB.
HRESULT hookRegister(const kivo::com::ServerInfo& server) {
    ComPtr<ITypeLib> lib;
    const std::wstring path = kivo::com::utf8ToWide(server.modulePath);
    if (FAILED(LoadTypeLib(path.c_str(), &lib))) return SELFREG_E_TYPELIB;
    return SUCCEEDED(RegisterTypeLib(lib.get(), path.c_str(), nullptr)) ? S_OK : SELFREG_E_TYPELIB;
}
HRESULT hookUnregister(const kivo::com::ServerInfo& server) {
    ComPtr<ITypeLib> lib;
    const std::wstring path = kivo::com::utf8ToWide(server.modulePath);
    if (FAILED(LoadTypeLib(path.c_str(), &lib))) return SELFREG_E_TYPELIB;
    TLIBATTR* a = nullptr;
    lib->GetLibAttr(&a);
    // The GUID and version come from the module itself, so the attributes must stay allocated
    // until this call returns.
    HRESULT hr = UnRegisterTypeLib(a->guid, a->wMajorVerNum, a->wMinorVerNum, 0, SYS_WIN64);
    lib->ReleaseTLibAttr(a);
    return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace

// Reads the module's type library section and parses it into a new object. The two failures stay
// distinct: TYPE_E_CANTLOADLIBRARY if the section cannot be read, TYPE_E_INVDATAREAD if its text
// is malformed.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (!szFile || !pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    std::string text;
    if (kivo::win::readModuleSection(kivo::com::wideToUtf8(szFile), ".kivo_typelib", &text) != ERROR_SUCCESS)
        return TYPE_E_CANTLOADLIBRARY;
    Library lib;
    if (!parseLibrary(text, &lib)) return TYPE_E_INVDATAREAD;
    *pptlib = new TypeLib(std::move(lib));
    return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath) return E_INVALIDARG;
    TLIBATTR* a = nullptr;
    if (FAILED(ptlib->GetLibAttr(&a))) return E_INVALIDARG;
    // Everything needed from the attributes is turned into strings before they are released below.
    const std::string key = versionKey(a->guid, a->wMajorVerNum, a->wMinorVerNum);
    const std::string libId = kivo::com::guidToString(a->guid);
    char version[16];
    std::snprintf(version, sizeof version, "%u.%u", a->wMajorVerNum, a->wMinorVerNum);
    ptlib->ReleaseTLibAttr(a);
    const std::string path = kivo::com::wideToUtf8(szFullPath);
    // Without an explicit help directory, the module's own is used: "/opt/app/server.so" gives
    // "/opt/app".
    std::string helpDir =
        szHelpDir ? kivo::com::wideToUtf8(szHelpDir) : path.substr(0, path.find_last_of("/\\"));
    BSTR doc = nullptr;
    ptlib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    const std::string help = doc ? kivo::com::wideToUtf8(doc) : "";
    SysFreeString(doc);

    kivo::win::RegistryBatch batch;
    if (batch.status() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    LSTATUS rc = kivo::com::setClassesValue(key, "", help);
    if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(key + "\\0\\win64", "", path);
    if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(key + "\\FLAGS", "", "0");
    if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(key + "\\HELPDIR", "", helpDir);
    // rc is part of the loop condition, so the first failed write ends the loop and the commit
    // below is skipped.
    for (UINT i = 0; rc == ERROR_SUCCESS && i < ptlib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        ptlib->GetTypeInfoType(i, &kind);
        // Enumerations and coclasses get no Interface key.
        if (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE) continue;
        ComPtr<ITypeInfo> info;
        ptlib->GetTypeInfo(i, &info);
        TYPEATTR* t = nullptr;
        info->GetTypeAttr(&t);
        const std::string iface = "Interface\\" + kivo::com::guidToString(t->guid);
        info->ReleaseTypeAttr(t);
        BSTR name = nullptr;
        ptlib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
        rc = kivo::com::setClassesValue(iface, "", name ? kivo::com::wideToUtf8(name) : "");
        SysFreeString(name);
        if (rc == ERROR_SUCCESS)
            rc = kivo::com::setClassesValue(iface + "\\ProxyStubClsid32", "", kDispatchProxy);
        if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(iface + "\\TypeLib", "", libId);
        if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(iface + "\\TypeLib", "Version", version);
    }
    // The commit is attempted only if each write succeeded; a failed write and a failed commit
    // look the same to the caller.
    if (rc != ERROR_SUCCESS || batch.commit() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND) {
    const std::string key = versionKey(libID, wVerMajor, wVerMinor);
    std::string path;
    {
        char buf[1024];
        LONG size = sizeof buf;
        // The path must be read before anything is deleted, because it is stored under the key
        // being removed and is needed to find the interfaces.
        if (RegQueryValueA(HKEY_CLASSES_ROOT, (key + "\\0\\win64").c_str(), buf, &size) != ERROR_SUCCESS)
            return TYPE_E_LIBNOTREGISTERED;
        path = buf;
    }
    ComPtr<ITypeLib> lib;
    const std::wstring wide = kivo::com::utf8ToWide(path);
    // The result is deliberately tested through lib rather than the return code. If the module is
    // gone or unreadable, lib stays null, the interface loop is skipped and the library's own keys
    // are still removed.
    LoadTypeLib(wide.c_str(), &lib);
    kivo::win::RegistryBatch batch;
    if (batch.status() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // A key that is already absent counts as removed, so an incomplete registration can still be
    // cleaned up.
    auto remove = [](const std::string& k) {
        LSTATUS rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, k.c_str());
        return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : rc;
    };
    LSTATUS rc = ERROR_SUCCESS;
    for (UINT i = 0; lib && rc == ERROR_SUCCESS && i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        lib->GetTypeInfoType(i, &kind);
        if (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE) continue;
        ComPtr<ITypeInfo> info;
        lib->GetTypeInfo(i, &info);
        TYPEATTR* t = nullptr;
        info->GetTypeAttr(&t);
        rc = remove("Interface\\" + kivo::com::guidToString(t->guid));
        info->ReleaseTypeAttr(t);
    }
    if (rc == ERROR_SUCCESS) rc = remove(key);
    // The LIBID key goes with its last version.
    if (rc == ERROR_SUCCESS) {
        // Cuts the version off the key, leaving "TypeLib\\" and the GUID.
        const std::string libKey = key.substr(0, key.rfind('\\'));
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
            char sub[64];
            // The version key was removed above, so a subkey found at index 0 belongs to another
            // version and the parent must stay.
            const bool empty = RegEnumKeyA(h, 0, sub, sizeof sub) != ERROR_SUCCESS;
            RegCloseKey(h);
            if (empty) rc = remove(libKey);
        }
    }
    if (rc != ERROR_SUCCESS || batch.commit() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

// Looks up exactly the requested version, with no fallback to a newer one, and loads the module
// recorded for it.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** pptlib) {
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    char buf[1024];
    LONG size = sizeof buf;
    const std::string key = versionKey(rguid, wVerMajor, wVerMinor) + "\\0\\win64";
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), buf, &size) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    const std::wstring path = kivo::com::utf8ToWide(buf);
    return LoadTypeLib(path.c_str(), pptlib);
}

namespace kivo::com {
const RegistrationHook& typeLibRegistrationHook() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const RegistrationHook hook{"type library", hookRegister, hookUnregister};
    return hook;
}
}  // namespace kivo::com
