/*
 * Launches a program with its output redirected and returns without waiting, so reaping the pid is
 * left to the caller.
 */
#include "testkit/spawn.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace xl::testkit {

pid_t SpawnLogged(std::vector<std::string> args, const std::string& log, const std::string& cwd) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating descriptor 1 gives both streams one file offset, so neither overwrites the
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Actions run in the order added, so a relative log path is opened before the folder changes.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace xl::testkit
