/* A hostile caller of the generated driver inside the test guest: several
 * threads, a forked child and a duplicated descriptor on one open node,
 * frees of mapped buffers and of addresses the driver never handed out,
 * allocations whose answer cannot be written back, mappings beyond an
 * allocation, mappings moved, shrunk and split, a
 * private mapping made writable afterwards, a mapping kept past close()
 * while the module is asked to unload, unbalanced and repeated keyboard
 * locks, a node closed with allocations outstanding. The kernel must come out of it
 * unharmed; the guest's init reads its log afterwards.
 *
 *   drvhostile NODE   prints "PASS name" or "FAIL name: detail" for
 *                     driver_free_while_mapped_refused and
 *                     driver_keyboard_balanced, then "stress: ..." with the
 *                     count of requests the threads made
 *   drvhostile kbd NAME   PASS/FAIL NAME: a keyboard byte raises an
 *                     interrupt (line 1 is enabled: its disable depth is 0)
 *   drvhostile pty COMMAND...   runs COMMAND on a new terminal, answers
 *                     each page pause with a key, copies its output and
 *                     ends with "pty: status N, pauses K"; with
 *                     PTY_TERM_AFTER=N set, COMMAND gets SIGTERM just after
 *                     the key for pause N
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hw/orbfldrv_abi.h"

#define PAGE 4096L

static int failures;

static void result(int ok, const char* name, const char* detail) {
    if (ok)
        printf("PASS %s\n", name);
    else
        printf("FAIL %s: %s\n", name, detail);
    fflush(stdout);
    failures += !ok;
}

/* Collects the first few broken expectations of one check. */
static char notes[1024];
static void note(const char* fmt, ...) {
    size_t used = strlen(notes);
    if (used > sizeof(notes) - 80) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(notes + used, sizeof(notes) - used, fmt, ap);
    va_end(ap);
    strncat(notes, "; ", sizeof(notes) - strlen(notes) - 1);
}
#define EXPECT(cond, ...)               \
    do {                                \
        if (!(cond)) note(__VA_ARGS__); \
    } while (0)

static int request(int fd, unsigned long cmd, void* arg) { return ioctl(fd, cmd, arg) == 0 ? 0 : -errno; }

static int alloc(int fd, long size, ORBFLDRV_ALLOC* rec) {
    memset(rec, 0, sizeof(*rec));
    rec->size = size;
    return request(fd, CMD_ALLOC, rec);
}

static int release(int fd, uint64_t phys) {
    ORBFLDRV_ALLOC rec;
    memset(&rec, 0, sizeof(rec));
    rec.kphysadd = phys;
    return request(fd, CMD_FREE, &rec);
}

static long irq1_count(void) {
    FILE* f = fopen("/proc/interrupts", "r");
    char line[1024];
    long total = -1;
    if (f == NULL) return -1;
    while (fgets(line, sizeof(line), f) != NULL) {
        char* p = line;
        while (*p == ' ') p++;
        if (strncmp(p, "1:", 2) != 0) continue;
        p += 2;
        total = 0;
        for (;;) {
            char* end;
            long n = strtol(p, &end, 10);
            if (end == p) break;
            total += n;
            p = end;
        }
        break;
    }
    fclose(f);
    return total;
}

/* A byte in the keyboard controller's output buffer as if the keyboard had
 * sent it (command D2h): interrupt line 1 fires if it is enabled. True when
 * an interrupt arrived. */
static int keyboard_interrupts(void) {
    long before = irq1_count();
    outb(0xD2, 0x64);
    usleep(1000);
    outb(0x00, 0x60);
    usleep(100000);
    return before >= 0 && irq1_count() > before;
}

/* ---- freeing what is still mapped, and what was never handed out ---- */

static void reshaped_mappings(const char* node, int fd);

