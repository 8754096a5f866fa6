// The XML adapter: the loaders' shared walk over a file's item list, the writers, the parse-error report.
#include "XMLAdapter.h"

#include <cwchar>
#include <vector>

#include "KbmStrings.h"
#include "KbmTrace.h"
#include "win/files.h"
#include "win/msgbox.h"
#include "win/strings.h"

using kivo::com::Bstr;
using kivo::com::ComPtr;
using kivo::com::Variant;

namespace {

bool sameNameNoCase(const wchar_t* a, const wchar_t* b) {
    return kivo::win::equalsNoCase(kivo::win::toUtf8(a), kivo::win::toUtf8(b));
}

}  // namespace

bool KbmFileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool KbmNodeText(IXMLDOMNode* node, std::wstring& text) {
    Bstr value;
    if (!node || FAILED(node->get_text(value.out()))) return false;
    text.assign(value.view());
    return true;
}

CXMLAdapter::~CXMLAdapter() = default;

KBM_RESULT CXMLAdapter::Open(const std::wstring& path) {
    if (m_bOpen) {
        TracePrint(J_ERROR, L"CXMLAdapter::Open()- File already opened.");
        return KBM_E_ALREADY_OPEN;
    }
    if (path.empty()) {
        TracePrint(J_ERROR, L"CXMLAdapter::Open()- File path is not specific.");
        return KBM_E_NO_PATH;
    }
    if (!KbmFileExists(path)) {
        TracePrint(J_ERROR, L"XML file can't found -(%s)", path.c_str());
        return KBM_E_FILE_NOT_FOUND;
    }
    TracePrint(J_XML, L">>>>>Load XML file  %s", path.c_str());
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(CreateDocument(doc))) return KBM_E_NO_DOM;
    // LoadXMLSync: the load mode is always synchronous.
    HRESULT hr = doc->put_async(VARIANT_FALSE);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in put_async(VARIANT_FALSE)", hr);
        return KBM_E_GENERIC;
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = doc->load(Variant::fromString(path), &ok);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in load(%s)", hr, path.c_str());
        return KBM_E_GENERIC;
    }
    KBM_RESULT rc = CheckLoad(doc.get());
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in CheckLoad(pDoc)", rc);
        return rc;
    }
    m_pXMLDom = std::move(doc);
    m_bOpen = TRUE;
    return KBM_OK;
}

KBM_RESULT CXMLAdapter::Close() {
    KBM_RESULT rc = m_bOpen ? KBM_OK : KBM_E_NOT_OPEN;
    m_bOpen = FALSE;
    m_pXMLDom = nullptr;
    return rc;
}

KBM_RESULT CXMLAdapter::CheckLoad(IXMLDOMDocument* document) {
    ComPtr<IXMLDOMParseError> error;
    long code = 0;
    if (FAILED(document->get_parseError(&error)) || !error || FAILED(error->get_errorCode(&code))) {
        TracePrint(J_ERROR, L"Get XML document Error Report failed");
        return KBM_E_GENERIC;
    }
    if (code != 0) {
        ReportParseError(document);
        return KBM_E_NOT_WELL_FORMED;
    }
    TracePrint(J_XML_V, L"XML document loaded successfully");
    return KBM_OK;
}

void CXMLAdapter::ReportParseError(IXMLDOMDocument* document) {
    ComPtr<IXMLDOMParseError> error;
    long line = 0, position = 0, code = 0;
    Bstr url, reason;
    if (FAILED(document->get_parseError(&error)) || !error || FAILED(error->get_line(&line)) ||
        FAILED(error->get_linepos(&position)) || FAILED(error->get_errorCode(&code)) ||
        FAILED(error->get_url(url.out())) || FAILED(error->get_reason(reason.out()))) {
        TracePrint(J_ERROR, L"Get XML document Error Report failed");
        KbmMessageBox(nullptr, L"A known error", L"Error", MB_OK);
        return;
    }
    std::wstring text(reason.view());
    if (line >= 1) {
        text += L" \nError on line " + std::to_wstring(line) + L", position " + std::to_wstring(position) +
                L" in \"" + std::wstring(url.view()) + L"\".\n";
    }
    KbmMessageBox(nullptr, text, L"Error", MB_OK);
}

