/*
 * The first process of a sandboxed run, PID 1 of its namespace: it makes the run's writable
 * space, starts the solution under the run's limits and seccomp filter, and tells the tool how it
 * ended.
 *
 *   run-init [--quiet-sockets] REPORT_FD SPACE LIMITS PROGRAM [ARGS...]
 *
 * --quiet-sockets answers socket (and socketpair of other than unix sockets) with EACCES, as where
 * no name service runs, instead of ending the run: for a runtime that looks its user up at start
 * (a JVM).
 * SPACE is "bytes:files", the size of the one tmpfs that holds /work and /tmp; LIMITS is
 * "resource:soft:hard" items joined by commas (-1: unlimited). The init reads nothing from the
 * run, so nothing the run does changes what it reports: one line on REPORT_FD, a descriptor the
 * solution never holds, "status cpu_seconds peak_bytes floor_bytes" (the solution's own wait
 * status, its processor time and this process's, its peak resident memory, and this process's
 * peak, which the solution's figure holds until its exec). It exits as the solution did (128+N
 * for signal N), or with 126 and a line on standard error when the run cannot be set up.
 *
 * Not dumpable from before the solution starts, so a run cannot open /proc/1/mem, fd or syscall;
 * a namespace's init ignores the signals from inside that it has no handler for.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define WORK "/work"
#define TMP "/tmp"
#define MAX_LIMITS 16
#define SETUP_FAILED 126
#define CANNOT_EXEC 127

typedef struct {
    int resource;
    struct rlimit value;
} Limit;

static Limit limits[MAX_LIMITS];
static int limitCount;

static void fail(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    dprintf(2, "run-init: %s\n", line);
    _exit(SETUP_FAILED);
}

static long long number(const char* text, const char** end) {
    char* stop;
    errno = 0;
    long long value = strtoll(text, &stop, 10);
    if (errno != 0 || stop == text) fail("not a number: %s", text);
    *end = stop;
    return value;
}

static rlim_t limitValue(long long value) { return value < 0 ? RLIM_INFINITY : (rlim_t)value; }

static void readLimits(const char* text) {
    while (*text != '\0') {
        if (limitCount == MAX_LIMITS) fail("too many limits");
        const char* at = text;
        Limit* limit = &limits[limitCount++];
        limit->resource = (int)number(at, &at);
        if (*at++ != ':') fail("a limit is resource:soft:hard: %s", text);
        limit->value.rlim_cur = limitValue(number(at, &at));
        if (*at++ != ':') fail("a limit is resource:soft:hard: %s", text);
        limit->value.rlim_max = limitValue(number(at, &at));
        if (*at == ',')
            ++at;
        else if (*at != '\0')
            fail("limits are joined by commas: %s", text);
        text = at;
    }
}

static void writeFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text, strlen(text)) != (ssize_t)strlen(text)) fail("%s: %s", path, strerror(errno));
    close(fd);
}

static int mountSpace(long long bytes, long long files, const char* more) {
    char options[128];
    // The root folder and its two folders take three of the files.
    snprintf(options, sizeof options, "size=%lld,nr_inodes=%lld,mode=0755%s", bytes, files + 3, more);
    return mount("run", WORK, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options);
}

/* A user and mount namespace of the init's own, whose capabilities mount one tmpfs bounded in
 * bytes and files (bwrap's --size bounds no files), seen as /work and /tmp. */
static void makeSpace(const char* space) {
    const char* at = space;
    long long bytes = number(at, &at);
    if (*at++ != ':') fail("the space is bytes:files: %s", space);
    long long files = number(at, &at);
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("unshare: %s", strerror(errno));
    char map[64];
    snprintf(map, sizeof map, "%u %u 1", (unsigned)uid, (unsigned)uid);
    writeFile("/proc/self/uid_map", map);
    writeFile("/proc/self/setgroups", "deny");
    snprintf(map, sizeof map, "%u %u 1", (unsigned)gid, (unsigned)gid);
    writeFile("/proc/self/gid_map", map);
    // Not executable, so no file the run writes is mapped as code (a native library of its own);
    // in small pages where the kernel has huge ones.
    if (mountSpace(bytes, files, ",huge=never") != 0 && (errno != EINVAL || mountSpace(bytes, files, "") != 0))
        fail("tmpfs: %s", strerror(errno));
    if (mkdir(WORK "/work", 0755) != 0 || mkdir(WORK "/tmp", 0755) != 0) fail("mkdir: %s", strerror(errno));
    if (mount(WORK "/tmp", TMP, NULL, MS_BIND, NULL) != 0 || mount(WORK "/work", WORK, NULL, MS_BIND, NULL) != 0)
        fail("bind: %s", strerror(errno));
    if (chdir(WORK) != 0) fail("chdir: %s", strerror(errno));
}

