// Running a check without root, so that read-only files and folders are read-only even when the
// tests run as root.
#pragma once

#include <functional>

namespace xl::testkit {

// Runs call in a child process that has given up root (it becomes nobody) and gives the call's
// result; false when the child could not drop root or did not end normally.
bool RunAsUnprivileged(const std::function<bool()>& call);

}  // namespace xl::testkit
