// The program's texts: the frame's banner and credit, the path line's
// label, the help window, the dialog texts, the progress message, the
// messages written to standard output and the few fixed names, each in
// Japanese and English side by side; the table of a language is picked
// from them. Japanese texts are Shift-JIS (code page
// 932) byte strings, half-width katakana as single bytes; each is written
// in escapes with the text in a comment above it. The English help lines
// use the single bytes 18h-1Bh, which the IBM character set shows as arrows.
// The PC-9801 build carries only the Japanese table.
//
// In every help line but the last two the key part is padded so that the
// explanation starts in the 18th column (a double-byte character is two
// columns wide).
#include "views/messages.hpp"

#include "build.hpp"
#include "console/console.hpp"

namespace views {

namespace {

// One entry in both languages; an entry without an English text has the
// same text in both.
struct Text {
    const char* japanese;
    const char* english = nullptr;
};

constexpr Text help[18] = {
    // [Logdisk]/[1-9]  ドライブの変更
    {"[Logdisk]/[1-9]  \x83\x68\x83\x89\x83\x43\x83\x75\x82\xCC\x95\xCF\x8D\x58",
        "[Logdisk]/[0-9]  Change drive"},
    // [Read]           ﾃﾞｨﾚｸﾄﾘ構造の読込み
    {"[Read]           \xC3\xDE\xA8\xDA\xB8\xC4\xD8\x8D\x5C\x91\xA2\x82\xCC\x93\xC7\x8D\x9E\x82\xDD",
        "[Read]           re-read dir"},
    // [Write]          VOVORU.DATの書込み
    {"[Write]          VOVORU.DAT\x82\xCC\x8F\x91\x8D\x9E\x82\xDD",
        "[Write]          write to VOVORU.DAT"},
    {"[sHell]          command.com",
        "[sHell]          command.com"},
    // [UP]/[DOWN]      半画面スクロール
    {"[UP]/[DOWN]      \x94\xBC\x89\xE6\x96\xCA\x83\x58\x83\x4E\x83\x8D\x81\x5B\x83\x8B",
        "[UP]/[DOWN]      Half page Up/Down"},
    // [←/→]          半画面ｽｸﾛｰﾙ(ｼﾞｬﾝﾌﾟ)
    {"[\x81\xA9/\x81\xA8]          \x94\xBC\x89\xE6\x96\xCA\xBD\xB8\xDB\xB0\xD9(\xBC\xDE\xAC\xDD\xCC\xDF)",
        "[\x1B/\x1A]            Half page Up/Down(jump)"},
    // [SHIFT]+[←/→]  横スクロール
    {"[SHIFT]+[\x81\xA9/\x81\xA8]  \x89\xA1\x83\x58\x83\x4E\x83\x8D\x81\x5B\x83\x8B",
        "[SHIFT]+[\x1B/\x1A]    Left/Right"},
    // [↑/↓]          カーソル移動
    {"[\x81\xAA/\x81\xAB]          \x83\x4A\x81\x5B\x83\x5C\x83\x8B\x88\xDA\x93\xAE",
        "[\x18/\x19]            move cursor"},
    // [SHIFT]+[↑/↓]  カーソル高速移動
    {"[SHIFT]+[\x81\xAA/\x81\xAB]  \x83\x4A\x81\x5B\x83\x5C\x83\x8B\x8D\x82\x91\xAC\x88\xDA\x93\xAE",
        "[SHIFT]+[\x18/\x19]    move cursor hi-speed"},
    // [ < / > ]        先頭、最後へ移動
    {"[ < / > ]        \x90\xE6\x93\xAA\x81\x41\x8D\xC5\x8C\xE3\x82\xD6\x88\xDA\x93\xAE",
        "[ < / > ]        goto top, bottom"},
    // [HOME]           ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘへ移動
    {"[HOME]           \xB6\xDA\xDD\xC4\xC3\xDE\xA8\xDA\xB8\xC4\xD8\x82\xD6\x88\xDA\x93\xAE",
        "[HOME]           goto current dir"},
    // [SHIFT]+[anykey] 先頭文字ﾃﾞｨﾚｸﾄﾘ検索
    {"[SHIFT]+[anykey] \x90\xE6\x93\xAA\x95\xB6\x8E\x9A\xC3\xDE\xA8\xDA\xB8\xC4\xD8\x8C\x9F\x8D\xF5",
        "[SHIFT]+[anykey] search dir"},
    // [SPACE]          ﾌｧｲﾙﾘｽﾄの表示
    {"[SPACE]          \xCC\xA7\xB2\xD9\xD8\xBD\xC4\x82\xCC\x95\x5C\x8E\xA6",
        "[SPACE]          list of files"},
    // [File]           ﾌｧｲﾙﾘｽﾄの表示(常駐)
    {"[File]           \xCC\xA7\xB2\xD9\xD8\xBD\xC4\x82\xCC\x95\x5C\x8E\xA6(\x8F\xED\x92\x93)",
        "[File]           list of files(resident)"},
    // [RETURN]         ﾃﾞｨﾚｸﾄﾘの決定
    {"[RETURN]         \xC3\xDE\xA8\xDA\xB8\xC4\xD8\x82\xCC\x8C\x88\x92\xE8",
        "[RETURN]         CHDIR on cursor"},
    // [ESC]            処理の中止
    {"[ESC]            \x8F\x88\x97\x9D\x82\xCC\x92\x86\x8E\x7E",
        "[ESC]            quit"},
    {"",
        ""},
    //      何かキーを押して下さい
    {"     \x89\xBD\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2",
        "     Hit any key to continue"},
};

// A text of the table, with the field it fills.
struct Entry {
    const char* MessageTable::*field;
    Text text;
};

constexpr Entry entries[] = {
    // メモリが足りません (there is no English text for it)
    {&MessageTable::out_of_memory, {"\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1"}},
    {&MessageTable::option_variable, {"ZOLT_EXE="}},
    {&MessageTable::batch_file, {"ZOLT_EXE.BAT"}},
    {&MessageTable::banner, {"[ Branchwalk ]  Ver.%s / for %s "}},
    {&MessageTable::credit, {"ZOLT directory tree navigator "}},
    {&MessageTable::path_label, {"path="}},
    {&MessageTable::root_suffix, {"     (ROOT DIRECTORY)"}},
    // ドライブを指定して下さい
    {&MessageTable::drive_prompt, {"\x83\x68\x83\x89\x83\x43\x83\x75\x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2",
        "Enter the drive name."}},
    {&MessageTable::drive_range, {"(A:) - (%c:)         [ ]"}},
    // ドライブの準備ができていません(%c:)
    {&MessageTable::drive_not_ready, {"\x83\x68\x83\x89\x83\x43\x83\x75\x82\xCC\x8F\x80\x94\xF5\x82\xAA\x82\xC5\x82\xAB\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1(%c:)",
        "Drive not ready   (%c:)"}},
    // 中止  <A> ,  もう一度<R>
    {&MessageTable::abort_or_retry, {"\x92\x86\x8E\x7E  <A> ,  \x82\xE0\x82\xA4\x88\xEA\x93\x78<R>",
        "Abort <A> ,  Retry <R>"}},
    // %c: ディレクトリ読み込み中
    {&MessageTable::reading_drive, {"%c: \x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x92\x86",
        "%c: Now Directory reading "}},
    // \nドライブが無効です
    {&MessageTable::invalid_drive, {"\n\x83\x68\x83\x89\x83\x43\x83\x75\x82\xaa\x96\xb3\x8c\xf8\x82\xc5\x82\xb7",
        "\nInvalid Drive"}},
    // \npath が%d文字を越えました！\n
    {&MessageTable::path_too_long, {"\npath \x82\xaa%d\x95\xb6\x8e\x9a\x82\xf0\x89\x7a\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81\x49\n",
        "\npath size over %d character !\n"}},
    {&MessageTable::long_path, {"PATH=%s\n"}},
    {&MessageTable::device_error, {"Device Error"}},
    // \n\n'EXIT' で ZOLT.EXE に戻ります\n
    {&MessageTable::shell_return, {"\n\n'EXIT' \x82\xc5 ZOLT.EXE \x82\xc9\x96\xdf\x82\xe8\x82\xdc\x82\xb7\n",
        "\n\nenter 'EXIT' then return to ZOLT.EXE\n"}},
    // \ncommand.com が見つかりません
    {&MessageTable::no_interpreter, {"\ncommand.com \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1",
        "\ncommand.com not found"}},
};
// Every field but the help lines has its entry.
static_assert(sizeof entries / sizeof entries[0] ==
              (sizeof(MessageTable) - sizeof(MessageTable::help)) / sizeof(const char*));

// The table of one language: 1 English, any other Japanese.
constexpr MessageTable table_of(int language) {
    auto pick = [language](const Text& text) {
        return language == 1 && text.english != nullptr ? text.english : text.japanese;
    };
    MessageTable table{};
    for (const Entry& entry : entries) table.*entry.field = pick(entry.text);
    for (int k = 0; k < 18; ++k) table.help[k] = pick(help[k]);
    return table;
}

constexpr MessageTable japanese = table_of(0);

}  // namespace

// The table of language 0 (Japanese) or 1 (English). The English table
// exists only in the IBM PS/55 build.
const MessageTable& messages(int language) {
    if constexpr (build::has_english) {
        static constexpr MessageTable english = table_of(1);
        if (language == 1) return english;
    }
    return japanese;
}

// The table of the current text profile: English only with profile 1.
const MessageTable& messages() { return messages(console::console_text_profile() == 1 ? 1 : 0); }

}  // namespace views
