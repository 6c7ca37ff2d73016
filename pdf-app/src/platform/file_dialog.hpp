// Native file dialogs, behind an interface so that tests can script the user's choice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;                    // "PDF"
    std::vector<std::string> extensions; // without the dot, matched in any letter case
};

struct OpenRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
};

struct SaveRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string file_name;                       // proposed name
    std::optional<std::filesystem::path> folder; // start folder
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // Empty when cancelled or when the dialog could not be shown.
    virtual std::vector<std::filesystem::path> open_files(const OpenRequest &request) = 0;
    virtual std::optional<std::filesystem::path> save_file(const SaveRequest &request) = 0;
    // Starts in `folder` (the home folder without one), so that the confirm button has a folder
    // to confirm from the start.
    virtual std::optional<std::filesystem::path>
    pick_folder(const std::string &title, const std::optional<std::filesystem::path> &folder) = 0;
};

// GTK 3's file chooser; GTK is initialised on first use. Without a display every dialog
// behaves as cancelled.
FileDialogs &native_file_dialogs();

// A case-insensitive glob for an extension: "pdf" -> "*.[pP][dD][fF]".
std::string extension_glob(const std::string &extension);

} // namespace platform
