#pragma once
// A main window over synthetic host buffers, bound to the stand-in engine,
// with a fresh settings store and a dialog service that answers every box.
#include "windowtestkit.h"

#include "mymainwindow.h"
#include "zvimproc.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zvtest {

// An update manager stand-in that records what the window asks of it.
struct FakeUpdater : ZvUpdateHooks {
    static inline bool downloading = false;
    static inline int cancels = 0;
    static inline std::vector<bool> checks; // automatic flags of doUpdate
    void doUpdate(bool automatic) override { checks.push_back(automatic); }
    bool isDownloading() const override { return downloading; }
    void autoUpd_cancelled() override
    {
        ++cancels;
        downloading = false;
    }
    static void reset()
    {
        downloading = false;
        cancels = 0;
        checks.clear();
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    StubEngine stub;
    WindowDialogs dialogs;
    int width = 0, height = 0, maskStride = 0;
    std::vector<unsigned int> argb;
    std::vector<unsigned char> mask;
    std::unique_ptr<MyMainWindow> window;

    void SetUp() override
    {
        freshSettings();
        FakeUpdater::reset();
        MyMainWindow::setUpdateManagerFactory([](MyMainWindow*) { return new FakeUpdater; });
        if (!stub.load())
            GTEST_SKIP() << "the stand-in engine libzvstubengine.so is not built";
        try {
            gZvLib_p = new ZvImProc(binPath("libzvstubengine.so"));
        } catch (const char* text) {
            GTEST_SKIP() << "cannot bind the stand-in engine: " << text;
        }
    }

    void TearDown() override
    {
        window.reset();
        delete gZvLib_p;
        gZvLib_p = nullptr;
        MyMainWindow::setUpdateManagerFactory(nullptr);
    }

    // Host buffers of grey (80, 80, 80) with an all-COMPUTE mask whose rows
    // are padded, as the host's may be.
    MyMainWindow* open(int w = 300, int h = 200, bool show = true)
    {
        width = w;
        height = h;
        maskStride = w + 5;
        argb.assign(size_t(w) * h, 0xFF505050u);
        mask.assign(size_t(maskStride) * h, 127);
        window = std::make_unique<MyMainWindow>(w, h, reinterpret_cast<unsigned char*>(argb.data()), w * 4,
                                                mask.data(), maskStride);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        return window.get();
    }

    unsigned char maskAt(int x, int y) const { return mask[size_t(y) * maskStride + x]; }
};

} // namespace zvtest
