// The skin layout reader, skin images and regions, the skinned dialog, buttons and display panels.
#include "Skin.h"

#include <cwchar>
#include <cwctype>

#include <objbase.h>

#include <com/bstr.h>
#include <com/comptr.h>
#include <com/variant.h>

#include "TunelyTrace.h"

using kivo::com::Bstr;
using kivo::com::ComPtr;
using kivo::com::Variant;
using kivo::com::wideToUtf8;

namespace {

// The size counts characters including the terminator, so 20 keeps at most 19. The last element is
// set by hand because wcsncpy adds no terminator when the source fills the space.
void copyField(WCHAR* to, size_t size, const WCHAR* from) {
    std::wcsncpy(to, from, size - 1);
    to[size - 1] = 0;
}

bool nodeName(IXMLDOMNode* node, std::wstring& name) {
    Bstr b;
    if (FAILED(node->get_nodeName(b.out()))) return false;
    name = b.view();
    return true;
}

bool sameName(const std::wstring& a, const WCHAR* b) { return wcscasecmp(a.c_str(), b) == 0; }

// Stops at the first character that is not a digit: "12px" gives 12, while "-5" and an empty text
// give 0.
DWORD leadingDecimal(const WCHAR* v) {
    DWORD n = 0;
    for (; *v >= L'0' && *v <= L'9'; ++v) n = n * 10 + static_cast<DWORD>(*v - L'0');
    return n;
}

// From node along the next-sibling chain: the first node named name (any case); traces each name
// when `trace` is set.
bool findAlong(IXMLDOMNode** out, ComPtr<IXMLDOMNode> node, const WCHAR* name, bool trace) {
    // The loop ends when the chain does, since the last node yields a null sibling. A node whose
    // name can't be read is passed over and the search goes on.
    while (node) {
        std::wstring n;
        if (nodeName(node.get(), n)) {
            if (trace) TracePrint(J_XML_V, L"Find node name:%s", n.c_str());
            if (sameName(n, name)) {
                *out = node.detach();
                return true;
            }
        }
        ComPtr<IXMLDOMNode> next;
        if (FAILED(node->get_nextSibling(&next))) break;
        node = std::move(next);
    }
    return false;
}

// On success the caller receives a reference it has to release; on failure *out is not written. A
// parent without children ends in the "can't find" trace.
bool FindChildNodeByName(IXMLDOMNode** out, IXMLDOMNode* parent, const WCHAR* name) {
    ComPtr<IXMLDOMNode> node;
    if (FAILED(parent->get_firstChild(&node))) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pParentNode->get_firstChild(&pChild)", E_FAIL);
        return false;
    }
    if (findAlong(out, std::move(node), name, true)) return true;
    TracePrint(J_ERROR, L"Can't find child node:%s", name);
    return false;
}

// Shows the parser's message in a modal box and waits for it to be dismissed. If any one of the
// getters fails, the generic text appears instead. The result tells whether the details could be
// read.
bool ReportParseError(IXMLDOMParseError* error) {
    long line = 0, pos = 0, code = 0;
    Bstr url, reason;
    bool ok = SUCCEEDED(error->get_line(&line)) && SUCCEEDED(error->get_linepos(&pos)) &&
              SUCCEEDED(error->get_errorCode(&code)) && SUCCEEDED(error->get_url(url.out())) &&
              SUCCEEDED(error->get_reason(reason.out()));
    std::string text = "A known error";
    if (ok) {
        text = reason.utf8();
        // A line below 1 means the error has no place in the text, so the position is left out.
        if (line >= 1)
            text += " \nError on line " + std::to_string(line) + ", position " + std::to_string(pos) + " in \"" +
                    url.utf8() + "\".\n";
    }
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK);
    return ok;
}

// Judges a load by the document's parse error: code 0 is success, and any other code is reported
// to the user.
bool CheckLoad(IXMLDOMDocument* doc) {
    ComPtr<IXMLDOMParseError> error;
    long code = 0;
    if (FAILED(doc->get_parseError(&error)) || !error) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pDoc->get_parseError(&pXMLError)", E_FAIL);
        return false;
    }
    if (FAILED(error->get_errorCode(&code))) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pXMLError->get_errorCode(&errorCode)", E_FAIL);
        return false;
    }
    if (code == 0) {
        TracePrint(J_XML, L"XML document loaded successfully");
        return true;
    }
    if (!ReportParseError(error.get())) TracePrint(J_ERROR, L"Get XML document Error Report failed");
    return false;
}

