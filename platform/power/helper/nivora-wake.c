/* nivora-wake: holds one kernel alarm timer that wakes the computer from
 * suspend at a second Nivora names. It is the only part of Nivora with a
 * privilege (the file capability cap_wake_alarm, set by the package), so it
 * does that one thing and trusts nothing it is given:
 *
 * - No arguments, no environment: both are refused or wiped before anything
 *   else runs. Every inherited file descriptor above 2 is closed.
 * - stdin (a pipe or socket from Nivora): lines of one decimal epoch second each,
 *   "1767225600\n", at most 11 digits, no sign, no leading zero. Each line
 *   moves the one alarm to that second (absolute wall time, so a changed
 *   clock moves nothing). Anything else ends the helper with status 2.
 * - stdout (may be the same socket): exactly one status line, before the first alarm is read:
 *     "ready"          the alarm can be held and this machine can be woken
 *     "no-wake-clock"  clock_getres(CLOCK_REALTIME_ALARM) says EINVAL: no
 *                      wake-capable clock; the alarm is still held, it does
 *                      no harm and keeps one way through Nivora's code
 *     "no-permission"  timerfd_create says EPERM: no cap_wake_alarm; the
 *                      helper then ends with status 1
 * - It ends with Nivora however Nivora ends: at end of file on stdin, and by
 *   SIGKILL when the thread that started it goes (a kill of Nivora
 *   included). The alarm goes with the timer's file descriptor.
 * - Once the timer exists, every capability but cap_wake_alarm is dropped
 *   (there are others when root starts it); the kernel asks for that one
 *   again at each move of the alarm.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { kMaxDigits = 11 };

/* The second a line names, or -1 when the line is not exactly 1 to 11
 * decimal digits without a leading zero. `line` excludes the newline. */
long long nivora_wake_parse(const char* line, size_t length)
{
    if (length == 0 || length > kMaxDigits || line[0] == '0')
        return -1;
    long long second = 0;
    for (size_t i = 0; i < length; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        second = second * 10 + (line[i] - '0');
    }
    return second;
}

#ifndef NIVORA_WAKE_NO_MAIN

static void Say(const char* status)
{
    /* Nivora may already be gone; the helper then ends at EOF anyway. */
    ssize_t ignored = write(STDOUT_FILENO, status, strlen(status));
    (void)ignored;
}

static int KeepOnlyWakeAlarm(void)
{
    struct __user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3, 0 };
    struct __user_cap_data_struct only[_LINUX_CAPABILITY_U32S_3];
    memset(only, 0, sizeof only);
    only[CAP_TO_INDEX(CAP_WAKE_ALARM)].permitted = CAP_TO_MASK(CAP_WAKE_ALARM);
    only[CAP_TO_INDEX(CAP_WAKE_ALARM)].effective = CAP_TO_MASK(CAP_WAKE_ALARM);
    return (int)syscall(SYS_capset, &header, only);
}

int main(int argc, char** argv)
{
    (void)argv;
    if (clearenv() != 0 || argc != 1)
        return 2;
    /* The parent-death signal is not inherited across the exec of a
     * capability-carrying file, so it is set here; a parent already gone
     * before it was set is seen as reparenting. */
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        return 2;
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        return 2;
    signal(SIGPIPE, SIG_IGN);

    struct timespec resolution;
    const int wakeClock = clock_getres(CLOCK_REALTIME_ALARM, &resolution) == 0 || errno != EINVAL;
    const int timer = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    if (timer < 0) {
        Say(errno == EPERM ? "no-permission\n" : "no-timer\n");
        return 1;
    }
    if (KeepOnlyWakeAlarm() != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return 2;
    Say(wakeClock ? "ready\n" : "no-wake-clock\n");

    char line[kMaxDigits + 1];
    size_t length = 0;
    for (;;) {
        char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 0)
            return length == 0 ? 0 : 2;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 2;
        }
        if (c != '\n') {
            if (length == sizeof line)
                return 2;
            line[length++] = c;
            continue;
        }
        const long long second = nivora_wake_parse(line, length);
        length = 0;
        if (second < 0)
            return 2;
        struct itimerspec alarm = { { 0, 0 }, { (time_t)second, 0 } };
        if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &alarm, NULL) != 0)
            return 2;
    }
}

#endif
