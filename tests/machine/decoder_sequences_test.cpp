// The key decoder on hand-made byte sequences: each encoding it knows, what
// it drops, and the lone ESC's wait.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine/terminal/decoder.hpp"

namespace machine::terminal {

// Failure messages name the event.
void PrintTo(const InputEvent& e, std::ostream* os) {
    *os << "{kind " << int(e.kind) << " key " << int(e.key.key) << " ch " << uint32_t(e.key.ch)
        << (e.key.shift ? " S" : "") << (e.key.ctrl ? " C" : "") << (e.key.alt ? " A" : "")
        << (e.key.keypad ? " K" : "") << (e.right ? " right" : "") << (e.repeat ? " repeat" : "")
        << " value " << e.value << " column " << e.column << "}";
}

namespace {

InputEvent key(Key k, char32_t ch = 0, const char* mods = "") {
    InputEvent e;
    e.key.key = k;
    e.key.ch = ch;
    for (const char* m = mods; *m; ++m) {
        if (*m == 'S') e.key.shift = true;
        if (*m == 'C') e.key.ctrl = true;
        if (*m == 'A') e.key.alt = true;
        if (*m == 'K') e.key.keypad = true;   // from the numeric keypad
    }
    return e;
}
InputEvent text(char32_t ch, const char* mods = "") { return key(Key::character, ch, mods); }
InputEvent kind(InputKind k, int value = 0, bool right = false) {
    InputEvent e;
    e.kind = k;
    e.value = value;
    e.right = right;
    return e;
}
InputEvent repeated(InputEvent e) {
    e.repeat = true;
    return e;
}

std::vector<InputEvent> drain(KeyDecoder& d) {
    std::vector<InputEvent> out;
    InputEvent e;
    while (d.next(&e)) out.push_back(e);
    return out;
}

// Everything `bytes` decodes to when it arrives in one read and nothing follows.
std::vector<InputEvent> decode(const std::string& bytes) {
    KeyDecoder d;
    d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
    d.tick(1000000);
    return drain(d);
}

struct Case {
    const char* bytes;
    std::vector<InputEvent> events;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.events) << ::testing::PrintToString(std::string(c.bytes));
}

TEST(Decoder, CursorAndEditingKeys) {
    check({
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {key(Key::up), key(Key::down), key(Key::right), key(Key::left)}},
        {"\x1bOA\x1bOD", {key(Key::up), key(Key::left)}},
        {"\x1b[1;2A", {key(Key::up, 0, "S")}},
        {"\x1b[1;5D\x1b[1;3C\x1b[1;8B", {key(Key::left, 0, "C"), key(Key::right, 0, "A"), key(Key::down, 0, "SAC")}},
        {"\x1bO2B", {key(Key::down, 0, "S")}},
        {"\x1b[a\x1b[d", {key(Key::up, 0, "S"), key(Key::left, 0, "S")}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", {key(Key::home), key(Key::end), key(Key::home), key(Key::end)}},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {key(Key::home), key(Key::end), key(Key::home), key(Key::end)}},
        {"\x1b[5~\x1b[6;2~\x1b[2~\x1b[3;5~",
         {key(Key::page_up), key(Key::page_down, 0, "S"), key(Key::insert), key(Key::del, 0, "C")}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {key(Key::f1), key(Key::f2), key(Key::f3), key(Key::f4)}},
        {"\x1b[1;2P\x1b[13~\x1b[15~\x1b[21~\x1b[24~",
         {key(Key::f1, 0, "S"), key(Key::f3), key(Key::f5), key(Key::f10), key(Key::f12)}},
        {"\x1b[[A\x1b[[E", {key(Key::f1), key(Key::f5)}},  // Linux console
        {"\x1b[Z", {key(Key::tab, 9, "S")}},
    });
}

TEST(Decoder, ControlBytesAndText) {
    check({
        {"\x7f\x08", {key(Key::backspace, 8), key(Key::backspace, 8)}},
        {"\r\n\t", {key(Key::enter, 13), key(Key::enter, 13), key(Key::tab, 9)}},
        {"\x03\x01\x1a", {text(3, "C"), text(1, "C"), text(0x1A, "C")}},
        {"aA1!~", {text('a'), text('A', "S"), text('1'), text('!', "S"), text('~', "S")}},
        {"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", {text(U'é'), text(U'漢'), text(U'\U0001F600')}},
        // Broken UTF-8 is dropped; the byte that broke it is kept.
        {"\xc3,\xbfx\xc0\xaf\xc2\x85\xe6\xbc", {text(','), text('x')}},
    });
}

TEST(Decoder, AltPrefix) {
    check({
        {"\x1bx\x1b\x7f", {text('x', "A"), key(Key::backspace, 8, "A")}},
        {"\x1b\xc3\xa9", {text(U'é', "A")}},
        // Alt+Enter stands for Shift+Enter, in every encoding.
        {"\x1b\r", {key(Key::enter, 13, "S")}},
        {"\x1b[13;3u", {key(Key::enter, 13, "S")}},
        {"\x1b\x1b", {key(Key::escape, 27), key(Key::escape, 27)}},
    });
}

TEST(Decoder, XtermModifyOtherKeys) {
    check({
        {"\x1b[27;2;13~", {key(Key::enter, 13, "S")}},
        {"\x1b[27;5;99~", {text(3, "C")}},
        {"\x1b[27;6;65~", {text(1, "SC")}},
        {"\x1b[27;2;65~\x1b[27;5;9~", {text('A', "S"), key(Key::tab, 9, "C")}},
        {"\x1b[65;2u\x1b[99;5u\x1b[13;2u", {text('A', "S"), text(3, "C"), key(Key::enter, 13, "S")}},
    });
}

TEST(Decoder, KittyKeys) {
    check({
        {"\x1b[113;;113u", {text('q')}},
        {"\x1b[113:81;2;81u", {text('Q', "S")}},
        {"\x1b[97:65;2u", {text('A', "S")}},  // no text field: the shifted key
        {"\x1b[97;2u", {text('A', "S")}},     // not even that
        // Caps Lock (64) and Num Lock (128) are not modifiers.
        {"\x1b[97;65;65u\x1b[1;129A", {text('A'), key(Key::up)}},
        {"\x1b[100;5u\x1b[97:65;6u", {text(4, "C"), text(1, "SC")}},
        {"\x1b[27u\x1b[13u\x1b[9;2u\x1b[127u",
         {key(Key::escape, 27), key(Key::enter, 13), key(Key::tab, 9, "S"), key(Key::backspace, 8)}},
        // Releases make no key; repeats do.
        {"\x1b[97;1:3u\x1b[1;2:3A\x1b[5;1:3~", {}},
        {"\x1b[1;2:2B", {repeated(key(Key::down, 0, "S"))}},
        {"\x1b[57441;2u\x1b[57447;2:2u\x1b[57447;2:3u\x1b[57441u",
         {kind(InputKind::shift_press), repeated(kind(InputKind::shift_press, 0, true)),
          kind(InputKind::shift_release, 0, true), kind(InputKind::shift_press)}},
        // Other modifier, lock and media keys are not keys for the machine.
        {"\x1b[57442;5u\x1b[57360u\x1b[57428u", {}},
        // Keypad keys are told apart: digits with Num Lock (lock bit 128), the
        // cursor keys of the keypad without it.
        {"\x1b[57399u\x1b[57414u\x1b[57419u",
         {text('0', "K"), key(Key::enter, 13, "K"), key(Key::up, 0, "K")}},
        {"\x1b[57403;129u\x1b[57405;129;54u\x1b[57409;129u",
         {text('4', "K"), text('6', "K"), text('.', "K")}},
    });
}

// The application keypad's SS3 forms are keypad keys too.
TEST(Decoder, ApplicationKeypad) {
    check({
        {"\x1bOt\x1bOv\x1bOp\x1bOn", {text('4', "K"), text('6', "K"), text('0', "K"), text('.', "K")}},
        {"\x1bOj\x1bOk\x1bOm\x1bOo", {text('*', "K"), text('+', "K"), text('-', "K"), text('/', "K")}},
        {"\x1bOM", {key(Key::enter, 13, "K")}},
        {"\x1bOA", {key(Key::up)}},   // SS3 cursor keys are not the keypad's
    });
}

TEST(Decoder, RepliesAndFocus) {
    check({
        {"\x1b[?0u\x1b[?31u", {kind(InputKind::kitty_flags, 0), kind(InputKind::kitty_flags, 31)}},
        {"\x1b[?62;c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         {kind(InputKind::device_attributes), kind(InputKind::device_attributes)}},
        {"\x1b[>1;4000;15c", {}},
        {"\x1b[O\x1b[I", {kind(InputKind::focus_out), kind(InputKind::focus_in)}},
    });
}

// A cursor position report only while one is due; otherwise CSI 1;2R is
// Shift+F3, as xterm sends it.
TEST(Decoder, CursorReportOnlyWhileExpected) {
    KeyDecoder d;
    d.expect_cursor_report(true);
    const std::string reply = "\x1b[12;1R\x1b[1;2R";
    d.feed(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), 0);
    InputEvent at12 = kind(InputKind::cursor_report, 12), at1 = kind(InputKind::cursor_report, 1);
    at12.column = 1;
    at1.column = 2;
    EXPECT_EQ(drain(d), (std::vector<InputEvent>{at12, at1}));
    EXPECT_EQ(decode("\x1b[1;2R"), (std::vector<InputEvent>{key(Key::f3, 0, "S")}));
}

// An unknown or broken sequence goes; the key after it stays.
TEST(Decoder, UnknownSequencesDropped) {
    std::string overlong = "\x1b[" + std::string(200, '1') + "Aq";
    check({
        {"\x1b[999zq", {text('q')}},
        {"\x1b[1;2Xq", {text('q')}},
        {"\x1b[12$~q", {text('q')}},
        {"\x1b[200~\x1b[201~", {}},
        {"\x1b[1;2\x1b[A", {key(Key::up)}},
        {"\x1b[1;2\rq", {key(Key::enter, 13), text('q')}},
        {"\x1bO\x7f", {key(Key::backspace, 8)}},
        {overlong.c_str(), {text('q')}},
        {"\x1b[=5u\x1b[<u\x1b[>1u", {}},
    });
}

TEST(Decoder, LoneEscapeWaits) {
    KeyDecoder d;
    const uint8_t esc = 0x1B;
    d.feed(&esc, 1, 1000);
    EXPECT_EQ(d.deadline_us(), 1000 + KeyDecoder::escape_wait_us);
    d.tick(1000 + KeyDecoder::escape_wait_us - 1);
    EXPECT_TRUE(drain(d).empty());
    d.tick(1000 + KeyDecoder::escape_wait_us);
    EXPECT_EQ(drain(d), std::vector<InputEvent>{key(Key::escape, 27)});
    EXPECT_EQ(d.deadline_us(), -1);
}

TEST(Decoder, BytesAfterTheWait) {
    const uint8_t esc = 0x1B, x = 'x';
    // Within the wait, ESC x is Alt+x.
    KeyDecoder a;
    a.feed(&esc, 1, 0);
    a.feed(&x, 1, 10000);
    EXPECT_EQ(drain(a), std::vector<InputEvent>{text('x', "A")});
    // After it, the ESC was a key of its own, even if nobody ticked.
    KeyDecoder b;
    b.feed(&esc, 1, 0);
    b.feed(&x, 1, 30000);
    EXPECT_EQ(drain(b), (std::vector<InputEvent>{key(Key::escape, 27), text('x')}));
}

TEST(Decoder, SequenceSplitAcrossReads) {
    KeyDecoder d;
    const std::string first = "\x1b[1;", second = "2A";
    d.feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), 0);
    EXPECT_TRUE(drain(d).empty());
    d.feed(reinterpret_cast<const uint8_t*>(second.data()), second.size(), 20000);
    EXPECT_EQ(drain(d), std::vector<InputEvent>{key(Key::up, 0, "S")});
}

TEST(Decoder, UnfinishedSequenceTimesOut) {
    const std::string csi = "\x1b[", partial = "\x1b[1;2";
    EXPECT_EQ(decode(csi), std::vector<InputEvent>{text('[', "A")});
    KeyDecoder d;
    d.feed(reinterpret_cast<const uint8_t*>(partial.data()), partial.size(), 0);
    d.tick(KeyDecoder::escape_wait_us);
    EXPECT_TRUE(drain(d).empty());
    EXPECT_EQ(d.deadline_us(), -1);
}

}  // namespace
}  // namespace machine::terminal