struct mapper {
    int fd;
    int stop;
    long maps;
};
/* Maps and unmaps the current allocation, whatever it is, until told to stop. */
static void* map_current(void* arg) {
    struct mapper* m = arg;
    while (!__atomic_load_n(&m->stop, __ATOMIC_RELAXED)) {
        void* p = mmap(NULL, PAGE, PROT_READ, MAP_SHARED, m->fd, 0);
        if (p != MAP_FAILED) {
            m->maps++;
            munmap(p, PAGE);
        }
    }
    return NULL;
}

static void free_while_mapped(const char* node, int fd) {
    ORBFLDRV_ALLOC a, b, c;
    int rc;
    notes[0] = 0;

    EXPECT(alloc(fd, 2 * PAGE, &a) == 0, "alloc A");
    uint32_t* p = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    EXPECT(p != MAP_FAILED, "mmap A errno %d", errno);
    if (p == MAP_FAILED) goto out;
    rc = release(fd, a.kphysadd);
    EXPECT(rc == -EBUSY, "free of mapped A answered %d", rc);
    EXPECT(p[1] == (ORBFLDRV_FILL_TAG << 16) + 1, "A's mapping reads %#x", p[1]);
    p[1] = 0x5a5a5a5a;
    /* the pages of A are not handed out again while they are mapped */
    EXPECT(alloc(fd, 2 * PAGE, &b) == 0, "alloc B");
    EXPECT(b.kphysadd != a.kphysadd, "B got A's pages %#llx", (unsigned long long)a.kphysadd);
    EXPECT(release(fd, b.kphysadd) == 0, "free of B");

    /* a child's copy of the mapping counts as well */
    pid_t child = fork();
    if (child == 0) {
        usleep(300000);
        _exit(p[1] == 0x5a5a5a5a ? 0 : 1);
    }
    munmap(p, 2 * PAGE);
    rc = release(fd, a.kphysadd);
    EXPECT(rc == -EBUSY, "free of A mapped by the child answered %d", rc);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child's mapping of A did not hold its data");
    rc = release(fd, a.kphysadd);
    EXPECT(rc == 0, "free of A after the last unmap answered %d", rc);

    /* a partly unmapped area keeps its block until its last page goes */
    EXPECT(alloc(fd, 2 * PAGE, &b) == 0, "alloc B again");
    char* q = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    EXPECT(q != MAP_FAILED, "mmap B errno %d", errno);
    if (q != MAP_FAILED) {
        munmap(q, PAGE);
        rc = release(fd, b.kphysadd);
        EXPECT(rc == -EBUSY, "free of half-unmapped B answered %d", rc);
        munmap(q + PAGE, PAGE);
    }
    rc = release(fd, b.kphysadd);
    EXPECT(rc == 0, "free of unmapped B answered %d", rc);

    /* mappings beyond the allocation */
    EXPECT(alloc(fd, PAGE, &c) == 0, "alloc C");
    void* r = mmap(NULL, 2 * PAGE, PROT_READ, MAP_SHARED, fd, 0);
    EXPECT(r == MAP_FAILED && errno == ENXIO, "mmap of 2 pages of a 1-page block: %s",
           r == MAP_FAILED ? "refused" : "granted");
    r = mmap(NULL, PAGE, PROT_READ, MAP_SHARED, fd, PAGE);
    EXPECT(r == MAP_FAILED && errno == ENXIO, "mmap at offset 4096 of a 1-page block: %s",
           r == MAP_FAILED ? "refused" : "granted");

    /* addresses never handed out, and a second free */
    const uint64_t wrong[] = {c.kphysadd + 1, c.kphysadd + PAGE, c.kphysadd - PAGE, 0, 0x12345000};
    for (size_t i = 0; i < sizeof(wrong) / sizeof(wrong[0]); i++) {
        rc = release(fd, wrong[i]);
        EXPECT(rc == -EINVAL, "free of %#llx answered %d", (unsigned long long)wrong[i], rc);
    }
    rc = release(fd, c.kphysadd);
    EXPECT(rc == 0, "free of C answered %d", rc);
    rc = release(fd, c.kphysadd);
    EXPECT(rc == -EINVAL, "second free of C answered %d", rc);

    /* a record the answer cannot be written to: each allocation is undone,
     * so the table still takes all 128 afterwards */
    ORBFLDRV_ALLOC* ro = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (ro != MAP_FAILED) {
        memset(ro, 0, sizeof(*ro));
        ro->size = PAGE;
        mprotect(ro, PAGE, PROT_READ);
        int faults = 0;
        for (int i = 0; i < 2 * ORBFLDRV_MAX_ALLOCS; i++) faults += request(fd, CMD_ALLOC, ro) == -EFAULT;
        EXPECT(faults == 2 * ORBFLDRV_MAX_ALLOCS, "%d of %d allocations into a read-only record answered EFAULT",
               faults, 2 * ORBFLDRV_MAX_ALLOCS);
        r = mmap(NULL, PAGE, PROT_READ, MAP_SHARED, fd, 0);
        EXPECT(r == MAP_FAILED && errno == ENXIO, "mmap after an undone allocation: %s",
               r == MAP_FAILED ? "refused" : "granted");
        /* the same while another thread maps whatever is current: what it
         * maps must not keep an undone allocation in the table */
        struct mapper m = {fd, 0, 0};
        pthread_t t;
        pthread_create(&t, NULL, map_current, &m);
        faults = 0;
        for (int i = 0; i < 20000; i++) faults += request(fd, CMD_ALLOC, ro) == -EFAULT;
        __atomic_store_n(&m.stop, 1, __ATOMIC_RELAXED);
        pthread_join(t, NULL);
        EXPECT(faults == 20000 && m.maps == 0,
               "%d of 20000 allocations into a read-only record answered EFAULT; another thread mapped them %ld times",
               faults, m.maps);
        static ORBFLDRV_ALLOC all[ORBFLDRV_MAX_ALLOCS];
        int made = 0;
        for (int i = 0; i < ORBFLDRV_MAX_ALLOCS; i++) made += alloc(fd, 1, &all[i]) == 0;
        EXPECT(made == ORBFLDRV_MAX_ALLOCS, "only %d allocations after the undone ones", made);
        for (int i = 0; i < made; i++) release(fd, all[i].kphysadd);
        munmap(ro, PAGE);
    }
    reshaped_mappings(node, fd); /* closes fd */
    fd = -1;
out:
    if (fd >= 0) close(fd);
    result(notes[0] == 0, "driver_free_while_mapped_refused", notes);
}

