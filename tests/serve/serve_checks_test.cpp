// The parts of boardtune serve that need no socket and no board: reading
// --listen, the request checks, the history ring, the board times of
// ?since= and the metrics writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/boardtune/serve/api.h"
#include "host/boardtune/serve/history.h"
#include "host/boardtune/serve/listen_address.h"
#include "host/boardtune/serve/metrics_writer.h"
#include "host/boardtune/serve/request_checks.h"

namespace {

using namespace boardtune::serve;

// Accepted rows are checked for host, port and loopback, refused rows only for a piece of their
// error text. The host, port and loopback values in a refused row are therefore never compared.
TEST(ServeListen, ReadsAddressesAndRefusesWhatCannotBeChecked) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;  // as bound
    uint16_t port;
    bool loopback;
    const char* errorPart;
  };
  // A port may be left out together with its colon, but a colon with nothing after it is refused.
  // 65536 is one past what uint16_t holds and would wrap to 0 if it were narrowed before the range
  // check. Without brackets, ::1:9180 could itself be read as an IPv6 address.
  const Case cases[] = {
      {"127.0.0.1:9180", true, "127.0.0.1", 9180, true, ""},
      {"localhost:8000", true, "127.0.0.1", 8000, true, ""},
      {"127.0.0.1", true, "127.0.0.1", DefaultPort, true, ""},
      {"127.0.0.1:0", true, "127.0.0.1", 0, true, ""},
      {"[::1]:9180", true, "::1", 9180, true, ""},
      {"192.0.2.7:8080", true, "192.0.2.7", 8080, false, ""},
      {"0.0.0.0:9180", false, "", 0, false, "every address"},  // no Host to check against
      {"[::]:9180", false, "", 0, false, "every address"},
      {"example.com:9180", false, "", 0, false, "host names other than localhost"},
      {"127.0.0.1:65536", false, "", 0, false, "0 to 65535"},
      {"127.0.0.1:", false, "", 0, false, "no port"},
      {"::1:9180", false, "", 0, false, "brackets"},
      {"[::1", false, "", 0, false, "no ]"},
      {":9180", false, "", 0, false, "no address"},
  };
  for (const Case& c : cases) {
    ListenAddress address;
    std::string error;
    const bool ok = ParseListenAddress(c.text, &address, &error);
    // An assertion, so that the fields below are read only when the parse went as the row says.
    ASSERT_EQ(ok, c.ok) << c.text << ": " << error;
    if (ok) {
      EXPECT_EQ(address.host, c.host) << c.text;
      EXPECT_EQ(address.port, c.port) << c.text;
      EXPECT_EQ(address.loopback, c.loopback) << c.text;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
    }
  }
}

// The lists are compared as whole vectors, so an extra name fails as well as a missing one, and
// the order counts.
TEST(ServeListen, HostsAndOriginsNameTheBoundAddressOnly) {
  ListenAddress loop;
  std::string error;
  ASSERT_TRUE(ParseListenAddress("127.0.0.1:9180", &loop, &error));
  EXPECT_EQ(AllowedHosts(loop), (std::vector<std::string>{"127.0.0.1:9180", "localhost:9180"}));
  EXPECT_EQ(AllowedOrigins(loop), (std::vector<std::string>{"http://127.0.0.1:9180", "http://localhost:9180"}));
  ListenAddress lan;
  ASSERT_TRUE(ParseListenAddress("192.0.2.7:80", &lan, &error));
  // Beyond loopback "localhost" names another machine's server for the
  // browser; port 80 may be left out.
  EXPECT_EQ(AllowedHosts(lan), (std::vector<std::string>{"192.0.2.7:80", "192.0.2.7"}));
  ListenAddress six;
  ASSERT_TRUE(ParseListenAddress("[::1]:9180", &six, &error));
  // The parsed host is the bare ::1, so the brackets must be put back before the port is added.
  EXPECT_EQ(AuthorityOf(six), "[::1]:9180");
  EXPECT_EQ(AllowedHosts(six)[0], "[::1]:9180");
}

