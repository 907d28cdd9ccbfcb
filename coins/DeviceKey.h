// The device key of the maker's services. The service hands one out in a reply when a uid
// first reaches it; the device keeps it in the point store, per uid, and sends it with every
// later point, profile and push request as "Authorization: Device <key>". Once the device has
// used it, the service answers that uid to no one else.
#pragma once

#include <string>

#include "runtime/Http.h"
#include "runtime/Value.h"

namespace device_key {

// The key kept for the uid, "" when none.
std::string forUid(const std::string& uid);
// The request headers for the uid (none without a key).
rt::HttpHeaders headers(const std::string& uid);
// Keeps the key a reply handed out for the uid (`key` may be anything: only a text counts).
// `sentKey` is the key the request went with: a reply to a request sent before the device
// held its key now is left alone, as the key it holds may already be the uid's own.
void take(const std::string& uid, const std::string& sentKey, const rt::Value& key);
// The key cut to what a log may show: its first four characters and its length.
std::string masked(const std::string& key);

}  // namespace device_key
