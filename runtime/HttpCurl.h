// The libcurl transport of rt::HttpRequest: one multi handle, one easy handle per transfer,
// moved on by pump() without ever waiting. Peers' certificates are always verified.
#pragma once

#include <memory>
#include <string>

#include "runtime/Http.h"

namespace rt {

// caBundle: a PEM file to verify peers against instead of the system's; empty for those.
std::shared_ptr<HttpTransport> makeCurlTransport(const std::string& caBundle = {});

}  // namespace rt