// Most rows take a request that passes and alter one thing, so a refusal can be traced to that
// change.
TEST(ServeRequestChecks, EachRefusalInItsOrder) {
  Policy policy;
  policy.hosts = {"127.0.0.1:9180", "localhost:9180"};
  policy.origins = {"http://127.0.0.1:9180", "http://localhost:9180"};
  policy.token = "0123456789abcdef0123456789abcdef";
  policy.allowSet = true;
  // The smallest read: a method and a good Host, with no token or Origin set. The GET and HEAD
  // rows pass with just this.
  auto facts = [&](const char* method) {
    RequestFacts f;
    f.method = method;
    f.hasHost = true;
    f.host = "127.0.0.1:9180";
    return f;
  };
  struct Case {
    const char* what;
    RequestFacts facts;
    bool allowSet;
    int status;  // 200: allowed
    const char* reasonPart;
  };
  // The model of an allowed change. Later requests are copied from it, so it has to be complete
  // before the first copy. It sets no Origin and still passes.
  RequestFacts change = facts("PUT");
  change.hasToken = true;
  change.token = policy.token;
  change.contentType = "application/json; charset=utf-8";
  change.hasContentLength = true;
  change.contentLength = "20";
  // The host text stays valid and only the flag is cleared: the flag decides whether a header was
  // there.
  RequestFacts noHost = facts("GET");
  noHost.hasHost = false;
  // A page whose name was pointed at this address reaches the server, but its requests still carry
  // the page's own name in Host.
  RequestFacts rebound = facts("GET");
  rebound.host = "attacker.example:9180";
  RequestFacts caseOfHost = facts("GET");
  caseOfHost.host = "LOCALHOST:9180";
  RequestFacts otherPort = facts("GET");
  otherPort.host = "127.0.0.1:9181";
  RequestFacts crossOrigin = change;
  crossOrigin.hasOrigin = true;
  crossOrigin.origin = "http://attacker.example";
  RequestFacts ownOrigin = change;
  ownOrigin.hasOrigin = true;
  ownOrigin.origin = "http://localhost:9180";
  // Browsers send the word null for an opaque origin, such as a sandboxed frame. It counts as an
  // Origin that does not match, not as a missing one.
  RequestFacts nullOrigin = change;
  nullOrigin.hasOrigin = true;
  nullOrigin.origin = "null";
  RequestFacts noToken = change;
  noToken.hasToken = false;
  noToken.token.clear();
  // Same length, and only the last character differs, so a comparison that stops early would let
  // it through.
  RequestFacts wrongToken = change;
  wrongToken.token = "0123456789abcdef0123456789abcdee";
  // hasToken stays true here, which is why the expected reason is a wrong token and not a missing
  // one.
  RequestFacts emptyToken = change;
  emptyToken.token.clear();
  RequestFacts form = change;
  form.contentType = "application/x-www-form-urlencoded";
  RequestFacts post = change;
  post.method = "POST";
  RequestFacts chunked = change;
  chunked.hasContentLength = false;
  chunked.hasTransferEncoding = true;
  RequestFacts untilClose = change;
  untilClose.hasContentLength = false;
  // Together with atBound this pins the limit as inclusive: MaxBodyBytes passes and one byte more
  // gets 413.
  RequestFacts large = change;
  large.contentLength = std::to_string(MaxBodyBytes + 1);
  RequestFacts atBound = change;
  atBound.contentLength = std::to_string(MaxBodyBytes);
  // The sign must be refused as malformed, with 400. Read as unsigned, -1 would turn into a huge
  // length and get 413 instead.
  RequestFacts badLength = change;
  badLength.contentLength = "-1";
  RequestFacts hugeLength = change;
  hugeLength.contentLength = "99999999999999999999999";
  // The body limit holds for reads too. This row needs MaxBodyBytes to stay below 1000000.
  RequestFacts largeRead = facts("GET");
  largeRead.hasContentLength = true;
  largeRead.contentLength = "1000000";
  // The DELETE request carries no token and still expects 405, so the method is judged before the
  // token.
  const Case cases[] = {
      {"a read", facts("GET"), true, 200, ""},
      {"a HEAD", facts("HEAD"), true, 200, ""},
      {"no Host", noHost, true, 403, "no Host"},
      {"a rebound name", rebound, true, 403, "does not name this server"},
      {"Host of another case", caseOfHost, true, 200, ""},
      {"Host with another port", otherPort, true, 403, "does not name this server"},
      {"a foreign page's change", crossOrigin, true, 403, "only this server's own page"},
      {"the own page's change", ownOrigin, true, 200, ""},
      {"an opaque origin", nullOrigin, true, 403, "only this server's own page"},
      {"a change", change, true, 200, ""},
      {"a change by POST", post, true, 200, ""},
      {"a change without --allow-set", change, false, 403, "--allow-set"},
      {"no token", noToken, true, 403, "no token"},
      {"a wrong token", wrongToken, true, 403, "a wrong token"},
      {"an empty token", emptyToken, true, 403, "a wrong token"},
      {"a form body", form, true, 415, "JSON body"},
      {"DELETE", facts("DELETE"), true, 405, "not served"},
      // The library would read these bodies without a bound.
      {"a chunked body", chunked, true, 411, "Content-Length"},
      {"a body until the connection closes", untilClose, true, 411, "Content-Length"},
      {"a body over the bound", large, true, 413, "larger than"},
      {"a body at the bound", atBound, true, 200, ""},
      {"a length that is no number", badLength, true, 400, "not a number"},
      {"a length past 64 bits", hugeLength, true, 400, "not a number"},
      {"a read with a large body", largeRead, true, 413, "larger than"},
      // Without --allow-set a read still works.
      {"a read without --allow-set", facts("GET"), false, 200, ""},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that one row's allowSet does not carry over to the next.
    Policy p = policy;
    p.allowSet = c.allowSet;
    const Verdict verdict = CheckRequest(p, c.facts);
    EXPECT_EQ(verdict.allowed, c.status == 200) << c.what << ": " << verdict.reason;
    if (c.status != 200) {
      EXPECT_EQ(verdict.httpStatus, c.status) << c.what;
      EXPECT_NE(verdict.reason.find(c.reasonPart), std::string::npos) << c.what << ": " << verdict.reason;
    }
  }
}

