// Fuzz target for the 8.3 name maker: the input is one directory's host
// names separated by newlines (duplicates, "." and ".." dropped, as a
// directory cannot hold them). Every name made must be a DOS 8.3 name in
// code page 932, upper case, unique in the directory, and the same whatever
// order the directory lists its entries in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/msdos/msdos.hpp"

namespace {

bool lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Aborts unless `name` is a well-formed 8.3 name.
void check_name(const char* name) {
    size_t n = strnlen(name, 13);
    if (n == 0 || n > 12) abort();
    size_t base = 0, ext = 0;
    bool dot = false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(name[i]);
        if (lead(c)) {
            if (i + 1 >= n) abort();   // a split double-byte character
            uint8_t t = uint8_t(name[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) abort();
            (dot ? ext : base) += 2;
            ++i;
            continue;
        }
        if (c == '.') {
            if (dot) abort();
            dot = true;
            continue;
        }
        if (c < 0x21 || c == 0x7F || strchr("\"*+,/:;<=>?[\\]|", c) || (c >= 'a' && c <= 'z')) abort();
        if (c >= 0x80 && !(c >= 0xA1 && c <= 0xDF)) abort();
        (dot ? ext : base) += 1;
    }
    if (base < 1 || base > 8 || ext > 3 || (dot && ext == 0)) abort();
}

std::vector<std::string> make(const std::vector<std::string>& hosts) {
    std::vector<const char*> in;
    for (const std::string& h : hosts) in.push_back(h.c_str());
    std::vector<char> out(hosts.size() * 13 + 1, 0x55);
    machine::msdos::make_dos_names(in.data(), int(in.size()), reinterpret_cast<char(*)[13]>(out.data()));
    std::vector<std::string> names;
    for (size_t i = 0; i < hosts.size(); ++i) {
        check_name(&out[i * 13]);
        names.emplace_back(&out[i * 13]);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::set<std::string> unique;
    std::string part;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            if (!part.empty() && part != "." && part != "..") unique.insert(part);
            part.clear();
        } else if (data[i] != 0 && data[i] != '/') {
            part.push_back(char(data[i]));
        }
    }
    std::vector<std::string> hosts(unique.begin(), unique.end());
    std::vector<std::string> names = make(hosts);
    if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) abort();

    // The reversed listing gives every entry the same name.
    std::vector<std::string> reversed(hosts.rbegin(), hosts.rend());
    std::vector<std::string> again = make(reversed);
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (again[hosts.size() - 1 - i] != names[i]) abort();
    }
    return 0;
}
