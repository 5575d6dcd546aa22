// Fuzz target for the start-up option rules: the input is an environment
// (entries separated by newlines) and, after a 0 byte, command-line
// arguments (separated by newlines). Every entry and argument is copied
// into a block of its own size, so a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/options.hpp"

namespace {

std::vector<std::string> environment;

const char* entry(int index) {
    return index < static_cast<int>(environment.size()) ? environment[index].c_str() : nullptr;
}

std::vector<std::string> split(const uint8_t* data, size_t size) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(static_cast<char>(data[i]));
        }
    }
    parts.push_back(part);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t env_size = end ? static_cast<size_t>(end - data) : size;
    environment = split(data, env_size);

    core::OptionSet options;
    if (const char* text = core::find_option_text(entry)) {
        // The option text exactly as long as the entry, so an overread shows.
        const size_t length = strlen(text);
        char* copy = static_cast<char*>(malloc(length + 1));
        memcpy(copy, text, length + 1);
        core::read_option_text(copy, options);
        free(copy);
    }
    if (end != nullptr) {
        for (const std::string& argument : split(end + 1, size - env_size - 1)) {
            char* copy = static_cast<char*>(malloc(argument.size() + 1));
            memcpy(copy, argument.c_str(), argument.size() + 1);
            core::read_argument(copy, options);
            free(copy);
        }
    }
    if ((options.attribute_mask & ~0x27) != 0) abort();
    if (options.underline_cursor) abort();   // the target is built for the IBM PS/55 build
    core::start_drive_valid(options.start_letter, 26);
    return 0;
}