bool LoadXMLSync(IXMLDOMDocument* doc, const std::wstring& path) {
    // Loading has to be synchronous: otherwise load could return before parsing ends and CheckLoad
    // would look at an unfinished document.
    if (FAILED(doc->put_async(VARIANT_FALSE))) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pDoc->put_async(VARIANT_FALSE)", E_FAIL);
        return false;
    }
    VARIANT_BOOL vb = VARIANT_FALSE;
    // A failed result is just traced here; the verdict comes from the parse error that CheckLoad
    // reads.
    HRESULT hr = doc->load(Variant::fromString(path), &vb);
    if (FAILED(hr)) TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pDoc->load(vURL, &vb)", hr);
    if (!CheckLoad(doc)) {
        TracePrint(J_ERROR, L"%s=>failed", L"CheckLoad(pDoc)");
        return false;
    }
    return true;
}

// An image path inside the skin folder, or empty for a value that would leave it.
std::wstring skinPath(const std::wstring& folder, const WCHAR* value) {
    std::wstring v = value;
    if (v.empty() || v[0] == L'/' || v[0] == L'\\' || v.find(L':') != std::wstring::npos) return L"";
    // Walks the path part by part, splitting at both kinds of slash. "img/../a.bmp" is refused at
    // its second part, while "a..b.bmp" passes because a whole part has to equal "..". With no
    // slash left, j becomes the length and i moves past it, which ends the loop.
    for (size_t i = 0; i <= v.size();) {
        size_t j = v.find_first_of(L"/\\", i);
        if (j == std::wstring::npos) j = v.size();
        if (v.compare(i, j - i, L"..") == 0) return L"";
        i = j + 1;
    }
    return folder + L"\\" + v;
}

}  // namespace

// ---- CSkinLayout ----

CSkinLayout::CSkinLayout() = default;

CSkinLayout::~CSkinLayout() {
    if (m_pDomDoc) {
        // Release answers the references still held elsewhere; the trace shows that count.
        ULONG n = m_pDomDoc->Release();
        TracePrint(J_RELEASE, L"Release (%s)=>%d", L"m_pDomDoc", n);
    }
}

void CSkinLayout::Load(const std::wstring& folder, const std::wstring& fileName) {
    // Set before LoadFile, because parsing builds the image paths from it.
    m_strFolder = folder;
    // The document object is created on the first load and reused later. COM has to be initialised
    // on this thread; if creation fails, LoadFile sees the null pointer and reports it.
    if (!m_pDomDoc &&
        FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&m_pDomDoc))))
        m_pDomDoc = nullptr;
    LoadFile(folder + L"\\" + fileName);
}

bool CSkinLayout::LoadFile(const std::wstring& path) {
    TracePrint(J_XML, L"Load file from %s", path.c_str());
    if (!m_pDomDoc || !LoadXMLSync(m_pDomDoc, path)) {
        TracePrint(J_ERROR, L"Load XML Sync failed");
        return false;
    }
    if (!Parse(m_pDomDoc)) TracePrint(J_ERROR, L"PARSE XML failed");
    return true;
}