ComPtr<IXMLDOMNode> CXMLAdapter::FindChild(IXMLDOMNode* parent, const wchar_t* name) {
    ComPtr<IXMLDOMNode> node;
    if (parent) parent->get_firstChild(&node);
    while (node) {
        Bstr nodeName;
        if (SUCCEEDED(node->get_nodeName(nodeName.out()))) {
            std::wstring found(nodeName.view());
            TracePrint(J_XML_V2, L"Find node name:%s", found.c_str());
            if (sameNameNoCase(found.c_str(), name)) return node;
        }
        ComPtr<IXMLDOMNode> next;
        if (node->get_nextSibling(&next) != S_OK) next = nullptr;
        node = std::move(next);
    }
    TracePrint(J_XML_V, L"Can't find child node:%s", name);
    return nullptr;
}

KBM_RESULT CXMLAdapter::LoadList(const wchar_t* loader, const std::wstring& path,
                                 std::initializer_list<const wchar_t*> route, KBM_RESULT missingRoute,
                                 KBM_RESULT notFound, const ItemReader& read) {
    TracePrint(J_XML, L">>>>>%s() [%s]", loader, path.c_str());
    KBM_RESULT rc = Open(path);
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in Open(strFilePath)", rc);
        return rc == KBM_E_FILE_NOT_FOUND ? notFound : rc;
    }
    ComPtr<IXMLDOMNode> item;
    m_pXMLDom->QueryInterface(IID_IXMLDOMNode, &item);
    bool routeFound = true;
    for (const wchar_t* step : route) {
        item = FindChild(item.get(), step);
        if (!item) {
            TracePrint(J_ERROR, L"%s()\tfailed - can't find node -[%s]", loader, step);
            routeFound = false;
            break;
        }
    }
    KBM_RESULT result = KBM_OK;
    if (routeFound) {
        int index = 0;
        while (item) {
            if (!read(item.get(), index, result)) break;
            ComPtr<IXMLDOMNode> next;
            if (item->get_nextSibling(&next) != S_OK || !next) {
                TracePrint(J_XML, L"%s() Total (%d) items has beed loaded", loader, index + 1);
                break;
            }
            item = std::move(next);
            ++index;
        }
    }
    KBM_RESULT closed = Close();
    if (!routeFound) return missingRoute;
    return result != KBM_OK ? result : closed;
}

bool CXMLAdapter::ReadPair(const wchar_t* loader, IXMLDOMNode* item, int index, const wchar_t* keyName,
                           const wchar_t* valueName, std::wstring& key, std::wstring& value) {
    for (const wchar_t* name : {keyName, valueName}) {
        ComPtr<IXMLDOMNode> child = FindChild(item, name);
        if (!child) {
            TracePrint(J_ERROR, L"%s()\t- xml error node name cannot be found-[%s] item(%d) ", loader, name,
                       index);
            return false;
        }
        if (!KbmNodeText(child.get(), name == keyName ? key : value)) {
            TracePrint(J_ERROR, L"%s()\t- xml error 2-[%s] item(%d) ", loader, name, index);
            return false;
        }
    }
    return true;
}

CXMLAdapter::ItemReader CXMLAdapter::PairReader(const wchar_t* loader, const wchar_t* keyName,
                                                const wchar_t* valueName, KbmStringMap& map) {
    return [=, &map](IXMLDOMNode* item, int index, KBM_RESULT&) {
        std::wstring key, value;
        if (!ReadPair(loader, item, index, keyName, valueName, key, value)) return false;
        map[key] = value;
        return true;
    };
}

KBM_RESULT CXMLAdapter::LoadRC(const std::wstring& path, KbmStringMap& map) {
    return LoadList(L"LoadRC", path, {L"KEYBEAM", L"RCCODES", L"RCCODE"}, KBM_E_RC_DATA, KBM_E_NO_RC_FILE,
                    PairReader(L"LoadRC", L"CODE", L"SKEY", map));
}

