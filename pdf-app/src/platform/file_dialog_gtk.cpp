// The file dialogs of GTK 3. GTK (with GDK, pango, cairo and GIO beneath it) is opened when the
// first dialog is asked for, not at start: the program is not linked with it, only its header
// gives the types and the functions' types, and the functions are called through a table.
#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "engine/log.hpp"
#include "platform/file_dialog.hpp"
#include "platform/library_table.hpp"

namespace platform {

std::string extension_glob(const std::string &extension) {
    std::string glob = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            glob += '[';
            glob += char(std::tolower(c));
            glob += char(std::toupper(c));
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            glob += '[';
            glob += char(c);
            glob += ']';
        } else {
            glob += char(c);
        }
    }
    return glob;
}

namespace {

// The GTK functions the dialogs call. glib's own (g_free, g_slist_free, g_get_home_dir) are
// called directly: the program needs glib anyway.
#define LUMORA_GTK_FUNCTIONS(X)                                                                    \
    X(gtk_init_check)                                                                              \
    X(gtk_events_pending)                                                                          \
    X(gtk_main_iteration)                                                                          \
    X(gtk_widget_destroy)                                                                          \
    X(gtk_dialog_run)                                                                              \
    X(gtk_file_chooser_dialog_new)                                                                 \
    X(gtk_file_filter_new)                                                                         \
    X(gtk_file_filter_set_name)                                                                    \
    X(gtk_file_filter_add_pattern)                                                                 \
    X(gtk_file_chooser_add_filter)                                                                 \
    X(gtk_file_chooser_set_select_multiple)                                                        \
    X(gtk_file_chooser_set_do_overwrite_confirmation)                                              \
    X(gtk_file_chooser_set_current_folder)                                                         \
    X(gtk_file_chooser_set_current_name)                                                           \
    X(gtk_file_chooser_get_filename)                                                               \
    X(gtk_file_chooser_get_filenames)

struct Gtk {
    SharedLibrary library;
    LUMORA_GTK_FUNCTIONS(LUMORA_LIBRARY_SLOT)
};

engine::Result<Gtk> open_gtk() {
    return open_table<Gtk>({"libgtk-3.so.0"}, "Die Dialogbibliothek GTK 3",
                           [](auto &bind, Gtk &t) { LUMORA_GTK_FUNCTIONS(LUMORA_LIBRARY_BIND) });
}

engine::Result<const Gtk *> gtk_library() {
    return once<Gtk, open_gtk>();
}

// The table, for code that runs only after gtk_ready() said yes.
const Gtk &gtk() {
    return **gtk_library();
}

// Whether dialogs can be shown; when GTK cannot be opened the dialog counts as cancelled, and
// the log says why.
bool gtk_ready() {
    const auto &loaded = gtk_library();
    if (!loaded) {
        engine::log::get(engine::log::kApp)
            ->warn("Dateidialog nicht geöffnet: {}", loaded.error().full_text());
        return false;
    }
    static const bool ok = (*loaded)->gtk_init_check(nullptr, nullptr);
    return ok;
}

struct WidgetDestroy {
    void operator()(GtkWidget *w) const { gtk().gtk_widget_destroy(w); }
};
using Dialog = std::unique_ptr<GtkWidget, WidgetDestroy>;

struct GFree {
    void operator()(gchar *p) const { g_free(p); }
};

// GTK_FILE_CHOOSER() and GTK_DIALOG() would call GTK's type functions; the dialog is both.
GtkFileChooser *as_chooser(GtkWidget *w) {
    return reinterpret_cast<GtkFileChooser *>(w);
}
GtkDialog *as_dialog(GtkWidget *w) {
    return reinterpret_cast<GtkDialog *>(w);
}

// Lets GTK finish hiding the dialog before control returns to the main window.
void drain_events() {
    while (gtk().gtk_events_pending())
        gtk().gtk_main_iteration();
}

void add_filters(GtkWidget *chooser, const std::vector<FileFilter> &filters) {
    for (const auto &f : filters) {
        GtkFileFilter *filter = gtk().gtk_file_filter_new();
        gtk().gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto &ext : f.extensions)
            gtk().gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
        gtk().gtk_file_chooser_add_filter(as_chooser(chooser), filter); // takes ownership
    }
}

Dialog make(const std::string &title, GtkFileChooserAction action, const char *accept) {
    // A variadic function, called through a pointer of its own type.
    return Dialog(gtk().gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Abbrechen",
                                                    GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr));
}

std::filesystem::path take_path(gchar *name) {
    std::unique_ptr<gchar, GFree> owned(name);
    return std::filesystem::path(owned.get());
}

class GtkFileDialogs final : public FileDialogs {
  public:
    std::vector<std::filesystem::path> open_files(const OpenRequest &r) override {
        std::vector<std::filesystem::path> out;
        if (!gtk_ready())
            return out;
        Dialog d = make(r.title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Öffnen");
        add_filters(d.get(), r.filters);
        gtk().gtk_file_chooser_set_select_multiple(as_chooser(d.get()), r.multiple);
        if (gtk().gtk_dialog_run(as_dialog(d.get())) == GTK_RESPONSE_ACCEPT) {
            GSList *list = gtk().gtk_file_chooser_get_filenames(as_chooser(d.get()));
            for (GSList *it = list; it; it = it->next)
                out.push_back(take_path(static_cast<gchar *>(it->data)));
            g_slist_free(list);
        }
        d.reset();
        drain_events();
        return out;
    }

    std::optional<std::filesystem::path> save_file(const SaveRequest &r) override {
        if (!gtk_ready())
            return std::nullopt;
        Dialog d = make(r.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Speichern");
        auto *chooser = as_chooser(d.get());
        add_filters(d.get(), r.filters);
        gtk().gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (r.folder && !r.folder->empty())
            gtk().gtk_file_chooser_set_current_folder(chooser, r.folder->c_str());
        if (!r.file_name.empty())
            gtk().gtk_file_chooser_set_current_name(chooser, r.file_name.c_str());
        std::optional<std::filesystem::path> out;
        if (gtk().gtk_dialog_run(as_dialog(d.get())) == GTK_RESPONSE_ACCEPT)
            if (gchar *name = gtk().gtk_file_chooser_get_filename(chooser))
                out = take_path(name);
        d.reset();
        drain_events();
        return out;
    }

    std::optional<std::filesystem::path>
    pick_folder(const std::string &title,
                const std::optional<std::filesystem::path> &folder) override {
        if (!gtk_ready())
            return std::nullopt;
        // "_Abbrechen" has Alt+A already.
        Dialog d = make(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Aus_wählen");
        auto *chooser = as_chooser(d.get());
        // Without a start folder GTK opens "Recent", where no folder can be confirmed.
        const std::string start =
            folder && !folder->empty() ? folder->string() : std::string(g_get_home_dir());
        gtk().gtk_file_chooser_set_current_folder(chooser, start.c_str());
        std::optional<std::filesystem::path> out;
        if (gtk().gtk_dialog_run(as_dialog(d.get())) == GTK_RESPONSE_ACCEPT)
            if (gchar *name = gtk().gtk_file_chooser_get_filename(chooser))
                out = take_path(name);
        d.reset();
        drain_events();
        return out;
    }
};

} // namespace

FileDialogs &native_file_dialogs() {
    static GtkFileDialogs dialogs;
    return dialogs;
}

} // namespace platform
