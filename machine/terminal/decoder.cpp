// The terminal key decoder: a byte-at-a-time state machine over ECMA-48
// sequences (ESC, CSI, SS3) and UTF-8 text, with the key tables of the
// terminals the front end meets (xterm, its modifyOtherKeys, the kitty
// keyboard protocol, tmux, the Linux console, rxvt's shifted arrows).
#include "machine/terminal/decoder.hpp"

namespace machine::terminal {
namespace {

constexpr unsigned mod_shift = 1, mod_alt = 2, mod_ctrl = 4;

// kitty's own key numbers (private use area).
constexpr uint32_t kitty_left_shift = 57441, kitty_right_shift = 57447;
constexpr uint32_t kitty_keypad_first = 57399, kitty_keypad_last = 57427;

// Parameters of one CSI sequence: fields split by ';', sub-fields by ':'.
struct Params {
    static constexpr int max_fields = 8, max_subs = 4;
    char marker = 0;             // '<', '=', '>' or '?' before the fields
    bool intermediate = false;   // bytes 20h-2Fh before the final byte
    int fields = 0;
    uint32_t value[max_fields][max_subs] = {};
    bool present[max_fields][max_subs] = {};

    uint32_t get(int field, int sub, uint32_t fallback) const {
        if (field >= fields || !present[field][sub]) return fallback;
        return value[field][sub];
    }
};

Params parse_params(const uint8_t* s, int len) {
    Params p;
    int i = 0;
    if (i < len && s[i] >= '<' && s[i] <= '?') p.marker = char(s[i++]);
    int field = 0, sub = 0;
    p.fields = 1;
    for (; i < len; ++i) {
        uint8_t b = s[i];
        if (b >= '0' && b <= '9') {
            if (field < Params::max_fields && sub < Params::max_subs) {
                uint32_t& v = p.value[field][sub];
                if (v < 10000000) v = v * 10 + (b - '0');
                p.present[field][sub] = true;
            }
        } else if (b == ';') {
            ++field;
            sub = 0;
            if (field < Params::max_fields) p.fields = field + 1;
        } else if (b == ':') {
            ++sub;
        } else if (b < 0x30) {
            p.intermediate = true;
        } else {
            p.intermediate = true;  // a marker out of place: not a form we know
        }
    }
    return p;
}

// The modifier bits (shift 1, alt 2, ctrl 4) of a modifier field 1 + bits.
// Super, hyper, meta and the lock bits (caps 64, num 128) are ignored.
unsigned modifier_bits(uint32_t field) {
    if (field < 1) return 0;
    return (field - 1) & (mod_shift | mod_alt | mod_ctrl);
}

bool valid_character(uint32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c >= 0xD800 && c < 0xE000) return false;
    return c < 0x110000;
}

// The key of a CSI sequence ending in a letter (cursor keys and friends).
Key letter_key(uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return Key::up;
    case 'B': return Key::down;
    case 'C': return Key::right;
    case 'D': return Key::left;
    case 'H': return Key::home;
    case 'F': return Key::end;
    case 'P': return Key::f1;
    case 'Q': return Key::f2;
    case 'R': return Key::f3;
    case 'S': return Key::f4;
    default: return Key::none;
    }
}

// The key of CSI n ~.
Key tilde_key(uint32_t n) {
    switch (n) {
    case 1: case 7: return Key::home;
    case 4: case 8: return Key::end;
    case 2: return Key::insert;
    case 3: return Key::del;
    case 5: return Key::page_up;
    case 6: return Key::page_down;
    case 11: return Key::f1;
    case 12: return Key::f2;
    case 13: return Key::f3;
    case 14: return Key::f4;
    case 15: return Key::f5;
    case 17: return Key::f6;
    case 18: return Key::f7;
    case 19: return Key::f8;
    case 20: return Key::f9;
    case 21: return Key::f10;
    case 23: return Key::f11;
    case 24: return Key::f12;
    default: return Key::none;
    }
}

