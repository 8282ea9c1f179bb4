/* The C library's wide-text functions for a build with 16-bit wchar_t (-fshort-wchar): the
 * system's own work on 32-bit units. Only the fuzz programs link these; they are hidden, so
 * the shared libraries of the process keep the system's. Built with -fno-builtin, so no
 * loop here turns back into a call to itself. */
#include <stddef.h>
#include <wchar.h>

#define HIDDEN __attribute__((visibility("hidden")))

_Static_assert(sizeof(wchar_t) == 2, "the fuzz build needs -fshort-wchar");

HIDDEN size_t wcslen(const wchar_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

HIDDEN size_t wcsnlen(const wchar_t* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

HIDDEN int wcscmp(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}

HIDDEN int wmemcmp(const wchar_t* a, const wchar_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

HIDDEN wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] == c) return (wchar_t*)(s + i);
    return NULL;
}

HIDDEN wchar_t* wmemcpy(wchar_t* to, const wchar_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
    return to;
}

HIDDEN wchar_t* wmemmove(wchar_t* to, const wchar_t* from, size_t n) {
    if (to < from) {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        for (size_t i = n; i > 0; --i) to[i - 1] = from[i - 1];
    }
    return to;
}

HIDDEN wchar_t* wmemset(wchar_t* s, wchar_t c, size_t n) {
    for (size_t i = 0; i < n; ++i) s[i] = c;
    return s;
}
