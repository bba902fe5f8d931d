// A file system that writes slowly: every file and folder under the mount
// point is the same path under a backing folder, and writes into it are held
// to a fixed number of bytes a second, as on a slow USB stick. Reads, names
// and syncs pass straight through. For tests that need a save to take real
// seconds on a real file system of its own (not the cache's, so no link).
//
//   nivora-slowfs BACKING MOUNTPOINT BYTES_PER_SECOND [--refuse-locks] [fuse options]
//
// With --refuse-locks every flock() on it fails with ENOLCK, as on a network
// file system whose lock service is down.
//
// Runs in the foreground until unmounted (fusermount3 -u, or umount).
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int g_backing = -1;           // the backing folder
static double g_bytesPerSecond = 1e6;
static pthread_mutex_t g_paceLock = PTHREAD_MUTEX_INITIALIZER;
static double g_nextFree = 0;        // when the pretend disk can take more

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// Takes as long as the pretend disk needs for `bytes` more, however the
// writes come: one pace for every writer.
static void Pace(size_t bytes)
{
    pthread_mutex_lock(&g_paceLock);
    const double now = Now();
    if (g_nextFree < now)
        g_nextFree = now;
    g_nextFree += (double)bytes / g_bytesPerSecond;
    const double until = g_nextFree;
    pthread_mutex_unlock(&g_paceLock);
    for (double left = until - Now(); left > 0; left = until - Now()) {
        struct timespec pause = { (time_t)left, (long)((left - (double)(time_t)left) * 1e9) };
        nanosleep(&pause, NULL);
    }
}

// FUSE hands absolute paths; the backing folder takes them relative.
static const char* Rel(const char* path)
{
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

static int Result(int rc)
{
    return rc < 0 ? -errno : rc;
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->use_ino = 1;
    // No page cache in between: each write reaches Pace as it is made.
    cfg->direct_io = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (fi)
        return Result(fstat((int)fi->fh, st));
    return Result(fstatat(g_backing, Rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(g_backing, Rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    for (struct dirent* entry; (entry = readdir(dir));) {
        struct stat st = { 0 };
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buf, entry->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int MkDir(const char* path, mode_t mode)
{
    return Result(mkdirat(g_backing, Rel(path), mode));
}

static int Unlink(const char* path)
{
    return Result(unlinkat(g_backing, Rel(path), 0));
}

static int RmDir(const char* path)
{
    return Result(unlinkat(g_backing, Rel(path), AT_REMOVEDIR));
}

static int Rename(const char* from, const char* to, unsigned int flags)
{
    return Result(renameat2(g_backing, Rel(from), g_backing, Rel(to), flags));
}

static int Link(const char* from, const char* to)
{
    return Result(linkat(g_backing, Rel(from), g_backing, Rel(to), 0));
}

static int ChMod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        return Result(fchmod((int)fi->fh, mode));
    return Result(fchmodat(g_backing, Rel(path), mode, 0));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return Result(ftruncate((int)fi->fh, size));
    const int fd = openat(g_backing, Rel(path), O_WRONLY);
    if (fd < 0)
        return -errno;
    const int rc = Result(ftruncate(fd, size));
    close(fd);
    return rc;
}

static int UTimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (fi)
        return Result(futimens((int)fi->fh, tv));
    return Result(utimensat(g_backing, Rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(g_backing, Rel(path), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi)
{
    const int fd = openat(g_backing, Rel(path), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    return Result((int)pread((int)fi->fh, buf, size, offset));
}

static int Write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    Pace(size);
    return Result((int)pwrite((int)fi->fh, buf, size, offset));
}

static int StatFs(const char* path, struct statvfs* st)
{
    (void)path;
    return Result(fstatvfs(g_backing, st));
}

static int Release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int FSync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    (void)path;
    return Result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int Access(const char* path, int mask)
{
    return Result(faccessat(g_backing, Rel(path), mask, 0));
}

static int RefuseLock(const char* path, struct fuse_file_info* fi, int op)
{
    (void)path;
    (void)fi;
    (void)op;
    return -ENOLCK;
}

static struct fuse_operations g_operations = {
    .getattr = GetAttr,
    .mkdir = MkDir,
    .unlink = Unlink,
    .rmdir = RmDir,
    .rename = Rename,
    .link = Link,
    .chmod = ChMod,
    .truncate = Truncate,
    .open = Open,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .release = Release,
    .fsync = FSync,
    .readdir = ReadDir,
    .init = Init,
    .access = Access,
    .create = Create,
    .utimens = UTimens,
};

int main(int argc, char* argv[])
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT BYTES_PER_SECOND [--refuse-locks] [fuse options]\n", argv[0]);
        return 2;
    }
    g_backing = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (g_backing < 0) {
        perror(argv[1]);
        return 1;
    }
    g_bytesPerSecond = atof(argv[3]);
    if (g_bytesPerSecond <= 0) {
        fprintf(stderr, "%s: bad BYTES_PER_SECOND\n", argv[3]);
        return 2;
    }
    // fuse_main sees: program, mount point, foreground, its own options.
    char* args[64];
    int count = 0;
    args[count++] = argv[0];
    args[count++] = argv[2];
    args[count++] = "-f";
    int first = 4;
    if (argc > 4 && strcmp(argv[4], "--refuse-locks") == 0) {
        g_operations.flock = RefuseLock;
        ++first;
    }
    for (int i = first; i < argc && count < 63; ++i)
        args[count++] = argv[i];
    args[count] = NULL;
    umask(0);
    return fuse_main(count, args, &g_operations, NULL);
}
