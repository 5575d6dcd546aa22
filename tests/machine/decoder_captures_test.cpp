// The key decoder and the shift tracker on what real terminals sent
// (decoder_captures/: xterm in its modes, tmux, kitty with and without its
// keyboard protocol), replayed with the captured timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/terminal/decoder.hpp"
#include "machine/terminal/shift.hpp"

namespace machine::terminal {
namespace {

struct Chunk {
    int64_t time_us;
    std::string bytes;
};

std::string captures_dir() {
    if (const char* src = std::getenv("ZOLT_SOURCE_DIR"))
        return std::string(src) + "/tests/machine/decoder_captures/";
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/decoder_captures/";
}

// Reads lines like "   988.1 ms   6 bytes: ESC[1;2A" (ESC is byte 1B,
// <0d> one byte in hex); the byte count is checked against the text.
std::vector<Chunk> load_capture(const std::string& name) {
    std::vector<Chunk> chunks;
    FILE* f = std::fopen((captures_dir() + name).c_str(), "r");
    if (!f) {
        ADD_FAILURE() << "cannot open " << captures_dir() + name;
        return chunks;
    }
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        double ms;
        int count, used = 0;
        if (std::sscanf(line, " %lf ms %d bytes: %n", &ms, &count, &used) != 2 || used == 0) continue;
        std::string text = line + used, bytes;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, 3, "ESC") == 0) {
                bytes += '\x1b';
                i += 3;
            } else if (text[i] == '<' && i + 3 < text.size() && text[i + 3] == '>') {
                bytes += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 4;
            } else {
                bytes += text[i++];
            }
        }
        EXPECT_EQ(int(bytes.size()), count) << name << ": " << line;
        chunks.push_back({int64_t(ms * 1000 + 0.5), bytes});
    }
    std::fclose(f);
    EXPECT_FALSE(chunks.empty()) << name;
    return chunks;
}

struct Timed {
    int64_t time_us;
    InputEvent event;
};

// Feeds the chunks at their times, settling the escape wait when it is due
// before the next read, as the front end's idle loop does.
std::vector<Timed> replay(const std::vector<Chunk>& chunks) {
    KeyDecoder d;
    std::vector<Timed> out;
    auto collect = [&](int64_t t) {
        InputEvent e;
        while (d.next(&e)) out.push_back({t, e});
    };
    for (const Chunk& c : chunks) {
        int64_t deadline = d.deadline_us();
        if (deadline >= 0 && deadline <= c.time_us) {
            d.tick(deadline);
            collect(deadline);
        }
        d.feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.time_us);
        collect(c.time_us);
    }
    if (d.deadline_us() >= 0) {
        int64_t deadline = d.deadline_us();
        d.tick(deadline);
        collect(deadline);
    }
    return out;
}

// A short name per event: S- shift, M- alt, ^X control characters, C- ctrl
// otherwise; +L/-L/+R/-R Shift's own press and release; runs as name*N.
std::string name(const InputEvent& e) {
    switch (e.kind) {
    case InputKind::shift_press: return e.right ? "+R" : "+L";
    case InputKind::shift_release: return e.right ? "-R" : "-L";
    case InputKind::focus_in: return "focus-in";
    case InputKind::focus_out: return "focus-out";
    case InputKind::kitty_flags: return "flags=" + std::to_string(e.value);
    case InputKind::device_attributes: return "DA";
    case InputKind::cursor_report: return "at=" + std::to_string(e.value) + "," + std::to_string(e.column);
    case InputKind::key: break;
    }
    static const char* const keys[] = {
        "none", "char", "up", "down", "left", "right", "home", "end", "pgup", "pgdn",
        "ins", "del", "enter", "tab", "bs", "esc",
        "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
    std::string s;
    if (e.key.shift) s += "S-";
    if (e.key.alt) s += "M-";
    if (e.key.key == Key::character && e.key.ch < 0x20) return s + "^" + char(e.key.ch + 0x40);
    if (e.key.ctrl) s += "C-";
    if (e.key.key == Key::character) return s + char(e.key.ch);
    return s + keys[int(e.key.key)];
}

std::string summary(const std::vector<Timed>& events) {
    std::string out, last;
    int run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (!out.empty()) out += ' ';
        out += last;
        if (run > 1) out += "*" + std::to_string(run);
    };
    for (const Timed& t : events) {
        std::string n = name(t.event);
        if (n == last) {
            ++run;
            continue;
        }
        flush();
        last = n;
        run = 1;
    }
    flush();
    return out;
}