/* ---- mappings the kernel copies, moves, splits and keeps past a close ---- */

/* Each case maps a fresh allocation, reshapes the mapping, and checks that a
 * free is refused until the last piece is gone. */
static void reshaped_mappings(const char* node, int fd) {
    ORBFLDRV_ALLOC a;
    int rc;

    /* moved by mremap to another address */
    EXPECT(alloc(fd, 2 * PAGE, &a) == 0, "alloc for mremap");
    uint32_t* p = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    uint32_t* spot = mmap(NULL, 2 * PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    uint32_t* moved = p == MAP_FAILED || spot == MAP_FAILED
                          ? MAP_FAILED
                          : mremap(p, 2 * PAGE, 2 * PAGE, MREMAP_MAYMOVE | MREMAP_FIXED, spot);
    EXPECT(moved != MAP_FAILED, "mremap errno %d", errno);
    if (moved != MAP_FAILED) {
        rc = release(fd, a.kphysadd);
        EXPECT(rc == -EBUSY, "free of a moved mapping answered %d", rc);
        EXPECT(moved[PAGE / 4] == (ORBFLDRV_FILL_TAG << 16) + PAGE / 4, "moved mapping reads %#x", moved[PAGE / 4]);
        /* shrunk in place: the first page stays */
        EXPECT(mremap(moved, 2 * PAGE, PAGE, 0) == moved, "mremap shrink errno %d", errno);
        rc = release(fd, a.kphysadd);
        EXPECT(rc == -EBUSY, "free of a shrunk mapping answered %d", rc);
        munmap(moved, PAGE);
    }
    rc = release(fd, a.kphysadd);
    EXPECT(rc == 0, "free after the moved mapping went answered %d", rc);

    /* the middle page unmapped: two pieces remain */
    EXPECT(alloc(fd, 3 * PAGE, &a) == 0, "alloc for a split");
    char* q = mmap(NULL, 3 * PAGE, PROT_READ, MAP_SHARED, fd, 0);
    EXPECT(q != MAP_FAILED, "mmap 3 pages errno %d", errno);
    if (q != MAP_FAILED) {
        munmap(q + PAGE, PAGE);
        munmap(q, PAGE);
        rc = release(fd, a.kphysadd);
        EXPECT(rc == -EBUSY, "free with the last of three pages mapped answered %d", rc);
        munmap(q + 2 * PAGE, PAGE);
    }
    rc = release(fd, a.kphysadd);
    EXPECT(rc == 0, "free after the split mapping went answered %d", rc);

    /* a private mapping may not become writable later either */
    EXPECT(alloc(fd, PAGE, &a) == 0, "alloc for mprotect");
    uint32_t* r = mmap(NULL, PAGE, PROT_READ, MAP_PRIVATE, fd, 0);
    EXPECT(r != MAP_FAILED, "private read-only mmap errno %d", errno);
    if (r != MAP_FAILED) {
        rc = mprotect(r, PAGE, PROT_READ | PROT_WRITE);
        EXPECT(rc != 0, "a private read-only mapping was made writable");
        munmap(r, PAGE);
    }
    EXPECT(release(fd, a.kphysadd) == 0, "free after mprotect");

    /* a mapping outlives close(): the node stays busy and the module stays
     * loaded until it goes */
    EXPECT(alloc(fd, PAGE, &a) == 0, "alloc for close");
    uint32_t* kept = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    EXPECT(kept != MAP_FAILED, "mmap before close errno %d", errno);
    close(fd);
    if (kept != MAP_FAILED) {
        int again = open(node, O_RDWR);
        EXPECT(again < 0 && errno == EBUSY, "open while the closed node's mapping lives: %s",
               again < 0 ? strerror(errno) : "granted");
        if (again >= 0) close(again);
        rc = syscall(SYS_delete_module, "orbfldrv_mod", O_NONBLOCK) == 0 ? 0 : -errno;
        EXPECT(rc == -EWOULDBLOCK, "unload with a mapping alive answered %d", rc);
        EXPECT(kept[3] == (ORBFLDRV_FILL_TAG << 16) + 3, "the kept mapping reads %#x", kept[3]);
        munmap(kept, PAGE);
    }
    fd = open(node, O_RDWR);
    EXPECT(fd >= 0, "open after the last mapping went: %s", strerror(errno));
    if (fd >= 0) {
        void* inherited = mmap(NULL, PAGE, PROT_READ, MAP_SHARED, fd, 0);
        EXPECT(inherited == MAP_FAILED && errno == ENXIO, "a new handle mapped the closed handle's allocation: %s",
               inherited == MAP_FAILED ? strerror(errno) : "granted");
        if (inherited != MAP_FAILED) munmap(inherited, PAGE);
        rc = release(fd, a.kphysadd);
        EXPECT(rc == 0, "free of the allocation kept over the close answered %d", rc);
        close(fd);
    }
}

/* ---- the keyboard line: one lock per handle, undone at release ---- */

static void keyboard_balance(const char* node, int fd) {
    notes[0] = 0;
    EXPECT(keyboard_interrupts(), "line 1 not enabled at the start");
    /* an unlock without a lock must not enable the line a second time */
    EXPECT(request(fd, CMD_UNLOCK_KB, NULL) == 0, "unlock");
    EXPECT(request(fd, CMD_UNLOCK_KB, NULL) == 0, "unlock");
    EXPECT(keyboard_interrupts(), "line 1 off after two unlocks");
    EXPECT(request(fd, CMD_LOCK_KB, NULL) == 0, "lock");
    EXPECT(request(fd, CMD_LOCK_KB, NULL) == 0, "lock");
    EXPECT(!keyboard_interrupts(), "line 1 on while locked");
    EXPECT(request(fd, CMD_UNLOCK_KB, NULL) == 0, "unlock");
    usleep(100000);
    EXPECT(keyboard_interrupts(), "two locks needed more than one unlock");
    /* a lock left by a closed handle goes with it */
    EXPECT(request(fd, CMD_LOCK_KB, NULL) == 0, "lock");
    close(fd);
    usleep(100000);
    EXPECT(keyboard_interrupts(), "line 1 off after the locked node was closed");
    /* and one left by a process that was killed */
    pid_t child = fork();
    if (child == 0) {
        int cfd = open(node, O_RDWR);
        if (cfd < 0 || request(cfd, CMD_LOCK_KB, NULL) != 0) _exit(1);
        pause();
        _exit(0);
    }
    usleep(300000);
    EXPECT(!keyboard_interrupts(), "the child's lock did not hold");
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    usleep(100000);
    EXPECT(keyboard_interrupts(), "line 1 off after the locking process was killed");
    result(notes[0] == 0, "driver_keyboard_balanced", notes);
}

/* ---- many callers on one open node ---- */

struct worker {
    int fd;
    unsigned seed;
    int rounds;
    long requests;
    long unexpected;
};

static uint64_t shared_phys[64]; /* addresses any worker may free: races on purpose */

/* Every address handed out in this process, so that what the races left
 * can be freed afterwards and the table has room again. */
static uint64_t handed_out[8192];
static int handed_count;
static void remember(uint64_t phys) {
    int i = __atomic_fetch_add(&handed_count, 1, __ATOMIC_RELAXED);
    if (i < (int)(sizeof(handed_out) / sizeof(handed_out[0]))) handed_out[i] = phys;
}
static void free_remembered(int fd) {
    int n = handed_count < 8192 ? handed_count : 8192;
    for (int i = 0; i < n; i++) release(fd, handed_out[i]);
}

static void* work(void* arg) {
    struct worker* w = arg;
    for (int i = 0; i < w->rounds; i++) {
        ORBFLDRV_ALLOC rec;
        long size = 1 + (long)(rand_r(&w->seed) % (16 * 1024));
        int rc = alloc(w->fd, size, &rec);
        w->requests++;
        if (rc != 0 && rc != -EINVAL && rc != -ENOMEM) w->unexpected++;
        if (rc == 0) {
            remember(rec.kphysadd);
            shared_phys[rand_r(&w->seed) % 64] = rec.kphysadd;
        }
        /* maps whatever allocation is current, perhaps another caller's */
        char* p = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, w->fd, 0);
        w->requests++;
        if (p != MAP_FAILED) {
            p[rand_r(&w->seed) % PAGE] = 1;
            if (rand_r(&w->seed) % 2) {
                /* a free while mapped: refused, unless the mapping shows
                 * another caller's allocation */
                release(w->fd, rec.kphysadd);
                w->requests++;
            }
            munmap(p, PAGE);
        }
        rc = release(w->fd, rand_r(&w->seed) % 3 ? rec.kphysadd : shared_phys[rand_r(&w->seed) % 64]);
        w->requests++;
        if (rc != 0 && rc != -EINVAL && rc != -EBUSY) w->unexpected++;
        if (rand_r(&w->seed) % 16 == 0) {
            request(w->fd, rand_r(&w->seed) % 2 ? CMD_LOCK_KB : CMD_UNLOCK_KB, NULL);
            w->requests++;
        }
    }
    return NULL;
}

