// Starting a helper program (a seeder, a server) in the background with its output in a file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xl::testkit {

// Starts args[0] (looked up in PATH) with args, stdout and stderr both into log, in folder cwd
// when one is given; the child's pid, or -1 when it could not start.
pid_t SpawnLogged(std::vector<std::string> args, const std::string& log,
                  const std::string& cwd = {});

}  // namespace xl::testkit