TEST(DecoderCaptures, EveryTerminalsKeys) {
    const struct {
        const char* file;
        const char* keys;
    } cases[] = {
        {"xterm_default.txt", "DA S-up S-tab S-A S-! ^C ^A enter esc S-down*23 q"},
        {"xterm_mok1.txt", "S-up S-tab S-A S-! ^C ^A S-enter esc q"},
        {"xterm_mok2.txt", "S-up S-tab S-A S-! ^C S-^A S-enter esc q"},
        {"xterm_mok2_fmt1.txt", "S-up S-tab S-A S-! ^C S-^A S-enter esc q"},
        {"xterm_tmux.txt", "DA S-up S-tab S-A S-! ^C ^A enter esc q"},
        {"xterm_tmux_ext.txt", "S-up S-tab S-A S-! ^C ^A S-enter esc q"},
        {"kitty_legacy.txt", "flags=0 DA S-up S-tab S-A S-! ^C esc S-down*23 q"},
        {"kitty_f3.txt", "flags=3 S-up S-tab S-A S-! ^C enter*2 esc S-down*10 up a q"},
        {"kitty_f31.txt",
         "flags=31 +L S-up -L +L S-tab -L +L S-A -L +L +R S-! -L -R ^C enter esc "
         "+L S-down*10 -L up a q +L S-Q -L ^D"},
        {"kitty_focus.txt", "+L focus-out -L focus-in a"},
        // Through tmux the presses are lost and only the raw releases arrive.
        {"kitty_tmux_pt.txt",
         "S-up -L +L -L +L -L +L -L -R ^C enter esc +L S-down*10 -L up a q +L -L ^D"},
        {"kitty_altstack.txt", "flags=27 flags=0 flags=27 flags=0*2"},
        {"sub_kittyflags.txt", "flags=0"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(replay(load_capture(c.file))), c.keys) << c.file;
}

// The times at which a tracker fed with `events` says Shift is held, sampled
// every 0.1 ms, as [start, end) intervals in microseconds.
std::vector<std::pair<int64_t, int64_t>> held_intervals(ShiftTracker& tracker,
                                                        const std::vector<Timed>& events) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    size_t next = 0;
    bool was = false;
    int64_t end = events.back().time_us + 1000000;
    for (int64_t t = events.front().time_us; t < end; t += 100) {
        while (next < events.size() && events[next].time_us <= t) {
            const InputEvent& e = events[next++].event;
            if (e.kind == InputKind::key) tracker.key(e.key, t);
            if (e.kind == InputKind::shift_press) tracker.shift_key(e.right, true);
            if (e.kind == InputKind::shift_release) tracker.shift_key(e.right, false);
            if (e.kind == InputKind::focus_out) tracker.focus_out();
        }
        bool now = tracker.held(t);
        if (now && !was) spans.push_back({t, t});
        if (!now && was) spans.back().second = t;
        was = now;
    }
    return spans;
}

// xterm, Shift+Down held: the first repeat (660 ms) cannot be bridged; from
// the second repeat on Shift is held, and it ends 2.5 repeat periods (40 ms)
// after the last one.
TEST(ShiftTiming, HeldShiftDownOnXterm) {
    ShiftTracker tracker;
    std::vector<Timed> events = replay(load_capture("xterm_default.txt"));
    auto spans = held_intervals(tracker, events);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].first, 5799200);
    EXPECT_GE(spans[0].second, 6607700 + 95000);
    EXPECT_LE(spans[0].second, 6607700 + 110000);
}

TEST(ShiftTiming, RuleBoundsAndRelease) {
    auto shifted = [](Key k) {
        KeyEvent e;
        e.key = k;
        e.shift = true;
        return e;
    };
    ShiftTracker t;
    // Two shifted keys 250 ms apart hold for at most 200 ms.
    t.key(shifted(Key::down), 0);
    EXPECT_FALSE(t.held(0));
    t.key(shifted(Key::down), 250000);
    EXPECT_TRUE(t.held(449000));
    EXPECT_FALSE(t.held(450000));
    EXPECT_EQ(t.deadline_us(300000), 450000);
    EXPECT_EQ(t.deadline_us(450000), -1);
    // 10 ms apart: at least 60 ms.
    t.key(shifted(Key::down), 500000);
    t.key(shifted(Key::down), 510000);
    EXPECT_TRUE(t.held(569000));
    EXPECT_FALSE(t.held(570000));
    // 251 ms apart: no hold.
    t.key(shifted(Key::tab), 1000000);
    t.key(shifted(Key::tab), 1251000);
    EXPECT_FALSE(t.held(1251000));
    // An unshifted key ends a hold at once, and the next shifted key starts over.
    t.key(shifted(Key::up), 1260000);
    ASSERT_TRUE(t.held(1261000));
    t.key(KeyEvent{Key::character, U'j'}, 1262000);
    EXPECT_FALSE(t.held(1262000));
    t.key(shifted(Key::up), 1270000);
    EXPECT_FALSE(t.held(1270000));
}

// kitty with its own Shift events: held exactly from press to release,
// whatever the keys between say, and through the long first repeat delay.
TEST(ShiftTiming, KittyEvents) {
    ShiftTracker tracker;
    tracker.set_source(ShiftTracker::Source::kitty);
    auto spans = held_intervals(tracker, replay(load_capture("kitty_f31.txt")));
    std::vector<std::pair<int64_t, int64_t>> expected = {
        {2759000, 2888500}, {3207800, 3350500}, {3670900, 3810400},
        {4133600, 4273000}, {5702600, 7315700}, {9244000, 9269800}};
    ASSERT_EQ(spans.size(), expected.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        // Sampled every 0.1 ms: a span starts and ends on the sample after the event.
        EXPECT_NEAR(double(spans[i].first), double(expected[i].first), 100) << i;
        EXPECT_NEAR(double(spans[i].second), double(expected[i].second), 100) << i;
    }
}

TEST(ShiftTiming, KittyFocusOutReleases) {
    ShiftTracker tracker;
    tracker.set_source(ShiftTracker::Source::kitty);
    auto spans = held_intervals(tracker, replay(load_capture("kitty_focus.txt")));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(double(spans[0].first), 2624600, 100);
    EXPECT_NEAR(double(spans[0].second), 2936000, 100);
}

}  // namespace
}  // namespace machine::terminal
