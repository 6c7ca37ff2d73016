// The one modal window of the main window, and what it hands back to the frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "canvas/state.hpp"
#include "dialogs/progress_dialogs.hpp"
#include "engine/edit_command.hpp"
#include "engine/types.hpp"
#include "print/settings.hpp"
#include "print_ui/dialog_state.hpp"
#include "updater/manifest.hpp"

namespace dialogs {

// The paper sizes the page dialogs offer, by their place in the paper size table.
enum class Paper : std::uint64_t { A4 = 0, A5 = 1, A3 = 2, Letter = 3 };

// The file formats of the page image export.
enum class ImageFormat : std::uint8_t { Png = 0, Jpeg = 1 };

struct Modal {
    struct None {};
    struct About {};
    struct ShortcutHelp {};
    struct PasswordPrompt {
        std::filesystem::path path;
        std::string password;
        bool wrong = false;
    };
    struct InsertBlankPage {
        std::uint64_t index = 0;
        Paper paper = Paper::A4;
        bool landscape = false;
    };
    struct ExportPageImages {
        float dpi = 150;
        ImageFormat format = ImageFormat::Png;
        bool all_pages = false;
    };
    struct ExtractPages {
        std::string range;
    };
    struct MovePages {
        std::string range;
        std::string target;
    };
    struct RedactConfirm {
        std::uint64_t page = 0;
        engine::Rect rect;
    };
    struct ConfirmClose {
        std::uint64_t index = 0;
        bool continue_quit = false;
    };
    // The record being drawn (a copy of the canvas's one) and the stroke under the pointer.
    struct DrawSignature {
        canvas::SignatureRecord signature;
        std::vector<canvas::Vec2> current_stroke;
    };
    struct AnnotationDetails {
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };
    struct ImagesToPdfBusy {};
    // The release on offer and the last event of its installation (none until it starts).
    struct UpdateAvailable {
        updater::Manifest manifest;
        std::optional<updater::UpdateEvent> last_event;
    };
    struct OcrProgress : ProgressDialog {
        static constexpr JobProgressTexts kTexts{
            0xE48A, "Texterkennung (OCR)", "Seite {} von {}",
            "Texterkennung läuft. Die erkannten Wörter werden als unsichtbare Textebene "
            "eingefügt."};
    };
    struct Watermark {
        std::string text = "ENTWURF";
        float size = 72;
        float angle = 45;
        engine::Color color{230, 57, 70, 255};
        bool all_pages = true;
        std::uint8_t opacity = 25;
    };
    struct PageNumbers {
        std::string templ = "Seite {n} von {N}";
        std::uint64_t start = 1;
        float size = 10;
        float margin = 28;
        engine::PageNumberPosition position = engine::PageNumberPosition::BottomCentre;
        bool all_pages = true;
    };
    struct SplitDocument {
        std::string ranges;
        bool each_page = true;
    };
    struct CropPages {
        float left = 10, bottom = 10, right = 10, top = 10;
        bool all_pages = true;
    };
    struct ResizePages {
        Paper paper = Paper::A4;
        bool landscape = false;
        bool all_pages = true;
    };
    struct CompressDocument {
        std::uint32_t max_side = 1800;
        std::uint8_t quality = 70;
    };
    struct EncryptDocument {
        std::string user_password;
        std::string owner_password;
        bool show_passwords = false;
    };
    struct InsertQrCode {
        std::string text;
    };
    struct PrintDialog {
        std::unique_ptr<print_ui::PrintDialogState> state;
    };
    struct PrintProgress : ProgressDialog {
        static constexpr JobProgressTexts kTexts{
            0xE3DC, "Drucken", "Blatt {} von {}",
            "Seiten werden gerendert und an den Drucker übergeben."};
    };
    // A save over the document's own file found it changed by another program: overwrite it,
    // save elsewhere or leave it. `reason` is the engine's account of the change.
    struct FileChangedOnDisk {
        std::filesystem::path path;
        std::string reason;
    };

    // A request the engine is still working on (an edit, a save, an export): its title (the
    // edit's label, "Speichern"), "Bitte warten …", for a sequence of requests how far it is,
    // and what closes once it is done. It cannot be dismissed; the frame closes it once the reply
    // has been taken.
    enum class ClosesAfter { Nothing, Tab, Window };
    struct RequestRunning {
        std::string title;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        ClosesAfter closes = ClosesAfter::Nothing;
    };