// Goes from the document to KbmUI, then PANEL, and reads the panel's attributes before its items.
// If a required step fails, ParseItems is not reached and m_Items keeps its earlier content.
bool CSkinLayout::Parse(IXMLDOMDocument* doc) {
    ComPtr<IXMLDOMNode> root, panel;
    IXMLDOMNode* raw = nullptr;
    if (FAILED(doc->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&raw))) || !raw) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pDoc->QueryInterface(MSXML::IID_IXMLDOMNode,(void**)&pNode)",
                   E_NOINTERFACE);
        return false;
    }
    ComPtr<IXMLDOMNode> node;
    // QueryInterface already added a reference; attach takes it over without adding another.
    node.attach(raw);
    if (!FindChildNodeByName(&root, node.get(), L"KbmUI")) {
        TracePrint(J_ERROR, L"%s=>failed", L"FindChildNodeByName(&pChild,pNode,RW_DOM_NODE_ROOT)");
        return false;
    }
    if (!FindChildNodeByName(&panel, root.get(), L"PANEL")) {
        TracePrint(J_ERROR, L"%s=>failed", L"FindChildNodeByName(&pNode,pChild,RW_DOM_NODE_PANEL)");
        return false;
    }
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    if (FAILED(panel->get_attributes(&attrs)) || !attrs) {
        TracePrint(J_ERROR, L"%s=>failed", L"GetAttrib(&pattrs,pNode)");
        return false;
    }
    WCHAR name[260], value[260];
    // Collects which attributes were present: 1 for name, 0x10 for img and 0x100 for the optional
    // ones. Name and img give 0x11 and pass; name and tip give 0x101, which masked with 0x11
    // leaves 1 and fails. A path that skinPath refuses still sets its bit but leaves
    // m_szPanelImage empty.
    DWORD mask = 0;
    while (GetNextAttrib(name, value, attrs.get())) {
        if (!wcscasecmp(name, L"name")) {
            mask |= 1;
            copyField(m_szPanelName, 20, value);
            TracePrint(J_XML_V, L"Panel name   :[%s]", m_szPanelName);
        } else if (!wcscasecmp(name, L"img")) {
            mask |= 0x10;
            copyField(m_szPanelImage, 260, skinPath(m_strFolder, value).c_str());
            TracePrint(J_XML_V, L"Image File  :[%s]", m_szPanelImage);
        } else if (!wcscasecmp(name, L"tip")) {
            mask |= 0x100;
            copyField(m_szPanelTip, 68, value);
            TracePrint(J_XML_V, L"Tip :[%s]", m_szPanelTip);
        } else if (!wcscasecmp(name, L"transparent")) {
            mask |= 0x100;
        } else {
            TracePrint(J_ERROR, L"an unknow attrib %s", name);
        }
    }
    if ((mask & 0x11) != 0x11) {
        TracePrint(J_ERROR, L"HEAD Is not compete  0x%0x", mask);
        return false;
    }
    ParseItems(panel.get());
    return true;
}

void CSkinLayout::ParseItems(IXMLDOMNode* panel) {
    // Cleared first, so a panel without items leaves an empty list and not that of the skin
    // before.
    m_Items.clear();
    ComPtr<IXMLDOMNode> item;
    if (!FindChildNodeByName(&item, panel, L"ITEM")) return;
    while (item) {
        // Zeroed for each item, so an attribute that is absent reads as 0 or an empty string.
        SKIN_ITEM rec{};
        ComPtr<IXMLDOMNamedNodeMap> attrs;
        if (SUCCEEDED(item->get_attributes(&attrs)) && attrs) {
            WCHAR name[260], value[260];
            while (GetNextAttrib(name, value, attrs.get())) {
                TracePrint(J_XML_V, L"ITEM  attrib [%s=%s]", name, value);
                if (!wcscasecmp(name, L"name")) {
                    copyField(rec.name, 20, value);
                } else if (!wcscasecmp(name, L"img")) {
                    copyField(rec.img, 260, skinPath(m_strFolder, value).c_str());
                } else if (!wcscasecmp(name, L"tip")) {
                    copyField(rec.tip, 60, value);
                } else if (!wcscasecmp(name, L"txt")) {
                    copyField(rec.txt, 20, value);
                } else if (!wcscasecmp(name, L"type")) {
                    // The position in this table is stored as the type, so its order has to match
                    // the SKIN_ type constants. An unknown word stays a button.
                    static const WCHAR* kTypes[] = {L"Button", L"Button_L", L"Text", L"Progress", L"Picture"};
                    rec.type = SKIN_BUTTON;
                    for (int t = 0; t < 5; ++t)
                        if (!wcscasecmp(value, kTypes[t])) rec.type = t;
                } else if (!wcscasecmp(name, L"pos.x")) {
                    rec.x = leadingDecimal(value);
                } else if (!wcscasecmp(name, L"pos.y")) {
                    rec.y = leadingDecimal(value);
                } else if (!wcscasecmp(name, L"transparent")) {
                    // Read as hexadecimal, unlike the decimal positions: "FF00FF" becomes
                    // 0xFF00FF.
                    rec.transparent = static_cast<DWORD>(std::wcstoul(value, nullptr, 16));
                } else {
                    TracePrint(J_ERROR, L"an unknow attrib %s", name);
                }
            }
        }
        // Every ITEM adds a record in document order, even one whose attributes can't be read.
        m_Items.push_back(rec);
        ComPtr<IXMLDOMNode> next;
        if (!FindNextSibling(&next, item.get(), L"ITEM")) break;
        item = std::move(next);
    }
}

