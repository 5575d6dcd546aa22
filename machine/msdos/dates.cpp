// Dates of the emulated DOS: a host time as the DOS time and date words of a
// directory entry, in the local zone. The zone's offset is looked up once
// per quarter hour of time, since a search asks for many entries' dates.
#include <time.h>

#include <cstdint>

#include "machine/msdos/kernel.hpp"

namespace machine::msdos::kernel {

namespace {

// Local time of `t`. The zone's offset is looked up once per quarter hour
// of time: when it is the same at both ends of the quarter, no change of
// offset lies within, and the fields follow from the offset alone.
time_t cached_quarter = -1;
long cached_offset = 0;
bool cached = false;   // the offset holds for the whole of cached_quarter

void local_time(time_t t, struct tm* out) {
    constexpr time_t quarter = 900;
    time_t q = t >= 0 ? t / quarter : -1;
    if (q < 0) {
        localtime_r(&t, out);
        return;
    }
    if (!cached || q != cached_quarter) {
        time_t first = q * quarter, last = first + quarter - 1;
        struct tm a {}, b {};
        localtime_r(&first, &a);
        localtime_r(&last, &b);
        cached = a.tm_gmtoff == b.tm_gmtoff && a.tm_isdst == b.tm_isdst;
        cached_quarter = q;
        cached_offset = a.tm_gmtoff;
        if (!cached) {
            localtime_r(&t, out);
            return;
        }
    }
    // Days since 1970 to the civil date (the proleptic Gregorian calendar).
    int64_t local = int64_t(t) + cached_offset;
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secs = local - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    out->tm_year = int(year - 1900);
    out->tm_mon = int(month - 1);
    out->tm_mday = int(day);
    out->tm_hour = int(secs / 3600);
    out->tm_min = int(secs / 60 % 60);
    out->tm_sec = int(secs % 60);
}

// The last time converted and its words: the entries of a directory often
// share one.
bool last_known = false;
time_t last_time = 0;
uint16_t last_time_word = 0, last_date_word = 0;

}  // namespace

void dos_time(time_t t, uint16_t* time_word, uint16_t* date_word) {
    if (last_known && t == last_time) {
        *time_word = last_time_word;
        *date_word = last_date_word;
        return;
    }
    last_known = true;
    last_time = t;
    struct tm tm {};
    local_time(t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        last_time_word = 0;
        last_date_word = (1 << 5) | 1;
    } else if (year > 2107) {
        last_time_word = uint16_t((23 << 11) | (59 << 5) | 29);
        last_date_word = uint16_t((127 << 9) | (12 << 5) | 31);
    } else {
        last_time_word = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        last_date_word = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    }
    *time_word = last_time_word;
    *date_word = last_date_word;
}

void forget_zone_offset() {
    cached = false;
    last_known = false;
}

}  // namespace machine::msdos::kernel
