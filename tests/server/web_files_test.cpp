// The browser version's files from --web DIR: media types, compression by Accept-Encoding,
// caching by content hash, no path out of the folder; the services under /svc/<host>/ on the
// same origin; loopback unless another address is asked for.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/server/ServerProcess.h"

using namespace server_test;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
    // Names such as icons/icon-192.png need their folder first.
    fs::create_directories(path.parent_path());
    // Replaces an existing file, which the caching test uses for its rebuild. Binary mode keeps
    // the bytes as given, and the file is closed when the statement ends.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string gunzip(const std::string& packed) {
    z_stream z{};
    // 15 is the largest window and adding 16 tells zlib to accept the gzip format only, so a bare
    // zlib stream is rejected.
    inflateInit2(&z, 15 + 16);
    // The whole result must fit in this 1 MiB; the fixture's files are around 20 KB. A larger one
    // would not reach the end of the stream and would come back as the marker text.
    std::string out(1 << 20, '\0');
    // zlib only reads the input, but next_in is not declared const unless asked for, hence the
    // cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    // The marker is equal to none of the expected contents, so a broken or truncated stream fails
    // the caller's comparison.
    return status == Z_STREAM_END ? out : "<not gzip>";
}

// The status line and body of a request sent byte for byte as written (no client library
// normalises the path on the way).
std::pair<int, std::string> rawGet(int port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // No connection gives the status -1, which is none of the codes the tests accept.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {-1, ""};
    }
    // The target goes in unescaped, so callers encode what they want encoded. Connection: close
    // lets the loop below end as soon as the answer is complete.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // "HTTP/1.1 404" is twelve characters with the code at offset 9; anything no longer than that
    // holds no usable status line.
    int status = reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
    auto bodyAt = reply.find("\r\n\r\n");
    return {status, bodyAt == std::string::npos ? "" : reply.substr(bodyAt + 4)};
}

// Serves a small folder written for each test, with the table of files doubling as the expected
// answers. The folder lies inside another temporary one that also holds a file which must stay out
// of reach, so tests can try to climb out of it.
class WebFiles : public ::testing::Test {
protected:
    void SetUp() override {
        web_ = fs::path(top_.path()) / "web";
        // A long run of one letter packs very well, which the size check of the compression test
        // relies on.
        const std::string big(20000, 'w');
        // The order matters: tests use entry 0 as index.html and entry 2 as the wasm file.
        // Contents with zero or binary bytes are built with an explicit length, since a plain C
        // string would end at the first zero.
        files_ = {
            {"index.html", "<!DOCTYPE html><title>Slide Out</title>" + big, "text/html; charset=utf-8"},
            {"slideout.js", "var Module={};" + big, "application/javascript"},
            {"slideout.wasm", std::string("\0asm\1\0\0\0", 8) + big, "application/wasm"},
            {"strings.json", "{\"a\":\"" + big + "\"}", "application/json"},
            {"manifest.webmanifest", "{\"name\":\"Slide Out\"}", "application/manifest+json"},
            {"icons/icon-192.png", std::string("\x89PNG\r\n\x1a\n", 8) + big, "image/png"},
            {"icons/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>" + big, "image/svg+xml"},
            {"slideout.data", std::string("\x01\x02\x03", 3) + big, "application/octet-stream"},
            {"sw.js", "self.addEventListener('fetch',()=>{});", "application/javascript"},
            {"slideout.3f9c2a1b.js", "var hashed=1;", "application/javascript"},
        };
        for (const auto& f : files_) writeFile(web_ / f.name, f.bytes);
        // One level above the web folder, so "/../secret.txt" would reach it if the path were
        // followed.
        writeFile(fs::path(top_.path()) / "secret.txt", "the data folder's secret");
        server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--web", web_.string()});
        http_ = server_->client(false);
        // Otherwise the client would unpack gzip answers itself, and the tests could not look at
        // the bytes that were sent.
        http_->set_decompress(false);
    }

    // Asks for uncompressed bytes unless a test passes its own headers, so the body can be
    // compared with the file directly.
    httplib::Result get(const std::string& path, httplib::Headers headers = {{"Accept-Encoding", "identity"}}) {
        return http_->Get(path.c_str(), headers);
    }

