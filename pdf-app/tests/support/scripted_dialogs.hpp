// File dialogs whose answers the test lays down beforehand; every request is kept.
#pragma once

#include <deque>

#include "platform/file_dialog.hpp"

namespace test {

// Each dialog call first records its arguments, then takes the front of its own answer queue, so
// open, save and folder answers are scripted independently and used once, in call order.
class ScriptedDialogs final : public platform::FileDialogs {
  public:
    std::deque<std::vector<std::filesystem::path>> open_answers;
    // A queued nullopt scripts a cancel between answers: with nullopt then a.pdf, the first save
    // is cancelled and the second gets a.pdf.
    std::deque<std::optional<std::filesystem::path>> save_answers;
    std::deque<std::optional<std::filesystem::path>> folder_answers;
    std::vector<platform::OpenRequest> open_requests;
    std::vector<platform::SaveRequest> save_requests;
    std::vector<std::string> folder_requests;
    // Pushed together with folder_requests, so the same index in both describes one call.
    std::vector<std::optional<std::filesystem::path>> folder_starts; // per folder request

    std::vector<std::filesystem::path> open_files(const platform::OpenRequest &r) override {
        open_requests.push_back(r);
        return take(open_answers, std::vector<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> save_file(const platform::SaveRequest &r) override {
        save_requests.push_back(r);
        return take(save_answers, std::optional<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path>
    pick_folder(const std::string &title,
                const std::optional<std::filesystem::path> &folder) override {
        folder_requests.push_back(title);
        folder_starts.push_back(folder);
        return take(folder_answers, std::optional<std::filesystem::path>{});
    }

  private:
    // T is deduced from both arguments, so a bare std::nullopt as fallback would not compile.
    template <class T> static T take(std::deque<T> &q, T fallback) {
        if (q.empty())
            return fallback; // unscripted: the user cancels
        // Moved out before pop_front destroys the element.
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

} // namespace test
