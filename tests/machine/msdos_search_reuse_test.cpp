// The directory search where the kernel keeps directories open between
// searches and derives record times from a cached zone offset: a
// depth-first walk must read exactly what fresh walks read, a directory
// made again or given the name of one just found must be read afresh, and
// record times must be the zone's.
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;

class ReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("one/two/three/deep.txt", "abc");
        tree.file("one/two/ro.dat");
        chmod(tree.path("one/two/ro.dat").c_str(), 0444);
        tree.file("one/.hidden/x");
        tree.dir("one/Two-long-name/sub");
        tree.file("four/a.b.c", "12345");
        tree.link("four/link", "../one");
    }
    Tree tree;
};

TEST_F(ReuseTest, DepthFirstWalkReadsWhatFreshWalksRead) {
    boot_drive(tree.root());   // the tree is new: every directory is opened afresh
    std::vector<Seen> fresh;
    walk("C:", 0x37, &fresh);
    ASSERT_EQ(fresh.size(), 26u);

    boot_drive(tree.root());
    k::testing::set_change_window(0);   // every directory counts as settled, so all are reused
    std::vector<Seen> reused, again;
    walk("C:", 0x37, &reused);
    walk("C:", 0x37, &again);
    EXPECT_EQ(reused, fresh);
    EXPECT_EQ(again, fresh);
}

TEST_F(ReuseTest, DirectoryMadeAgainIsReadAfresh) {
    boot_drive(tree.root());
    k::testing::set_change_window(0);
    k::SearchRecord outer;   // keeps the directories of the inner searches open
    ASSERT_EQ(k::find_first("C:\\FOUR\\*.*", 0x37, &outer), 0);
    EXPECT_EQ(names("C:\\ONE\\TWO\\THREE\\*.*", 0x06), std::vector<std::string>{"DEEP.TXT"});

    std::filesystem::remove_all(tree.path("one/two"));
    tree.file("one/two/three/new.txt");
    EXPECT_EQ(names("C:\\ONE\\TWO\\THREE\\*.*", 0x06), std::vector<std::string>{"NEW.TXT"});

    std::filesystem::remove_all(tree.path("one"));
    EXPECT_EQ(names("C:\\ONE\\TWO\\THREE\\*.*", 0x06), std::vector<std::string>{});
    ASSERT_EQ(k::find_next(&outer), 0);
    EXPECT_STREQ(outer.name, "..");
}

// A search of the directory the last search call has just returned takes
// that call's stat of it; a directory given the name in between is still
// read for what it is, its own times in its dot entry.
TEST_F(ReuseTest, DirectoryReplacedRightAfterItWasFound) {
    boot_drive(tree.root());
    // One call after another: a scan's threads read ahead of the calls
    // (msdos_read_ahead_test.cpp).
    k::testing::set_read_ahead_threads(0);
    k::SearchRecord outer, inner;
    ASSERT_EQ(k::find_first("C:\\*.*", 0x10, &outer), 0);
    ASSERT_STREQ(outer.name, "FOUR");
    ASSERT_EQ(rename(tree.path("four").c_str(), tree.path("old").c_str()), 0);
    tree.file("four/new.txt");
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};   // 9 Sep 2001
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("four").c_str(), times, 0), 0);
    ASSERT_EQ(k::find_first("C:\\FOUR\\*.*", 0x37, &inner), 0);
    EXPECT_STREQ(inner.name, ".");
    EXPECT_EQ(inner.date >> 9, 2001 - 1980);
    EXPECT_EQ(names("C:\\FOUR\\*.*", 0x06), std::vector<std::string>{"NEW.TXT"});
}

// The root kept between searches must not hide a drive that went away or
// was replaced by another folder of the same name.
TEST_F(ReuseTest, DriveRootGoneOrReplacedIsSeen) {
    boot_drive(tree.root());
    k::testing::set_change_window(0);
    static int not_ready;
    not_ready = 0;
    k::set_critical_handler([](bool disk, uint8_t, uint16_t* code) {
        *code = 2;
        not_ready += disk;
        return k::Answer::fail;
    });
    k::SearchRecord outer;
    ASSERT_EQ(k::find_first("C:\\FOUR\\*.*", 0x37, &outer), 0);
    ASSERT_EQ(names("C:\\ONE\\TWO\\*.*", 0x06), std::vector<std::string>{"RO.DAT"});

    std::string away = tree.root() + ".away";
    ASSERT_EQ(rename(tree.root().c_str(), away.c_str()), 0);
    EXPECT_EQ(names("C:\\ONE\\TWO\\*.*", 0x06), std::vector<std::string>{});
    EXPECT_EQ(not_ready, 1);

    tree.file("one/two/other.txt");   // a new folder where the drive was
    EXPECT_EQ(names("C:\\ONE\\TWO\\*.*", 0x06), std::vector<std::string>{"OTHER.TXT"});
    std::filesystem::remove_all(away);
    k::set_critical_handler(nullptr);
}

// Record times against the C library's local time, across changes of offset.
TEST(RecordTimes, FollowTheZone) {
    const struct {
        const char* zone;
        time_t t;
    } cases[] = {
        {"America/New_York", 1710054000 - 1},   // 2024-03-10 01:59:59 EST, just before the change
        {"America/New_York", 1710054000},       // 03:00:00 EDT
        {"America/New_York", 1730613600 + 1800},  // 2024-11-03 01:30 EST, the repeated hour
        {"America/New_York", 1709164800 + 43200},  // 2024-02-29, a leap day
        {"Australia/Lord_Howe", 1712415600 - 1},  // half an hour of summer time ends
        {"Australia/Lord_Howe", 1712415600},
        {"Asia/Kathmandu", 1000000000},           // +05:45
        // A change at 2:07, inside a quarter hour: both sides of it.
        {"EST5EDT,M3.2.0/2:07,M11.1.0/2:07", 1710054420 - 1},
        {"EST5EDT,M3.2.0/2:07,M11.1.0/2:07", 1710054420},
        {"UTC", 315532800},                       // 1980-01-01 00:00:00, the first DOS date
        {"UTC", 315532799},                       // 1979: before DOS dates
        {"UTC", 4354819199},                      // 2107-12-31 23:59:59, the last one
        {"UTC", 4354819200},                      // 2108: after them
    };
    const char* saved = getenv("TZ");
    std::string before = saved ? saved : "";
    Tree tree;
    tree.file("f.txt");
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        boot_drive(tree.root());
        timespec times[2] = {{c.t, 0}, {c.t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, tree.path("f.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        struct tm tm {};
        localtime_r(&c.t, &tm);
        int year = tm.tm_year + 1900;
        uint16_t time_word, date_word;
        if (year < 1980) {
            time_word = 0, date_word = (1 << 5) | 1;
        } else if (year > 2107) {
            time_word = (23 << 11) | (59 << 5) | 29, date_word = (127 << 9) | (12 << 5) | 31;
        } else {
            time_word = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
            date_word = uint16_t((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
        }
        k::SearchRecord r;
        ASSERT_EQ(k::find_first("C:\\F.TXT", 0x06, &r), 0);
        EXPECT_EQ(uint16_t{r.time}, time_word) << c.zone << " " << c.t;
        EXPECT_EQ(uint16_t{r.date}, date_word) << c.zone << " " << c.t;
    }
    if (saved) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
    tzset();
}

}  // namespace
