// Helpers the viewer's windows share: the browser, device-arrival notices of the USB boards, the
// sound card's volume and mute, the time-shift start time, file-name extensions and byte packing.
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

// Opens a page or file with the browser registered for ".htm"; 1 when a browser command was run.
int openHtmlFile(HWND owner, const char* path);
bool registerDeviceInterfaceNotification(HWND window, const GUID& interfaceClass, HANDLE* notification);
bool unregisterDeviceInterfaceNotification(HANDLE notification);
// 801 arrival of a supported board, 800 its removal, 1 for a board not on USB, -1 ignore.
int decodeDeviceChange(WPARAM event, LPARAM header);
bool matchDevicePath(int windowsVersion, const char* path);
// The date and time at which the time-shift buffer began (days since 1899-12-30), else now.
double getTimeShiftStartTime();
bool readMixerControl(HANDLE mixer, DWORD controlId, int* volume, int* mute);
std::string changeFileExtension(const std::string& path, const std::string& extension);
std::string ensureFileExtension(const std::string& path, const std::string& extension);
void splitDwordBytes(uint32_t value, uint8_t* b3, uint8_t* b2, uint8_t* b1, uint8_t* b0);
uint32_t makeDword(uint8_t b3, uint8_t b2, uint8_t b1, uint8_t b0);