TEST(ServeRequestChecks, RefusalQuotesHeadersPrintableAndBounded) {
  Policy policy;
  policy.hosts = {"127.0.0.1:9180"};
  RequestFacts f;
  f.method = "GET";
  f.hasHost = true;
  // The escape sequence would clear a terminal that printed it raw, and the 500 letters would
  // flood a log line. The Host matches nothing in the policy, so the refusal has to quote or drop
  // it.
  f.host = std::string("evil\x1b[2J") + std::string(500, 'a');
  const Verdict verdict = CheckRequest(policy, f);
  ASSERT_FALSE(verdict.allowed);
  EXPECT_EQ(verdict.reason.find('\x1b'), std::string::npos);
  EXPECT_LT(verdict.reason.size(), 200u) << verdict.reason;
}

TEST(ServeRequestChecks, TokensAreFreshAndCompareWhole) {
  const std::string a = NewToken(), b = NewToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(SameToken(a, a));
  // A comparison over the shorter length alone would accept this prefix.
  EXPECT_FALSE(SameToken(a, a.substr(0, 31)));
  // Two empty tokens are equal as strings but must not match, or an unset token could be met by an
  // empty one.
  EXPECT_FALSE(SameToken("", ""));
}

TEST(ServeHistory, KeepsTheLastSamplesAndAnswersThoseAfterATime) {
  // Room for four samples of two series. Six are added, so the oldest two are overwritten.
  History history(4, 2);
  for (uint64_t t = 1; t <= 6; ++t) history.Add(t * 1000000, {static_cast<float>(t), NAN});
  EXPECT_EQ(history.Size(), 4u);  // 1 and 2 went
  const History::Slice all = history.Since(0, 100);
  EXPECT_EQ(all.timesUs, (std::vector<uint64_t>{3000000, 4000000, 5000000, 6000000}));
  EXPECT_EQ(all.series[0], (std::vector<float>{3, 4, 5, 6}));
  // A missing reading is kept as NaN. It needs isnan, because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(all.series[1][0]));
  EXPECT_FALSE(all.more);
  struct Case {
    uint64_t since;
    size_t limit;
    std::vector<uint64_t> times;
    bool more;
  };
  // A reader pages by passing the last time it got. Since 0 with limit 2 gives 3 s and 4 s with
  // more set, and asking again since 4000000 gives 5 s and 6 s.
  const Case cases[] = {
      {4000000, 100, {5000000, 6000000}, false},  // strictly after
      {4500000, 100, {5000000, 6000000}, false},
      {6000000, 100, {}, false},                  // nothing new
      {0, 2, {3000000, 4000000}, true},           // oldest first, the rest next time
  };
  for (const Case& c : cases) {
    const History::Slice slice = history.Since(c.since, c.limit);
    EXPECT_EQ(slice.timesUs, c.times) << "since " << c.since << " limit " << c.limit;
    EXPECT_EQ(slice.more, c.more) << "since " << c.since;
  }
}

TEST(ServeApi, SinceTakesBoardSecondsOnly) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t microseconds;
  };
  // Digits past the microsecond are cut, not rounded: 3.0000019 gives 3000001. Seven decimals are
  // accepted and ten are refused, as are signs, exponents and a point without digits on both
  // sides.
  const Case cases[] = {
      {"0", true, 0},          {"12.5", true, 12500000},   {"3.0000019", true, 3000001},
      {"", false, 0},          {"-1", false, 0},           {"1e3", false, 0},
      {"1.", false, 0},        {".5", false, 0},           {"1.2345678901", false, 0},
      {"9999999999999", false, 0},  // 13 digits: past any board time
  };
  for (const Case& c : cases) {
    uint64_t us = 0;
    ASSERT_EQ(ParseSince(c.text, &us), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(us, c.microseconds) << c.text;
    }
  }
}

