// The BIOS keyboard buffer both machine families keep: the key codes the
// front end delivered, whether each came with Shift (Shift+Enter, Shift+Tab
// and the like hold SHIFT from the moment they are read until the next idle
// call), and the tests' overrides of the shift keys and of the idle call.
// Serves machine/ibm (INT 16h) and machine/pc98 (INT 18h).
#pragma once

#include <cstdint>
#include <deque>

#include "machine/terminal/frontend.hpp"

namespace machine {

class KeyBuffer {
public:
    // Empties the buffer and drops the tests' overrides (a machine's boot).
    void reset() { *this = KeyBuffer{}; }

    // Keys that may wait at once. A real BIOS buffer holds 15; a terminal
    // delivers pastes and typed-ahead bursts, so this holds more, but never
    // without bound (a flood on standard input): a key that finds the buffer
    // full is dropped, as a full BIOS buffer drops it.
    static constexpr int capacity = 1024;

    // Stores a key code; a zero code is never stored, so 0 always means none.
    void push(uint16_t code, bool shift) {
        if (code != 0 && keys_.size() < size_t(capacity)) keys_.push_back({code, shift});
    }
    // A decoded terminal key, with the family's code for it.
    void push(uint16_t code, const terminal::KeyEvent& key) {
        push(code, key.shift || (key.key == terminal::Key::enter && key.alt));
    }

    // The waiting key, left waiting.
    bool peek(uint16_t* code) const {
        if (keys_.empty()) return false;
        *code = keys_.front().code;
        return true;
    }

    // Takes the next key, running `idle` until one comes.
    template <class Idle>
    uint16_t take(Idle idle) {
        while (keys_.empty()) idle();
        Waiting key = keys_.front();
        keys_.pop_front();
        key_shift_ = key.shift;
        return key.code;
    }

    // The shift flags: `bit` while Shift is held (or the key read last came
    // with it), or the tests' override.
    uint8_t shift_flags(uint8_t bit) const {
        uint8_t flags = shift_override_ >= 0 ? uint8_t(shift_override_)
                                             : (terminal::frontend().shift_held() ? bit : 0);
        return key_shift_ ? uint8_t(flags | bit) : flags;
    }

    // The start of an idle call: the last key's own Shift ends, the test hook runs.
    void idle_begins() {
        key_shift_ = false;
        if (idle_hook_) idle_hook_();
    }

    int waiting() const { return int(keys_.size()); }
    void set_shift_override(int flags) { shift_override_ = flags; }   // -1: none
    void set_idle_hook(void (*hook)()) { idle_hook_ = hook; }

private:
    struct Waiting {
        uint16_t code = 0;
        bool shift = false;
    };
    std::deque<Waiting> keys_;
    int shift_override_ = -1;
    bool key_shift_ = false;
    void (*idle_hook_)() = nullptr;
};

}  // namespace machine
