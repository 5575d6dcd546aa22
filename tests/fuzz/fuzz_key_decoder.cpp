// Fuzzes the terminal key decoder and the shift tracker with arbitrary
// bytes in arbitrary reads. Input: records of [length][gap in ms][bytes].
// Checks what the front end relies on: keys carry only printable
// characters or control codes with Ctrl, a settled wait leaves nothing
// waiting, and deadlines never lie in the past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/terminal/decoder.hpp"
#include "machine/terminal/shift.hpp"

using namespace machine::terminal;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void drain(KeyDecoder& d, ShiftTracker& s, int64_t now) {
    InputEvent e;
    while (d.next(&e)) {
        if (e.kind == InputKind::key) {
            const KeyEvent& k = e.key;
            check(k.key != Key::none && uint8_t(k.key) <= uint8_t(Key::f12));
            if (k.key == Key::character) {
                char32_t c = k.ch;
                bool control = c < 0x20 && k.ctrl;
                bool printable = c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c < 0x110000 &&
                                 !(c >= 0xD800 && c < 0xE000);
                check(control || printable);
            }
            s.key(k, now);
        } else if (e.kind == InputKind::shift_press || e.kind == InputKind::shift_release) {
            s.shift_key(e.right, e.kind == InputKind::shift_press);
        } else if (e.kind == InputKind::focus_out) {
            s.focus_out();
        }
        (void)s.held(now);
        int64_t hold_end = s.deadline_us(now);
        check(hold_end == -1 || hold_end > now);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder d;
    ShiftTracker s;
    if (size > 0 && (data[0] & 1)) s.set_source(ShiftTracker::Source::kitty);
    int64_t now = 0;
    size_t i = size > 0 ? 1 : 0;
    while (i + 2 <= size) {
        size_t len = data[i];
        now += int64_t(data[i + 1]) * 1000;
        i += 2;
        if (len > size - i) len = size - i;
        int64_t deadline = d.deadline_us();
        if (deadline >= 0 && deadline <= now) {
            d.tick(deadline);
            check(d.deadline_us() == -1);
            drain(d, s, deadline);
        }
        d.feed(data + i, len, now);
        drain(d, s, now);
        int64_t next = d.deadline_us();
        check(next == -1 || next > now);
        i += len;
    }
    d.tick(now + KeyDecoder::escape_wait_us);
    check(d.deadline_us() == -1);
    drain(d, s, now + KeyDecoder::escape_wait_us);
    return 0;
}
