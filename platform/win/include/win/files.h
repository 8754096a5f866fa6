// Files, folders, drives, disk space and shell folders: the Win32 calls over the drive mapping.
//
// The layer takes paths with `\` or `/`, drive letters ("C:\x"), UNC names ("\\server\share")
// and Linux paths alike, and gives out Linux paths (what GetWindowsDirectory, SHGetFolderPath,
// GetTempPath and GetCurrentDirectory answer can be used with fopen as well as with this layer).
#pragma once

#include <memory>
#include <functional>
#include <string>
#include <string_view>

#include "win/types.h"
#include "win/kernel_object.h"

// Access, share and creation.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes and flags.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

// Seeking and sizes.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// Moves.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// Drive types.
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// Shell folders.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_STARTUP 0x0007
#define CSIDL_STARTMENU 0x000b
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_STARTUP 0x0018
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// _splitpath and fnsplit buffer sizes (fnsplit's result bits are kivo::win::kFnsplit*).
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
#define MAXPATH 260
#define MAXDRIVE 3
#define MAXDIR 256
#define MAXFILE 256
#define MAXEXT 256

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

// Opening, reading and writing.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD creation,
                          DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD creation,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
BOOL WINAPI SetEndOfFile(HANDLE file);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME access, LPFILETIME write);
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED overlapped);
BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
BOOL WINAPI CancelIo(HANDLE file);

// Attributes, names, moving and deleting.
DWORD WINAPI GetFileAttributesA(LPCSTR name);
DWORD WINAPI GetFileAttributesW(LPCWSTR name);
BOOL WINAPI GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes);
BOOL WINAPI DeleteFileA(LPCSTR name);
BOOL WINAPI DeleteFileW(LPCWSTR name);
BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to);
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa);
BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
BOOL WINAPI RemoveDirectoryA(LPCSTR name);
int WINAPI SHCreateDirectoryExA(HWND owner, LPCSTR path, const SECURITY_ATTRIBUTES* sa);
BOOL WINAPI MakeSureDirectoryPathExists(LPCSTR dirPath);

// Listing.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL WINAPI FindClose(HANDLE find);

// Path names and folders.
DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR name);
DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);
UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR src, LPSTR dst, DWORD size);

// Shell path helpers (shlwapi): pure text work with `\` and `/` both taken as separators.
BOOL WINAPI PathFileExistsA(LPCSTR path);
BOOL WINAPI PathIsDirectoryA(LPCSTR path);
BOOL WINAPI PathRemoveFileSpecA(LPSTR path);
BOOL WINAPI PathAppendA(LPSTR path, LPCSTR more);
LPSTR WINAPI PathAddBackslashA(LPSTR path);
LPSTR WINAPI PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file);
LPSTR WINAPI PathFindFileNameA(LPCSTR path);
LPSTR WINAPI PathFindExtensionA(LPCSTR path);
void WINAPI PathRemoveExtensionA(LPSTR path);
BOOL WINAPI PathRenameExtensionA(LPSTR path, LPCSTR ext);
void WINAPI PathStripPathA(LPSTR path);
BOOL WINAPI PathIsRelativeA(LPCSTR path);

// C runtime splitters: drive, folder (with its trailing separator), name, extension (with its dot).
extern "C" void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
extern "C" int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);

// Drives and disk space.
struct _diskfree_t {
    unsigned total_clusters;
    unsigned avail_clusters;
    unsigned sectors_per_cluster;
    unsigned bytes_per_sector;
};
// The C runtime's query by drive number (1 = A:, 3 = C:, 0 = the current drive); 0 or an errno.
extern "C" unsigned _getdiskfree(unsigned drive, struct _diskfree_t* info);
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER availableToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree);
BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters);
UINT WINAPI GetDriveTypeA(LPCSTR root);
DWORD WINAPI GetLogicalDrives();
DWORD WINAPI GetLogicalDriveStringsA(DWORD size, LPSTR buffer);

// Shell folders (answers are Linux paths; user folders follow the XDG user folders).
// SHGetFolderPathA answers S_FALSE (1) for a valid folder that does not exist, E_INVALIDARG for
// an unknown CSIDL; with CSIDL_FLAG_CREATE it creates the folder. System folders (those in the
// drive mapping) are always created on demand.
BOOL WINAPI SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
HRESULT WINAPI SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);

// Item id lists name file system folders only here: one item holding the path. They are
// allocated with malloc, so ILFree, CoTaskMemFree and the shell's IMalloc::Free all free them.
typedef struct _SHITEMID {
    USHORT cb;
    BYTE abID[1];
} SHITEMID, *LPSHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
HRESULT WINAPI SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* pidl);
BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path);
void WINAPI ILFree(LPITEMIDLIST pidl);

