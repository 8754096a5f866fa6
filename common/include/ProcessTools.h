// Starting programs, opening documents with their application, and the error and warning boxes.
#pragma once

#include <functional>

#include "win/types.h"

// Captions of the start-failure boxes.
inline constexpr const char* OPEN_DOCUMENT_ERROR_CAPTION = "Error opening document";
inline constexpr const char* EXECUTE_COMMAND_ERROR_CAPTION = "Error executing command";
inline constexpr const char* WARNING_CAPTION = "Warn";
// Lowest level that showWarning shows.
inline constexpr int WARNING_SHOW_LEVEL = 3;

// The application's main window, owner of the start-failure boxes (null until the program sets it).
void setApplicationMainWindow(HWND window);
HWND getApplicationMainWindow();
// Processes the application's pending messages; by default the calling thread's queue is
// emptied through PeekMessage, TranslateMessage and DispatchMessage. An empty function restores it.
void setApplicationMessagePump(std::function<void()> pump);
void processApplicationMessages();

// Opens a document with its application; the started process's handle or null.
HANDLE openDocument(const char* path);
void openDocumentDetached(const char* path);
// Starts a command line; the process handle, or null after the error box.
HANDLE startProcess(const char* commandLine);
void runCommandDetached(const char* commandLine);
HANDLE shellExecuteProcess(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand, const char* errorCaption);
void showExecuteError(HWND owner, const char* caption, const char* target, unsigned error);
// Starts a command line and returns when the process has ended; *running is 1 during the wait.
// Messages are processed in every pass with pumpLimit 0, else in the passes before pumpLimit ms.
void runProcessAndWait(const char* commandLine, int* running, int pumpLimit);
// A "Warn" box for level 3 and above; lower levels show nothing.
void showWarning(int level, const char* text);
