// Toasts on a fake clock: lifetimes, what is logged, which are drawn.
#include <chrono>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "app/app.hpp"
#include "app/toasts.hpp"
#include "engine/log.hpp"
#include "host/events.hpp"
#include "support/headless_gui.hpp"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// Collects the lines of the "lumora::app" logger.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;

  protected:
    // The payload is a view that is valid only during this call, so the text is copied. base_sink
    // holds its mutex around the call, so the vector needs no lock of its own here.
    void sink_it_(const spdlog::details::log_msg &msg) override {
        lines.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
    }
    // Nothing is buffered, so there is nothing to flush.
    void flush_() override {}
};

// Hooks the sink into the application's logger for the length of a test. The destructor removes
// whichever sink is last, so a sink added after this one has to be gone before it runs.
struct Captured {
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    std::shared_ptr<spdlog::logger> logger = engine::log::get(engine::log::kApp);
    Captured() { logger->sinks().push_back(sink); }
    ~Captured() { logger->sinks().pop_back(); }
};

struct FakeClock {
    Instant t{std::chrono::seconds(1000)};
};

TEST(Toasts, LifetimesOnAFakeClock) {
    struct Case {
        const char *name;
        bool error;
        std::chrono::milliseconds age;
        bool kept;
    };
    // A toast goes as soon as its age reaches its lifetime: information at 3500 ms, an error at
    // 7000 ms. The last case puts the clock at 95 s with a stamp of 100 s; the negative age must
    // count as young, not wrap to a huge one.
    const Case cases[] = {
        {"information just shown", false, 0ms, true},
        {"information at 3.49 s", false, 3490ms, true},
        {"information at 3.5 s", false, 3500ms, false},
        {"error at 3.5 s", true, 3500ms, true},
        {"error at 6.99 s", true, 6990ms, true},
        {"error at 7 s", true, 7000ms, false},
        {"clock before the stamp", true, -5000ms, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Instant shown{std::chrono::seconds(100)};
        std::vector<app::Toast> toasts{{"x", shown, c.error}};
        app::expire_toasts(toasts, shown + c.age);
        EXPECT_EQ(toasts.size(), c.kept ? 1u : 0u);
    }
}

TEST(Toasts, ErrorsAreLoggedAsWarningsInformationIsNot) {
    Captured cap;
    // The lambda below holds its own share of the clock, so the time stays valid as long as the
    // App keeps the callback, while the test moves it through t.
    auto clock = std::make_shared<FakeClock>();
    app::App a;
    a.clock = [clock] { return clock->t; };
    a.report_error("Speichern: Zugriff verweigert");
    a.report_error_str("Öffnen fehlgeschlagen: kaputt");
    a.notify("Geöffnet: a.pdf");
    a.notify("Geöffnet: a.pdf"); // the same text twice gives two toasts

    ASSERT_EQ(a.toasts.size(), 4u);
    EXPECT_TRUE(a.toasts[0].is_error);
    EXPECT_TRUE(a.toasts[1].is_error);
    EXPECT_FALSE(a.toasts[2].is_error);
    EXPECT_EQ(a.toasts[0].shown_at, clock->t);
    // Four toasts but two lines: notify() must leave no trace in the log.
    ASSERT_EQ(cap.sink->lines.size(), 2u);
    EXPECT_EQ(cap.sink->lines[0].first, spdlog::level::warn);
    EXPECT_EQ(cap.sink->lines[0].second, "Speichern: Zugriff verweigert");
    EXPECT_EQ(cap.sink->lines[1].second, "Öffnen fehlgeschlagen: kaputt");

    // 3.5 s later the information toasts are gone, the errors stay until 7 s.
    clock->t += 3500ms;
    // The clock stands at 1003.5 s, so all four toasts are 3.5 s old, exactly the limit for
    // information. After the next step they are 7 s old, the limit for errors.
    app::expire_toasts(a.toasts, clock->t);
    EXPECT_EQ(a.toasts.size(), 2u);
    clock->t += 3500ms;
    app::expire_toasts(a.toasts, clock->t);
    EXPECT_TRUE(a.toasts.empty());
}

TEST(Toasts, ErrorToastShownWhenWarningsAreFiltered) {
    Captured cap;
    const auto level = cap.logger->level();
    // err ranks above warn, so the logger drops the warning before it reaches the sink. The toast
    // has to appear all the same.
    cap.logger->set_level(spdlog::level::err);
    app::App a;
    a.report_error("Drucken fehlgeschlagen: kein Drucker");
    // Restored before the expectations, so the logger has its old level again whatever they find.
    cap.logger->set_level(level);
    EXPECT_EQ(a.toasts.size(), 1u);
    EXPECT_TRUE(cap.sink->lines.empty());
}

TEST(Toasts, AtMostTheFourNewestNewestOnTop) {
    struct Case {
        std::size_t count;
        std::vector<std::size_t> shown;
    };
    // The results are indices into the vector, where the newest toast is last. With six toasts, 5,
    // 4, 3 and 2 are shown; 0 and 1 are hidden but stay in the list.
    const Case cases[] = {
        {0, {}},
        {1, {0}},
        {4, {3, 2, 1, 0}},
        {6, {5, 4, 3, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // Default toasts are all alike, so the order can only come from their positions.
        std::vector<app::Toast> toasts(c.count);
        EXPECT_EQ(app::shown_toasts(toasts), c.shown);
    }

    // As the newer ones expire, older ones that outlive them come back into view.
    const Instant t0{std::chrono::seconds(50)};
    std::vector<app::Toast> toasts;
    for (int i = 0; i < 2; ++i)
        toasts.push_back({"alt", t0, true});
    for (int i = 0; i < 4; ++i)
        toasts.push_back({"neu", t0 + 1s, false});
    // The errors are 4.6 s old and stay below 7 s; the information toasts are 3.6 s old and go.
    // The errors at 0 and 1, hidden behind the four newer ones before, are now all that is left.
    app::expire_toasts(toasts, t0 + 4600ms);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(app::shown_toasts(toasts), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(toasts[0].text, "alt");
}

// Where the toasts land on the screen: the newest at the top of the stack, the stack's bottom
// edge 40 px above the window's bottom and its right edge 16 px in from the right.
TEST(Toasts, DrawnWithTheNewestOnTop) {
    test::HeadlessGui gui({1000, 700}, true);
    const host::Palette &pal = host::palette(false);
    const Instant t0{std::chrono::seconds(50)};
    std::vector<app::Toast> toasts{{"Öffnen fehlgeschlagen: alt", t0, true},
                                   {"Gespeichert: neu", t0 + 1s, false}};
    host::Frame frame;
    ImGui::NewFrame();
    // Has to run between NewFrame and Render, as it draws into the current ImGui frame.
    app::show_toasts(toasts, pal, t0 + 2s, frame);
    ImGui::Render();
    const ImDrawList &fg = *ImGui::GetForegroundDrawList();
    // The toasts are found by colour: danger for the error, success for the information.
    auto older = test::colour_bounds(fg, pal.danger.u32());
    auto newer = test::colour_bounds(fg, pal.success.u32());
    ASSERT_TRUE(older);
    ASSERT_TRUE(newer);
    // The older toast sits at the bottom, so its lower edge is at 660. The newer one ends 6 px
    // above the older one's top.
    EXPECT_NEAR(older->Max.y, 700 - 40, 1.0f);
    EXPECT_NEAR(older->Max.x, 1000 - 16, 1.0f);
    EXPECT_NEAR(newer->Max.x, 1000 - 16, 1.0f);
    EXPECT_NEAR(newer->Max.y, older->Min.y - 6, 1.0f);
    // The next toast to expire still has 2.5 s left, yet the next frame is wanted after 250 ms:
    // the wait does not stretch to the expiry.
    EXPECT_EQ(frame.repaint_after, std::chrono::milliseconds(250));
}

} // namespace