static void dropCapabilities(void) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3];
    memset(none, 0, sizeof none);
    if (syscall(SYS_capset, &header, none) != 0) fail("capset: %s", strerror(errno));
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
}

static void setLimits(void) {
    for (int i = 0; i < limitCount; ++i)
        if (setrlimit(limits[i].resource, &limits[i].value) != 0) fail("setrlimit: %s", strerror(errno));
}

/* Closes the descriptors low..high; by one call where the kernel has it. */
static void closeAbove(unsigned low, unsigned high) {
    if (low <= high && syscall(SYS_close_range, low, high, 0) != 0)
        for (unsigned fd = low; fd <= high && fd < 1024; ++fd) close((int)fd);
}

/* The rules of tools/README.md's sandbox table. A call that would make a process, or a kernel
 * object whose memory no process's account holds, ends the run (SIGSYS) or fails. */
static const int killed[] = {
    SCMP_SYS(fork),   SCMP_SYS(vfork),        SCMP_SYS(shmget), SCMP_SYS(msgget),
    SCMP_SYS(semget), SCMP_SYS(memfd_create), SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev),
};
/* Answered as a kernel without them would (for clone3 the C library then makes threads with clone,
 * whose flags the filter can read). */
static const int absent[] = {
    SCMP_SYS(clone3),   SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
    SCMP_SYS(io_setup),
};
/* Failed as not permitted, which runtimes that probe them take as a no and go on. Among them:
 * what pins pages in a pipe (vmsplice, splice, tee); filters of its own, each kernel memory
 * (seccomp, and Landlock's rulesets below); locks on files, which other runs see (flock); and what
 * passes descriptors or grows a socket's buffer (sendmsg, setsockopt). */
static const int refused[] = {
    SCMP_SYS(epoll_create),    SCMP_SYS(epoll_create1), SCMP_SYS(eventfd),     SCMP_SYS(eventfd2),
    SCMP_SYS(timerfd_create),  SCMP_SYS(signalfd),      SCMP_SYS(signalfd4),   SCMP_SYS(inotify_init),
    SCMP_SYS(inotify_init1),   SCMP_SYS(fanotify_init), SCMP_SYS(userfaultfd), SCMP_SYS(bpf),
    SCMP_SYS(keyctl),          SCMP_SYS(add_key),       SCMP_SYS(request_key), SCMP_SYS(mq_open),
    SCMP_SYS(perf_event_open), SCMP_SYS(unshare),       SCMP_SYS(setns),       SCMP_SYS(memfd_secret),
    SCMP_SYS(vmsplice),        SCMP_SYS(splice),        SCMP_SYS(tee),         SCMP_SYS(seccomp),
    SCMP_SYS(flock),           SCMP_SYS(sendmsg),       SCMP_SYS(sendmmsg),    SCMP_SYS(setsockopt),
};
static const int refusedLandlock[] = {
    SCMP_SYS(landlock_create_ruleset),
    SCMP_SYS(landlock_add_rule),
    SCMP_SYS(landlock_restrict_self),
};
/* fcntl commands that grow a kernel object: a pipe's buffer, and byte-range locks (one each). */
static const int refusedFcntl[] = {F_SETPIPE_SZ, F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW};
/* prctl options: a filter of the run's own, and huge pages, which the init turned off for it. */
static const int refusedPrctl[] = {PR_SET_SECCOMP, PR_SET_THP_DISABLE};

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* A socket: ended, or with --quiet-sockets failed; a pair of unix sockets is allowed, whose
 * buffers the open files bound (a JVM's file channels hold one). */
static int refuseSockets(scmp_filter_ctx filter, int quietSockets) {
    uint32_t action = quietSockets ? SCMP_ACT_ERRNO(EACCES) : SCMP_ACT_KILL_PROCESS;
    return seccomp_rule_add(filter, action, SCMP_SYS(socket), 0) |
           seccomp_rule_add(filter, action, SCMP_SYS(socketpair), 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX, 0));
}