static void stress(const char* node) {
    int fd = open(node, O_RDWR);
    if (fd < 0) {
        printf("stress: cannot open %s: %s\n", node, strerror(errno));
        return;
    }
    int other = dup(fd);
    struct worker w[4];
    pthread_t t[4];
    long requests = 0, unexpected = 0;

    pid_t child = fork();
    if (child == 0) {
        struct worker cw = {fd, 99, 1000, 0, 0};
        work(&cw);
        free_remembered(fd);
        printf("stress child: %ld requests, %ld unexpected answers\n", cw.requests, cw.unexpected);
        fflush(stdout);
        _exit(cw.unexpected != 0);
    }
    for (int i = 0; i < 4; i++) {
        w[i] = (struct worker){i % 2 ? other : fd, (unsigned)i + 1, 1000, 0, 0};
        pthread_create(&t[i], NULL, work, &w[i]);
    }
    for (int i = 0; i < 4; i++) {
        pthread_join(t[i], NULL);
        requests += w[i].requests;
        unexpected += w[i].unexpected;
    }
    int status = 0;
    waitpid(child, &status, 0);
    request(fd, CMD_UNLOCK_KB, NULL);
    free_remembered(fd);

    /* Close with allocations outstanding: they stay for the next opener,
     * which may free some; the module's unload frees the rest. */
    ORBFLDRV_ALLOC kept[8];
    int made = 0;
    for (int i = 0; i < 8; i++) made += alloc(fd, 65536, &kept[i]) == 0;
    close(other);
    close(fd);
    fd = open(node, O_RDWR);
    int freed = 0;
    for (int i = 0; i < 4 && fd >= 0; i++) freed += release(fd, kept[i].kphysadd) == 0;
    if (fd >= 0) close(fd);
    printf(
        "stress: %ld requests from 4 threads, %ld unexpected answers; child %s; %d kept over a close, %d of 4 freed "
        "by the next opener\n",
        requests, unexpected, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "failed", made, freed);
    if (unexpected == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && made == 8 && freed == 4)
        printf("stress: done\n");
    fflush(stdout);
}

