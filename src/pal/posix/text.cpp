/*
 * Converts between UTF-8 and UTF-16 and allocates length-prefixed strings. Both converters check
 * their arguments, settle the input length, then go through the text one code point at a time,
 * replacing or refusing malformed input as the flags say. The measuring call and the writing call
 * share one loop, so their sizes agree.
 */
#include "pal/pal.h"
#include "pal/seam.h"

#include <stdlib.h>
#include <string.h>

namespace {

// CP_OEMCP has a constant but is not accepted.
bool KnownCodePage(UINT cp) { return cp == CP_UTF8 || cp == CP_ACP || cp == CP_THREAD_ACP; }

// Decodes one UTF-8 sequence at s[0..n); returns its length, or 0 when malformed (the
// caller then takes one byte as U+FFFD).
int DecodeUtf8(const unsigned char* s, int n, char32_t* out) {
  unsigned char b = s[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  int len;
  char32_t c;
  char32_t min;
  // The lead byte fixes the length and the smallest code point that length may carry. 80 to BF
  // only continue a sequence, and C0, C1 and F5 to FF never occur in valid UTF-8.
  if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
  else return 0;
  // Input cut off inside a sequence is malformed; this keeps the loop from reading past n.
  if (len > n) return 0;
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), surrogates, and values past the
  // Unicode range (F4 90 80 80 gives 0x110000).
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *out = c;
  return len;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR out, int out_size) {
  if (!KnownCodePage(code_page) || text == nullptr || length < -1 || out_size < 0 || (out_size > 0 && out == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = length == -1 ? static_cast<int>(strlen(text)) + 1 : length;
  if (n == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  auto put = [&](char16_t u) -> bool {
    if (out_size > 0) {
      if (written >= out_size) return false;
      out[written] = u;
    }
    ++written;
    return true;
  };
  for (int i = 0; i < n;) {
    char32_t c;
    int len = DecodeUtf8(s + i, n - i, &c);
    if (len == 0) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      // Only one byte is consumed, so decoding resumes at the very next one: E2 82 41 gives
      // U+FFFD, U+FFFD, 'A'.
      c = 0xFFFD;
      len = 1;
    }
    i += len;
    bool ok;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into 0x3D and 0x200 and so
      // becomes D83D DE00.
      ok = put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10))) && put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      ok = put(static_cast<char16_t>(c));
    }
    if (!ok) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return written;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR out, int out_size,
                        LPCSTR default_char, BOOL* used_default) {
  if (!KnownCodePage(code_page) || text == nullptr || length < -1 || out_size < 0 || (out_size > 0 && out == nullptr) ||
      default_char != nullptr || used_default != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = length;
  if (n == -1) {
    n = 0;
    while (text[n] != 0) ++n;
    ++n;
  }
  if (n == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int written = 0;
  for (int i = 0; i < n;) {
    char32_t c = text[i++];
    // A high surrogate counts only with a low one right after it; i < n keeps the look-ahead
    // inside the input. D83D DE00 joins back to 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i < n && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      c = 0xFFFD;
    }
    unsigned char buf[4];
    int len;
    if (c < 0x80) { buf[0] = static_cast<unsigned char>(c); len = 1; }
    else if (c < 0x800) { buf[0] = 0xC0 | (c >> 6); buf[1] = 0x80 | (c & 0x3F); len = 2; }
    else if (c < 0x10000) { buf[0] = 0xE0 | (c >> 12); buf[1] = 0x80 | ((c >> 6) & 0x3F); buf[2] = 0x80 | (c & 0x3F); len = 3; }
    else { buf[0] = 0xF0 | (c >> 18); buf[1] = 0x80 | ((c >> 12) & 0x3F); buf[2] = 0x80 | ((c >> 6) & 0x3F); buf[3] = 0x80 | (c & 0x3F); len = 4; }
    if (out_size > 0) {
      // Checked for the whole sequence, so a character is never stored in part.
      if (written + len > out_size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      memcpy(out + written, buf, static_cast<size_t>(len));
    }
    written += len;
  }
  SetLastError(ERROR_SUCCESS);
  return written;
}

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
  // Keeps the byte count within 32 bits: 0x3FFFFFF0 characters take 0x7FFFFFE0 bytes.
  if (length > 0x3FFFFFF0u) return nullptr;
  // A 4-byte byte count before the characters, as the OLE allocator keeps it.
  char* block = static_cast<char*>(pal::Alloc(sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  uint32_t bytes = length * static_cast<uint32_t>(sizeof(WCHAR));
  memcpy(block, &bytes, sizeof bytes);
  BSTR s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  // With null text the characters are left unset for the caller to fill; only the NUL is written.
  if (text != nullptr) memcpy(s, text, length * sizeof(WCHAR));
  s[length] = 0;
  return s;
}

void SysFreeString(BSTR text) {
  // The block starts 4 bytes before the characters, so text must be the exact pointer
  // SysAllocStringLen returned.
  if (text != nullptr) pal::Free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}
