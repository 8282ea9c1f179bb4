/*
 * Copies texts into caller-sized buffers and reads leading decimals; CopyTextProperty refuses what
 * does not fit before CopyBounded, which would cut it, does the copying.
 */
#include "system/TextCopy.h"

#include <cwchar>

void CopyBounded(const wchar_t* text, wchar_t* buffer, size_t size) {
    if (!buffer || size == 0) return;
    size_t n = text ? wcsnlen(text, size - 1) : 0;
    if (n) wmemcpy(buffer, text, n);
    buffer[n] = L'\0';
}

int CopyTextProperty(const wchar_t* text, wchar_t* buffer, size_t size) {
    if (!text || !text[0] || !buffer) return 0;
    if (wcsnlen(text, size) >= size) return 0;
    CopyBounded(text, buffer, size);
    return 1;
}

unsigned long LeadingDecimal(const wchar_t* text) {
    unsigned long long value = 0;
    if (!text) return 0;
    for (const wchar_t* p = text; *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - L'0');
        // Checked after each digit, so the 64-bit value cannot wrap: 4294967296 returns
        // 0xFFFFFFFF.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFul;
    }
    return static_cast<unsigned long>(value);
}
