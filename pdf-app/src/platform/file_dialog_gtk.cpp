#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "platform/file_dialog.hpp"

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

struct WidgetDestroy {
    void operator()(GtkWidget *w) const { gtk_widget_destroy(w); }
};
using Dialog = std::unique_ptr<GtkWidget, WidgetDestroy>;

struct GFree {
    void operator()(gchar *p) const { g_free(p); }
};

bool gtk_ready() {
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

// Lets GTK finish hiding the dialog before control returns to the main window.
void drain_events() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

void add_filters(GtkWidget *chooser, const std::vector<FileFilter> &filters) {
    for (const auto &f : filters) {
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto &ext : f.extensions)
            gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter); // takes ownership
    }
}

Dialog make(const std::string &title, GtkFileChooserAction action, const char *accept) {
    return Dialog(gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Abbrechen",
                                              GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT,
                                              nullptr));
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
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d.get()), r.multiple);
        if (gtk_dialog_run(GTK_DIALOG(d.get())) == GTK_RESPONSE_ACCEPT) {
            GSList *list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d.get()));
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
        auto *chooser = GTK_FILE_CHOOSER(d.get());
        add_filters(d.get(), r.filters);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (r.folder && !r.folder->empty())
            gtk_file_chooser_set_current_folder(chooser, r.folder->c_str());
        if (!r.file_name.empty())
            gtk_file_chooser_set_current_name(chooser, r.file_name.c_str());
        std::optional<std::filesystem::path> out;
        if (gtk_dialog_run(GTK_DIALOG(d.get())) == GTK_RESPONSE_ACCEPT)
            if (gchar *name = gtk_file_chooser_get_filename(chooser))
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
        auto *chooser = GTK_FILE_CHOOSER(d.get());
        // Without a start folder GTK opens "Recent", where no folder can be confirmed.
        const std::string start =
            folder && !folder->empty() ? folder->string() : std::string(g_get_home_dir());
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
        std::optional<std::filesystem::path> out;
        if (gtk_dialog_run(GTK_DIALOG(d.get())) == GTK_RESPONSE_ACCEPT)
            if (gchar *name = gtk_file_chooser_get_filename(chooser))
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
