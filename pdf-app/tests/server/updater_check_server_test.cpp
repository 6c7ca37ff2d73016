/*
 * Runs the update check against a local test server and compares the events it sends with the
 * expected ones. A test puts manifests on the server, picks a route that serves them well or
 * badly, and in most cases runs check(), which returns the events as a vector. A check is expected
 * to give exactly two events: Checking, then the outcome. The accepted CA is state of the whole
 * process, so a test sets it before fetching instead of relying on what an earlier test left.
 */
#include "update_server.hpp"

#include <nlohmann/json.hpp>

#include "updater/check.hpp"

using updater::UpdateEvent;
namespace us = update_server;

namespace {

// Just the version varies, so it alone decides between UpToDate and Available. There is no
// signature entry, which is why Outcomes expects a manifest with an empty signature.
std::string manifest_json(const std::string &version) {
    return nlohmann::json{{"version", version},
                          {"url", "https://127.0.0.1/p.deb"},
                          {"sha256", std::string(64, 'a')},
                          {"notes", "Neu"}}
        .dump();
}

// The worker runs on the calling thread and owns the moved sender, so it has finished sending by
// the time the channel is read.
std::vector<UpdateEvent> check(const std::string &url, updater::HttpLimits limits = {}) {
    auto [tx, rx] = engine::make_channel<UpdateEvent>();
    updater::check_worker_main(std::move(tx), url, limits);
    return us::all_events(rx);
}

TEST(UpdateCheckServer, Outcomes) {
    us::trust_test_ca();
    const std::string current = us::put("current.json", manifest_json("0.1.2"));
    const std::string newer = us::put("newer.json", manifest_json("0.2.0"));
    const std::string html = us::put("page.html", "<!DOCTYPE html><html><body>Hallo</body></html>");
    const std::string bad_version = us::put("v.json", manifest_json("v0.2.0"));
    const std::string empty = us::put("empty.json", "");
    std::string huge_notes(updater::kMaxManifestBytes, 'n');
    // Inserting after the opening brace keeps the text valid JSON: {"notes":… becomes
    // {"x":"nnn…","notes":…. The filler alone has kMaxManifestBytes characters, so the whole is
    // over the limit and size is the one reason to refuse it.
    const std::string huge =
        us::put("huge.json", manifest_json("0.2.0").insert(1, R"("x":")" + huge_notes + R"(",)"));
    const std::string refused = "https://127.0.0.1:1/stable.json";
    const updater::Manifest offered{
        "0.2.0", "https://127.0.0.1/p.deb", std::string(64, 'a'), {}, "Neu", false, {}};
    struct Case {
        const char *name;
        std::string url;
        UpdateEvent last;
    };
    // A redirect or a missing length must still give the same manifest as the direct fetch. The
    // size limit has two rows because it must hold both when the server announces a length and
    // when the excess shows up only while reading. 599 has no standard reason phrase, hence the
    // placeholder in its text.
    const Case cases[] = {
        {"up to date", us::url("files/" + current), UpdateEvent::UpToDate{"0.1.2"}},
        {"available", us::url("files/" + newer), UpdateEvent::Available{offered}},
        {"after a redirect", us::url("redirect/files/" + newer), UpdateEvent::Available{offered}},
        {"without a length", us::url("nolength/" + newer), UpdateEvent::Available{offered}},
        {"404", us::url("status/404"),
         UpdateEvent::Failed{"Update-Server antwortet mit HTTP 404 Not Found"}},
        {"599", us::url("status/599"),
         UpdateEvent::Failed{"Update-Server antwortet mit HTTP 599 <unknown status code>"}},
        {"refused port", refused,
         UpdateEvent::Failed{"Update-Server nicht erreichbar: " + refused}},
        {"not https", "ftp://127.0.0.1/stable.json",
         UpdateEvent::Failed{"Update-Adresse muss https verwenden: ftp://127.0.0.1/stable.json"}},
        {"no address", "", UpdateEvent::Failed{"Update-Adresse muss https verwenden"}},
        {"HTML", us::url("files/" + html), UpdateEvent::Failed{"Manifest ist kein gültiges JSON"}},
        {"empty body", us::url("files/" + empty),
         UpdateEvent::Failed{"Manifest ist kein gültiges JSON"}},
        {"cut off", us::url("truncated/" + newer),
         UpdateEvent::Failed{"Verbindung vorzeitig geschlossen: " + us::url("truncated/" + newer)}},
        {"over 1 MiB", us::url("files/" + huge), UpdateEvent::Failed{"Manifest zu groß"}},
        {"over 1 MiB without a length", us::url("nolength/" + huge),
         UpdateEvent::Failed{"Manifest zu groß"}},
        {"expired certificate", us::expired_url("files/" + current),
         UpdateEvent::Failed{"Zertifikat des Update-Servers ist abgelaufen: " +
                             us::expired_url("files/" + current)}},
        {"no semantic version", us::url("files/" + bad_version),
         UpdateEvent::Failed{"Versionsangabe im Manifest ungültig: v0.2.0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = check(c.url);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].is<UpdateEvent::Checking>());
        EXPECT_EQ(events[1], c.last);
        // Compares the texts as plain strings, so a mismatch prints both. If the case expected
        // another kind, std::get throws and the test fails there.
        if (const auto *f = events[1].get<UpdateEvent::Failed>()) {
            EXPECT_EQ(f->text, std::get<UpdateEvent::Failed>(c.last.kind).text);
        }
    }
}

TEST(UpdateCheckServer, SilentServerTimesOut) {
    us::trust_test_ca();
    updater::HttpLimits limits;
    limits.manifest_total = std::chrono::seconds(2);
    const auto url = us::url("stall-head");
    const auto started = std::chrono::steady_clock::now();
    const auto events = check(url, limits);
    // The limit is 2 seconds; the other 8 are slack for a slow machine, so this shows that the
    // limit takes effect, not how exact it is.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], UpdateEvent{UpdateEvent::Failed{
                             "Update-Server antwortet nicht (Zeitüberschreitung): " + url}});
}

