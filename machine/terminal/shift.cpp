// The shift state of the real front end: kitty's Shift events, or the
// timing of shifted keys as a held key repeats (see shift.hpp).
#include "machine/terminal/shift.hpp"

namespace machine::terminal {

void ShiftTracker::set_source(Source source) {
    source_ = source;
    left_ = right_ = false;
    last_shifted_us_ = hold_until_us_ = -1;
}

void ShiftTracker::key(const KeyEvent& key, int64_t now_us) {
    if (source_ != Source::keys) return;
    if (!key.shift) {
        last_shifted_us_ = hold_until_us_ = -1;
        return;
    }
    if (last_shifted_us_ >= 0 && now_us - last_shifted_us_ <= pair_gap_us) {
        // Keys 30 ms apart hold for 75 ms after the second; 10 ms apart gives 25 ms, raised to 60;
        // 100 ms apart gives 250 ms, cut to 200.
        int64_t hold = (now_us - last_shifted_us_) * 5 / 2;
        if (hold < min_hold_us) hold = min_hold_us;
        if (hold > max_hold_us) hold = max_hold_us;
        hold_until_us_ = now_us + hold;
    } else {
        // This cuts no running hold short: one lasts at most 200 ms after its last key, and this
        // key came more than 250 ms after it.
        hold_until_us_ = -1;
    }
    last_shifted_us_ = now_us;
}

void ShiftTracker::shift_key(bool right, bool pressed) {
    if (source_ != Source::kitty) return;
    (right ? right_ : left_) = pressed;
}

// A hold taken from the keys is left alone, as it runs out by itself.
void ShiftTracker::focus_out() { left_ = right_ = false; }

bool ShiftTracker::held(int64_t now_us) const {
    if (source_ == Source::kitty) return left_ || right_;
    return hold_until_us_ >= 0 && now_us < hold_until_us_;
}

int64_t ShiftTracker::deadline_us(int64_t now_us) const {
    // Kitty's state changes only through events, so time alone never ends it.
    if (source_ == Source::kitty || hold_until_us_ < 0 || now_us >= hold_until_us_) return -1;
    return hold_until_us_;
}

}  // namespace machine::terminal