// Starts at the sibling after node, so a caller that passes the last match moves on instead of
// finding it again.
bool CSkinLayout::FindNextSibling(IXMLDOMNode** out, IXMLDOMNode* node, const WCHAR* name) {
    ComPtr<IXMLDOMNode> cur;
    if (FAILED(node->get_nextSibling(&cur))) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pPrevNode->get_nextSibling(&pNext)", E_FAIL);
        return false;
    }
    if (findAlong(out, std::move(cur), name, false)) return true;
    TracePrint(J_XML_V, L"Can't find next sibling node:%s", name);
    return false;
}

// Steps the map's own cursor, so the attributes can be walked once per map. Both buffers have to
// hold 260 characters. False means the end; an attribute with an unreadable name still answers
// true with an empty name, which keeps the caller's loop going.
bool CSkinLayout::GetNextAttrib(WCHAR* name, WCHAR* value, IXMLDOMNamedNodeMap* attrs) {
    ComPtr<IXMLDOMNode> next;
    if (FAILED(attrs->nextNode(&next)) || !next) return false;
    std::wstring n;
    if (!nodeName(next.get(), n)) {
        TracePrint(J_ERROR, L"%s =>failed (0x%08x)", L"pNext->get_nodeName(&name)", E_FAIL);
        n.clear();
    }
    copyField(name, 260, n.c_str());
    value[0] = 0;
    Variant v;
    if (SUCCEEDED(next->get_nodeValue(v.out())) && v.vt == VT_BSTR && v.bstrVal) copyField(value, 260, v.bstrVal);
    return true;
}

// ---- CSkinImage ----

bool CSkinImage::LoadSkin(const std::wstring& path) {
    if (path.empty() || FAILED(Load(wideToUtf8(path))) || IsNull()) return false;
    if (GetBPP() < 24) {
        // Palette and 16-bit pictures are widened so every row holds whole 3-byte pixels.
        const int w = GetWidth(), h = GetHeight();
        // The pixels are saved first because Destroy discards the bitmap they are read from.
        std::vector<COLORREF> px(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = GetPixel(x, y);
        Destroy();
        if (!Create(w, h, 32)) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(x, y, px[static_cast<size_t>(y) * w + x]);
    }
    return true;
}

// Answers 0xRRGGBB, the reverse byte order of a COLORREF: the stored bytes 10 20 30 (hex; blue,
// green, red) give 0x302010. The offsets are signed because the pitch is negative for bottom-up
// bitmaps. The caller has to ensure at least 24 bits per pixel and coordinates inside the picture.
DWORD CSkinImage::PixelRgb(int x, int y) {
    const BYTE* p = static_cast<const BYTE*>(GetBits()) + static_cast<ptrdiff_t>(y) * GetPitch() +
                    static_cast<ptrdiff_t>(x) * (GetBPP() / 8);
    return (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[0];
}

// Builds a region of all pixels that differ from key, in coordinates relative to the frame's left
// edge. A negative frameWidth takes the full picture width. The answer is null when each pixel
// matches the key; otherwise the caller owns the region.
HRGN CSkinImage::CreateRegion(DWORD key, int frameX, int frameWidth) {
    if (IsNull() || GetBPP() < 24) return nullptr;
    const int w = frameWidth < 0 ? GetWidth() : frameWidth, h = GetHeight();
    HRGN region = nullptr;
    for (int y = 0; y < h; ++y) {
        // Each pass skips key pixels and then measures one run of others. In a row of 6 with key
        // pixels at 0, 1 and 5, the run is 2 to 4 and gives the rectangle (2, y, 5, y + 1), whose
        // right and bottom edges are exclusive.
        for (int x = 0; x < w;) {
            while (x < w && PixelRgb(frameX + x, y) == key) ++x;
            int start = x;
            while (x < w && PixelRgb(frameX + x, y) != key) ++x;
            if (x > start) {
                HRGN run = CreateRectRgn(start, y, x, y + 1);
                if (!region) {
                    region = run;
                } else {
                    CombineRgn(region, region, run, RGN_OR);
                    // CombineRgn copies the run into the region, so the run's own handle has to be
                    // deleted or one would leak per run.
                    DeleteObject(run);
                }
            }
        }
    }
    return region;
}

// ---- CSkinDialog ----

CSkinDialog::CSkinDialog(UINT idTemplate, CSkinLayout* layout, CWnd* parent)
    : CDialog(idTemplate, parent), m_pLayout(layout) {}

CSkinDialog::~CSkinDialog() { delete m_pBackground; }

BOOL CSkinDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText("Tunely");
    m_pBackground = new CSkinImage;
    // Without a layout or a loadable picture, the dialog keeps the size and shape of its template.
    if (m_pLayout && m_pBackground->LoadSkin(m_pLayout->m_szPanelImage)) {
        HRGN region = m_pBackground->CreateRegion(SKIN_KEY_COLOUR);
        if (region) {
            RECT box{};
            // Measured before SetWindowRgn below, which gives the region to the system; after that
            // call it may be neither used nor deleted here.
            GetRgnBox(region, &box);
            m_rcWindow = box;
        } else {
            m_rcWindow = CRect(0, 0, m_pBackground->GetWidth(), m_pBackground->GetHeight());
        }
        RECT wr{};
        GetWindowRect(&wr);
        SetWindowPos(nullptr, wr.left, wr.top, m_pBackground->GetWidth(), m_pBackground->GetHeight(),
                     SWP_NOZORDER);
        if (region) SetWindowRgn(m_hWnd, region, TRUE);
    }
    return TRUE;
}

void CSkinDialog::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    // The paint is begun and ended even without a picture, since otherwise Windows would keep
    // sending WM_PAINT.
    if (m_pBackground && !m_pBackground->IsNull()) m_pBackground->BitBlt(dc, 0, 0);
    EndPaint(m_hWnd, &ps);
}

