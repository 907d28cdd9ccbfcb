// Device keys and quotas as the routes apply them.
#pragma once

#include <string>

#include "server/Quota.h"
#include "server/Router.h"

// Checks the request's device key ("Authorization: Device <key>") for `uid`. A refused
// request is answered (401, or 429 when a new uid is over its address's quota) and gives
// false. A key issued for the reply lands in `issuedKey`. A new uid is counted against the
// address's quota of new users.
bool authorizeRequest(Services& s, const httplib::Request& req, httplib::Response& res, const std::string& uid,
                      bool mayIssue, std::string& issuedKey);
