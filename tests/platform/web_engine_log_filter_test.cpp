// The filter between standard error and the terminal: the web engine's
// report of a certificate it could not verify waits for the sign-in page's
// decision, and goes only when the page refused the chain too.
#include "platform/wm_web_engine_log_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// As the web engine writes them (the stand-in's chain, shown as it failed).
const std::string kReport = "[10876:10943:1213/124304.765833:ERROR:cert_verify_proc_builtin.cc(681)] "
                            "CertVerifyProcBuiltin for localhost "
                            "failed:\n"
                            "----- Certificate i=1 (CN=Lumra stand-in CA,O=Lumra stand-in) -----\n"
                            "ERROR: No matching issuer found\n"
                            "\n"
                            "\n";
const std::string kHandshake =
    "[10876:10957:1213/124304.927290:ERROR:ssl_client_socket_impl.cc(999)] handshake "
    "failed; returned -1, SSL error code 1, net_error -202\n";
const std::string kOther = "qt.network.ssl: something else entirely\n";
const std::string kOtherEngineError =
    "[10876:10876:1213/124336.013270:ERROR:zygote_communication_linux.cc(280)] Failed to send message\n";

struct Filtered
{
    std::string out;
    wm_WebEngineLogFilter filter{[this](std::string_view b) { out.append(b); }};
};

} // namespace

TEST(WebEngineLogFilter, AReportWaitsForThePagesDecision)
{
    const std::string shown = kOther + kReport + kHandshake;
    struct Case
    {
        const char *name;
        const char *decision; // nullptr: none comes
        std::string expected;
    } cases[] = {
        {"accepted after verifying: quiet", "ok localhost", kOther},
        {"refused: shown as it came", "no localhost", shown},
        {"another host's decision changes nothing", "ok example.com", shown},
        {"no decision: shown after the wait", nullptr, shown},
    };
    for (const Case &c : cases) {
        Filtered r;
        r.filter.feed(kReport, 0.0);
        r.filter.feed(kOther, 0.1);
        EXPECT_EQ(kOther, r.out) << c.name << ": other lines pass at once";
        r.filter.feed(kHandshake, 0.2);
        if (c.decision)
            r.filter.control(c.decision, 0.3);
        r.filter.tick(1.0);
        r.filter.tick(wm_WebEngineLogFilter::kHoldSeconds + 1);
        EXPECT_EQ(c.expected, r.out) << c.name;
    }
}

TEST(WebEngineLogFilter, AHostAcceptedOnceStaysQuietAndOtherFailuresShow)
{
    Filtered r;
    r.filter.feed(kReport, 0.0);
    r.filter.control("ok localhost\n", 0.1);
    r.filter.feed(kHandshake, 0.2);
    EXPECT_EQ("", r.out) << "the handshake of the accepted chain";
    // The engine verifies again later and asks nobody: the same host, accepted.
    r.filter.feed(kReport, 100.0);
    r.filter.tick(100.0 + wm_WebEngineLogFilter::kHoldSeconds);
    EXPECT_EQ("", r.out);
    // A chain refused afterwards shows, and other engine errors always do.
    r.filter.feed(kReport, 200.0);
    r.filter.control("no localhost", 200.1);
    r.filter.feed(kOtherEngineError, 200.2);
    EXPECT_EQ(kReport + kOtherEngineError, r.out);
    // A handshake failure with no report before it is not ours to hold.
    r.out.clear();
    r.filter.feed(kHandshake, 300.0);
    EXPECT_EQ(kHandshake, r.out);
}

TEST(WebEngineLogFilter, BytesComeInAnyPiecesAndNothingIsLostAtTheEnd)
{
    Filtered r;
    const std::string all = kOther + kReport + "a line without its end";
    for (size_t i = 0; i < all.size(); i += 7)
        r.filter.feed(std::string_view(all).substr(i, 7), 0.0);
    EXPECT_EQ(kOther, r.out);
    r.filter.tick(0.01);
    EXPECT_EQ(kOther, r.out) << "a partial line waits a moment for its end";
    r.filter.feed("\n", 0.02);
    r.filter.finish();
    EXPECT_EQ(kOther + "a line without its end\n" + kReport, r.out)
        << "a line that is no part of the report passes; the undecided report comes at the end";
}
