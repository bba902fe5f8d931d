/*
 * A byte string with the calling conventions of the Windows string class, kept in a std::string. A
 * null pointer always counts as the empty string, and every index or count is clamped to the text
 * instead of failing. Positions are byte offsets, not characters.
 */
#include "platform/framework/CString.h"

#include "platform/framework/Resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Limits value to the range low to high. Callers pass a low of zero and a high of at most the
// length, so low never exceeds high.
int Clamp(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

CString::CString(const char* text) : m_str(text ? text : "") {}

// The length is taken as an exact byte count, embedded zero bytes included; a null text or a
// length of zero or less leaves the string empty.
CString::CString(const char* text, int length)
{
    if (text && length > 0)
        m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(const std::string& text) : m_str(text) {}

CString::CString(std::string&& text) noexcept : m_str(std::move(text)) {}

CString::CString(std::string_view text) : m_str(text) {}

// A negative repeat count gives the empty string.
CString::CString(char ch, int repeat) : m_str(static_cast<size_t>(std::max(repeat, 0)), ch) {}

CString& CString::operator=(const char* text)
{
    m_str = text ? text : "";
    return *this;
}

CString& CString::operator=(const std::string& text)
{
    m_str = text;
    return *this;
}

// An index outside the text reads as a zero character.
char CString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength())
        return '\0';
    return m_str[static_cast<size_t>(index)];
}

// An index outside the text is ignored and nothing is written.
void CString::SetAt(int index, char ch)
{
    if (index >= 0 && index < GetLength())
        m_str[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& other)
{
    m_str += other.m_str;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    if (text)
        m_str += text;
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_str += ch;
    return *this;
}

// For "abc", Left(-3) gives "" and Left(100) gives "abc".
CString CString::Left(int count) const
{
    return CString(m_str.substr(0, static_cast<size_t>(Clamp(count, 0, GetLength()))));
}

CString CString::Right(int count) const
{
    const int n = Clamp(count, 0, GetLength());
    // For "hello", Right(2) gives n = 2 and substr(3), which is "lo".
    return CString(m_str.substr(static_cast<size_t>(GetLength() - n)));
}

CString CString::Mid(int first) const
{
    // Passing the whole length as the count takes everything after first, because the count is
    // clamped to what remains.
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    const int start = Clamp(first, 0, GetLength());
    // For "hello", Mid(1, 10) gives start 1 and n = clamp(10, 0, 4) = 4, which is "ello".
    const int n = Clamp(count, 0, GetLength() - start);
    return CString(m_str.substr(static_cast<size_t>(start), static_cast<size_t>(n)));
}

int CString::Find(char ch, int start) const
{
    // A start at the end finds no character.
    if (start < 0 || start >= GetLength())
        return -1;
    const size_t at = m_str.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const
{
    // Unlike the character search, a start equal to the length is allowed here, so an empty sub is
    // found at the end.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const size_t at = m_str.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    const size_t at = m_str.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Formats in two passes: the first measures the output and the second writes it.
void CString::FormatV(const char* format, va_list args)
{
    if (!format) {
        m_str.clear();
        return;
    }
    va_list measure;
    // A va_list can be read only once, so the measuring pass uses a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An encoding error (-1) and an empty result both leave the string empty.
    if (length <= 0) {
        m_str.clear();
        return;
    }
    // One extra byte holds the terminating zero that vsnprintf writes; the resize then drops it.
    std::string result(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<size_t>(length));
    m_str = std::move(result);
}

BOOL CString::LoadString(UINT id)
{
    // An unknown id leaves the string empty and returns FALSE.
    const char* text = nivora::FindStringResource(id);
    m_str = text ? text : "";
    return text != nullptr;
}

CString operator+(const CString& a, const CString& b)
{
    return CString(a.str() + b.str());
}

CString operator+(const CString& a, const char* b)
{
    // A null text on either side of these operators is joined as the empty string.
    return CString(a.str() + (b ? b : ""));
}

CString operator+(const char* a, const CString& b)
{
    return CString((a ? a : "") + b.str());
}

CString operator+(const CString& a, char b)
{
    return CString(a.str() + b);
}

bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, const char* b) { return a.str() == (b ? b : ""); }
bool operator==(const char* a, const CString& b) { return b == a; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(b == a); }
// Orders byte by byte, the way std::string compares.
bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
