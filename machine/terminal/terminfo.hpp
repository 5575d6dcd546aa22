// A terminal's compiled terminfo entry, read from the terminfo database as
// terminfo's own library finds it, and its parameterised strings worked
// out: the few capabilities the front end sends (tty_terminfo.cpp), with
// no library to load at the start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine::terminal {

class Terminfo {
public:
    enum class Found : uint8_t {
        ok,
        unknown,       // no entry of that name (or the name cannot be one)
        no_database,   // none of the database's folders is there
    };

    // Reads the entry of `name`, looked for in $TERMINFO, ~/.terminfo, the
    // folders of $TERMINFO_DIRS (an empty one: the system's) or else the
    // system's, each by first letter ("x/xterm") or its hex code
    // ("78/xterm"). The variables are not used in a set-user-ID process.
    // A file that is not a well-formed compiled entry is passed over.
    Found load(const char* name);
    // The same from a list of folders, in order (for the tests).
    Found load_from(const std::vector<std::string>& folders, const char* name);
    // The same from the bytes of a compiled entry.
    bool parse(std::string_view bytes);

    bool loaded() const { return loaded_; }
    // The capabilities by their short names ("bce", "cols", "cup"): a flag
    // absent or cancelled is false, a number -1, a string null. Names the
    // front end does not use count as absent.
    bool flag(std::string_view name) const;
    int number(std::string_view name) const;
    const char* string(std::string_view name) const;
    // The same by place in terminfo's standard order.
    bool flag_at(int index) const;
    int number_at(int index) const;
    const char* string_at(int index) const;

    // The string capability `cap` with the parameters `p` put in, as
    // terminfo's %-language says (%p1 %d %i %+ %? %t %e %; and the rest);
    // its variables %PA..%PZ last from one string to the next.
    std::string format(const char* cap, const int* p, int count);

private:
    bool loaded_ = false;
    std::vector<int8_t> flags_;
    std::vector<int32_t> numbers_;
    std::vector<int32_t> strings_;   // offsets into table_, -1: none
    std::string table_;
    int fixed_vars_[26] = {};
};

// `s` as sent to the terminal: its delays ("$<5>", "$<2*/>") left out.
std::string terminfo_without_delays(const char* s);

}  // namespace machine::terminal
