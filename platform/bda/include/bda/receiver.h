// The receiver component and the IP sink of this layer: devices of KSCATEGORY_BDA_RECEIVER_COMPONENT and
// KSCATEGORY_IP_SINK that join a DVB-T graph behind the demultiplexer's free section pin.
#pragma once

#include <dshow.h>

namespace kivo::bda {

KIVO_DEFINE_GUID_TEXT(CLSID_KivoBdaReceiverComponent, "{3C1F6A20-8E4B-4B8A-9D51-6B0E7A2C4101}");
KIVO_DEFINE_GUID_TEXT(CLSID_KivoBdaIpSink, "{3C1F6A21-8E4B-4B8A-9D51-6B0E7A2C4101}");
// What the receiver component hands to the IP sink.
KIVO_DEFINE_GUID_TEXT(MEDIATYPE_BdaIpData, "{3C1F6A22-8E4B-4B8A-9D51-6B0E7A2C4101}");

inline constexpr const wchar_t* kReceiverComponentName = L"Kivo BDA Receiver Component";
inline constexpr const wchar_t* kIpSinkName = L"Kivo BDA IP Sink";

HRESULT createReceiverComponent(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createIpSink(IUnknown* outer, REFIID riid, void** ppv);
// Section bytes the receiver component took in; -1 for another filter.
long long receiverSectionBytes(IBaseFilter* receiver);

// Both devices into their categories (done when the library loads; again after a registration reset),
// and out of them.
void registerReceiverDevices();
void unregisterReceiverDevices();

}  // namespace kivo::bda