TEST(ServeMetrics, WriterEscapesAndRefusesWhatWouldNotParse) {
  MetricsWriter out;
  EXPECT_FALSE(out.Sample({}, 1));  // no family yet
  ASSERT_TRUE(out.Family("board_temp_celsius", "A help with \\ and\nnewline.", MetricType::Gauge));
  // The name alone makes a duplicate, even with another help text. The refused families here and
  // below leave board_temp_celsius current, so the next sample still goes under it.
  EXPECT_FALSE(out.Family("board_temp_celsius", "again", MetricType::Gauge));
  EXPECT_FALSE(out.Family("9lives", "", MetricType::Gauge));
  EXPECT_FALSE(out.Family("with-dash", "", MetricType::Gauge));
  EXPECT_TRUE(out.Sample({{"name", "a \"quoted\" \\ name\n"}}, 40.5));
  EXPECT_FALSE(out.Sample({{"__reserved", "x"}}, 1));
  EXPECT_FALSE(out.Sample({{"a", "1"}, {"a", "2"}}, 1));
  EXPECT_TRUE(out.Sample({}, NAN));
  ASSERT_TRUE(out.Family("board_resets_total", "Resets.", MetricType::Counter));
  EXPECT_TRUE(out.Sample({}, INFINITY));
  // Comparing the whole text also shows that the refused calls wrote nothing. Quotes are escaped
  // in label values, backslashes and newlines in help text too.
  EXPECT_EQ(out.Text(),
            "# HELP board_temp_celsius A help with \\\\ and\\nnewline.\n"
            "# TYPE board_temp_celsius gauge\n"
            "board_temp_celsius{name=\"a \\\"quoted\\\" \\\\ name\\n\"} 40.5\n"
            "board_temp_celsius NaN\n"
            "# HELP board_resets_total Resets.\n"
            "# TYPE board_resets_total counter\n"
            "board_resets_total +Inf\n");
}

TEST(ServeMetrics, ValuesReadBackExactly) {
  // The list includes 5e-324, the smallest positive double, and a fraction that needs far more
  // than six digits to read back equal.
  const double values[] = {0, -3, 12, 1.2, 0.44318181818181446, 1e20, -0.001, 5e-324};
  for (double value : values) {
    const std::string text = MetricValue(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  EXPECT_EQ(MetricValue(12), "12");
  EXPECT_EQ(MetricValue(1.2), "1.2");
  EXPECT_EQ(MetricValue(-INFINITY), "-Inf");
}

}  // namespace

// History readings are written to three decimals; the values a sensor can
// read, rounding at the half, signs and the gaps of a missing reading.
TEST(ServeApi, HistoryReadingsToThreeDecimals) {
  // The float 12.096f is slightly below 12.096, so cutting at three decimals would give 12.095.
  // Rounding can carry into the whole part, as 99.9996 becomes 100, and trailing zeros are
  // dropped.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {40.0f, "40"},      {1323.0f, "1323"},   {0.5f, "0.5"},       {3.3f, "3.3"},        {12.096f, "12.096"},
      {0.0004f, "0"},     {0.0006f, "0.001"},  {-0.25f, "-0.25"},   {-7.0f, "-7"},        {125.125f, "125.125"},
      {1.05f, "1.05"},    {99.999f, "99.999"}, {99.9996f, "100"},   {NAN, "null"},
  };
  History::Slice slice;
  std::vector<SeriesInfo> series;
  slice.series.emplace_back();
  for (const Case& c : cases) {
    // The size is read before the push, so the times run 0, 1 s, 2 s and so on, one for each
    // value.
    slice.timesUs.push_back(slice.timesUs.size() * 1000000);
    slice.series[0].push_back(c.value);
  }
  series.push_back({"0x06030012", "CPU", "C", "temperature"});
  const std::string body = HistoryBody(slice, series, SamplerSettings{});
  std::string expected = "\"values\": [[";
  for (size_t at = 0; at < sizeof cases / sizeof cases[0]; ++at) expected += (at ? ", " : "") + std::string(cases[at].text);
  // The closing brackets pin the end of the list, so further digits or values after the last one
  // would fail.
  EXPECT_NE(body.find(expected + "]]"), std::string::npos) << body;
}
