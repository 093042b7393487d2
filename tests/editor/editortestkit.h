#pragma once
// Helpers shared by the editor-core tests (header only, so that each test
// program stays one file): a private user name for the shared-memory folder,
// a window that records progress, a dialog service that answers boxes
// without a modal loop, and the stand-in engine's control functions.
#include "zvdialogs.h"
#include "zveditorwindow.h"
#include "zvimproc.h"
#include "zvipc.h"

#include "editor/stubengine/stubengine.h"

#include <QAbstractButton>
#include <QLibrary>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zvtest {

// Gives this test process a user name of its own, so the channels of tests
// running in parallel never meet, and removes its folder at the end.
class PrivateUserEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string user = "zvtest-" + std::to_string(::getpid());
        ::setenv("USER", user.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(ipcSegmentFolder()).parent_path(), ignored);
    }
};

inline ::testing::Environment* const kPrivateUser =
    ::testing::AddGlobalTestEnvironment(new PrivateUserEnvironment);

// A main window stand-in that records every progress call; a busy signal
// shows as (-1, -1).
struct RecordingWindow : ZvEditorWindow {
    std::vector<std::pair<long, long>> progress;
    void doProgressProc(long done, long total) override { progress.emplace_back(done, total); }
    void doProgressWaiting() override
    {
        if (progress.empty() || progress.back() != std::make_pair(-1L, -1L))
            progress.emplace_back(-1, -1);
    }
    bool spaceKey(bool) override { return false; }
};

// Answers every box with the button whose text matches `answer` (or Cancel
// / Ok when empty), records the texts shown, the save names asked and the
// addresses opened.
struct ScriptedDialogs : ZvDialogs {
    QString answer;
    QString saveName;
    QStringList texts;
    QStringList informativeTexts;
    QList<QUrl> urls;
    int saveDialogs = 0;

    ScriptedDialogs() { ZvDialogs::install(this); }
    ~ScriptedDialogs() override { ZvDialogs::install(nullptr); }

    QAbstractButton* exec(QMessageBox& box) override
    {
        texts << box.text();
        informativeTexts << box.informativeText();
        for (QAbstractButton* button : box.buttons())
            if (!answer.isEmpty() && button->text() == answer)
                return button;
        for (QAbstractButton* button : box.buttons())
            if (box.standardButton(button) == QMessageBox::Cancel || box.standardButton(button) == QMessageBox::Ok)
                return button;
        return nullptr;
    }
    QString getSaveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        ++saveDialogs;
        return saveName;
    }
    bool openUrl(const QUrl& url) override
    {
        urls << url;
        return true;
    }
};

inline QString binPath(const char* file)
{
    return QString::fromUtf8(ZV_BIN_DIR) + QLatin1Char('/') + QLatin1String(file);
}

// The stand-in engine's control functions, resolved from the same loaded
// library that a ZvImProc over binPath("libzvstubengine.so") uses.
struct StubEngine {
    QLibrary library{binPath("libzvstubengine.so")};
    decltype(&stubSetKeepCutResult) setKeepCutResult = nullptr;
    decltype(&stubSetProgressSteps) setProgressSteps = nullptr;
    decltype(&stubKeepCutCalls) keepCutCalls = nullptr;
    decltype(&stubLastKeepCut) lastKeepCut = nullptr;
    decltype(&stubLastHighQuality) lastHighQuality = nullptr;
    decltype(&stubReset) reset = nullptr;
    decltype(&stubSetKeepCutPause) setKeepCutPause = nullptr;
    decltype(&stubKeepCutThreadWasCaller) keepCutThreadWasCaller = nullptr;

    bool load()
    {
        if (!library.load())
            return false;
        setKeepCutResult = reinterpret_cast<decltype(setKeepCutResult)>(library.resolve("stubSetKeepCutResult"));
        setProgressSteps = reinterpret_cast<decltype(setProgressSteps)>(library.resolve("stubSetProgressSteps"));
        keepCutCalls = reinterpret_cast<decltype(keepCutCalls)>(library.resolve("stubKeepCutCalls"));
        lastKeepCut = reinterpret_cast<decltype(lastKeepCut)>(library.resolve("stubLastKeepCut"));
        lastHighQuality = reinterpret_cast<decltype(lastHighQuality)>(library.resolve("stubLastHighQuality"));
        reset = reinterpret_cast<decltype(reset)>(library.resolve("stubReset"));
        setKeepCutPause = reinterpret_cast<decltype(setKeepCutPause)>(library.resolve("stubSetKeepCutPause"));
        keepCutThreadWasCaller =
            reinterpret_cast<decltype(keepCutThreadWasCaller)>(library.resolve("stubKeepCutThreadWasCaller"));
        if (reset)
            reset();
        return reset != nullptr;
    }
};

} // namespace zvtest
