// Where a logged-in viewer stopped in each file, for the play page: read when a page opens,
// kept about every five seconds and when the viewer pauses or leaves. A page without a session
// is told so and keeps the position in its own storage instead.
#pragma once

#include "cloud/http/router.h"

namespace xl::cloud {

class AccountStore;
class ResumeStore;

// GET /resume.json?key=K: {"account": false} without a session, else {"account": true} with
// "position" and "duration" when one is kept. POST /resume?key=K&t=SECONDS&d=SECONDS keeps one
// (204; 403 from another site's page, 401 without a session, 400 out of bounds). Both stores must
// outlive the router.
void MountResume(Router& router, AccountStore* accounts, ResumeStore& positions);

}  // namespace xl::cloud