// kitty's keypad keys, 57399 (KP_0) to 57427 (KP_BEGIN): a character or a key.
void keypad_key(uint32_t code, Key* key, char32_t* ch) {
    static constexpr char chars[] = "0123456789./*-+\r=,";
    static constexpr Key keys[] = {Key::left, Key::right, Key::up, Key::down, Key::page_up,
                                   Key::page_down, Key::home, Key::end, Key::insert,
                                   Key::del, Key::none};
    uint32_t i = code - kitty_keypad_first;
    *key = Key::none;
    *ch = 0;
    if (i < 18) {
        if (chars[i] == '\r')
            *key = Key::enter, *ch = 0x0D;
        else
            *key = Key::character, *ch = char32_t(chars[i]);
    } else {
        *key = keys[i - 18];
    }
}

}  // namespace

bool shifted_character(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') return true;
    for (const char* p = "~!@#$%^&*()_+{}|:\"<>?"; *p; ++p)
        if (ch == char32_t(*p)) return true;
    return false;
}

void KeyDecoder::feed(const uint8_t* bytes, size_t count, int64_t now_us) {
    if (state_ != State::ground && count > 0 && now_us - last_byte_us_ >= escape_wait_us)
        settle_timeout();
    for (size_t i = 0; i < count; ++i) byte(bytes[i], now_us);
}

void KeyDecoder::tick(int64_t now_us) {
    if (state_ != State::ground && now_us - last_byte_us_ >= escape_wait_us) settle_timeout();
}

int64_t KeyDecoder::deadline_us() const {
    return state_ == State::ground ? -1 : last_byte_us_ + escape_wait_us;
}

bool KeyDecoder::next(InputEvent* out) {
    if (events_.empty()) return false;
    *out = events_.front();
    events_.pop_front();
    return true;
}

void KeyDecoder::reset() {
    state_ = State::ground;
    seq_len_ = 0;
    utf8_needed_ = 0;
    events_.clear();
}

// The wait ran out: ESC alone is the escape key, ESC [ and ESC O alone are
// Alt with that character; anything longer was cut off and is dropped.
void KeyDecoder::settle_timeout() {
    State was = state_;
    state_ = State::ground;
    if (was == State::escape) {
        push_key(Key::escape, 0x1B, 0);
    } else if ((was == State::csi && seq_len_ == 0) || (was == State::ss3 && seq_len_ == 0)) {
        push_key(Key::character, was == State::csi ? U'[' : U'O', mod_alt);
    }
    seq_len_ = 0;
    utf8_needed_ = 0;
}

void KeyDecoder::push_key(Key key, char32_t ch, unsigned mods, bool repeat) {
    InputEvent e;
    e.kind = InputKind::key;
    e.repeat = repeat;
    e.key.key = key;
    e.key.ch = ch;
    e.key.shift = mods & mod_shift;
    e.key.alt = mods & mod_alt;
    e.key.ctrl = mods & mod_ctrl;
    if (key == Key::enter && e.key.alt) {  // Alt+Enter stands for Shift+Enter
        e.key.alt = false;
        e.key.shift = true;
    }
    push(e);
}

// A key given by its code point (kitty CSI u, xterm's CSI 27;m;c~ and
// CSI c;m u) with modifier bits and kitty's event type (1 press, 2 repeat,
// 3 release).
void KeyDecoder::push_code(uint32_t code, uint32_t shifted, uint32_t text, unsigned mods,
                           int event) {
    bool repeat = event == 2;
    if (code == kitty_left_shift || code == kitty_right_shift) {
        InputEvent e;
        e.kind = event == 3 ? InputKind::shift_release : InputKind::shift_press;
        e.right = code == kitty_right_shift;
        e.repeat = repeat;
        push(e);
        return;
    }
    if (event == 3) return;
    switch (code) {
    case 27: push_key(Key::escape, 0x1B, mods, repeat); return;
    case 13: push_key(Key::enter, 0x0D, mods, repeat); return;
    case 9: push_key(Key::tab, 0x09, mods, repeat); return;
    case 8: case 127: push_key(Key::backspace, 0x08, mods, repeat); return;
    default: break;
    }
    if (code >= kitty_keypad_first && code <= kitty_keypad_last) {
        Key key;
        char32_t ch;
        keypad_key(code, &key, &ch);
        if (key != Key::none) {
            push_key(key, ch, mods, repeat);
            events_.back().key.keypad = true;
        }
        return;
    }
    if (code >= 0xE000 && code < 0xF900) return;  // other kitty keys: modifiers, locks, media
    char32_t ch = code;
    if (valid_character(text))
        ch = text;
    else if ((mods & mod_shift) && valid_character(shifted))
        ch = shifted;
    else if ((mods & mod_shift) && ch >= 'a' && ch <= 'z')
        ch = ch - 'a' + 'A';
    if (mods & mod_ctrl) {
        if ((ch >= '@' && ch <= '_') || (ch >= 'a' && ch <= 'z')) ch &= 0x1F;
        else if (ch == ' ') ch = 0;
    }
    if (!valid_character(ch) && !((mods & mod_ctrl) && ch < 0x20)) return;
    push_key(Key::character, ch, mods, repeat);
}

