#pragma once

#include <cstddef>

// Bounded copies of texts into buffers the caller sizes, and the bounded decimal reader the
// package texts and registry values share.

// Copies a text into a buffer of `size` characters when it fits with its terminator; 0, and
// the buffer untouched, when the text is missing, empty or too long.
int CopyTextProperty(const wchar_t* text, wchar_t* buffer, size_t size);
// Copies at most size - 1 characters and terminates; nothing for no buffer.
void CopyBounded(const wchar_t* text, wchar_t* buffer, size_t size);
// The decimal number at the start of a text (0 when none), kept at most 0xFFFFFFFF.
unsigned long LeadingDecimal(const wchar_t* text);