KBM_RESULT CXMLAdapter::LoadSKey(const std::wstring& path, KbmStringMap& map) {
    return LoadList(L"LoadSKey", path, {L"KEYBEAM", L"SKEYJOBS", L"SKEYJOB"}, KBM_E_RC_DATA, KBM_E_NO_SCHEME,
                    PairReader(L"LoadSKey", L"SKEY", L"JOB", map));
}

KBM_RESULT CXMLAdapter::LoadJob(const std::wstring& path, KbmStringMap& map) {
    map.clear();
    return LoadList(L"LoadJob", path, {L"KEYBEAM", L"JOBDEFINES", L"JOBDEFINE"}, KBM_E_RC_DATA, KBM_E_JOB,
                    [&map](IXMLDOMNode* item, int index, KBM_RESULT& result) {
                        ComPtr<IXMLDOMNode> jobNode = FindChild(item, L"JOB");
                        std::wstring job;
                        if (!jobNode) {
                            TracePrint(J_ERROR,
                                       L"LoadJob()\t- xml error node name cannot be found-[JOB] item(%d) ",
                                       index);
                            return false;
                        }
                        if (!KbmNodeText(jobNode.get(), job)) {
                            TracePrint(J_ERROR, L"LoadJob()\t- xml error 2-[JOB] item(%d) ", index);
                            return false;
                        }
                        std::wstring instructions;
                        ComPtr<IXMLDOMNode> step = FindChild(item, L"INSTRUCTION");
                        while (step) {
                            std::wstring text;
                            if (!KbmNodeText(step.get(), text)) {
                                result = KBM_E_RC_DATA;
                                break;
                            }
                            instructions += L";" + text;
                            ComPtr<IXMLDOMNode> next;
                            HRESULT hr = step->get_nextSibling(&next);
                            if (FAILED(hr)) {
                                TracePrint(J_ERROR, L"LoadJob() failed (JOB_INSTRUCTION)");
                                map[job] = instructions;
                                return false;
                            }
                            step = hr == S_OK ? std::move(next) : nullptr;
                        }
                        map[job] = instructions;
                        return result == KBM_OK;
                    });
}

KBM_RESULT CXMLAdapter::LoadKeyCode(const std::wstring& path, KbmKeyCodeMap& map) {
    map.clear();
    return LoadList(L"LoadKeyCode", path, {L"KEYCODES", L"KEYCODE"}, KBM_E_SKEY, KBM_E_NO_KEYCODE_FILE,
                    [&map](IXMLDOMNode* item, int index, KBM_RESULT&) {
                        std::wstring key, value;
                        if (!ReadPair(L"LoadKeyCode", item, index, L"NAME", L"CODE", key, value))
                            return false;
                        map[key] = static_cast<BYTE>(std::wcstoul(value.c_str(), nullptr, 16) & 0xff);
                        return true;
                    });
}

KBM_RESULT CXMLAdapter::CheckProtect(const std::wstring& path, bool& isProtected) {
    TracePrint(J_XML, L"CheckProtect() [%s]", path.c_str());
    KBM_RESULT rc = Open(path);
    if (rc != KBM_OK) return rc;
    ComPtr<IXMLDOMNode> doc;
    m_pXMLDom->QueryInterface(IID_IXMLDOMNode, &doc);
    ComPtr<IXMLDOMNode> root = FindChild(doc.get(), L"KEYBEAM");
    KBM_RESULT result = KBM_OK;
    if (!root) {
        TracePrint(J_ERROR, L"CheckProtect()\tfailed - can't find node -[KEYBEAM]");
        result = KBM_E_SKEY;
    } else {
        isProtected = false;
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        long count = 0;
        if (SUCCEEDED(root->get_attributes(&attributes)) && attributes) attributes->get_length(&count);
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attribute;
            Bstr name;
            if (FAILED(attributes->get_item(i, &attribute)) || !attribute ||
                FAILED(attribute->get_nodeName(name.out())))
                continue;
            if (!sameNameNoCase(std::wstring(name.view()).c_str(), L"PROTECTED")) continue;
            std::wstring value;
            KbmNodeText(attribute.get(), value);
            if (std::wcstod(value.c_str(), nullptr) != 0) {
                isProtected = true;
                TracePrint(J_XML, L"File %s has protected.", path.c_str());
            }
            break;
        }
    }
    KBM_RESULT closed = Close();
    return result != KBM_OK ? result : closed;
}