// One byte, in whatever state the decoder is.
void KeyDecoder::byte(uint8_t b, int64_t now_us) {
    State was = state_;
    last_byte_us_ = now_us;
    switch (was) {
    case State::ground:
        if (b == 0x1B) {
            state_ = State::escape;
            return;
        }
        ground(b, false);
        return;

    case State::escape:
        state_ = State::ground;
        if (b == '[') {
            state_ = State::csi;
            seq_len_ = 0;
        } else if (b == 'O') {
            state_ = State::ss3;
            seq_len_ = 0;
        } else if (b == 0x1B) {
            push_key(Key::escape, 0x1B, 0);  // the first ESC was a key; the second waits
            state_ = State::escape;
        } else {
            ground(b, true);
        }
        return;

    case State::csi:
    case State::discard:
        if (b >= 0x40 && b <= 0x7E) {
            state_ = State::ground;
            if (was == State::csi && b == '[' && seq_len_ == 0) {
                state_ = State::linux_fkey;  // ESC [ [ A..E: Linux console F1-F5
                return;
            }
            if (was == State::csi) dispatch_csi(b);
            seq_len_ = 0;
            return;
        }
        if (b >= 0x20 && b <= 0x3F) {
            if (was == State::csi) {
                if (seq_len_ < max_sequence)
                    seq_[seq_len_++] = b;
                else
                    state_ = State::discard;  // too long for any key: skip to its end
            }
            return;
        }
        // Not part of a sequence: the sequence is dropped, the byte kept.
        state_ = State::ground;
        seq_len_ = 0;
        byte(b, now_us);
        return;

    case State::ss3:
        if (b >= '0' && b <= '9' && seq_len_ < max_sequence) {
            seq_[seq_len_++] = b;
            return;
        }
        state_ = State::ground;
        if (b >= 0x40 && b <= 0x7E) {
            dispatch_ss3(b);
            seq_len_ = 0;
            return;
        }
        seq_len_ = 0;
        byte(b, now_us);
        return;

    case State::linux_fkey:
        state_ = State::ground;
        if (b >= 'A' && b <= 'E') {
            push_key(Key(uint8_t(Key::f1) + (b - 'A')), 0, 0);
            return;
        }
        byte(b, now_us);
        return;

    case State::utf8:
        if ((b & 0xC0) == 0x80) {
            utf8_value_ = utf8_value_ << 6 | (b & 0x3F);
            if (--utf8_needed_ > 0) return;
            state_ = State::ground;
            uint32_t c = utf8_value_;
            if (c >= utf8_min_ && valid_character(c))
                push_key(Key::character, c, utf8_alt_ ? mod_alt : 0);
            return;
        }
        state_ = State::ground;  // a broken character is dropped, the byte kept
        byte(b, now_us);
        return;
    }
}

