// Settings files are outside input: parsing, every typed read and a write-back must hold up.
#include "platform/ini_store.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = tonalyx::IniDocument::fromText(text);
    for (const auto& section : doc->sections()) {
        for (const auto& key : doc->keys(section)) {
            (void)doc->readInteger(section, key, 7);
            (void)doc->readReal(section, key, 1.5);
            (void)doc->readBool(section, key, true);
        }
    }
    // What we write must read back to the same document.
    std::string once = doc->text();
    auto again = tonalyx::IniDocument::fromText(once);
    if (again->text() != once) __builtin_trap();
    return 0;
}