    using Kind =
        std::variant<None, About, ShortcutHelp, PasswordPrompt, InsertBlankPage, ExportPageImages,
                     ExtractPages, MovePages, RedactConfirm, ConfirmClose, DrawSignature,
                     AnnotationDetails, ImagesToPdfBusy, UpdateAvailable, OcrProgress, Watermark,
                     PageNumbers, SplitDocument, CropPages, ResizePages, CompressDocument,
                     EncryptDocument, InsertQrCode, PrintDialog, PrintProgress, FileChangedOnDisk,
                     RequestRunning>;
    Kind kind;
    // The tab the window was opened for. An edit or close it leads to acts on that tab, or on
    // none once it is gone, never on whichever tab became active meanwhile (an open that
    // completed while the question was up). Stamped by the opener or, at the latest, at the end
    // of the frame that opened it; a replacement starts unstamped.
    std::optional<engine::DocId> doc;
    bool stamped = false;

    Modal() = default;
    template <class K>
    requires std::is_constructible_v<Kind, K &&> Modal(K &&k) : kind(std::forward<K>(k)) {}

    bool is_none() const { return std::holds_alternative<None>(kind); }
    template <class K> K *get() { return std::get_if<K>(&kind); }
    template <class K> const K *get() const { return std::get_if<K>(&kind); }

    // Calls `f` with the pending window when it is a job's progress window (whichever job's:
    // the kinds derived from ProgressDialog); false for every other kind.
    template <class F> bool with_progress_dialog(F &&f) { return visit_progress(kind, f); }
    template <class F> bool with_progress_dialog(F &&f) const { return visit_progress(kind, f); }

  private:
    template <class K, class F> static bool visit_progress(K &kind, F &f) {
        return std::visit(
            [&f](auto &k) {
                if constexpr (std::is_base_of_v<ProgressDialog, std::remove_cvref_t<decltype(k)>>) {
                    f(k);
                    return true;
                } else {
                    return false;
                }
            },
            kind);
    }
};

static_assert(std::variant_size_v<Modal::Kind> == 27);

struct ModalAction {
    struct None {};
    struct Closed {};
    struct OpenWithPassword {
        std::filesystem::path path;
        std::string password;
    };
    // `bound`: the dialog was opened for tab `doc` (none: no tab); unbound: the active tab.
    struct Edit {
        engine::EditCommand edit;
        std::optional<engine::DocId> doc;
        bool bound = false;
    };
    // `scale` is the resolution in dpi. Like edits, the file actions are bound to the
    // dialog's tab.
    struct ExportPageImages {
        float scale = 150;
        bool as_jpeg = false;
        bool all_pages = false;
        std::optional<engine::DocId> doc;
        bool bound = false;
    };
    struct ExtractPages {
        std::vector<std::uint64_t> pages;
        std::optional<engine::DocId> doc;
        bool bound = false;
    };
    struct CloseTab {
        std::uint64_t index = 0;
        bool save = false;
        bool continue_quit = false;
        std::optional<engine::DocId> doc;
        bool bound = false;
    };
    struct SignatureReady {
        canvas::SignatureRecord signature;
    };
    struct Error {
        std::string text;
    };
    struct InstallUpdate {
        updater::Manifest manifest;
    };
    struct SplitDocument {
        std::vector<std::uint64_t> pages;
        bool each_page = false;
        std::optional<engine::DocId> doc;
        bool bound = false;
    };
    struct MakeQrCode {
        std::string text;
    };
    struct StartPrint {
        print::PrintSettings settings;
        std::vector<std::uint64_t> pages;
    };
    // The answer to Modal::FileChangedOnDisk: write over the changed file, or choose another.
    struct SaveChangedFile {
        bool overwrite = false;
        std::filesystem::path path;
        std::optional<engine::DocId> doc;
        bool bound = false;
    };

    using Kind = std::variant<None, Closed, OpenWithPassword, Edit, ExportPageImages, ExtractPages,
                              CloseTab, SignatureReady, Error, InstallUpdate, SplitDocument,
                              MakeQrCode, StartPrint, SaveChangedFile>;
    Kind kind;

    ModalAction() = default;
    template <class K>
    requires std::is_constructible_v<Kind, K &&> ModalAction(K &&k) : kind(std::forward<K>(k)) {}

    template <class K> bool is() const { return std::holds_alternative<K>(kind); }
    template <class K> K *get() { return std::get_if<K>(&kind); }
};

static_assert(std::variant_size_v<ModalAction::Kind> == 14);

} // namespace dialogs
