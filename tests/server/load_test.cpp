// The load command's ledger check under concurrent devices: batches committed together (and
// replays among them) leave every ledger exact.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

TEST(ServicesLoad, ConcurrentDevicesLeaveEveryLedgerExact) {
    ServerProcess server;
    std::string command = std::string(SLIDEOUT_BIN_DIR) + "/services-load --ports " + std::to_string(server.port()) +
                          " --admin-token " + server.adminToken() + " --devices 24 --requests 4000 --seconds 20 2>&1";
    std::FILE* out = ::popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char buf[1024];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    int status = ::pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("ledger exact: 24 of 24 devices exact"), std::string::npos) << text;
    EXPECT_NE(text.find("errors 0 "), std::string::npos) << text;
}

}  // namespace