// A byte outside any sequence (after an ESC when `alt`).
void KeyDecoder::ground(uint8_t b, bool alt) {
    unsigned mods = alt ? mod_alt : 0;
    if (b == 0x7F || b == 0x08) return push_key(Key::backspace, 0x08, mods);
    if (b == 0x0D || b == 0x0A) return push_key(Key::enter, 0x0D, mods);
    if (b == 0x09) return push_key(Key::tab, 0x09, mods);
    if (b < 0x20) return push_key(Key::character, b, mods | mod_ctrl);
    if (b < 0x80) {
        if (shifted_character(b)) mods |= mod_shift;
        return push_key(Key::character, b, mods);
    }
    // UTF-8 lead byte; stray continuation bytes and invalid leads are dropped.
    int needed = 0;
    uint32_t value = 0, min = 0;
    if ((b & 0xE0) == 0xC0) needed = 1, value = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) needed = 2, value = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) needed = 3, value = b & 0x07, min = 0x10000;
    else return;
    state_ = State::utf8;
    utf8_needed_ = needed;
    utf8_value_ = value;
    utf8_min_ = min;
    utf8_alt_ = alt;
}

void KeyDecoder::dispatch_csi(uint8_t final_byte) {
    Params p = parse_params(seq_, seq_len_);
    if (p.marker == '?') {
        if (p.intermediate) return;
        if (final_byte == 'u') {
            InputEvent e;
            e.kind = InputKind::kitty_flags;
            e.value = int(p.get(0, 0, 0));
            push(e);
        } else if (final_byte == 'c') {
            InputEvent e;
            e.kind = InputKind::device_attributes;
            push(e);
        }
        return;
    }
    if (p.marker || p.intermediate) return;  // secondary attributes and the like
    if (final_byte == 'R' && expect_cursor_report_ && p.fields == 2) {
        InputEvent e;
        e.kind = InputKind::cursor_report;
        e.value = int(p.get(0, 0, 1));
        e.column = int(p.get(1, 0, 1));
        push(e);
        return;
    }

    unsigned mods = modifier_bits(p.get(1, 0, 1));
    int event = int(p.get(1, 1, 1));
    bool repeat = event == 2;
    switch (final_byte) {
    case 'I':
    case 'O':
        if (seq_len_ == 0) {
            InputEvent e;
            e.kind = final_byte == 'I' ? InputKind::focus_in : InputKind::focus_out;
            push(e);
        }
        return;
    case 'Z':
        if (event != 3) push_key(Key::tab, 0x09, mods | mod_shift, repeat);
        return;
    case 'a': case 'b': case 'c': case 'd': {  // rxvt: Shift with the arrows
        static constexpr Key arrows[] = {Key::up, Key::down, Key::right, Key::left};
        if (seq_len_ == 0) push_key(arrows[final_byte - 'a'], 0, mod_shift);
        return;
    }
    case '~': {
        uint32_t n = p.get(0, 0, 0);
        if (n == 27) {  // xterm modifyOtherKeys: CSI 27 ; mods ; code ~
            if (p.fields >= 3 && p.present[2][0])
                push_code(p.value[2][0], 0, 0, modifier_bits(p.get(1, 0, 1)), 1);
            return;
        }
        Key key = tilde_key(n);
        if (key != Key::none && event != 3) push_key(key, 0, mods, repeat);
        return;
    }
    case 'u':
        push_code(p.get(0, 0, 0), p.get(0, 1, 0), p.get(2, 0, 0), mods, event);
        return;
    default: {
        Key key = letter_key(final_byte);
        if (key != Key::none && event != 3) push_key(key, 0, mods, repeat);
        return;
    }
    }
}

// ESC O x, with an optional modifier digit before x (ESC O 2 A).
void KeyDecoder::dispatch_ss3(uint8_t final_byte) {
    unsigned mods = 0;
    if (seq_len_ > 0) {
        Params p = parse_params(seq_, seq_len_);
        mods = modifier_bits(p.get(0, 0, 1));
    }
    Key key = letter_key(final_byte);
    if (key != Key::none) return push_key(key, 0, mods);
    if (final_byte == 'I') return push_key(Key::tab, 0x09, mods);
    // Application keypad: M Enter, j * k + l , m - n . o / p..y 0..9, X =.
    static constexpr char keypad[] = "*+,-./0123456789";
    if (final_byte == 'M')
        push_key(Key::enter, 0x0D, mods);
    else if (final_byte >= 'j' && final_byte <= 'y')
        push_key(Key::character, char32_t(keypad[final_byte - 'j']), mods);
    else if (final_byte == 'X')
        push_key(Key::character, U'=', mods);
    else
        return;
    events_.back().key.keypad = true;
}

}  // namespace machine::terminal