void CSkinDialog::OnLButtonDown(UINT, CPoint p) {
    m_bDragging = true;
    m_ptDrag = p;
    // Capture keeps the moves and the button release coming when a fast drag leaves the window.
    SetCapture(m_hWnd);
}

void CSkinDialog::OnLButtonUp(UINT, CPoint) {
    if (m_bDragging) ReleaseCapture();
    m_bDragging = false;
}

void CSkinDialog::OnMouseMove(UINT, CPoint p) {
    if (!m_bDragging) return;
    RECT r{};
    GetWindowRect(&r);
    // The point is relative to the window, so its distance from the grab point is the step still
    // to move. Grabbed at (10, 10) with the pointer now at (14, 9), the window moves by +4 and -1,
    // which puts the pointer back over the grab point; m_ptDrag therefore stays unchanged.
    SetWindowPos(nullptr, r.left + p.x - m_ptDrag.x, r.top + p.y - m_ptDrag.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

BEGIN_MESSAGE_MAP(CSkinDialog, CDialog)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
END_MESSAGE_MAP()

// ---- CSButton ----

namespace {
// Both timers can run on the same button window, so their ids have to differ.
constexpr UINT_PTR kFlashTimer = 1, kHoldTimer = 2;
}

CSButton::~CSButton() = default;

BOOL CSButton::Create(CSkinImage* image, const WCHAR* text, const WCHAR* tip, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, HRGN region) {
    // Just the pointer is kept, so the image has to outlive the button.
    m_pImage = image;
    m_strText = wideToUtf8(text ? text : L"");
    // A static control gets no mouse messages without SS_NOTIFY, and the button could not be
    // clicked.
    if (!CWnd::Create("Static", "", style | SS_NOTIFY, rect, parent, id)) return FALSE;
    if (region) {
        // SetWindowRgn takes ownership of what it is given, so it gets a copy and the caller keeps
        // its own region.
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(copy, region, nullptr, RGN_COPY);
        SetWindowRgn(m_hWnd, copy, TRUE);
    }
    if (m_Tip.Create(this)) m_Tip.AddTool(this, wideToUtf8(tip ? tip : L""));
    return TRUE;
}

// Picks one of four frames: 0 normal, 1 hover, 2 pressed, 3 disabled. Flashing overrides the other
// states and alternates 0 and 1: ticks 4, 3, 2, 1 show frames 0, 1, 0, 1.
int CSButton::frame() const {
    if (m_nFlashTicks > 0) return m_nFlashTicks % 2;
    if (!::IsWindowEnabled(m_hWnd)) return 3;
    if (m_bPressed) return 2;
    return m_bHover ? 1 : 0;
}

std::string CSButton::tipText() const {
    std::string t;
    if (m_Tip.m_hWnd) m_Tip.GetText(t, const_cast<CSButton*>(this));
    return t;
}

void CSButton::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (m_pImage && !m_pImage->IsNull()) {
        // The picture holds the four frames side by side. At a width of 400 each is 100 wide, and
        // frame 2 is copied from x = 200.
        const int w = m_pImage->GetWidth() / 4;
        m_pImage->BitBlt(dc, 0, 0, w, m_pImage->GetHeight(), frame() * w, 0);
        if (!m_strText.empty()) {
            RECT r{0, 0, w, m_pImage->GetHeight()};
            SetBkMode(dc, TRANSPARENT);
            DrawTextA(dc, m_strText.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    EndPaint(m_hWnd, &ps);
}

// Reports like a standard control, with the id in the low word and the code in the high word.
// SendMessage waits, so the parent's handler has finished when this returns.
void CSButton::notify(UINT code) {
    ::SendMessageA(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code),
                   reinterpret_cast<LPARAM>(m_hWnd));
}

void CSButton::OnLButtonDown(UINT, CPoint) {
    m_bPressed = true;
    SetCapture(m_hWnd);
    Invalidate(FALSE);
}

void CSButton::OnLButtonUp(UINT, CPoint p) {
    // Remembered before the reset, so a release without a press on this button does not count as a
    // click.
    bool was = m_bPressed;
    m_bPressed = false;
    // Capture is let go before the notification, so a handler that opens another window finds the
    // mouse free.
    ReleaseCapture();
    Invalidate(FALSE);
    RECT r{};
    GetClientRect(&r);
    if (was && PtInRect(&r, p)) notify(BN_CLICKED);
}

void CSButton::OnMouseMove(UINT, CPoint p) {
    RECT r{};
    GetClientRect(&r);
    bool inside = PtInRect(&r, p);
    // Repaints just when the pointer crosses the edge and not on each move.
    if (inside != m_bHover) {
        m_bHover = inside;
        Invalidate(FALSE);
    }
}

// Runs each half second while flashing and stops its own timer at zero; the last repaint then
// shows the ordinary state.
void CSButton::OnTimer(UINT_PTR id) {
    if (id != kFlashTimer) return;
    if (m_nFlashTicks > 0) --m_nFlashTicks;
    if (m_nFlashTicks <= 0) KillTimer(kFlashTimer);
    Invalidate(FALSE);
}

LRESULT CSButton::OnFlash(WPARAM seconds, LPARAM) {
    // Two ticks of 500 ms per second: 3 seconds give 6 ticks. A new request while flashing
    // replaces the count and restarts the timer, as the id is the same.
    m_nFlashTicks = static_cast<int>(seconds) * 2;
    SetTimer(kFlashTimer, 500);
    Invalidate(FALSE);
    return 0;
}

LRESULT CSButton::OnSetTip(WPARAM text, LPARAM) {
    // The text pointer travels in the message, so it has to stay valid until the message is
    // handled.
    if (m_Tip.m_hWnd && text) m_Tip.UpdateTipText(wideToUtf8(reinterpret_cast<const WCHAR*>(text)), this);
    return 0;
}

BEGIN_MESSAGE_MAP(CSButton, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_MESSAGE(WM_SBUTTON_FLASH, OnFlash)
ON_MESSAGE(WM_SBUTTON_SETTIP, OnSetTip)
ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
END_MESSAGE_MAP()

void CSAPButton::OnLButtonDown(UINT flags, CPoint p) {
    // A press starts a one-second timer that decides between click and hold. A short press sends
    // SBN_CLICKED on release; a long one sends SBN_HELD after a second and SBN_RELEASED when let
    // go.
    m_bHeld = false;
    SetTimer(kHoldTimer, 1000);
    CSButton::OnLButtonDown(flags, p);
}

void CSAPButton::OnLButtonUp(UINT, CPoint) {
    KillTimer(kHoldTimer);
    bool was = m_bPressed;
    m_bPressed = false;
    ReleaseCapture();
    Invalidate(FALSE);
    // Unlike the base class, the pointer's position is not tested: a release outside the button
    // counts too, so a SBN_HELD gets its SBN_RELEASED even if the pointer has slid off.
    if (was) notify(m_bHeld ? SBN_RELEASED : SBN_CLICKED);
    m_bHeld = false;
}

void CSAPButton::OnTimer(UINT_PTR id) {
    // Other ids go to the base class, which needs them for flashing.
    if (id != kHoldTimer) return CSButton::OnTimer(id);
    // SetTimer repeats until stopped, and a hold is to be reported once per press.
    KillTimer(kHoldTimer);
    // A timer message already queued can arrive after the button went up, as KillTimer does not
    // remove it; the check keeps it from reporting a hold.
    if (m_bPressed) {
        m_bHeld = true;
        notify(SBN_HELD);
    }
}