    struct File {
        std::string name, bytes, type;
    };
    // Declared first and so destroyed last: the folder is still there while the client and the
    // server are taken down.
    TempDir top_;
    fs::path web_;
    std::vector<File> files_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_F(WebFiles, EachFileComesWithItsMediaTypeAndBytes) {
    for (const auto& f : files_) {
        auto r = get("/" + f.name);
        ASSERT_TRUE(r) << f.name;
        EXPECT_EQ(r->status, 200) << f.name;
        EXPECT_EQ(r->get_header_value("Content-Type"), f.type) << f.name;
        EXPECT_FALSE(r->has_header("Content-Encoding")) << f.name;
        EXPECT_EQ(r->body, f.bytes) << f.name;
    }
    auto root = get("/");
    ASSERT_TRUE(root);
    // The root path is answered with index.html itself, not with a redirect to it.
    EXPECT_EQ(root->body, files_[0].bytes);
    EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // A HEAD tells the length and sends nothing.
    auto head = http_->Head("/slideout.wasm", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // The length a GET would have: 8 bytes of header and 20000 of filler make 20008.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(files_[2].bytes.size()));
    EXPECT_TRUE(head->body.empty());
}

TEST_F(WebFiles, CompressionFollowsAcceptEncodingAndPrefersPrecompressedFiles) {
    // Not real brotli, which shows that the server sends the neighbouring file as it is. It is
    // written after the server has started, so it has to be found at the time of the request.
    writeFile(web_ / "slideout.data.br", "brotli bytes made at build time");
    writeFile(web_ / "strings.json.gz", std::string("\x1f\x8b", 2) + "gzip made at build time");
    // A body of "identity" means the file's own bytes, an empty one means gzip made from them, and
    // any other is compared literally. Only slideout.data has a .br file, so "gzip;q=0, br" for
    // the wasm file leaves nothing but the plain bytes.
    struct Case {
        std::string path, acceptEncoding, encoding, body;  // body: "" for the gzip of the file itself
    } cases[] = {
        {"/slideout.wasm", "gzip, deflate, br", "gzip", ""},
        {"/slideout.js", "gzip", "gzip", ""},
        {"/index.html", "br;q=1.0, gzip;q=0.8", "gzip", ""},
        {"/icons/icon.svg", "*", "gzip", ""},
        {"/slideout.wasm", "gzip;q=0, br", "", "identity"},
        {"/slideout.wasm", "identity", "", "identity"},
        {"/icons/icon-192.png", "gzip", "", "identity"},  // already compressed
        {"/slideout.data", "gzip, br", "br", "brotli bytes made at build time"},
        {"/slideout.data", "gzip", "gzip", ""},
        {"/strings.json", "gzip, br", "gzip", std::string("\x1f\x8b", 2) + "gzip made at build time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " with " + c.acceptEncoding);
        auto r = get(c.path, {{"Accept-Encoding", c.acceptEncoding}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Encoding"), c.encoding);
        // Expected for plain answers too: a shared cache has to know that the header decides which
        // form it stored.
        EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
        // Fetched with the default identity header, so it is the plain form even where a
        // compressed neighbour exists.
        const std::string original = get(c.path)->body;
        if (c.body == "identity") EXPECT_EQ(r->body, original);
        else if (c.body.empty()) {
            EXPECT_EQ(gunzip(r->body), original);
            // A stream that is valid gzip but hardly smaller would pass the comparison above; this
            // asks for less than a quarter.
            EXPECT_LT(r->body.size(), original.size() / 4);
        } else EXPECT_EQ(r->body, c.body);
        // The type stays the file's own.
        EXPECT_EQ(r->get_header_value("Content-Type"), get(c.path)->get_header_value("Content-Type"));
    }
}

TEST_F(WebFiles, TagsFollowTheContentAndCachingTheName) {
    // The name decides. With a content hash in it, as in slideout.3f9c2a1b.js, a file may be kept
    // for 31536000 seconds, which is 365 days; plain names are checked again with the server each
    // time.
    struct Case {
        std::string path, cacheControl;
    } cases[] = {
        {"/", "no-cache"},
        {"/index.html", "no-cache"},
        {"/sw.js", "no-cache"},
        {"/slideout.js", "public, max-age=0, must-revalidate"},
        {"/slideout.wasm", "public, max-age=0, must-revalidate"},
        {"/slideout.3f9c2a1b.js", "public, max-age=31536000, immutable"},
    };
    for (const auto& c : cases) {
        auto r = get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->get_header_value("Cache-Control"), c.cacheControl) << c.path;
    }

    for (const char* encoding : {"identity", "gzip"}) {
        SCOPED_TRACE(encoding);
        auto first = get("/slideout.js", {{"Accept-Encoding", encoding}});
        ASSERT_TRUE(first);
        const std::string tag = first->get_header_value("ETag");
        // An empty or missing tag would make the conditional requests below meaningless.
        ASSERT_GE(tag.size(), 10u);
        auto again = get("/slideout.js", {{"Accept-Encoding", encoding}, {"If-None-Match", tag}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304);
        EXPECT_TRUE(again->body.empty());
        // If-None-Match may list several tags, and a weak form of the right one still matches, so
        // this has to give 304 as well.
        auto weak = get("/slideout.js", {{"Accept-Encoding", encoding}, {"If-None-Match", "\"other\", W/" + tag}});
        ASSERT_TRUE(weak);
        EXPECT_EQ(weak->status, 304);
    }
    // Compressed and plain bytes are two representations with two tags.
    EXPECT_NE(get("/slideout.js")->get_header_value("ETag"),
              get("/slideout.js", {{"Accept-Encoding", "gzip"}})->get_header_value("ETag"));

    // A new build of a file answers the old tag with the new content.
    const std::string oldTag = get("/slideout.js")->get_header_value("ETag");
    // Leaves a gap so that the rewritten file can get a different modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeFile(web_ / "slideout.js", "var Module={rebuilt:true};");
    // The old tag no longer matches, so the full new content has to come back and not a 304.
    auto changed = get("/slideout.js", {{"Accept-Encoding", "identity"}, {"If-None-Match", oldTag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "var Module={rebuilt:true};");
    EXPECT_NE(changed->get_header_value("ETag"), oldTag);
}

TEST_F(WebFiles, NoPathLeavesTheFolder) {
    // A link to the parent folder and one straight to the file in it: paths without any dots that
    // still lead outside.
    fs::create_symlink(top_.path(), web_ / "up");
    fs::create_symlink(fs::path(top_.path()) / "secret.txt", web_ / "secret-link.txt");
    writeFile(web_ / ".hidden", "hidden");
    writeFile(web_ / "sub" / "inside.txt", "inside");
    // Its target lies within the web folder, so it is the link that must keep working.
    fs::create_symlink(web_ / "sub" / "inside.txt", web_ / "inside-link.txt");

    // Climbing in plain and percent-encoded form, with an encoded backslash, through the links,
    // then dot files, folders, a missing file, an encoded zero byte and a doubled slash.
    for (const std::string target :
         {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
          "/sub/..%2f..%2fsecret.txt", "/sub/%2e%2e/%2e%2e/secret.txt", "/.%2e/secret.txt", "/..%5csecret.txt",
          "/up/secret.txt", "/secret-link.txt", "/.hidden", "/%2ehidden", "/sub/", "/sub", "/nothing.js",
          "/index.html%00.png", "//etc/passwd", "/..", "/%2e%2e"}) {
        auto [status, body] = rawGet(server_->port(), target);
        EXPECT_TRUE(status == 404 || status == 400) << target << " answered " << status;
        // Many of the targets contain these words themselves, so an error page that repeated the
        // requested path would fail here too.
        EXPECT_EQ(body.find("secret"), std::string::npos) << target;
        EXPECT_EQ(body.find("hidden"), std::string::npos) << target;
    }
    // Links that stay inside are files like the others.
    auto [status, body] = rawGet(server_->port(), "/inside-link.txt");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "inside");
    // Shows that plain subfolders are served, so the refusals above are not simply due to a path
    // with more than one part.
    EXPECT_EQ(rawGet(server_->port(), "/sub/inside.txt").second, "inside");
}

TEST_F(WebFiles, ServicesAnswerUnderTheHostTheyAreAskedFor) {
    // The same service asked directly of the host and through the page's origin.
    auto hostClient = server_->client(false);
    // The last path is unknown to the services, so refusals are compared between the two ways as
    // well as answers.
    for (const std::string path :
         {"/boot?bundleId=jp.maker.slideout&version=1.0", "/bfad/v1/get?pkgid=jp.maker.slideout",
          "/ad/?id=jp.maker.slideout", "/version/android/jp.maker.slideout/spec.json", "/unknown"}) {
        SCOPED_TRACE(path);
        // The service's host goes in the Host header here, and in the path after /svc/ on the next
        // line.
        auto direct = hostClient->Get(path.c_str(), {{"Host", "api.maker.test"}});
        auto viaPage = get("/svc/api.maker.test" + path);
        ASSERT_TRUE(direct);
        ASSERT_TRUE(viaPage);
        EXPECT_EQ(viaPage->status, direct->status);
        EXPECT_EQ(viaPage->body, direct->body);
        EXPECT_EQ(viaPage->get_header_value("Content-Type"), direct->get_header_value("Content-Type"));
    }
    // Addresses in answers name the asked host, which the page maps back to /svc/.
    auto feed = get("/svc/ads.maker.test/bfad/v1/get?pkgid=jp.maker.slideout");
    ASSERT_TRUE(feed);
    Json list = Json::parse(feed->body);
    ASSERT_FALSE(list.empty());
    // The address starts with the host named in the path, not with the one the test connected to.
    EXPECT_EQ(list[0]["img"].get<std::string>().rfind("http://ads.maker.test/", 0), 0u) << list[0];

    // A body goes through as well, and the log shows the service's own path.
    auto created = postJson(*http_, "/svc/api.maker.test/user/create/web-user", Json{{"mediator_token", "t-1"}});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 200) << created->body;
    auto admin = server_->client();
    // Found under the path without its /svc/ part; one entry means the request was logged once and
    // not once for each form.
    Json requests = bodyJson(admin->Get("/_admin/requests?path=/user/create/web-user"))["response"]["requests"];
    EXPECT_EQ(requests.size(), 1u) << requests.dump();

    // Admin requests are never answered through the page's origin, even with the token.
    auto viaPage = admin->Get("/svc/127.0.0.1/_admin/records");
    ASSERT_TRUE(viaPage);
    EXPECT_EQ(viaPage->status, 403);
    // The same client gets its answer directly, so the 403 comes from the way of asking and not
    // from missing rights.
    EXPECT_EQ(admin->Get("/_admin/records")->status, 200);

    // An empty host, one with an encoded space and one with angle brackets. They go through rawGet
    // so that they arrive exactly as written.
    for (const std::string bad : {"/svc/", "/svc/bad%20host/boot", "/svc/<x>/boot"}) {
        auto [status, body] = rawGet(server_->port(), bad);
        EXPECT_EQ(status, 400) << bad << ": " << body;
    }
}

TEST(WebServerOptions, ListensOnLoopbackUnlessAnotherAddressIsAsked) {
    TempDir data;
    {
        ServerProcess server({"--web", data.path()});  // the first line names 127.0.0.1
        auto r = server.client(false)->Get("/boot?bundleId=jp.maker.slideout&version=1.0");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    // With an address the first line names it (127.0.0.2 still reaches only this machine).
    ExitResult other = runToExit({"--data", data.path(), "--port", "0", "--bind", "127.0.0.2"}, 1500);
    // Only the output is checked: with a good address the server starts and has no reason of its
    // own to exit, so its code says nothing here.
    EXPECT_EQ(other.output.rfind("listening on 127.0.0.2:", 0), 0u) << other.output;
    ExitResult badBind = runToExit({"--data", data.path(), "--port", "0", "--bind", "not-an-address"});
    EXPECT_NE(badBind.code, 0);
    EXPECT_NE(badBind.output.find("bad listen address"), std::string::npos) << badBind.output;
    // A missing web folder is reported at the start, not by answering each request with 404 later.
    ExitResult noFolder = runToExit({"--data", data.path(), "--web", data.path() + "/missing"});
    EXPECT_NE(noFolder.code, 0);
    EXPECT_NE(noFolder.output.find("no web folder"), std::string::npos) << noFolder.output;
}

}  // namespace
