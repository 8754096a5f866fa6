// CXMLAdapter: reads and writes KeyBeam's remote-code, scheme, key-name and SKEY dump files through the DOM.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <msxml.h>
#include <objbase.h>

#include "KbmResults.h"
#include "KeyMaps.h"

class CXMLAdapter final {
  public:
    CXMLAdapter() = default;
    ~CXMLAdapter();
    CXMLAdapter(const CXMLAdapter&) = delete;
    CXMLAdapter& operator=(const CXMLAdapter&) = delete;

    virtual KBM_RESULT Reserved(void*, void*) { return KBM_OK; }
    virtual KBM_RESULT LoadRC(const std::wstring& path, KbmStringMap& map);
    virtual KBM_RESULT LoadSKey(const std::wstring& path, KbmStringMap& map);
    virtual KBM_RESULT LoadJob(const std::wstring& path, KbmStringMap& map);
    virtual KBM_RESULT LoadKeyCode(const std::wstring& path, KbmKeyCodeMap& map);
    virtual KBM_RESULT CheckProtect(const std::wstring& path, bool& isProtected);
    virtual KBM_RESULT SaveRC(const std::wstring& path, const KbmStringMap& map);
    virtual KBM_RESULT DumpSKey(const std::wstring& path, const KbmStringMap& map);
    virtual KBM_RESULT SaveScheme(const std::wstring& path, const KbmStringMap& mapSKey,
                                  const KbmStringMap& mapJob);
    virtual KBM_RESULT Open(const std::wstring& path);
    virtual KBM_RESULT Close();

    static KBM_RESULT CheckLoad(IXMLDOMDocument* document);
    static void ReportParseError(IXMLDOMDocument* document);
    // The first child whose name equals name without regard to case; null when there is none.
    static kivo::com::ComPtr<IXMLDOMNode> FindChild(IXMLDOMNode* parent, const wchar_t* name);

    bool IsOpen() const { return m_bOpen; }

    // Building and saving a new document (the writers here and the settings file).
    // A new DOM document (failures traced).
    static HRESULT CreateDocument(kivo::com::ComPtr<IXMLDOMDocument>& doc);
    static KBM_RESULT NewDocument(const wchar_t* comment, const wchar_t* rootName,
                                  kivo::com::ComPtr<IXMLDOMDocument>& doc,
                                  kivo::com::ComPtr<IXMLDOMNode>& root);
    static KBM_RESULT AddElement(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* name,
                                 kivo::com::ComPtr<IXMLDOMNode>& element);
    static KBM_RESULT AddABranch(IXMLDOMDocument* doc, IXMLDOMNode* grandfather, const wchar_t* parentName,
                                 const wchar_t* firstName, const wchar_t* secondName,
                                 const std::wstring& firstValue, const std::wstring& secondValue);
    static KBM_RESULT AddAJobBranch(IXMLDOMDocument* doc, IXMLDOMNode* grandfather, const wchar_t* parentName,
                                    const wchar_t* jobName, const wchar_t* instructionName,
                                    const std::wstring& job, const std::wstring& instructions);
    static KBM_RESULT SaveDocument(IXMLDOMDocument* doc, const std::wstring& path);

  private:
    // Reads one item; false stops the list (a malformed item ends the reading, not the load).
    using ItemReader = std::function<bool(IXMLDOMNode* item, int index, KBM_RESULT& result)>;
    KBM_RESULT LoadList(const wchar_t* loader, const std::wstring& path,
                        std::initializer_list<const wchar_t*> route, KBM_RESULT missingRoute,
                        KBM_RESULT notFound, const ItemReader& read);
    // A reader of items of two texts each, stored as map[key] = value.
    static ItemReader PairReader(const wchar_t* loader, const wchar_t* keyName, const wchar_t* valueName,
                                 KbmStringMap& map);
    // Reads the texts of key and value children of one item into the two strings.
    static bool ReadPair(const wchar_t* loader, IXMLDOMNode* item, int index, const wchar_t* keyName,
                         const wchar_t* valueName, std::wstring& key, std::wstring& value);

    BOOL m_bOpen = FALSE;
    kivo::com::ComPtr<IXMLDOMDocument> m_pXMLDom;
    BYTE m_byLoadMode = 0;
};

// The text of a node, false when it cannot be read.
bool KbmNodeText(IXMLDOMNode* node, std::wstring& text);
// Whether a file (not a folder) of that name exists.
bool KbmFileExists(const std::wstring& path);
