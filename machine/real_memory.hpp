// The real-mode memory of an emulated machine: a zero-filled anonymous
// mapping, so only the pages the program touches (text memory, the BIOS
// data area) take room. Serves machine/ibm and machine/pc98, and through
// far_memory.cpp their consoles.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace machine {

template <class T>
class RealMemory {
public:
    explicit RealMemory(size_t count) : count_(count) {
        void* p = mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<T*>(p);
    }
    RealMemory(const RealMemory&) = delete;
    RealMemory& operator=(const RealMemory&) = delete;
    ~RealMemory() {
        if (data_) munmap(data_, bytes());
    }

    // Zeroes everything and gives the touched pages back.
    void clear() {
        if (data_) madvise(data_, bytes(), MADV_DONTNEED);
    }

    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* data() { return data_; }
    size_t size() const { return count_; }

private:
    size_t bytes() const { return count_ * sizeof(T); }
    T* data_ = nullptr;
    size_t count_;
};

// Hands the booted machine's memory (its linear address 0) to the accesses
// of far_memory.hpp. Called by each family's boot.
void use_real_memory(uint8_t* base);

// A little-endian word of real-mode memory, as the 86 family stores it.
inline uint16_t real_word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
inline void set_real_word(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

}  // namespace machine