static scmp_filter_ctx makeFilter(int quietSockets) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    int failed = filter == NULL || seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    failed |= seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1,
                               SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    for (size_t i = 0; i < COUNT(killed); ++i) failed |= seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, killed[i], 0);
    failed |= refuseSockets(filter, quietSockets);
    for (size_t i = 0; i < COUNT(absent); ++i) failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), absent[i], 0);
    for (size_t i = 0; i < COUNT(refused); ++i)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), refused[i], 0);
    for (size_t i = 0; i < COUNT(refusedLandlock); ++i)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), refusedLandlock[i], 0);
    for (size_t i = 0; i < COUNT(refusedFcntl); ++i)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fcntl), 1,
                                   SCMP_A1(SCMP_CMP_EQ, (scmp_datum_t)refusedFcntl[i], 0));
    for (size_t i = 0; i < COUNT(refusedPrctl); ++i)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), 1,
                                   SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)refusedPrctl[i], 0));
    // A file's pages sent into a pipe are held there whole (a large folio for a 4 KiB slice);
    // EINVAL, as for a file that cannot be spliced, has runtimes copy by read and write.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(sendfile), 0);
    // Space reserved on a file is no write, so the file size limit does not see it: the C library
    // then writes what it reserves, within that limit.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(fallocate), 0);
    // Another process's limits (the init's): the C library sets its own with pid 0.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_NE, 0, 0));
    if (failed) fail("the seccomp filter cannot be built");
    return filter;
}

/* In the child: the filter, then the solution; never returns. */
static void start(scmp_filter_ctx filter, char** command) {
    closeAbove(3, ~0U);
    int loaded = seccomp_load(filter);
    if (loaded != 0) {
        dprintf(2, "cannot start %s: the seccomp filter cannot be loaded: %s\n", command[0], strerror(-loaded));
        _exit(CANNOT_EXEC);
    }
    execv(command[0], command);
    dprintf(2, "cannot start %s: %s\n", command[0], strerror(errno));
    _exit(CANNOT_EXEC);
}

static double seconds(struct timeval a, struct timeval b) {
    return (double)(a.tv_sec + b.tv_sec) + (double)(a.tv_usec + b.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
    int quietSockets = argc > 1 && strcmp(argv[1], "--quiet-sockets") == 0;
    argc -= quietSockets;
    argv += quietSockets;
    if (argc < 5) fail("usage: run-init [--quiet-sockets] REPORT_FD SPACE LIMITS PROGRAM [ARGS...]");
    const char* at = argv[1];
    int report = (int)number(at, &at);
    if (*at != '\0' || report < 3 || fcntl(report, F_SETFD, FD_CLOEXEC) != 0) fail("no report descriptor %s", argv[1]);
    closeAbove(3, (unsigned)report - 1);
    closeAbove((unsigned)report + 1, ~0U);
    readLimits(argv[3]);
    makeSpace(argv[2]);
    dropCapabilities();
    // After the namespace is made (its maps are written through /proc/self) and before the
    // solution exists.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) fail("not dumpable: %s", strerror(errno));
    // No transparent huge pages, which the run could pin or leave half unmapped by the 2 MiB
    // outside its resident memory; the solution inherits this, and the filter keeps it.
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) fail("huge pages: %s", strerror(errno));
    setLimits();
    scmp_filter_ctx filter = makeFilter(quietSockets);
    struct rusage own;
    getrusage(RUSAGE_SELF, &own);
    long floor = own.ru_maxrss * 1024L;
    pid_t child = fork();
    if (child < 0) fail("fork: %s", strerror(errno));
    if (child == 0) start(filter, argv + 4);
    seccomp_release(filter);
    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait4: %s", strerror(errno));
    getrusage(RUSAGE_SELF, &own);
    struct timeval solution = {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec,
                               usage.ru_utime.tv_usec + usage.ru_stime.tv_usec};
    struct timeval init = {own.ru_utime.tv_sec + own.ru_stime.tv_sec, own.ru_utime.tv_usec + own.ru_stime.tv_usec};
    dprintf(report, "%d %.6f %ld %ld\n", status, seconds(solution, init), usage.ru_maxrss * 1024L, floor);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
