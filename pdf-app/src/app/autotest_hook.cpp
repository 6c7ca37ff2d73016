/*
 * Runs one frame of a self-test in two stages: the run's step gets the frame's input, a way to
 * find targets on screen and the time, and returns actions; these are then carried out in order
 * through the callbacks in AutotestOps. The code here thus reaches the application through the
 * view and those callbacks alone.
 */
#include "app/autotest_hook.hpp"

namespace app {

void autotest_frame(std::optional<autotest::AutotestState> &run, host::RawInput &input,
                    const AutotestView &view, const AutotestOps &ops, autotest::Instant now) {
    if (!run)
        return;
    // Holds the view by reference, which is enough because it is used only during the step below.
    const autotest::TargetResolver resolve = [&view](const autotest::AutotestTarget &target) {
        return resolve_autotest_target(view, target);
    };
    const auto actions = run->step(input, resolve, now);
    for (const auto &action : actions) {
        std::visit(
            [&](const auto &a) {
                using T = std::decay_t<decltype(a)>;
                namespace act = autotest::steps;
                if constexpr (std::is_same_v<T, act::Open>) {
                    if (ops.open_path)
                        ops.open_path(a.path);
                } else if constexpr (std::is_same_v<T, act::Ocr>) {
                    // Without an open tab page 0 is passed on, and the callback decides what to do
                    // with it.
                    if (ops.start_ocr)
                        ops.start_ocr({view.has_tab ? view.current_page : 0});
                } else if constexpr (std::is_same_v<T, act::CheckUpdate>) {
                    if (ops.check_update)
                        ops.check_update();
                } else if constexpr (std::is_same_v<T, act::InstallUpdate>) {
                    // An absent callback and one that returns false end in the same notice, so the
                    // script does not pass over a missing dialog in silence.
                    if (!(ops.install_update && ops.install_update()) && ops.report_error)
                        ops.report_error("Kein Update-Dialog offen");
                } else if constexpr (std::is_same_v<T, act::PrintDialog>) {
                    if (ops.open_print_dialog)
                        ops.open_print_dialog();
                } else if constexpr (std::is_same_v<T, act::PrintGo>) {
                    if (!(ops.print_go && ops.print_go()) && ops.report_error)
                        ops.report_error("Kein Druckdialog offen");
                } else if constexpr (std::is_same_v<T, act::Quit>) {
                    if (ops.request_exit)
                        ops.request_exit();
                }
            },
            action);
    }
}

} // namespace app
