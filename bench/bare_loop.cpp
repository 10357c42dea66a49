// The floor for one refresh: read every /proc/[pid]/stat, the exe link and
// every /proc/[pid]/task/[tid]/stat, N times, and do nothing with them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool numeric(const char* s) {
    if (*s == '\0') {
        return false;
    }
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') {
            return false;
        }
    }
    return true;
}

void readFile(int dirfd, const char* name, char* buf, std::size_t size) {
    const int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (read(fd, buf, size) > 0) {
        }
        close(fd);
    }
}

} // namespace

int main(int argc, char** argv) {
    const long repeat = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    char buf[4096];
    long files = 0;
    for (long n = 0; n < repeat; ++n) {
        DIR* proc = opendir("/proc");
        if (proc == nullptr) {
            std::perror("/proc");
            return 1;
        }
        while (const dirent* e = readdir(proc)) {
            if (!numeric(e->d_name)) {
                continue;
            }
            const int pd = openat(dirfd(proc), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (pd < 0) {
                continue;
            }
            readFile(pd, "stat", buf, sizeof buf);
            readlinkat(pd, "exe", buf, sizeof buf);
            const int td = openat(pd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DIR* task = td >= 0 ? fdopendir(td) : nullptr) {
                while (const dirent* t = readdir(task)) {
                    if (numeric(t->d_name)) {
                        const int tfd =
                            openat(dirfd(task), t->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                        if (tfd >= 0) {
                            readFile(tfd, "stat", buf, sizeof buf);
                            close(tfd);
                        }
                    }
                }
                closedir(task);
            }
            ++files;
            close(pd);
        }
        closedir(proc);
    }
    std::printf("%ld\n", files);
    return 0;
}
