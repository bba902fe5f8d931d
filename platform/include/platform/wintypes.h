#pragma once
// The scalar and handle types of the original platform's API, as the program
// spells them. Shared by every piece of platform/ and by the program.
#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCSTR = const char*;
using LPSTR = char*;
using MCIERROR = DWORD;

struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
