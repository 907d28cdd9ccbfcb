/*
 * Turns the store's verdict on a device key into a go-ahead or an error answer already sent, so a
 * caller given false has only to return.
 */
#include "server/Access.h"

bool authorizeRequest(Services& s, const httplib::Request& req, httplib::Response& res, const std::string& uid,
                      bool mayIssue, std::string& issuedKey) {
    Quotas& q = quotas(s.options);
    // The quota is passed as a callback, so the store decides whether this request draws on it.
    KeyAccess access = s.store.authorize(uid, deviceKeyFromHeader(req.get_header_value("Authorization")), mayIssue,
                                         [&] { return q.newUsers.take(req.remote_addr); });
    switch (access.kind) {
        case KeyAccess::Kind::Granted: issuedKey = access.issuedKey; return true;
        case KeyAccess::Kind::Refused: sendError(res, 401, "this uid belongs to another device"); return false;
        case KeyAccess::Kind::OverQuota: sendError(res, 429, "too many new users from this address"); return false;
    }
    return false;
}
