/*
 * Tests the HTTP layer the release code uses. http::get sends a Request (URL, headers, User-Agent)
 * under an Agent's time limits and returns a response whose status, headers and streamed body are
 * read afterwards. Each test runs local testhttp servers that answer scripted paths and log what
 * they receive, so the checks look at both sides of the exchange. The tests cover redirects and
 * their limits, which headers are forwarded, limits on connecting, the head, body stalls, low
 * speed and total time, TLS with a test certificate authority, and origin normalization.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "releases/http.hpp"
#include "testhttp/server.hpp"

using namespace std::chrono_literals;

namespace orvex::releases {

namespace {

// Short connect and read limits keep failing tests quick; every other Agent setting keeps its
// default.
http::Agent quick() {
    http::Agent a;
    a.connect = 2s;
    a.read = 2s;
    return a;
}

// The third field is the User-Agent, which the server logs check below.
http::Request req(std::string url, http::Headers h = {}) { return {std::move(url), std::move(h), "ua-test"}; }

}  // namespace

// Header lookup ignores case: ETag and X-RateLimit-Remaining are found in lower case, and a
// missing name gives an empty optional. Of the 200000 bytes, read takes 1000, read_all the other
// 199000, and then read returns 0.
TEST(HttpClient, AnswerWithHeadersAndStreamedBody) {
    testhttp::Server s;
    testhttp::Answer a;
    a.body = std::string(200'000, 'x');
    a.headers = {{"ETag", "\"abc\""}, {"X-RateLimit-Remaining", "42"}};
    s.answer("/file", a);
    auto r = http::get(quick(), req(s.url("/file?x=1"), {{"Accept", "text/plain"}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->header("etag"), "\"abc\"");
    EXPECT_EQ(r->header("x-ratelimit-remaining"), "42");
    EXPECT_FALSE(r->header("missing"));
    // Reads never hand out more than asked for.
    char buf[1000];
    auto n = r->read(buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1000u);
    auto rest = r->read_all(1 << 20);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 199'000u);
    EXPECT_EQ(*r->read(buf, sizeof buf), 0u);

    auto log = s.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/file?x=1");
    EXPECT_EQ(log[0].header("User-Agent"), "ua-test");
    EXPECT_EQ(log[0].header("Accept"), "text/plain");
}

// A 304 and the error statuses all come back as successful results carrying the status, so the
// caller decides what they mean.
TEST(HttpClient, ErrorStatusesAnd304AreAnswers) {
    testhttp::Server s;
    for (int status : {304, 403, 404, 429, 500, 503}) {
        s.text("/x", status == 304 ? "" : "oops", status);
        auto r = http::get(quick(), req(s.url("/x")));
        ASSERT_TRUE(r) << status << ": " << r.error();
        EXPECT_EQ(r->status(), status);
    }
}

// The chain runs a, then b, then b, then a. Authorization goes only with the first request and
// stays dropped after any redirect, even back on the first host, while Accept is kept throughout.
TEST(HttpClient, RedirectsAreFollowedAndDropAuthorization) {
    testhttp::Server a{"127.0.0.1"};
    testhttp::Server b{"127.0.0.2"};
    a.redirect("/start", b.url("/hop"), 302);
    b.redirect("/hop", "/hop2", 307);  // relative to b
    b.redirect("/hop2", a.url("/end"), 301);
    a.text("/end", "done");
    auto r = http::get(quick(), req(a.url("/start"), {{"Authorization", "Bearer secret"}, {"Accept", "x/y"}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(*r->read_all(1 << 20), "done");
    EXPECT_EQ(r->url(), a.url("/end"));

    auto la = a.log();
    auto lb = b.log();
    ASSERT_EQ(la.size(), 2u);
    ASSERT_EQ(lb.size(), 2u);
    EXPECT_EQ(la[0].header("Authorization"), "Bearer secret");
    // Not to the other host, and not back to the first host after a redirect.
    EXPECT_FALSE(lb[0].header("Authorization"));
    EXPECT_FALSE(lb[1].header("Authorization"));
    EXPECT_FALSE(la[1].header("Authorization"));
    EXPECT_EQ(la[1].header("Accept"), "x/y");
}

// Six hops from /r0 fail before /r6 is ever requested; starting from /r1 makes five hops, which
// are followed.
TEST(HttpClient, AtMostFiveRedirects) {
    testhttp::Server s;
    for (int i = 0; i < 6; ++i) s.redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1));
    s.text("/r6", "end");
    auto six = http::get(quick(), req(s.url("/r0")));
    ASSERT_FALSE(six);
    EXPECT_NE(six.error().find("redirect"), std::string::npos) << six.error();
    EXPECT_EQ(s.count("/r6"), 0u);

    auto five = http::get(quick(), req(s.url("/r1")));
    ASSERT_TRUE(five) << five.error();
    EXPECT_EQ(*five->read_all(1 << 20), "end");

    // A redirect to another scheme is not followed.
    s.redirect("/ftp", "ftp://127.0.0.1/x");
    EXPECT_FALSE(http::get(quick(), req(s.url("/ftp"))));
}

// With a 300 ms read limit, a head delayed 1500 ms fails and the limit is quoted in ms. A body cut
// at 40000 of 100000 bytes still yields a head, but read_all then fails with a non-empty text.
TEST(HttpClient, StallsAndCutBodiesFail) {
    testhttp::Server s;
    http::Agent agent = quick();
    agent.read = 300ms;

    testhttp::Answer slow_head;
    slow_head.head_delay = 1500ms;
    slow_head.body = "late";
    s.answer("/slow-head", slow_head);
    auto r1 = http::get(agent, req(s.url("/slow-head")));
    ASSERT_FALSE(r1);
    EXPECT_NE(r1.error().find("300 ms"), std::string::npos) << r1.error();

    testhttp::Answer stall;
    stall.body = std::string(100'000, 'y');
    stall.stall = 1500ms;
    s.answer("/stall", stall);
    auto r2 = http::get(agent, req(s.url("/stall")));
    if (r2) {  // the head may come before the stall; the body read must then fail
        auto body = r2->read_all(1 << 20);
        EXPECT_FALSE(body);
    }

    testhttp::Answer cut;
    cut.body = std::string(100'000, 'z');
    cut.body_limit = 40'000;
    s.answer("/cut", cut);
    auto r3 = http::get(quick(), req(s.url("/cut")));
    ASSERT_TRUE(r3) << r3.error();
    auto body = r3->read_all(1 << 20);
    ASSERT_FALSE(body);
    EXPECT_FALSE(body.error().empty());
}

// The read limit counts time without any bytes, not total time: each 150 ms pause is under 1500
// ms, so all 64 KiB arrive.
TEST(HttpClient, SlowButSteadyBodyIsNotAStall) {
    testhttp::Server s;
    http::Agent agent = quick();
    agent.read = 1500ms;
    testhttp::Answer a;
    a.body = std::string(16 * 1024 * 4, 'q');  // four pieces, 600 ms in all
    a.stall = 150ms;                           // well below the read limit each time
    s.answer("/steady", a);
    auto r = http::get(agent, req(s.url("/steady")));
    ASSERT_TRUE(r) << r.error();
    auto body = r->read_all(1 << 20);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->size(), a.body.size());
}

// A body averaging less than low_speed_bytes per second over low_speed_time fails, with this exact
// text. About 80 KB/s is far under 400000.
TEST(HttpClient, ADribblingBodyFailsTheLowSpeedLimit) {
    testhttp::Server s;
    testhttp::Answer a;
    a.body = std::string(16 * 1024 * 8, 'd');  // 16 KiB every 200 ms: about 80 KB/s
    a.stall = 200ms;
    s.answer("/dribble", a);
    http::Agent agent = quick();
    agent.low_speed_bytes = 400'000;
    agent.low_speed_time = 500ms;
    auto r = http::get(agent, req(s.url("/dribble")));
    ASSERT_TRUE(r) << r.error();
    auto body = r->read_all(1 << 20);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "Operation too slow: less than 400000 bytes per second for 500 ms");
}

// A redirect from https to http is refused before the plain server is contacted, while a relative
// redirect on the https server is followed.
TEST(HttpClient, HttpsRedirectsStayOnHttps) {
    auto dir = std::filesystem::temp_directory_path() / ("orvex-tls-redirect-" + std::to_string(::getpid()));
    auto tls = testhttp::make_test_ca(dir);
    testhttp::Server secure{"127.0.0.1", &tls};
    testhttp::Server plain{"127.0.0.2"};
    plain.text("/manifest", "unsigned");
    secure.text("/manifest", "signed");
    secure.redirect("/to-plain", plain.url("/manifest"));
    secure.redirect("/to-secure", "/manifest");
    http::Agent agent = quick();
    // Trusts the test authority, so the https server's certificate verifies.
    agent.ca_file = tls.ca_cert.string();

    auto down = http::get(agent, req(secure.url("/to-plain")));
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), "the server redirected from https to an address without it: " + plain.url("/manifest"));
    EXPECT_EQ(plain.count(), 0u);
    auto same = http::get(agent, req(secure.url("/to-secure")));
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same->read_all(100), "signed");
    // Runs only when no ASSERT above has failed, since a failed ASSERT returns from the test
    // early.
    std::filesystem::remove_all(dir);
}

TEST(HttpClient, NoAnswerAndOverallLimit) {
    // Nothing is expected to answer on port 1 of the loopback address, so the call fails before
    // any response.
    auto refused = http::get(quick(), req("http://127.0.0.1:1/x"));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());

    testhttp::Server s;
    testhttp::Answer slow;
    slow.head_delay = 2s;
    s.answer("/slow", slow);
    http::Agent agent = http::Agent::overall(300ms);
    agent.read = 0ms;
    auto r = http::get(agent, req(s.url("/slow")));
    ASSERT_FALSE(r);
    // "imeout" matches both "Timeout" and "timeout".
    EXPECT_NE(r.error().find("imeout"), std::string::npos) << r.error();

    // The limit covers the redirects too: two hops that each fit in it do not together.
    testhttp::Answer hop;
    hop.status = 302;
    hop.head_delay = 700ms;
    hop.headers = {{"Location", "/hop2"}};
    s.answer("/hop1", hop);
    hop.headers = {{"Location", "/end"}};
    s.answer("/hop2", hop);
    s.text("/end", "end");
    // Two 700 ms hops come to 1400 ms, over the 1000 ms total, so /end is never requested.
    http::Agent whole = http::Agent::overall(1000ms);
    whole.read = 0ms;
    auto hops = http::get(whole, req(s.url("/hop1")));
    ASSERT_FALSE(hops);
    EXPECT_NE(hops.error().find("imeout"), std::string::npos) << hops.error();
    EXPECT_EQ(s.count("/end"), 0u);
}

// The same server succeeds when ca_file names the test authority and fails with the default roots.
TEST(HttpClient, TlsWithInjectedAuthority) {
    auto dir = std::filesystem::temp_directory_path() / ("orvex-tls-" + std::to_string(::getpid()));
    auto tls = testhttp::make_test_ca(dir);
    testhttp::Server s{"127.0.0.1", &tls};
    s.text("/secure", "over tls");
    ASSERT_TRUE(s.origin().starts_with("https://"));

    http::Agent trusted = quick();
    trusted.ca_file = tls.ca_cert.string();
    auto r = http::get(trusted, req(s.url("/secure")));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->read_all(1 << 20), "over tls");

    // The system's roots do not know the test authority.
    auto untrusted = http::get(quick(), req(s.url("/secure")));
    EXPECT_FALSE(untrusted);
    std::filesystem::remove_all(dir);
}

// origin lower-cases the host, fills in the default port (443 for https) and drops the path; other
// schemes and unparsable text give no value.
TEST(HttpClient, Origins) {
    EXPECT_EQ(http::origin("https://Example.org/x?y"), "https://example.org:443");
    EXPECT_EQ(http::origin("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_FALSE(http::origin("ftp://example.org/"));
    EXPECT_FALSE(http::origin("not an address"));
}

}  // namespace orvex::releases
