#include "model/written_metadata.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/exception_error.hpp"
#include "model/appended_update.hpp"
#include "pdfium/password_forms.hpp"

namespace engine {
namespace {

constexpr std::size_t kAesBlock = 16;

// A value that reads the same without decryption: no string anywhere inside it (nor a stream).
bool free_of_strings(QPDFObjectHandle value) {
    if (value.isString() || value.isStream())
        return false;
    if (value.isArray()) {
        for (auto &item : value.aitems())
            if (!free_of_strings(item))
                return false;
    } else if (value.isDictionary()) {
        for (auto &[key, item] : value.ditems())
            if (!free_of_strings(item))
                return false;
    }
    return true;
}

std::string encrypt_rc4(const std::string &key, std::string_view data) {
    auto impl = QPDFCryptoProvider::getImpl();
    std::string out(data.size(), '\0');
    impl->RC4_init(reinterpret_cast<const unsigned char *>(key.data()), int(key.size()));
    impl->RC4_process(reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                      reinterpret_cast<unsigned char *>(out.data()));
    impl->RC4_finalize();
    return out;
}

// AES in CBC mode as PDF stores it: a random first block, then the data padded to whole blocks
// with the number of padding bytes.
std::string encrypt_aes(const std::string &key, std::string_view data) {
    auto impl = QPDFCryptoProvider::getImpl();
    std::array<unsigned char, kAesBlock> iv{};
    impl->provideRandomData(iv.data(), iv.size());
    std::string padded(data);
    const std::size_t pad = kAesBlock - data.size() % kAesBlock;
    padded.append(pad, char(pad));
    std::string out(reinterpret_cast<const char *>(iv.data()), iv.size());
    out.resize(kAesBlock + padded.size());
    std::array<unsigned char, kAesBlock> chain = iv;
    impl->rijndael_init(true, reinterpret_cast<const unsigned char *>(key.data()), key.size(), true,
                        chain.data());
    for (std::size_t at = 0; at < padded.size(); at += kAesBlock)
        impl->rijndael_process(reinterpret_cast<unsigned char *>(padded.data() + at),
                               reinterpret_cast<unsigned char *>(out.data() + kAesBlock + at));
    impl->rijndael_finalize();
    return out;
}

// The dictionary entries of a metadata stream that a new object can repeat as they are: no
// length (it is written anew), values resolved, nothing that holds a string (it would need the
// file's encryption).
std::string repeatable_entries(QPDFObjectHandle dict) {
    std::string out;
    for (auto &[name, value] : dict.ditems()) {
        if (name == "/Length" || !free_of_strings(value))
            continue;
        out += fmt::format("{} {} ", name, value.unparseResolved());
    }
    return out;
}

bool has_filter(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    return filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
}

LoadedMetadata metadata_of(QPDF &pdf) {
    LoadedMetadata out;
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream())
        return out;
    out.present = true;
    QPDFObjectHandle dict = metadata.getDict();
    out.filtered = has_filter(dict);
    out.entries = repeatable_entries(dict);
    auto data = metadata.getRawStreamData();
    out.data.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    return out;
}

// Whether bytes in memory can hold no metadata stream: the name a catalog gives it appears
// nowhere, and no object stream could hide it. Dictionary keys are never encrypted, and the
// engine's own saves (most documents in memory are its snapshots) write the name plainly, so
// parsing the whole file is left to the few that may have one; a document reloaded after every
// edit would otherwise pay for it on each save.
bool surely_without_metadata(std::span<const std::uint8_t> bytes) {
    auto holds = [&](std::string_view name) {
        return ::memmem(bytes.data(), bytes.size(), name.data(), name.size()) != nullptr;
    };
    return !holds("/Metadata") && !holds("/ObjStm");
}

Result<LoadedMetadata> read_metadata(SourceView source, const std::string &password) {
    if (!source.bytes.empty() && surely_without_metadata(source.bytes))
        return LoadedMetadata{};
    if (source.bytes.empty() && source.fd < 0)
        return LoadedMetadata{};
    std::unique_ptr<QPDF> pdf;
    std::optional<Error> failure;
    process_with_password_forms(password, [&](const char *pw) {
        pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        if (!source.bytes.empty()) {
            pdf->processMemoryFile("geladen", reinterpret_cast<const char *>(source.bytes.data()),
                                   source.bytes.size(), pw);
            return;
        }
        // qpdf reads through its own descriptor, from the start; PDFium reads the file at
        // fixed offsets, so the shared position disturbs neither.
        const int own = ::dup(source.fd);
        FILE *file = own >= 0 ? ::fdopen(own, "rb") : nullptr;
        if (!file) {
            if (own >= 0)
                ::close(own);
            failure = Error(system_error_text(errno));
            return;
        }
        std::rewind(file);
        pdf->processFile("geladen", file, true, pw);
    });
    if (failure)
        return std::unexpected(std::move(*failure));
    return metadata_of(*pdf);
}

Status restore_metadata(Bytes &saved, const LoadedMetadata &loaded, const std::string &password) {
    const std::string_view file(reinterpret_cast<const char *>(saved.data()), saved.size());
    std::unique_ptr<QPDF> read;
    process_with_password_forms(password, [&](const char *pw) {
        read = std::make_unique<QPDF>();
        read->setSuppressWarnings(true);
        read->processMemoryFile("gespeichert", file.data(), file.size(), pw);
    });
    QPDF &pdf = *read;
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream() || !metadata.isIndirect())
        return {};
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e streams{}, strings{}, files{};
    bool encrypted = pdf.isEncrypted(R, P, V, streams, strings, files);
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (encrypted && V >= 4) {
        QPDFObjectHandle clear = trailer.getKey("/Encrypt").getKey("/EncryptMetadata");
        if ((clear.isBool() && !clear.getBoolValue()) || streams == QPDF::e_none)
            encrypted = false;
    }
    if (!encrypted && !loaded.filtered)
        return {}; // written as loaded
    const QPDFObjGen og = metadata.getObjGen();
    std::string sealed = loaded.data;
    if (encrypted) {
        const bool aes = streams == QPDF::e_aes || streams == QPDF::e_aesv3;
        const std::string key =
            QPDF::compute_data_key(pdf.getEncryptionKey(), og.getObj(), og.getGen(), aes, V, R);
        sealed = aes ? encrypt_aes(key, loaded.data) : encrypt_rc4(key, loaded.data);
    }
    return append_update(
        saved, pdf,
        {{og, fmt::format("<< {}/Length {} >>\nstream\n", loaded.entries, sealed.size()) + sealed +
                  "\nendstream"}});
}

} // namespace

Result<LoadedMetadata> read_loaded_metadata(SourceView source, const std::string &password) {
    auto read = catching_exceptions([&] { return read_metadata(source, password); });
    if (!read)
        return std::unexpected(std::move(read.error()).context("Metadaten des Dokuments lesen"));
    return read;
}

Status restore_written_metadata(Bytes &saved, const LoadedMetadata &loaded,
                                const std::string &password) {
    if (!loaded.present)
        return {};
    const std::size_t before = saved.size();
    auto done = catching_exceptions([&] { return restore_metadata(saved, loaded, password); });
    if (!done) {
        saved.resize(before); // a half-written update goes again
        return std::unexpected(std::move(done.error()).context("Metadaten speichern"));
    }
    return {};
}

} // namespace engine
