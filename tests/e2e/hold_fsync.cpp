// Linked into the test programs zolt-hold and zolt98-hold in place of the C
// library's fsync: it tells the test that it was reached (creating
// $HOLD_MARK) and returns only once $HOLD_RELEASE exists, so a case can act
// while the program is held in the middle of writing a file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int fsync(int) {
    close(open(getenv("HOLD_MARK"), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    while (access(getenv("HOLD_RELEASE"), F_OK) != 0) usleep(10000);
    return 0;
}
