/*
 * Downloads an update package, tests it and starts the installer on it. start_install moves the
 * job into a thread, where install_worker_main runs download_and_verify and then run_installer,
 * reporting through the channel. The package stays in memory until its size, digest and signature
 * have passed; only then is it written to a new private folder. The first error ends the job with
 * Failed. The installer runs as a separate process whose exit is collected but not reported.
 */
#include "updater/install.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/created_files.hpp"
#include "platform/job.hpp"
#include "updater/verify.hpp"

// POSIX leaves this declaration to the program. It is passed on at the spawn, so the installer
// inherits the environment.
extern char **environ;

namespace updater {

namespace fs = std::filesystem;

namespace {

// Takes the code as an argument because posix_spawn returns its error instead of setting errno.
engine::Error errno_error(int code) {
    return engine::Error(std::strerror(code));
}

// Owns one descriptor and closes it on every way out. Copying is forbidden, since two owners would
// close the same number twice; a negative value means nothing is owned.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// A file that did not exist before, of this user alone; nothing follows a planted link.
int create_private_file(const fs::path &path) {
    return engine::create_file(path, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

engine::Status write_package(const fs::path &path, const std::vector<std::uint8_t> &bytes) {
    Fd out(create_private_file(path));
    if (out.fd < 0)
        return std::unexpected(errno_error(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from the count already
        // written. An interrupted call wrote nothing and is simply repeated.
        const ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno_error(errno));
        done += std::size_t(n);
    }
    // Errors that write did not yet show, such as a failing disk, can surface here, before the
    // installer is given the file.
    if (::fsync(out.fd) != 0)
        return std::unexpected(errno_error(errno));
    // Released before closing, so the destructor cannot close the number again after another
    // thread may have reused it. The result is checked because close can report a late write
    // error.
    if (::close(out.release()) != 0)
        return std::unexpected(errno_error(errno));
    return {};
}

// An empty variable counts as unset; an empty root would put the folder in the current directory.
fs::path default_temp_root() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char *v = std::getenv(name); v && *v)
            return v;
    return P_tmpdir;
}

} // namespace

std::string package_file_name(const Manifest &manifest) {
    return fmt::format("lumora-{}-amd64.deb", manifest.version);
}

engine::Result<fs::path> make_private_folder(const fs::path &root) {
    const fs::path base = root.empty() ? default_temp_root() : root;
    const std::string pattern = (base / "lumora-update-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it works on a copy and the error text can still show
    // the pattern.
    std::string name = pattern;
    if (::mkdtemp(name.data()) == nullptr)
        return std::unexpected(errno_error(errno).context(fmt::format("Schreiben {}", pattern)));
    // mkdtemp makes it 0700; the watcher of tests sees it like the files inside.
    if (const Fd folder(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.fd >= 0)
        engine::note_created_file(name, folder.fd);
    return fs::path(name);
}

// The order matters: transfer, digest, signature, and only then the disk. A package that fails a
// test therefore leaves no folder or file behind.
engine::Result<fs::path> download_and_verify(const UpdateSender &events, const Manifest &manifest,
                                             const InstallConfig &config) {
    // The package address comes from the manifest's content, so the https test made for the
    // manifest's own address does not cover it.
    if (auto https = require_https(manifest.url); !https)
        return std::unexpected(std::move(https.error()));
    auto client = build_http_client(HttpJob::Package, config.limits);
    if (!client)
        return std::unexpected(std::move(client.error()));

    std::vector<std::uint8_t> package;
    std::optional<std::uint64_t> announced;
    bool too_big = false, no_memory = false;
    const auto result = client->get(
        manifest.url,
        [&](const platform::HttpHead &head) {
            // A length of zero is treated as not announced, which keeps the progress division
            // below from dividing by zero.
            if (head.length && *head.length > 0)
                announced = head.length;
            // Comes before reserve, so an announced length can never reserve more than the
            // configured maximum.
            if (announced && *announced > config.max_package_bytes) {
                too_big = true;
                return false;
            }
            // Both exceptions are caught inside the callback and become a normal stop: reserve
            // throws length_error beyond the vector's largest size and bad_alloc when memory runs
            // out.
            try {
                if (announced)
                    package.reserve(std::size_t(*announced));
            } catch (const std::bad_alloc &) {
                no_memory = true;
                return false;
            } catch (const std::length_error &) {
                no_memory = true;
                return false;
            }
            return true;
        },
        [&](std::span<const std::uint8_t> piece) {
            // Counts what really arrives, which covers responses that announced no length.
            if (package.size() + piece.size() > config.max_package_bytes) {
                too_big = true;
                return false;
            }
            try {
                package.insert(package.end(), piece.begin(), piece.end());
            } catch (const std::bad_alloc &) {
                no_memory = true;
                return false;
            }
            // With 25 of 100 MiB received this sends 0.25. Without an announced length there is no
            // fraction to give, and the bar stays at the worker's initial 0.
            if (announced)
                events.send(UpdateEvent::Downloading{float(package.size()) / float(*announced)});
            return true;
        });
    using O = platform::HttpResult::Outcome;
    switch (result.outcome) {
    case O::RequestFailed:
    case O::BodyFailed:
        return std::unexpected(transfer_error(result, manifest.url));
    case O::BadStatus:
        return engine::fail("Download antwortet mit HTTP {}", status_text(result.status));
    // The callbacks stop for two reasons only, so without the memory flag the size was the cause.
    case O::Stopped:
        if (no_memory)
            return engine::fail("Nicht genug Speicher für das Paket");
        return engine::fail("Paket zu groß");
    case O::Complete:
        break;
    }

    // Computed over the same buffer that write_package later writes.
    const auto digest = sha256(package);
    if (!digest)
        return std::unexpected(digest.error());
    const std::string computed = lower_hex(*digest);
    if (!digest_matches(manifest.sha256, computed))
        return engine::fail("Prüfsumme stimmt nicht (erwartet {}, erhalten {})", manifest.sha256,
                            computed);
    // The manifest format allows a missing signature, the installation does not.
    if (!manifest.sig)
        return engine::fail("Manifest ohne Signatur – Update abgelehnt");
    // The signature is tested against the raw digest, not against its hexadecimal text.
    if (auto ok = verify_signature(*digest, *manifest.sig, config.public_key); !ok)
        return std::unexpected(std::move(ok.error()));
    // Sent before anything is written, so Failed can still follow when the folder or the file
    // cannot be made.
    events.send(UpdateEvent::Verified{});

    auto folder = make_private_folder(config.temp_root);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    const fs::path path = *folder / package_file_name(manifest);
    if (auto ok = write_package(path, package); !ok)
        return std::unexpected(
            std::move(ok.error()).context(fmt::format("Schreiben {}", path.string())));
    return path;
}

// Success means that the process was started, not that the package was installed.
engine::Status run_installer(const fs::path &package, const InstallConfig &config) {
    const char *const kContext = "Installer starten";
    // posix_spawn does not search PATH, so a bare program name would be looked up in the current
    // directory. An empty list must be refused before front is called.
    if (config.installer.empty() || config.installer.front().empty() ||
        config.installer.front().front() != '/')
        return std::unexpected(engine::Error("kein Installationsprogramm mit festem Pfad "
                                             "eingestellt")
                                   .context(kContext));
    const fs::path log = package.parent_path() / "lumora-update.log";
    // The log must not exist yet, so a second start on a package in the same folder fails here.
    Fd log_fd(create_private_file(log));
    if (log_fd.fd < 0)
        return std::unexpected(errno_error(errno)
                                   .context(fmt::format("Protokoll {}", log.string()))
                                   .context(kContext));

    // args owns the text that argv points into and must outlive the spawn. The package path is
    // appended before any pointer is taken, since growing the vector could move the strings.
    std::vector<std::string> args = config.installer;
    args.push_back(package.string());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    // The argument list has to end in a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order added: the log must be duplicated onto output and
    // error before every descriptor from 3 up is closed. The duplicates do not inherit
    // close-on-exec, so they survive the program start.
    posix_spawn_file_actions_adddup2(&actions, log_fd.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd.fd, STDERR_FILENO);
    // Nothing of the window (sockets, GPU, documents) is handed to the installer.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::unexpected(errno_error(rc).context(kContext));
    // Not waited for; a thread of its own collects the exit so no zombie stays behind.
    platform::start_named_thread("lumora-update-reap", [pid] {
        int status = 0;
        // Repeats only when a signal interrupted the wait. It waits for this one process, so other
        // children are left alone.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    return {};
}

// Turns every returned error and standard exception into one Failed event. The first Downloading
// is sent before connecting, so the receiver hears of the job even if the server is slow to
// answer.
void install_worker_main(UpdateSender events, Manifest manifest, InstallConfig config) {
    events.send(UpdateEvent::Downloading{0.0f});
    try {
        auto path = download_and_verify(events, manifest, config);
        if (!path) {
            events.send(UpdateEvent::Failed{path.error().message()});
            return;
        }
        if (auto ok = run_installer(*path, config); !ok) {
            events.send(UpdateEvent::Failed{ok.error().message()});
            return;
        }
        events.send(UpdateEvent::InstallerStarted{});
    } catch (const std::bad_alloc &) {
        events.send(UpdateEvent::Failed{"Nicht genug Speicher für das Update"});
    } catch (const std::exception &e) {
        events.send(UpdateEvent::Failed{e.what()});
    }
}

UpdateReceiver start_install(Manifest manifest, InstallConfig config) {
    auto [tx, rx] = engine::make_waking_channel<UpdateEvent>();
    // Without its thread the sender is gone: the channel is closed.
    platform::start_named_thread(
        "lumora-update-install",
        [tx = std::move(tx), manifest = std::move(manifest), config = std::move(config)]() mutable {
            install_worker_main(std::move(tx), std::move(manifest), std::move(config));
        });
    return std::move(rx);
}

} // namespace updater
