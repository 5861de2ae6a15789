/*
 * Forks to run a check and carries its bool back as the exit status: 1 true, 0 false, 2 when root
 * could not be dropped.
 */
#include "testkit/unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace xl::testkit {

bool RunAsUnprivileged(const std::function<bool()>& call) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        constexpr unsigned kNobody = 65534;
        // The group goes first, because setgid needs the root that setuid gives up.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
        _exit(call() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

}  // namespace xl::testkit
