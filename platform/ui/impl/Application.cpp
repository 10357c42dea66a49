#include "Internal.hpp"
#include "ui/IApplication.hpp"
#include "ui/IThread.hpp"

#include <cstdio>
#include <cstdlib>

namespace korv::ui {

void installKeyFilter(QApplication* app);

QApplication* ensureApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    // Qt keeps references to argc and argv for the application's lifetime.
    static int argc = 0;
    static std::vector<std::string> storage;
    static std::vector<char*> argv;
    ICurrentApplication& cur = IApplication::current();
    storage.clear();
    for (int i = 0; i < cur.argc(); ++i)
        storage.push_back(cur.argv(i));
    if (storage.empty())
        storage.emplace_back("korvelin");
    argv.clear();
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(storage.size());
    // Never deleted: windows may still exist when static objects go.
    auto* app = new QApplication(argc, argv.data());
    QApplication::setQuitOnLastWindowClosed(false);
    installKeyFilter(app);
    return app;
}

} // namespace korv::ui

using namespace korv::ui;

ICurrentApplication& IApplication::current() {
    static ICurrentApplication* app = new ICurrentApplication();
    return *app;
}

ICurrentApplication& ICurrentApplication::setArgs(int argc, char** argv) {
    args_.clear();
    for (int i = 0; i < argc && argv != nullptr; ++i)
        args_.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return *this;
}

void ICurrentApplication::run() {
    ensureApp();
    Loop loop(Loop::run);
    runLoop(loop);
}

void ICurrentApplication::exitLoop() {
    quitInnermostRunLoop();
}

void ICurrentApplication::exit() {
    // "At once": no window is closed and no static object is destroyed, so
    // std::_Exit rather than std::exit; the two standard streams are flushed
    // first so nothing written is lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

ICurrentThread& IThread::current() {
    static ICurrentThread t;
    return t;
}