namespace kivo::win {

// The Linux path that a Windows or Linux path names: drive letters through the drive mapping,
// `\` as `/`, "." and ".." resolved (never above a drive's root), relative paths against the
// current folder, and each component that does not exist in its exact case found without case.
// Empty when the path cannot be mapped (an unmapped UNC name, a device name, an empty path).
std::string toHostPath(std::string_view windowsOrHostPath);
// The folder that drive `letter` maps to ($KIVO_DRIVE_X, else drive_x in the data folder), whether
// or not the drive is there; empty for a character that is no letter.
std::string driveRoot(char letter);
// The Windows folder (C:\WINDOWS in the mapping), created on demand.
std::string windowsDirectory();
// C:\WINDOWS\system32 and C:\Program Files in the mapping, created on demand.
std::string systemDirectory();
std::string programFilesDirectory();
// The folder of the running program (where its libraries, plug-ins and data files are).
std::string programDirectory();
// $XDG_RUNTIME_DIR/kivo, else /tmp/kivo-<uid>: created with mode 0700 and checked to be
// this user's own folder (not a link, owned by us, no access for others). Empty when it is not.
std::string runtimeDirectory();
// The whole of a regular file of at most `limit` bytes, for files read on a user's say-so. False,
// with the reason in *why, for a folder, a device or pipe, a larger file or one that cannot be read.
bool readBoundedFile(const std::string& hostPath, size_t limit, std::string* data, std::string* why);
// Creates a folder and its missing parents with mode 0700; false unless the folder is then one of this
// user's own (a link in its place counts as none). For the runtime folder's state and tests' folders.
bool makePrivateFolders(const std::string& hostPath);
// Writes a whole file in one step (beside it, then renamed over it) with mode 0600, never through a link.
bool writePrivateFile(const std::string& hostPath, std::string_view data);
// fnsplit's result: which parts the path has.
constexpr int kFnsplitWildcards = 0x01;
constexpr int kFnsplitExtension = 0x02;
constexpr int kFnsplitFilename = 0x04;
constexpr int kFnsplitDirectory = 0x08;
constexpr int kFnsplitDrive = 0x10;
// True when a name matches a FindFirstFile pattern (`*`, `?`, without case, "*.*" = all).
bool matchesWildcard(std::string_view pattern, std::string_view name);

// Base of every object a file handle can name: regular files here, devices of the simulated
// boards elsewhere. ReadFile, WriteFile, DeviceIoControl … call these; the defaults fail with
// ERROR_INVALID_FUNCTION (or ERROR_INVALID_HANDLE for the file-only calls).
class IoObject : public KernelObject {
  public:
    bool isSignaled(DWORD) const override { return true; }
    virtual BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov);
    virtual BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov);
    virtual BOOL deviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                 DWORD* returned, OVERLAPPED* ov);
    virtual BOOL overlappedResult(OVERLAPPED* ov, DWORD* transferred, BOOL wait);
    virtual BOOL cancelIo();
    // File-only operations: position, size, truncation, flush, times.
    virtual BOOL seek(int64_t distance, DWORD method, int64_t* newPosition);
    virtual BOOL size(int64_t* size);
    virtual BOOL setEnd();
    virtual BOOL flush();
    virtual BOOL times(FILETIME* creation, FILETIME* access, FILETIME* write);
    virtual BOOL setTimes(const FILETIME* creation, const FILETIME* access, const FILETIME* write);
};

// Opens "\\.\<name>" and "\\?\<interface path>" names (device paths; `name` is the text after
// those four characters): the first opener that answers non-null wins; an opener sets *error
// when it knows the name but refuses it.
using DeviceOpener = std::function<std::shared_ptr<IoObject>(const std::string& name, DWORD access,
                                                             DWORD share, DWORD flags, DWORD* error)>;
// Returns an id for removeDeviceOpener.
int addDeviceOpener(DeviceOpener opener);
void removeDeviceOpener(int id);

// An item id list naming a file system path (for folder dialogs), and back; null or empty
// when the list names no path.
LPITEMIDLIST pidlFromPath(std::string_view path);
std::string pathFromPidl(LPCITEMIDLIST pidl);

// Windows FILETIME (100 ns since 1601) from and to Unix seconds and nanoseconds.
FILETIME fileTimeFromUnix(int64_t seconds, long nanoseconds);
void fileTimeToUnix(const FILETIME& ft, int64_t* seconds, long* nanoseconds);

namespace testing {
// Forgets the paths read from the environment (drives, UNC root, drive types, program
// folder override, runtime folder), so that the next call reads them again.
void resetPaths();
// Drive types beyond KIVO_DRIVE_TYPES ("D=cdrom,E=remote,F=removable,G=ramdisk,H=fixed").
void setDriveType(char letter, UINT type);
// The program folder that programDirectory() and GetModuleFileName(NULL) report (empty = real).
void setProgramDirectory(const std::string& folder);
}  // namespace testing

}  // namespace kivo::win
