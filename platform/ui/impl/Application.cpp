#include "Internal.hpp"

#include "ui/IApplication.hpp"
#include "ui/IThread.hpp"
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace korv::ui {

namespace {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The program's name as its messages start: the last part of argv[0].
std::string programName() {
    ICurrentApplication& cur = IApplication::current();
    std::string path = cur.argc() > 0 ? cur.argv(0) : std::string(program_invocation_name);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        path.erase(0, slash + 1);
    }
    return path.empty() ? "program" : path;
}

// Whether Qt is left to choose a window system platform itself or is told to
// use X11 or Wayland: then DISPLAY and WAYLAND_DISPLAY decide whether there is
// a display at all.
bool displayPlatform(const std::string& platform) {
    return platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
}

// The one line a start without a display gives, empty when the failure is
// not about a display (a platform plugin that is missing, say).
std::string displayFailure(const std::string& platform) {
    if (!displayPlatform(platform)) {
        return {};
    }
    const std::string x = envValue("DISPLAY");
    const std::string wayland = envValue("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        return programName() + ": no display (set DISPLAY or WAYLAND_DISPLAY)";
    }
    const bool waylandFirst = platform.starts_with("wayland") || x.empty();
    return programName() + ": cannot open display \"" + (waylandFirst ? wayland : x) + "\"";
}

[[noreturn]] void failStart(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Not abort(): a display that cannot be opened is the user's setting, not
    // a fault of the program worth a core file.
    std::_Exit(1);
}

// While the application object is made, stderr goes to a file of its own:
// what Qt and the libraries below it write there (a Wayland library writes
// straight to the descriptor) is shown once Qt is up, and dropped when Qt
// gives up because no platform could be started. Qt then sends a fatal
// message, and the program ends with one line of its own instead of abort().
int savedStderr = -1;
std::FILE* heldStderr = nullptr;
QtMessageHandler previousHandler = nullptr;

// Puts stderr back; with `show`, what was written meanwhile goes to it.
void restoreStderr(bool show) {
    std::fflush(stderr);
    if (savedStderr >= 0) {
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        savedStderr = -1;
    }
    if (heldStderr == nullptr) {
        return;
    }
    if (show) {
        std::rewind(heldStderr);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, heldStderr)) > 0;) {
            std::fwrite(chunk, 1, n, stderr);
        }
        std::fflush(stderr);
    }
    std::fclose(heldStderr);
    heldStderr = nullptr;
}

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        previousHandler(type, context, text);
        return;
    }
    const std::string line = displayFailure(envValue("QT_QPA_PLATFORM"));
    // Not about a display (a platform plugin that is missing, say): Qt's own words.
    restoreStderr(line.empty());
    failStart(line.empty() ? text.toStdString() : line);
}

// Makes the application object; answers it, or ends the process as above.
QApplication* makeApplication(int& argc, char** argv) {
    std::fflush(stderr);
    heldStderr = std::tmpfile();
    if (heldStderr != nullptr) {
        savedStderr = ::dup(STDERR_FILENO);
        if (savedStderr < 0 || ::dup2(::fileno(heldStderr), STDERR_FILENO) < 0) {
            restoreStderr(false);
        }
    }
    previousHandler = qInstallMessageHandler(startupMessage);
    auto* app = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    restoreStderr(true);
    return app;
}

} // namespace

namespace {

// Qt's own words in the desktop's language, from its catalogs (Debian's
// qt6-translations-l10n): the names of keys in menu hints ("Strg+T") and
// the toolkit's own texts. Under English, C or POSIX Qt finds none and
// writes its English names.
void installToolkitTranslation(QApplication* app) {
    // As gettext does: under the C or POSIX locale of messages nothing is
    // translated, whatever LANGUAGE says (which Qt would take up).
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
        std::strcmp(messages, "POSIX") == 0) {
        return;
    }
    // Never deleted, as the application is not.
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

} // namespace

QApplication* ensureApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return app;
    }
    // No display at all: say so before Qt tries one and aborts. Qt's own
    // QT_QPA_PLATFORM (offscreen, say) still chooses a platform as usual.
    if (const std::string platform = envValue("QT_QPA_PLATFORM");
        platform.empty() && envValue("DISPLAY").empty() && envValue("WAYLAND_DISPLAY").empty()) {
        failStart(displayFailure(platform));
    }
    // The toolkit gets the program's name alone: the command line is the
    // program's, and Qt must not act on options such as -platform or
    // -reverse in it. Qt keeps references to argc and argv for the
    // application's lifetime.
    static int argc = 1;
    static std::string name;
    static char* argv[2] = {nullptr, nullptr};
    ICurrentApplication& cur = IApplication::current();
    name = cur.argc() > 0 ? cur.argv(0) : std::string(program_invocation_name);
    argv[0] = name.data();
    // Never deleted: windows may still exist when static objects go.
    QApplication* app = makeApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installKeyFilter(app);
    installAccessibility();
    installToolkitTranslation(app);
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
    for (int i = 0; i < argc && argv != nullptr; ++i) {
        args_.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return *this;
}

ICurrentApplication& ICurrentApplication::setProgram(IProgramIdentity program) {
    program_ = std::move(program);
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

bool ICurrentApplication::inModalLoop() const {
    for (const Loop* l : loops()) {
        if (l->kind != Loop::run) {
            return true;
        }
    }
    return false;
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
