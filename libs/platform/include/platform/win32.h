// The Win32 surface the transport is written against.
//
// On Windows this is the real <windows.h>, with three calls routed through
// platform/windows: Sleep and the timed wait go through the kit's one clock
// (so that VIRTUAL_TIME works as elsewhere), and LoadLibraryA hands a loaded
// manager the process's clock. Elsewhere the kit brings its own small layer
// under the same names (platform/posix): a loader that finds the manager
// library beside the program, auto-reset events, one clock behind Sleep and
// the timed wait, and device files driven with SG_IO or served by the
// virtual drive.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_calls.h"

#define Sleep(milliseconds) platform::windows::sleep(milliseconds)
#define WaitForSingleObject(handle, milliseconds) platform::windows::waitForSingleObject(handle, milliseconds)
#define LoadLibraryA(fileName) platform::windows::loadLibrary(fileName)
#else
#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void (*)();

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef WINAPI
#define WINAPI
#endif

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD OPEN_EXISTING = 3;

// The GetLastError codes that CreateFileA and DeviceIoControl leave.
constexpr DWORD ERROR_INVALID_FUNCTION = 1;  // a request the device does not answer
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_BAD_FORMAT = 11;  // a disc image that cannot be served
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// The calls themselves live in the kit's namespace, so that a program that
// links the kit's libraries with another Win32 layer meets no clash; the
// transport names them as Win32 code does.
namespace platform::posix {

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

void Sleep(DWORD milliseconds);
DWORD GetLastError();

}  // namespace platform::posix

using platform::posix::CloseHandle;
using platform::posix::CreateEventA;
using platform::posix::CreateFileA;
using platform::posix::DeviceIoControl;
using platform::posix::GetLastError;
using platform::posix::GetProcAddress;
using platform::posix::LoadLibraryA;
using platform::posix::ResetEvent;
using platform::posix::SetEvent;
using platform::posix::Sleep;
using platform::posix::WaitForSingleObject;

#endif
