// The application's side of the updater: starting checks and installs, and what the frame does
// with their events.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "updater/check.hpp"

namespace app {

// Every event waiting in the channel, in order; `closed` tells that every sender is gone.
std::vector<updater::UpdateEvent> drain_update_events(updater::UpdateReceiver &events,
                                                      bool &closed);

// The daily automatic check is due: no update job runs, no self-test, at least 5 whole seconds
// since start, and more than a day since the last check began.
bool daily_update_check_due(bool job_running, bool self_test,
                            std::chrono::steady_clock::duration since_start, std::int64_t now_unix,
                            std::int64_t last_check);

// The text of a channel that closed before its job's last event.
inline constexpr const char *kUpdateJobVanished = "Update-Vorgang ohne Ergebnis beendet";

} // namespace app
