// File playback through the graph object: the rendered file's graph, its events and its positions.
#include "Movie.h"

// Each rung of the ladder runs only if the one before it succeeded, so the first failure skips the
// rest and leaves result false. The notify window is set before the file is rendered.
bool CMovie::OpenFile(const WCHAR* path) {
    TracePrint(J_MOVIE, L"Open File - %s", path);
    WCHAR file[260];
    CopyWide(file, 260, path);
    bool result = false;
    IUnknown* unknown = nullptr;
    // The graph is created as a plain IUnknown; the reference that QueryInterface puts in
    // m_pGraphBuilder keeps it alive once this one is released below.
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IUnknown, (void**)(&unknown));
    HANDLE event = nullptr;
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"CMovie::OpenFile() - CoCreateInstance failed 0x%08x", hr);
    } else if (FAILED(hr = unknown->QueryInterface(IID_IGraphBuilder, (void**)(&m_pGraphBuilder)))) {
        TracePrint(J_ERROR, L"CMovie::OpenFile() - QueryInterface IID_IGraphBuilder failed 0x%08x", hr);
    } else if (FAILED(m_pGraphBuilder->QueryInterface(IID_IBasicAudio, (void**)(&m_pBAudio)))) {
    } else if (FAILED(hr = m_pGraphBuilder->QueryInterface(IID_IMediaEventEx, (void**)(&m_pMediaEvent)))) {
        TracePrint(J_ERROR, L"CMovie::OpenFile() - IID_IMediaEvent failed 0x%08x", hr);
    } else if (FAILED(hr = m_pMediaEvent->GetEventHandle(reinterpret_cast<OAEVENT*>(&event)))) {
        TracePrint(J_ERROR, L"CMovie::OpenFile() - GetEventHandle failed 0x%08x", hr);
    } else if (FAILED(hr = m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd),
                                                          WM_MOVIE_NOTIFY, 0))) {
        TracePrint(J_ERROR, L"CMovie::OpenFile() - Set NotifyWindow failed 0x%08x", hr);
    } else {
        // Unchecked because seeking is optional: without the interface the member is null, and
        // SetPosition and GetPositions return false.
        m_pGraphBuilder->QueryInterface(IID_IMediaSeeking, (void**)(&m_pMediaSeeking));
        // FAILED lets success codes through, so a file of which only some streams could be
        // rendered still counts as opened.
        if (FAILED(hr = m_pGraphBuilder->RenderFile(file, nullptr)))
            TracePrint(J_ERROR, L"CMovie::OpenFile() - RenderFile failed 0x%08x", hr);
        else
            result = true;
    }
    if (unknown) unknown->Release();
    // All failing rungs end here, so members filled by earlier rungs are handed to one common
    // cleanup.
    if (!result) DeleteContext();
    return result;
}

bool CMovie::GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long timeoutMs) {
    if (!m_pMediaEvent) return false;
    LONG c = 0;
    // False also covers a wait that ran out after timeoutMs with no event, so it need not mean an
    // error.
    bool ok = SUCCEEDED(m_pMediaEvent->GetEvent(&c, p1, p2, timeoutMs));
    // The code goes through a local, so the caller's variable changes only on success and code may
    // be null.
    if (ok && code) *code = c;
    return ok;
}

bool CMovie::FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2) {
    if (!m_pMediaEvent) return false;
    m_pMediaEvent->FreeEventParams(code, p1, p2);
    return true;
}

bool CMovie::SetPosition(REFERENCE_TIME* position) {
    if (!m_pMediaSeeking) return false;
    // Only the current position moves; the stop position is marked as not to be changed, which is
    // why its pointer may be null.
    return SUCCEEDED(m_pMediaSeeking->SetPositions(position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                   AM_SEEKING_NoPositioning));
}

bool CMovie::GetPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop) {
    if (!m_pMediaSeeking) return false;
    return SUCCEEDED(m_pMediaSeeking->GetPositions(current, stop));
}
