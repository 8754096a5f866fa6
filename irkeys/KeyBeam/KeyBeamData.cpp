// The engine's key data: loading the data files, building the index tables, converting codes.
#include <cwctype>
#include <memory>
#include <new>

#include "KbmTrace.h"
#include "KeyBeam.h"
#include "XMLAdapter.h"
#include "win/files.h"
#include "win/strings.h"

namespace {

// A scheme name is a file name in SCHEME: one with a separator or ".." names no scheme.
bool isPlainName(const std::wstring& name) {
    // Both separators and ".." are refused, so "..\X", "A/B" and even "A..B" name no scheme, and a
    // plain name put after "SCHEME\" stays in that folder.
    return name.find_first_of(L"\\/") == std::wstring::npos && name.find(L"..") == std::wstring::npos;
}

// The position of key among the map's keys, -1 when absent.
int positionOf(const KbmStringMap& map, const std::wstring& key) {
    // The position is the number of keys that come before it when the map is walked. It holds for
    // this content of the map only: a key added or removed can shift the ones after it.
    auto it = map.find(key);
    return it == map.end() ? -1 : static_cast<int>(std::distance(map.begin(), it));
}

}  // namespace

// Picks the scheme, reads the four sets of data into local maps, has IntegrateMXLData check and
// install three of them, then installs the key codes. Any failed step returns its own code, before
// the maps in use have been touched.
KBM_RESULT CKeyBeam::LoadXMLData() {
    std::unique_ptr<CXMLAdapter> adapter(new (std::nothrow) CXMLAdapter());
    if (!adapter) {
        TracePrint(J_ERROR, L"CKeyBeam::LoadXMLData() insufficient memory.");
        KbmMessage(KbmString(133));
        return KBM_E_OUT_OF_MEMORY;
    }
    KbmNameList names, other;
    if (GetAllSchemeFile(names, other) == 0) {
        KbmMessage(KbmString(147));
        return KBM_E_NO_SCHEME;
    }
    // GetAllSchemeFile lists the names in upper case, so the name must be in upper case too for
    // the exact comparison below.
    std::wstring scheme = KbmUpper(GetCurrentScheme());
    std::wstring schemePath = L"SCHEME\\" + scheme + L".xml";
    bool plain = isPlainName(scheme);
    // A name with ".XM~" in it already carries its extension, so "HOME.XM~" gives SCHEME\HOME.XM~
    // with nothing added. It needs its own existence test, because the list is searched with
    // *.xml.
    if (plain && scheme.find(L".XM~") != std::wstring::npos && KbmFileExists(L"SCHEME\\" + scheme)) {
        schemePath = L"SCHEME\\" + scheme;
    } else if (!plain || std::find(names.begin(), names.end(), scheme) == names.end()) {
        // The message has to come before the fallback, since it shows the path that was asked for.
        // The list has at least one name here, as a count of zero has already returned.
        KbmMessage(KbmStringf(129, schemePath));
        TracePrint(J_ERROR, L"The defualt scheme is not exist (%s)", schemePath.c_str());
        scheme = names.front();
        schemePath = L"SCHEME\\" + scheme + L".xml";
        TracePrint(J_KEYBEAM, L"Change default scheme to  (%s)", scheme.c_str());
    }
    SetCurrentScheme(scheme);

    // Read into new maps; the current ones stay until everything has loaded and fits together.
    KbmStringMap mapRC, mapSKey, mapJob;
    KbmKeyCodeMap keyCodes;
    KBM_RESULT rc = adapter->LoadRC(m_strRCCodePath, mapRC);
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in LoadRC(m_strRCCodePath,m_mapRC)", rc);
        return rc;
    }
    if ((rc = adapter->LoadSKey(schemePath, mapSKey)) != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in LoadSKey(strSchemePath,m_mapSKey)", rc);
        return rc;
    }
    if ((rc = adapter->LoadJob(schemePath, mapJob)) != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in LoadJob(strSchemePath,m_mapJob)", rc);
        return rc;
    }
    if ((rc = adapter->LoadKeyCode(m_strXMLKeyCodePath, keyCodes)) != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in LoadKeyCode(m_strXMLKeyCodePath,m_mapKeyCode)", rc);
        return rc;
    }
    if ((rc = IntegrateMXLData(mapRC, mapSKey, mapJob)) != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in IntegrateMXLData(m_mapRC,m_mapSKey,m_mapJob)", rc);
        return rc;
    }
    // This is the last step, after everything that can return an error, so a failed load leaves
    // the key codes unchanged as well.
    m_mapKeyCode.Replace(std::move(keyCodes));
    return KBM_OK;
}

