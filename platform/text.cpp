/*
 * Converts between UTF-8, UTF-16 and Windows-1252 bytes, and copies text into and out of fixed,
 * terminated buffers. decodeUtf8 is the one validator. isValidUtf8 stops at its first failure,
 * while utf8ToUtf16 turns each failure into one U+FFFD and skips the bytes that belonged to it.
 * appendUtf8 encodes every code point the other functions produce.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdint>

namespace tonalyx {

namespace {

// Decodes the UTF-8 sequence at s[i]. Returns its length and the code point, or length 0 for an
// invalid sequence (bad lead byte, truncated or overlong form, surrogate, beyond U+10FFFF);
// `valid` tells how many bytes of an invalid sequence belong to it.
size_t decodeUtf8(std::string_view s, size_t i, uint32_t& cp, size_t& valid) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    valid = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text leaves valid at 1, so each remaining byte is
    // replaced separately.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            // Bytes before the first non-continuation byte belong to the bad sequence. For E2 82
            // 41, valid is 2, so one U+FFFD replaces E2 82 and decoding resumes at 41.
            valid = k;
            return 0;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    valid = len;
    // An overlong or out-of-range form is rejected whole: C0 80 decodes to 0 in two bytes, and
    // both bytes become one U+FFFD.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252 code points for 0x80..0x9F; the rest of the upper half equals Latin-1.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

bool isValidUtf8(std::string_view s) {
    uint32_t cp;
    size_t valid;
    for (size_t i = 0; i < s.size();) {
        size_t len = decodeUtf8(s, i, cp, valid);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string toUtf8FromLegacy(std::string_view bytes) {
    // The choice is made for the whole text. One invalid sequence makes every byte at or above
    // 0x80 a Windows-1252 character, even bytes that formed valid UTF-8.
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0xA0 upward keep their value as code point, so 0xE9 becomes C3 A9; 0x80..0x9F
        // are looked up in the table at c - 0x80.
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            appendUtf8(out, kCp1252High[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t valid;
        size_t len = decodeUtf8(s, i, cp, valid);
        if (len == 0) {
            cp = 0xFFFD;
            len = valid;
        }
        i += len;
        // A code point above U+FFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives D83D then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

size_t copyToBuffer(char16_t* dst, size_t capacity, std::u16string_view text) {
    if (!dst || capacity == 0) return 0;
    // capacity - 1 leaves room for the terminator. With capacity 4, a five-unit text whose third
    // unit is a high surrogate is cut to two units.
    size_t n = std::min(text.size(), capacity - 1);
    // Do not leave half a surrogate pair at the cut.
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::copy_n(text.data(), n, dst);
    dst[n] = 0;
    return n;
}

size_t copyToBuffer(char* dst, size_t capacity, std::string_view text) {
    if (!dst || capacity == 0) return 0;
    // With capacity 3 and "aé" (61 C3 A9), n starts at 2, lands on the continuation byte A9 and
    // backs off to 1, so only "a" is written.
    size_t n = std::min(text.size(), capacity - 1);
    // Cut on a UTF-8 character boundary.
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::copy_n(text.data(), n, dst);
    dst[n] = 0;
    return n;
}

std::u16string_view fromBuffer(const char16_t* src, size_t capacity) {
    if (!src) return {};
    // A buffer filled to capacity without a terminator yields all capacity units. The view points
    // into src, so it is usable only while that buffer lives.
    size_t n = 0;
    while (n < capacity && src[n] != 0)
        ++n;
    return std::u16string_view(src, n);
}

std::string_view fromBuffer(const char* src, size_t capacity) {
    if (!src) return {};
    size_t n = 0;
    while (n < capacity && src[n] != 0)
        ++n;
    return std::string_view(src, n);
}

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

} // namespace tonalyx
