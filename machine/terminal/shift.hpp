// Whether Shift is held, from what the terminal tells.
//
// The real front end feeds every decoded key and kitty Shift event to a
// ShiftTracker and asks it when the machine reads the shift flags. Two
// sources: the kitty keyboard protocol, where Shift's own press, repeat and
// release events are exact; and, everywhere else, the keys themselves: a
// held Shift shows as shifted keys arriving as fast as a held key repeats.
// (The Linux console's shift-state ioctl, the best source of all, is asked
// by the front end directly.) Times are microseconds on the caller's clock.
#pragma once

#include <cstdint>

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

class ShiftTracker {
public:
    enum class Source : uint8_t { keys, kitty };

    // Two shifted keys at most this far apart mean Shift is held...
    static constexpr int64_t pair_gap_us = 250000;
    // ...for 2.5 times their distance after the last, within these bounds.
    static constexpr int64_t min_hold_us = 60000;
    static constexpr int64_t max_hold_us = 200000;

    // Chooses the source; forgets what the other one knew.
    void set_source(Source source);
    Source source() const { return source_; }

    // A decoded key (press or repeat) at `now_us`. With the keys as source,
    // a shifted key may start or extend a hold and an unshifted one ends it.
    void key(const KeyEvent& key, int64_t now_us);

    // kitty: Shift's own press or repeat (`pressed`) or release.
    void shift_key(bool right, bool pressed);

    // The terminal lost the focus: a release may never come.
    void focus_out();

    bool held(int64_t now_us) const;

    // When held() turns false by itself (the end of a hold), or -1.
    int64_t deadline_us(int64_t now_us) const;

private:
    Source source_ = Source::keys;
    bool left_ = false, right_ = false;  // kitty
    int64_t last_shifted_us_ = -1;       // keys: the last shifted key
    int64_t hold_until_us_ = -1;         // keys: held while now < this
};

}  // namespace machine::terminal
