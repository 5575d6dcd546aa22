// The terminal's input bytes, decoded into keys.
//
// The real front end reads standard input itself and feeds every read to a
// KeyDecoder with the time it arrived; the decoder turns the bytes into
// InputEvents: keys (legacy sequences, SS3 forms, xterm's modifyOtherKeys,
// the kitty keyboard protocol's CSI u events, UTF-8 text), Shift's own
// press and release (kitty), focus changes and the replies to the front
// end's start-up queries. Nothing it does not know reaches the caller:
// an unknown sequence is dropped whole and the key after it still decodes.
//
// Conventions of the KeyEvents it produces:
//   - Ctrl with a letter (or @ [ \ ] ^ _) is Key::character with the control
//     code (Ctrl+C: ch 0x03) and ctrl set, however the terminal sent it.
//   - enter, tab, backspace and escape carry 0x0D, 0x09, 0x08, 0x1B in ch;
//     both 7Fh and 08h are backspace, 0Dh and 0Ah enter.
//   - `shift` is set from the sequence's modifiers; for plain text (no
//     modifiers in the encoding) from the character itself: upper-case
//     letters and the shifted punctuation of the US layout.
//   - Alt+Enter (ESC CR, or Alt in a modifier field) stands for Shift+Enter.
//   - kitty release events make no key.
//
// Times are microseconds on any monotonic clock the caller chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

enum class InputKind : uint8_t {
    key,                // a key press or repeat
    shift_press,        // kitty: Shift's own press or repeat
    shift_release,      // kitty: Shift's own release
    focus_in,           // CSI I
    focus_out,          // CSI O
    kitty_flags,        // reply CSI ? flags u to CSI ? u
    device_attributes,  // reply CSI ? ... c to CSI c
    cursor_report,      // reply CSI row ; column R to CSI 6 n (while expected)
};

struct InputEvent {
    InputKind kind = InputKind::key;
    KeyEvent key{};      // InputKind::key
    bool right = false;  // shift events: the right Shift key (57447), else left (57441)
    bool repeat = false; // key and shift_press: a kitty repeat event
    int value = 0;       // kitty_flags: the flags reported; cursor_report: the row
    int column = 0;      // cursor_report: the column (both 1-based)
    bool operator==(const InputEvent&) const = default;
};

// True for characters a legacy terminal only sends with Shift held (US layout).
bool shifted_character(char32_t ch);

class KeyDecoder {
public:
    // How long a lone ESC (or an unfinished sequence) waits for more bytes.
    static constexpr int64_t escape_wait_us = 25000;

    // Decodes bytes that arrived at `now_us`. A pending ESC whose wait ended
    // before `now_us` is settled first, as the escape key.
    void feed(const uint8_t* bytes, size_t count, int64_t now_us);

    // Settles what waits for more bytes once its wait is over at `now_us`:
    // a lone ESC becomes the escape key, an unfinished sequence is dropped.
    void tick(int64_t now_us);

    // When tick() has something to settle, or -1 when nothing waits.
    int64_t deadline_us() const;

    // Takes the oldest decoded event; false when there is none.
    bool next(InputEvent* out);

    // Forgets every partial sequence and undelivered event.
    void reset();

    // While on, CSI row ; column R is the reply to a cursor position query
    // (it is also how Shift+F3 and the like look, so only while one is due).
    void expect_cursor_report(bool on) { expect_cursor_report_ = on; }

private:
    enum class State : uint8_t { ground, escape, csi, ss3, linux_fkey, discard, utf8 };

    void byte(uint8_t b, int64_t now_us);
    void ground(uint8_t b, bool alt);
    void dispatch_csi(uint8_t final_byte);
    void dispatch_ss3(uint8_t final_byte);
    void settle_timeout();
    void push_key(Key key, char32_t ch, unsigned mods, bool repeat = false);
    void push_code(uint32_t code, uint32_t shifted, uint32_t text, unsigned mods, int event);
    void push(const InputEvent& e) { events_.push_back(e); }

    State state_ = State::ground;
    bool expect_cursor_report_ = false;
    int64_t last_byte_us_ = 0;   // time of the last byte of the pending sequence
    bool utf8_alt_ = false;      // the pending UTF-8 character follows an ESC
    uint32_t utf8_value_ = 0;
    int utf8_needed_ = 0;
    uint32_t utf8_min_ = 0;
    static constexpr int max_sequence = 64;
    uint8_t seq_[max_sequence] = {};
    int seq_len_ = 0;
    std::deque<InputEvent> events_;
};

}  // namespace machine::terminal