// Replaces the chain of names by positions. With jobs A and B at 0 and 1, PLAY and STOP at 0 and
// 1, PLAY doing B and STOP doing A, skey2job is [1, 0]. A code mapped to STOP gets 1, and Convert
// goes from 1 to 0 to A's instruction.
KBM_RESULT CKeyBeam::IntegrateMXLData(const KbmStringMap& mapRC, const KbmStringMap& mapSKey,
                                      const KbmStringMap& mapJob) {
    std::vector<int> skey2job;
    std::map<DWORD, int> rc2skey;
    std::vector<std::wstring> instructions;
    try {
        skey2job.reserve(mapSKey.size());
        for (const auto& [skey, job] : mapSKey) {
            int j = positionOf(mapJob, job);
            if (j < 0) {
                TracePrint(J_ERROR, L"IntegrateMXLData()(SKEY-JOB) can't find the definiens of [%s]",
                           job.c_str());
                // One key without its job refuses the whole set, so the installed tables have no
                // dangling position.
                return KBM_E_JOB;
            }
            skey2job.push_back(j);
        }
        for (const auto& [code, skey] : mapRC) {
            int k = positionOf(mapSKey, skey);
            if (k < 0) {
                TracePrint(J_ERROR, L"IntegrateMXLData()(RC - SKEY) can't find the definiens of [%s]",
                           skey.c_str());
                return KBM_E_RC_SKEY;
            }
            // The text becomes a number here, so two texts for the same number share one entry and
            // the later one wins.
            rc2skey[KbmToUInt32(code)] = k;
        }
        // Must follow the same walk of mapJob that positionOf counts along, or a job's position
        // would pick another job's instruction.
        for (const auto& entry : mapJob) instructions.push_back(entry.second);
    } catch (const std::bad_alloc&) {
        TracePrint(J_ERROR, L"IntegrateMXLData() failed. insufficient memory.");
        return KBM_E_OUT_OF_MEMORY;
    }
    // The lock is taken only after the tables are built, so conversions don't wait for that work.
    // All tables change under one hold: a position from one load means nothing in the tables of
    // another.
    std::lock_guard<std::mutex> guard(m_tablesLock);
    m_mapRC = mapRC;
    m_mapSKey = mapSKey;
    m_mapJob = mapJob;
    // Read before the swap, because afterwards skey2job holds the previous table.
    m_nSKeyCount = static_cast<int>(skey2job.size());
    m_pSKey2JobIndex.swap(skey2job);
    m_mapRC2SKeyIndex.swap(rc2skey);
    m_listInstruction.swap(instructions);
    return KBM_OK;
}

// Follows the positions from code to key to job to instruction under one lock. On failure the
// caller's instruction keeps its old content, whereas Convert1 and Convert2 clear theirs first.
KBM_RESULT CKeyBeam::Convert(DWORD code, std::wstring& instruction) {
    TracePrint(J_KEYBEAM_V, L"Convert dwRCCode [0x%08x]", code);
    std::lock_guard<std::mutex> guard(m_tablesLock);
    auto it = m_mapRC2SKeyIndex.find(code);
    // Until a first load has succeeded the map is empty, so every code ends here.
    if (it == m_mapRC2SKeyIndex.end()) {
        TracePrint(J_ERROR, L"Convert() Failed. RC data is not correct.");
        return KBM_E_RC_DATA;
    }
    int k = it->second;
    TracePrint(J_KEYBEAM_V, L"Convert SKEY [%d]", k);
    if (k < 0 || k >= m_nSKeyCount || k >= static_cast<int>(m_pSKey2JobIndex.size())) {
        TracePrint(J_ERROR, L"Convert() Failed. SKEY is not correct.");
        return KBM_E_SKEY;
    }
    int j = m_pSKey2JobIndex[k];
    TracePrint(J_KEYBEAM_V, L"Convert JOB [%d]", j);
    if (j < 0 || j >= static_cast<int>(m_listInstruction.size())) {
        TracePrint(J_ERROR, L"Convert() Failed. JOB is not correct.");
        return KBM_E_JOB;
    }
    instruction = m_listInstruction[j];
    return KBM_OK;
}