TEST(UpdateCheckServer, OnlyHttpsIsFetched) {
    us::trust_test_ca();
    // Counts connections to a plain http port. The count must still be 0 after each case, so an
    // http address has to be refused before connecting, not after a failed exchange.
    const us::PlainListener plain;
    const std::string newer = us::put("newer.json", manifest_json("0.2.0"));
    updater::HttpLimits limits;
    limits.manifest_total = std::chrono::seconds(2);
    struct Case {
        const char *name;
        std::string url;
        std::string text;
    };
    const std::string http_manifest = plain.url("files/" + newer);
    const std::string capitals = "HTTP://127.0.0.1:" + std::to_string(plain.port) + "/m.json";
    const Case cases[] = {
        {"http manifest", http_manifest, "Update-Adresse muss https verwenden: " + http_manifest},
        {"http in capitals", capitals, "Update-Adresse muss https verwenden: " + capitals},
        // The refused step is named, not the https address it started from.
        {"redirect to http", us::url("redirect-url/" + us::encoded(http_manifest)),
         "Weiterleitung auf eine Adresse ohne https abgelehnt: " + http_manifest},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = check(c.url, limits);
        ASSERT_EQ(events.size(), 2u);
        const auto *f = events[1].get<UpdateEvent::Failed>();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->text, c.text);
        EXPECT_EQ(plain.connections(), 0);
    }
}

// Does not call trust_test_ca, because each case sets or clears the variable itself. The three
// outcomes differ within one process, so the check must pick up the variable anew on each run.
TEST(UpdateCheckServer, OnlyTheTestCaIsTrusted) {
    const std::string current = us::put("current.json", manifest_json("0.1.2"));
    const auto url = us::url("files/" + current);
    struct Case {
        const char *name;
        const char *ca; // nullptr: unset
        bool passes;
    };
    // The cases keep c_str() pointers into these two strings, so both must stay alive and
    // unchanged until the loop ends.
    const std::string other = (us::state() / "other-ca.pem").string();
    const std::string test = (us::state() / "ca.pem").string();
    const Case cases[] = {
        {"system store only", nullptr, false},
        {"another CA", other.c_str(), false},
        {"the test CA", test.c_str(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ca)
            ::setenv("LUMORA_TEST_CA_FILE", c.ca, 1);
        else
            ::unsetenv("LUMORA_TEST_CA_FILE");
        const auto events = check(url);
        ASSERT_EQ(events.size(), 2u);
        if (c.passes)
            EXPECT_EQ(events[1], UpdateEvent{UpdateEvent::UpToDate{"0.1.2"}});
        else
            EXPECT_EQ(events[1],
                      UpdateEvent{UpdateEvent::Failed{
                          "Zertifikat des Update-Servers ist nicht vertrauenswürdig: " + url}});
    }
}

// The agent route hands the received User-Agent back as the manifest's notes. The expected text
// contains the program's version, so a new version has to be entered here too.
TEST(UpdateCheckServer, SendsTheUserAgent) {
    us::trust_test_ca();
    auto m = updater::fetch_manifest(us::url("agent"));
    ASSERT_TRUE(m) << m.error().full_text();
    EXPECT_EQ(m->notes, "lumora/0.1.2 (linux)");
}

TEST(UpdateCheckServer, StartCheckRunsOnItsOwnThread) {
    us::trust_test_ca();
    const std::string newer = us::put("newer.json", manifest_json("0.2.0"));
    auto rx = updater::start_check(us::url("files/" + newer));
    const auto events = us::all_events(rx);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].is<UpdateEvent::Checking>());
    EXPECT_TRUE(events[1].is<UpdateEvent::Available>());
}

} // namespace
