#pragma once
// CString: the program's byte string. Texts are UTF-8 bytes; every
// comparison is an exact, whole-string byte comparison (no locale, no case
// folding). Indexes and lengths count bytes.
#include "platform/wintypes.h"

#include <cstdarg>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* text);  // nullptr gives the empty string
    CString(const char* text, int length);
    CString(const std::string& text);
    CString(std::string&& text) noexcept;
    CString(std::string_view text);
    CString(char ch, int repeat);

    CString& operator=(const char* text);
    CString& operator=(const std::string& text);

    operator LPCSTR() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    char GetAt(int index) const;          // 0 when out of range
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch);       // ignored when out of range

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    // Byte ranges; out-of-range arguments are clamped, never an error.
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    int Find(char ch, int start = 0) const;        // -1 when absent
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;

    // printf-like formatting into this string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // Loads string resource `id` (see Resources.h); FALSE and the empty
    // string when there is none.
    BOOL LoadString(UINT id);

private:
    std::string m_str;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);
