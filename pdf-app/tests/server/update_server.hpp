// The local HTTPS server of the updater's tests (tests/updater/server_start.sh), as the tests
// see it: its port, its test CA, and a docroot into which a test puts its manifests and packages.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "updater/check.hpp"
#include "updater/verify.hpp"

namespace update_server {

namespace fs = std::filesystem;

inline fs::path state() {
    return LUMORA_UPDATE_SERVER_DIR;
}

inline std::string port() {
    std::ifstream in(state() / "port");
    std::string p;
    in >> p;
    return p;
}

// https://127.0.0.1:PORT/ROUTE
inline std::string url(const std::string &route) {
    return "https://127.0.0.1:" + port() + "/" + route;
}

// The same server with a certificate that ended yesterday.
inline std::string expired_url(const std::string &route) {
    std::ifstream in(state() / "expired-port");
    std::string p;
    in >> p;
    return "https://127.0.0.1:" + p + "/" + route;
}

// A plain TCP port on 127.0.0.1 that answers nothing and only counts who connects: an http
// address aimed at it shows whether anything was fetched from there.
struct PlainListener {
    int fd = -1;
    int port = 0;
    PlainListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len))
            ADD_FAILURE() << "no plain listener";
        port = ntohs(a.sin_port);
    }
    PlainListener(const PlainListener &) = delete;
    PlainListener &operator=(const PlainListener &) = delete;
    ~PlainListener() { ::close(fd); }
    std::string url(const std::string &route) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + route;
    }
    int connections() const {
        int n = 0;
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++n)
            ::close(c);
        return n;
    }
};

// Percent-encodes an address for the server's /redirect-url/ route.
inline std::string encoded(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
            out += char(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// A file in the docroot, named after the running test so that parallel tests never meet.
inline std::string put(const std::string &name, const std::string &bytes) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string file = std::string(info->test_suite_name()) + "-" + info->name() + "-" + name;
    std::ofstream(state() / "docroot" / file, std::ios::binary) << bytes;
    return file;
}

// Trust the test CA, as a test build does with LUMORA_TEST_CA_FILE.
inline void trust_test_ca() {
    ::setenv("LUMORA_TEST_CA_FILE", (state() / "ca.pem").c_str(), 1);
}

// Every event of a job, until its channel closes.
inline std::vector<updater::UpdateEvent> all_events(updater::UpdateReceiver &rx) {
    std::vector<updater::UpdateEvent> out;
    while (auto e = rx.recv())
        out.push_back(std::move(*e));
    return out;
}

struct Signer {
    std::array<unsigned char, 32> pk{};
    std::array<unsigned char, 64> sk{};
    Signer() {
        if (sodium_init() < 0)
            ADD_FAILURE() << "libsodium did not start";
        const char seed[] = "lumora-update-test-seed-not-real";
        crypto_sign_seed_keypair(pk.data(), sk.data(),
                                 reinterpret_cast<const unsigned char *>(seed));
    }
    std::string key_hex() const { return updater::lower_hex(pk); }
    std::string sign_hex(const void *msg, std::size_t size) const {
        std::array<unsigned char, 64> sig{};
        crypto_sign_detached(sig.data(), nullptr, static_cast<const unsigned char *>(msg), size,
                             sk.data());
        return updater::lower_hex(sig);
    }
    // The publisher's signature: over the 32 digest bytes of the package.
    std::string sign_package(const std::string &package) const {
        const auto d =
            updater::sha256(
                std::span(reinterpret_cast<const std::uint8_t *>(package.data()), package.size()))
                .value();
        return sign_hex(d.data(), d.size());
    }
};

inline std::string digest_hex(const std::string &package) {
    return updater::lower_hex(
        updater::sha256(
            std::span(reinterpret_cast<const std::uint8_t *>(package.data()), package.size()))
            .value());
}

inline std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    randombytes_buf(s.data(), n);
    return s;
}

} // namespace update_server
