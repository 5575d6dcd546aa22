// The MZ loader: header checks, the environment block and command tail
// from the DOS kernel, and the layout in conventional memory.
#include "machine/cpu/loader.hpp"

#include <cstring>

#include "machine/msdos/msdos.hpp"
#include "machine/real_memory.hpp"

namespace machine::cpu {
namespace {

// Reads two bytes with no bounds check of its own, so callers must first have shown that at + 1
// lies inside the file.
uint16_t word(const std::vector<uint8_t>& f, size_t at) { return real_word(&f[at]); }

}  // namespace

size_t mz_size(const std::vector<uint8_t>& file) {
    if (file.size() < 28 || !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) return 0;
    uint16_t last = word(file, 2), pages = word(file, 4);
    // The last page counts only as far as it is used, and 0 there means a full page: 3 pages with
    // 80 bytes in the last give 1536 - 432 = 1104.
    return size_t(pages) * 512 - (last ? 512 - (last & 511) : 0);
}

bool parse_mz(const std::vector<uint8_t>& file, MzImage* image, std::string* error) {
    // The header: 'MZ', bytes in the last page, pages, relocations, header
    // paragraphs, min and max extra paragraphs, SS, SP, checksum, IP, CS,
    // relocation table offset.
    if (file.size() < 2 || !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) {
        *error = "not an MZ executable";
        return false;
    }
    if (file.size() < 28) {
        *error = "truncated: the file ends inside the MZ header";
        return false;
    }
    uint16_t pages = word(file, 4), relocs = word(file, 6);
    uint16_t header_paras = word(file, 8);
    size_t total = mz_size(file);
    // A page count of 0 is tested by itself, since with a last-page field of 0 the total is 0 and
    // would pass the size comparison. A file longer than the total is accepted, and the surplus is
    // never loaded.
    if (pages == 0 || total > file.size()) {
        *error = "truncated: the header says " + std::to_string(total) + " bytes, the file has " +
                 std::to_string(file.size());
        return false;
    }
    size_t header = size_t(header_paras) * 16;
    size_t table = word(file, 24);
    // These bounds keep the relocation reads below inside the file and the subtraction for
    // module_size from wrapping.
    if (header < 28 || header > total || table + size_t(relocs) * 4 > header) {
        *error = "not an MZ executable: its header does not fit its size";
        return false;
    }
    image->min_paras = word(file, 10);
    image->max_paras = word(file, 12);
    image->stack_ss = word(file, 14);
    image->stack_sp = word(file, 16);
    image->entry_ip = word(file, 20);
    image->entry_cs = word(file, 22);
    image->module_offset = header;
    image->module_size = total - header;
    image->relocations.clear();
    for (size_t i = 0; i < relocs; ++i) {
        size_t at = table + i * 4;
        // The table stores the offset word first, then the segment: 0012h followed by 0100h
        // becomes 01000012h.
        image->relocations.push_back(uint32_t(word(file, at + 2)) << 16 | word(file, at));
    }
    return true;
}

std::vector<uint8_t> environment_block(const char* program_name) {
    std::vector<uint8_t> block;
    // Room for the closing zero, the word 1 and the name with its NUL is reserved before any entry
    // is added.
    size_t tail = 3 + std::strlen(program_name) + 1;
    for (int i = 0; const char* e = msdos::env_entry(i); ++i) {
        size_t n = std::strlen(e) + 1;
        // Skips just this entry, so a shorter one later may still go in.
        if (block.size() + n + 1 + tail > environment_limit) continue;   // what DOS cannot hold
        block.insert(block.end(), e, e + n);
    }
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    block.insert(block.end(), program_name, program_name + std::strlen(program_name) + 1);
    return block;
}

std::vector<uint8_t> command_tail() {
    std::string text;
    for (int i = 0; i < msdos::arg_count(); ++i) {
        text += ' ';
        text += msdos::arg(i);
    }
    if (text.size() > 126) text.resize(126);
    // The length goes in before the CR, so it does not count it: arguments "a" and "b" give 4, " a
    // b", CR. With the cut at 126 the whole is at most 128 bytes, the upper half of the PSP.
    text.insert(text.begin(), char(text.size()));
    text.push_back('\r');
    return std::vector<uint8_t>(text.begin(), text.end());
}

namespace {

// The paragraphs from the environment block's end (the PSP) to the top.
uint32_t free_paras(size_t environment_size, uint16_t memory_top, uint16_t* psp) {
    *psp = uint16_t(environment_segment + (environment_size + 15) / 16);
    // Yields 0 instead of a wrapped difference when the environment already reaches the top.
    return memory_top > *psp ? uint32_t(memory_top - *psp) : 0;
}

// The PSP, the load module and the header's minimum.
uint32_t least_paras(const MzImage& image) {
    // The 10h paragraphs are the PSP; a 1000-byte module with a minimum of 100 needs 16 + 63 + 100
    // = 179.
    return 0x10 + uint32_t((image.module_size + 15) / 16) + image.min_paras;
}

}  // namespace

bool fits(const MzImage& image, size_t environment_size, uint16_t memory_top, std::string* error) {
    uint16_t psp = 0;
    uint32_t free = free_paras(environment_size, memory_top, &psp);
    uint32_t least = least_paras(image);
    if (least <= free) return true;
    *error = "needs " + std::to_string(least * 16 / 1024) + " KiB of memory, the machine has " +
             std::to_string(free * 16 / 1024) + " KiB free";
    return false;
}

// Expects an image that parse_mz accepted for this same file, as the module is copied without
// checking its range again. A bad relocation is found only after memory has been written, so on
// false the contents of memory and `loaded` must not be used.
bool place(const std::vector<uint8_t>& file, const MzImage& image,
           const std::vector<uint8_t>& environment, const std::vector<uint8_t>& tail,
           uint16_t memory_top, uint8_t* memory, Loaded* loaded, std::string* error) {
    loaded->environment = environment_segment;
    loaded->environment_paras = uint16_t((environment.size() + 15) / 16);
    uint32_t free = free_paras(environment.size(), memory_top, &loaded->psp);
    uint32_t load = uint32_t(loaded->psp) + 0x10;
    uint32_t module_paras = uint32_t((image.module_size + 15) / 16);
    if (!fits(image, environment.size(), memory_top, error)) return false;
    uint32_t least = least_paras(image);
    uint32_t most = 0x10 + module_paras + image.max_paras;
    uint32_t paras = most > free ? free : most;
    // A header whose maximum is below its minimum still gets the minimum, which fits has shown to
    // be available.
    if (paras < least) paras = least;
    loaded->program_paras = uint16_t(paras > 0xFFFF ? 0xFFFF : paras);

    std::memcpy(memory + (uint32_t(environment_segment) << 4), environment.data(), environment.size());
    uint8_t* psp = memory + (uint32_t(loaded->psp) << 4);
    std::memset(psp, 0, 0x100);
    psp[0] = 0xCD;   // INT 20h
    psp[1] = 0x20;
    set_real_word(psp + 0x02, uint16_t(loaded->psp + loaded->program_paras));   // the block's end
    set_real_word(psp + 0x2C, environment_segment);
    psp[0x50] = 0xCD;   // INT 21h, RETF: the far call into DOS
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;
    std::memset(psp + 0x5C, ' ', 11);   // two empty FCBs
    std::memset(psp + 0x6C, ' ', 11);
    psp[0x5C] = psp[0x6C] = 0;
    std::memcpy(psp + 0x80, tail.data(), tail.size() < 128 ? tail.size() : 128);

    uint8_t* module = memory + (load << 4);
    std::memcpy(module, file.data() + image.module_offset, image.module_size);
    for (uint32_t r : image.relocations) {
        // Segment and offset fold into a linear offset from the module's start: 01000012h gives
        // 1012h.
        uint32_t at = ((r >> 16) << 4) + (r & 0xFFFF);
        if (at + 2 > module_paras * 16) {
            *error = "not an MZ executable: a relocation lies outside the program";
            return false;
        }
        // The stored segment was linked as if the module began at 0: with the load segment at A7h,
        // 0010h becomes 00B7h.
        set_real_word(module + at, uint16_t(real_word(module + at) + load));
    }
    // The sum is meant modulo 64K: a header CS of FFF0h lands 10h paragraphs below the module, on
    // the PSP.
    loaded->cs = uint16_t(image.entry_cs + load);
    loaded->ip = image.entry_ip;
    loaded->ss = uint16_t(image.stack_ss + load);
    loaded->sp = image.stack_sp;
    return true;
}

}  // namespace machine::cpu