HRESULT CXMLAdapter::CreateDocument(ComPtr<IXMLDOMDocument>& doc) {
    HRESULT hr =
        CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, &doc);
    if (FAILED(hr)) TracePrint(J_ERROR, L"FAILED(hr=0x%x) in pDom.CoCreateInstance(CLSID_DOMDocument)", hr);
    return hr;
}

KBM_RESULT CXMLAdapter::NewDocument(const wchar_t* comment, const wchar_t* rootName,
                                    ComPtr<IXMLDOMDocument>& doc, ComPtr<IXMLDOMNode>& root) {
    HRESULT hr = CreateDocument(doc);
    if (FAILED(hr)) return KBM_E_GENERIC;
    ComPtr<IXMLDOMProcessingInstruction> pi;
    ComPtr<IXMLDOMComment> note;
    ComPtr<IXMLDOMNode> out;
    hr = doc->createProcessingInstruction(Bstr(L"xml").get(), Bstr(L"version='1.0'").get(), &pi);
    if (SUCCEEDED(hr)) hr = doc->appendChild(pi.get(), &out);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in createProcessingInstruction", hr);
        return KBM_E_GENERIC;
    }
    hr = doc->createComment(Bstr(comment).get(), &note);
    if (SUCCEEDED(hr)) hr = doc->appendChild(note.get(), &out);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in createComment", hr);
        return KBM_E_GENERIC;
    }
    return AddElement(doc.get(), doc.get(), rootName, root);
}

KBM_RESULT CXMLAdapter::AddElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name,
                                   ComPtr<IXMLDOMNode>& element) {
    ComPtr<IXMLDOMElement> made;
    HRESULT hr = doc->createElement(Bstr(name).get(), &made);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in createElement(%s)", hr, name);
        return KBM_E_GENERIC;
    }
    hr = parent->appendChild(made.get(), &element);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in appendChild(%s)", hr, name);
        return KBM_E_GENERIC;
    }
    return KBM_OK;
}

namespace {

KBM_RESULT setText(IXMLDOMNode* node, const std::wstring& text) {
    HRESULT hr = node->put_text(Bstr(text).get());
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in put_text(%s)", hr, text.c_str());
        return KBM_E_GENERIC;
    }
    return KBM_OK;
}

}  // namespace

KBM_RESULT CXMLAdapter::AddABranch(IXMLDOMDocument* doc, IXMLDOMNode* grandfather, const wchar_t* parentName,
                                   const wchar_t* firstName, const wchar_t* secondName,
                                   const std::wstring& firstValue, const std::wstring& secondValue) {
    ComPtr<IXMLDOMNode> parent, first, second;
    if (AddElement(doc, grandfather, parentName, parent) != KBM_OK ||
        AddElement(doc, parent.get(), firstName, first) != KBM_OK ||
        AddElement(doc, parent.get(), secondName, second) != KBM_OK ||
        setText(first.get(), firstValue) != KBM_OK || setText(second.get(), secondValue) != KBM_OK)
        return KBM_E_GENERIC;
    return KBM_OK;
}

KBM_RESULT CXMLAdapter::AddAJobBranch(IXMLDOMDocument* doc, IXMLDOMNode* grandfather,
                                      const wchar_t* parentName, const wchar_t* jobName,
                                      const wchar_t* instructionName, const std::wstring& job,
                                      const std::wstring& instructions) {
    ComPtr<IXMLDOMNode> parent, jobNode;
    if (AddElement(doc, grandfather, parentName, parent) != KBM_OK ||
        AddElement(doc, parent.get(), jobName, jobNode) != KBM_OK || setText(jobNode.get(), job) != KBM_OK)
        return KBM_E_GENERIC;
    std::vector<std::wstring> pieces;
    KbmSplit(instructions, L';', pieces);
    for (const std::wstring& piece : pieces) {
        ComPtr<IXMLDOMNode> step;
        if (AddElement(doc, parent.get(), instructionName, step) != KBM_OK ||
            setText(step.get(), piece) != KBM_OK)
            break;  // the branch keeps what was added
    }
    return KBM_OK;
}