/* ---- a program on a terminal, a key for every page pause ---- */

static int pty_run(char** command) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        printf("pty: no terminal: %s\n", strerror(errno));
        return 1;
    }
    const char* slave = ptsname(master);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int s = open(slave, O_RDWR);
        if (s < 0) _exit(126);
        dup2(s, 0);
        dup2(s, 1);
        dup2(s, 2);
        close(master);
        execvp(command[0], command);
        _exit(127);
    }
    /* PTY_TERM_AFTER=N: SIGTERM shortly after the key for pause N, while
     * the next page is being written */
    const char* term_after = getenv("PTY_TERM_AFTER");
    int term_at = term_after != NULL ? atoi(term_after) : 0;
    static const char* prompts[] = {"<Press any key to continue>", "-- More --"};
    char window[256] = {0};
    int pauses = 0;
    for (;;) {
        char buf[512];
        ssize_t n = read(master, buf, sizeof(buf));
        if (n <= 0) break; /* EIO once the last writer has gone */
        fwrite(buf, 1, (size_t)n, stdout);
        /* a prompt may arrive split over two reads */
        for (ssize_t i = 0; i < n; i++) {
            memmove(window, window + 1, sizeof(window) - 2);
            window[sizeof(window) - 2] = buf[i];
            for (size_t k = 0; k < 2; k++) {
                size_t len = strlen(prompts[k]);
                if (memcmp(window + sizeof(window) - 1 - len, prompts[k], len) == 0) {
                    usleep(50000);
                    if (write(master, " ", 1) == 1) pauses++;
                    if (pauses == term_at) {
                        usleep(20000);
                        kill(child, SIGTERM);
                    }
                }
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    printf("\npty: status %d, pauses %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), pauses);
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "pty") == 0) return pty_run(argv + 2);
    if (iopl(3) != 0) perror("iopl");
    if (argc >= 3 && strcmp(argv[1], "kbd") == 0) {
        int ok = keyboard_interrupts();
        result(ok, argv[2], "a keyboard byte raised no interrupt on line 1");
        return !ok;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: drvhostile NODE | drvhostile kbd NAME | drvhostile pty COMMAND...\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        result(0, "driver_free_while_mapped_refused", "cannot open the node");
        result(0, "driver_keyboard_balanced", "cannot open the node");
        return 1;
    }
    free_while_mapped(argv[1], fd); /* closes fd */
    stress(argv[1]);
    /* after the stress, whose callers locked and unlocked at random */
    fd = open(argv[1], O_RDWR);
    keyboard_balance(argv[1], fd); /* closes fd */
    return failures != 0;
}
