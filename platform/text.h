// Text conversions between the UTF-8 used inside the program and the UTF-16 buffers of the
// library boundary. Copies into caller buffers never write past the given capacity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tonalyx {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

// Copies text into dst (capacity in characters, terminator included), cutting it if needed.
// Returns the number of characters written without the terminator. capacity 0 or a null
// dst writes nothing.
size_t copyToBuffer(char16_t* dst, size_t capacity, std::u16string_view text);
size_t copyToBuffer(char* dst, size_t capacity, std::string_view text);

// Reads a terminated UTF-16 text from a fixed buffer, never past capacity.
std::u16string_view fromBuffer(const char16_t* src, size_t capacity);
std::string_view fromBuffer(const char* src, size_t capacity);

std::string toUpperAscii(std::string_view s);

bool isValidUtf8(std::string_view s);
// Converts text that is not valid UTF-8 from Windows-1252; valid UTF-8 is returned unchanged.
std::string toUtf8FromLegacy(std::string_view bytes);

} // namespace tonalyx