KBM_RESULT CXMLAdapter::SaveDocument(IXMLDOMDocument* doc, const std::wstring& path) {
    HRESULT hr = doc->save(Variant::fromString(path));
    if (SUCCEEDED(hr)) return KBM_OK;
    TracePrint(J_ERROR, L"FAILED(hr=0x%x) in save(%s)", hr, path.c_str());
    return hr == E_ACCESSDENIED ? KBM_E_ACCESS_DENIED : KBM_E_GENERIC;
}

KBM_RESULT CXMLAdapter::SaveRC(const std::wstring& path, const KbmStringMap& map) {
    ComPtr<IXMLDOMDocument> doc;
    ComPtr<IXMLDOMNode> root, list;
    if (map.empty()) {
        TracePrint(J_ERROR, L"Save RC Data failed");
        return KBM_E_GENERIC;
    }
    if (NewDocument(L"KeyBeam2 Key defines", L"KEYBEAM", doc, root) != KBM_OK ||
        AddElement(doc.get(), root.get(), L"RCCODES", list) != KBM_OK)
        return KBM_E_GENERIC;
    for (const auto& [code, skey] : map) {
        if (AddABranch(doc.get(), list.get(), L"RCCODE", L"CODE", L"SKEY", code, skey) != KBM_OK) {
            TracePrint(J_ERROR, L"Save RC Data failed");
            return KBM_E_GENERIC;
        }
    }
    return SaveDocument(doc.get(), path);
}

KBM_RESULT CXMLAdapter::DumpSKey(const std::wstring& path, const KbmStringMap& map) {
    ComPtr<IXMLDOMDocument> doc;
    ComPtr<IXMLDOMNode> root;
    if (map.empty()) {
        TracePrint(J_ERROR, L"DUMP SKEY Data failed");
        return KBM_E_GENERIC;
    }
    if (NewDocument(L"KeyBeam2 SKEY map", L"KEYBEAM", doc, root) != KBM_OK) return KBM_E_GENERIC;
    for (const auto& [code, skey] : map) {
        if (AddABranch(doc.get(), root.get(), L"SKES", L"CODE", L"SKEY", code, skey) != KBM_OK) {
            TracePrint(J_ERROR, L"DUMP SKEY Data failed");
            return KBM_E_GENERIC;
        }
    }
    return SaveDocument(doc.get(), path);
}

KBM_RESULT CXMLAdapter::SaveScheme(const std::wstring& path, const KbmStringMap& mapSKey,
                                   const KbmStringMap& mapJob) {
    ComPtr<IXMLDOMDocument> doc;
    ComPtr<IXMLDOMNode> root, skeys, jobs;
    if (mapSKey.empty()) {
        TracePrint(J_ERROR, L"Save SKEY Data failed");
        return KBM_E_GENERIC;
    }
    if (NewDocument(L"KeyBeam2 Key defines", L"KEYBEAM", doc, root) != KBM_OK ||
        AddElement(doc.get(), root.get(), L"SKEYJOBS", skeys) != KBM_OK ||
        AddElement(doc.get(), root.get(), L"JOBDEFINES", jobs) != KBM_OK)
        return KBM_E_GENERIC;
    for (const auto& [skey, job] : mapSKey) {
        if (AddABranch(doc.get(), skeys.get(), L"SKEYJOB", L"SKEY", L"JOB", skey, job) != KBM_OK) {
            TracePrint(J_ERROR, L"Save SKEY Data failed");
            return KBM_E_GENERIC;
        }
    }
    for (const auto& [job, instructions] : mapJob) {
        if (AddAJobBranch(doc.get(), jobs.get(), L"JOBDEFINE", L"JOB", L"INSTRUCTION", job, instructions) !=
            KBM_OK) {
            TracePrint(J_ERROR, L"Save JOB Data failed");
            return KBM_E_GENERIC;
        }
    }
    return SaveDocument(doc.get(), path);
}
