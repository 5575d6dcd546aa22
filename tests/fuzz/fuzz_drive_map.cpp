// Fuzz target for the ZOLT_DRIVES parser: the input is the variable's value.
// A map it accepts must hold distinct letters with absolute paths, each
// inside the storage it was given; a refusal must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/msdos/msdos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    value = value.c_str();   // the environment cannot hold a 0 byte
    namespace k = machine::msdos;
    k::Config config;
    // Storage and message exactly as large as promised, so an overrun shows.
    const size_t storage_size = 64;
    char* storage = static_cast<char*>(malloc(storage_size));
    char* error = static_cast<char*>(malloc(32));
    error[0] = 0;
    bool ok = k::parse_drive_map(value.c_str(), "/home/fuzz", &config, storage, storage_size, error, 32);
    if (ok) {
        if (config.drive_count < 1 || config.drive_count > 26) abort();
        bool seen[26] = {};
        for (int i = 0; i < config.drive_count; ++i) {
            const k::DriveMapping& d = config.drives[i];
            if (d.letter < 'A' || d.letter > 'Z' || seen[d.letter - 'A']) abort();
            seen[d.letter - 'A'] = true;
            if (d.host < storage || d.host >= storage + storage_size) abort();
            size_t len = strnlen(d.host, size_t(storage + storage_size - d.host));
            if (d.host + len >= storage + storage_size) abort();   // not terminated inside
            if (d.host[0] != '/' || (len > 1 && d.host[len - 1] == '/')) abort();
        }
    } else if (error[0] == 0 || strnlen(error, 32) >= 32) {
        abort();
    }
    free(storage);
    free(error);
    return 0;
}