// Does only the first step of Convert. The result is a position in the current key map, so it may
// mean another key after a reload. With a null skeyIndex the call just tells whether the code is
// known.
KBM_RESULT CKeyBeam::ConvertRC2SKEYIndex(DWORD code, int* skeyIndex) {
    TracePrint(J_KEYBEAM_V, L"ConvertRC2SKEYIndex dwRCCode [0x%08x]", code);
    std::lock_guard<std::mutex> guard(m_tablesLock);
    auto it = m_mapRC2SKeyIndex.find(code);
    if (it == m_mapRC2SKeyIndex.end()) {
        TracePrint(J_ERROR, L"Convert() Failed. RC data is not correct.");
        return KBM_E_RC_DATA;
    }
    if (skeyIndex) *skeyIndex = it->second;
    TracePrint(J_KEYBEAM_V, L"Convert SKEY [%d]", it->second);
    return KBM_OK;
}

// Works by name on the caller's maps, without the lock, so it can try maps that are not installed.
// If the job has no instruction, job still holds the name that was found.
KBM_RESULT CKeyBeam::Convert1(const std::wstring& skeyName, std::wstring& job, std::wstring& instruction,
                              const KbmStringMap& mapSKey, const KbmStringMap& mapJob) {
    job.clear();
    instruction.clear();
    TracePrint(J_KEYBEAM_V, L"Convert1 SKEY [%s]", skeyName.c_str());
    auto s = mapSKey.find(skeyName);
    if (s == mapSKey.end()) {
        TracePrint(J_ERROR, L"Convert1() Failed. SKEY is not correct.");
        return KBM_E_SKEY;
    }
    job = s->second;
    TracePrint(J_KEYBEAM_V, L"Convert JOB [%s]", job.c_str());
    auto j = mapJob.find(job);
    if (j == mapJob.end()) {
        TracePrint(J_ERROR, L"Convert1() Failed. JOB is not correct.");
        return KBM_E_JOB;
    }
    instruction = j->second;
    return KBM_OK;
}

KBM_RESULT CKeyBeam::Convert2(DWORD code, std::wstring& skey, std::wstring& job, std::wstring& instruction,
                              const KbmStringMap& mapRC, const KbmStringMap& mapSKey,
                              const KbmStringMap& mapJob) {
    skey.clear();
    job.clear();
    instruction.clear();
    wchar_t text[16];
    // The lookup is by text, so mapRC must hold its keys in this form, in lower case with eight
    // digits: 0x1A is searched as "0x0000001a".
    std::swprintf(text, 16, L"0x%08x", code);
    TracePrint(J_KEYBEAM_V, L"Convert2 dwRCCode [0x%08x]", code);
    auto r = mapRC.find(text);
    if (r == mapRC.end()) {
        TracePrint(J_ERROR, L"Convert2() Failed. RC data is not correct.");
        return KBM_E_RC_DATA;
    }
    skey = r->second;
    TracePrint(J_KEYBEAM_V, L"Convert SKEY [%s]", skey.c_str());
    auto s = mapSKey.find(skey);
    if (s == mapSKey.end()) {
        TracePrint(J_ERROR, L"Convert2() Failed. SKEY is not correct.");
        return KBM_E_SKEY;
    }
    job = s->second;
    TracePrint(J_KEYBEAM_V, L"Convert JOB [%s]", job.c_str());
    auto j = mapJob.find(job);
    if (j == mapJob.end()) {
        TracePrint(J_ERROR, L"Convert() Failed. JOB is not correct.");
        return KBM_E_JOB;
    }
    instruction = j->second;
    return KBM_OK;
}

// The copy is complete before the lock is released. Separate calls for the three maps can fall on
// either side of a reload and then return maps that don't belong together.
KbmStringMap CKeyBeam::GetMapRC() const {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    return m_mapRC;
}

KbmStringMap CKeyBeam::GetMapSKey() const {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    return m_mapSKey;
}

KbmStringMap CKeyBeam::GetMapJob() const {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    return m_mapJob;
}
