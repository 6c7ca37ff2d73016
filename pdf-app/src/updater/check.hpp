// The update check: fetch the manifest, test its version, report through a channel.
#pragma once

#include <string>

#include "engine/channel.hpp"
#include "engine/error.hpp"
#include "updater/client.hpp"
#include "updater/manifest.hpp"

namespace updater {

using UpdateSender = engine::Sender<UpdateEvent>;
using UpdateReceiver = engine::Receiver<UpdateEvent>;

// The manifest at `url`, its version a valid semantic version, or the error whose outermost
// message is the job's failure text.
engine::Result<Manifest> fetch_manifest(const std::string &url, const HttpLimits &limits = {});

// Checking, then one of UpToDate, Available and Failed.
void check_worker_main(UpdateSender events, std::string url, HttpLimits limits = {});

// Starts the check on a thread of its own and returns at once. Should the thread not start, no
// event ever arrives and the channel is closed.
UpdateReceiver start_check(std::string url, HttpLimits limits = {});

} // namespace updater
