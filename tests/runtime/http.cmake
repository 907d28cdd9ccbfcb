# The HTTP client test runs a local cpp-httplib server. (Plain signature, as the test targets were linked.)
target_link_libraries(runtime_http_test PkgConfig::HTTPLIB)
