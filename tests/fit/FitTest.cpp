// Every text of every window, box and menu fits its control in every
// language that has a catalog in po/: the windows are of fixed size, so a
// translation that is too long is cut (or covers its neighbour), and the
// translation is what must become shorter. One run per language
// (KORV_FIT_LANGUAGE: "en" or a catalog's name), each writing what it found
// to KORV_FIT_REPORT: one line per text, "language, English text, text shown,
// window, control, pixels short across, pixels short up and down",
// tab-separated.
// Run under Qt's offscreen platform, with the font's own metrics (no test
// metrics): the layout follows the font as it does on a desktop.
#include "PoCatalog.hpp"
#include "ProcessInfo.hpp"
#include "Words.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"

#include "os/fake/FakeProcessSource.hpp"
#include "ui/IApplication.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IStaticText.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace uitest = korv::uitest;
namespace fs = std::filesystem;

namespace {

std::string env(const char* name, const char* otherwise = "") {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : otherwise;
}

std::string language() {
    return env("KORV_FIT_LANGUAGE", "en");
}

// One text that does not fit, where it was found.
struct Found {
    std::string window;
    uitest::TextMisfit misfit;
};

// Each ASCII letter as an accented one of about its width, and the text
// padded at its end, so that it is a third longer (at least two characters)
// than the English; "~" marks, "%1" placeholders and line breaks stay.
std::string pseudo(const std::string& english) {
    static const std::map<char, const char*> accented = {
        {'a', "á"}, {'e', "é"}, {'i', "í"}, {'o', "ö"}, {'u', "ü"}, {'c', "ç"}, {'n', "ñ"},
        {'y', "ý"}, {'s', "š"}, {'z', "ž"}, {'A', "Å"}, {'E', "É"}, {'I', "Í"}, {'O', "Ö"},
        {'U', "Ü"}, {'C', "Ç"}, {'N', "Ñ"}, {'S', "Š"}, {'Y', "Ý"}, {'Z', "Ž"}};
    std::string out;
    std::size_t letters = 0;
    for (std::size_t i = 0; i < english.size(); ++i) {
        const char c = english[i];
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++letters; // a character starts here
        }
        if (c == '%' && i + 1 < english.size() && english[i + 1] >= '1' && english[i + 1] <= '9') {
            out += english.substr(i, 2);
            ++i;
            ++letters;
            continue;
        }
        const auto it = accented.find(c);
        out += it != accented.end() ? it->second : std::string(1, c);
    }
    const std::size_t pad = std::max<std::size_t>(2, (letters * 3 + 9) / 10);
    return "[" + out + std::string(pad - 2, '.') + "]";
}

// Where the program's windows are opened with no help file, no user profile
// and a small snapshot, so that nothing outside the test shapes them.
class Program {
public:
    Program() {
        IApplication::current().setProgram(KorvelinProgram());
        uitest::init();
        uitest::setWorkArea(IRectangle());
        source_.addProcess(1, 0, "/sbin/init");
        source_.addProcess(17, 1, "/bin/sh");
        source_.addProcess(70023, 17, "/usr/bin/edit");
        PI_Info.SetSource(source_);
        setenv("USER_INI", "/nonexistent/user.ini", 1);
        unsetenv("HELP");
        oldCwd_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("korv-fit-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~Program() {
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
        PI_Info.SetSource(korv::os::defaultProcessSource());
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The next End tree ends the tree and finds `count` processes that
    // left it, with names as long as a daemon's and a worker's.
    void endTreeLeaves(std::uint32_t count) {
        korv::os::TreeEndResult r;
        r.ended = {
            korv::os::TreeMember{.key = {17, 50}, .parentPid = 1, .name = "/bin/sh"},
            korv::os::TreeMember{.key = {70023, 60}, .parentPid = 17, .name = "/usr/bin/edit"}};
        for (std::uint32_t k = 0; k < count; ++k) {
            r.outside.push_back(korv::os::TreeMember{
                .key = {70500 + k, 900 + k},
                .parentPid = k == 0 ? 1U : 70500U,
                .name = k == 0 ? "/usr/sbin/sessiond" : "/usr/libexec/session-worker"});
        }
        source_.setTreeEndResult(std::move(r));
    }

private:
    korv::os::FakeProcessSource source_;
    fs::path oldCwd_;
    fs::path dir_;
};

// The windows, boxes and menus measureEverything opens.
const std::set<std::string> kEverything = {
    "warning box", "main window",   "product information",
    "Find frame",  "Connect frame", "process list's pop-up menu",
    "Kill box",    "End tree box",  "box of the processes that left the tree"};

// Opens every window, box and menu of the program in turn, as a user does,
// and measures each; `retext` (when given) first replaces its texts. Each
// one measured is named in `measured`.
std::vector<Found> measureEverything(const uitest::Retext& retext,
                                     std::set<std::string>& measured) {
    Program program;
    std::vector<Found> found;
    const auto keep = [&found, &measured](const std::string& window,
                                          const std::vector<uitest::TextMisfit>& misfits) {
        measured.insert(window);
        for (const uitest::TextMisfit& m : misfits) {
            found.push_back({window, m});
        }
    };
    const auto nextBox = [&](const std::string& window) {
        uitest::post([&keep, &retext, window] {
            if (uitest::shownMessageBoxRect().width() > 0) {
                keep(window, uitest::misfitTextsOfShownMessageBox(retext));
                uitest::dismissShownMessageBox();
            }
        });
    };
    // The help file is not found here: its warning comes first.
    nextBox("warning box");
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    uitest::dismissShownMessageBox();
    win.show();
    uitest::processEvents();
    keep("main window", uitest::misfitTexts(win, retext));

    const auto modal = [&](const std::string& window, unsigned long close) {
        uitest::onNextModal([&keep, &retext, window, close](IFrameWindow& frame) {
            keep(window, uitest::misfitTexts(frame, retext));
            uitest::click(*uitest::findChild(*frame.client(), close));
        });
    };
    modal("product information", PB_OK);
    uitest::sendKey(win, 'P', uitest::alt);
    modal("Find frame", PB_FIND_CANCEL);
    uitest::sendKey(win, 'f', uitest::control);
    modal("Connect frame", PB_CONNECT_CANCEL);
    uitest::chooseMenuItem(win, MI_CONNECT);

    auto& list = dynamic_cast<IListBox&>(*uitest::findChild(*win.panel(), LB_PROCESSES));
    uitest::rightClickItem(list, 2);
    if (uitest::popupMenuItemEnabled(PB_KILL)) {
        keep("process list's pop-up menu", uitest::misfitTextsOfOpenPopupMenu(retext));
    }
    uitest::closeOpenPopupMenu();
    uitest::clickItem(list, 2);
    nextBox("Kill box");
    uitest::click(*uitest::findChild(*win.panel(), PB_KILL));
    // Kill refilled the list, whatever the answer: select again, the shell,
    // as End tree of a process without descendants is the Kill box.
    uitest::clickItem(list, 1);
    nextBox("End tree box");
    uitest::sendKey(win, 't', uitest::control);
    // Enter in the End tree box this time: eleven processes left the tree,
    // and the box that offers them lists ten and "... and 1 more".
    program.endTreeLeaves(11);
    uitest::clickItem(list, 1);
    uitest::post([&nextBox] {
        uitest::acceptShownMessageBox();
        nextBox("box of the processes that left the tree");
    });
    uitest::sendKey(win, 't', uitest::control);
    win.hide();
    uitest::processEvents();
    return found;
}

// The English text behind a shown one: its "~" mark kept, an accelerator
// hint after a tab left out.
std::string englishFor(const std::string& shown,
                       const std::map<std::string, std::string>& catalog) {
    const std::string text = shown.substr(0, shown.find('\t'));
    const auto it = catalog.find(text);
    return it != catalog.end() ? it->second : text;
}

std::string describe(const std::string& lang, const std::string& english, const Found& f) {
    std::ostringstream s;
    s << lang << ": msgid \"" << english << "\" in " << f.misfit.control << " of the " << f.window;
    if (!f.misfit.overlaps.empty()) {
        s << " covers " << f.misfit.overlaps << " by " << f.misfit.shortAcross << " x "
          << f.misfit.shortUp << " px";
    } else {
        s << " is cut: " << f.misfit.shortAcross << " px short across, " << f.misfit.shortUp
          << " px short up and down";
    }
    return s.str();
}

// One line per text found, for the translators (the file is replaced).
void writeReport(const std::string& path, const std::string& lang,
                 const std::map<std::string, std::string>& catalog,
                 const std::vector<Found>& found) {
    if (path.empty()) {
        return;
    }
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path);
    for (const Found& f : found) {
        std::string english = englishFor(f.misfit.text, catalog);
        for (std::size_t at = 0; (at = english.find('\n', at)) != std::string::npos;) {
            english.replace(at, 1, "\\n");
        }
        std::string shown = f.misfit.text.substr(0, f.misfit.text.find('\t'));
        for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos;) {
            shown.replace(at, 1, "\\n");
        }
        out << lang << '\t' << english << '\t' << shown << '\t' << f.window << '\t'
            << f.misfit.control << (f.misfit.overlaps.empty() ? "" : " covers " + f.misfit.overlaps)
            << '\t' << f.misfit.shortAcross << '\t' << f.misfit.shortUp << '\n';
    }
}

std::map<std::string, std::string> catalogOf(const std::string& lang) {
    if (lang == "en") {
        return {};
    }
    std::ifstream in(std::string(KORV_PO_DIR) + "/" + lang + ".po");
    std::stringstream text;
    text << in.rdbuf();
    return englishOf(parsePo(text.str()));
}

// The tests of the measure itself run in the English run only, so that a
// run whose language no font here draws is skipped as a whole.
bool inTheEnglishRun() {
    return language() == "en";
}

TEST(Fit, EveryTextFitsItsControl) {
    const std::string lang = language();
    if (!uitest::fontsCanWrite(lang)) {
        GTEST_SKIP() << "no font here draws " << lang
                     << " (the test set has fonts-wqy-microhei for Chinese, Japanese and Korean)";
    }
    if (lang != "en") {
        korv::words::useCatalogs(KORV_LOCALE_DIR);
    }
    const std::map<std::string, std::string> catalog = catalogOf(lang);
    std::set<std::string> measured;
    const std::vector<Found> found = measureEverything({}, measured);
    EXPECT_EQ(measured, kEverything);
    writeReport(env("KORV_FIT_REPORT"), lang, catalog, found);
    for (const Found& f : found) {
        ADD_FAILURE() << describe(lang, englishFor(f.misfit.text, catalog), f);
    }
}

// The same windows with every text made a third longer, as a translation
// may make it: the measure finds the texts that no longer fit, and names each
// by its English text.
TEST(Fit, APseudoTranslationAThirdLongerIsCaughtWhereItIsCut) {
    if (!inTheEnglishRun()) {
        GTEST_SKIP() << "run in fit.en";
    }
    std::map<std::string, std::string> englishOfPseudo;
    std::set<std::string> measured;
    const std::vector<Found> found = measureEverything(
        [&](const std::string& english) {
            const std::string longer = pseudo(english.substr(0, english.find('\t')));
            englishOfPseudo.emplace(longer, english);
            return longer;
        },
        measured);
    EXPECT_EQ(measured, kEverything);
    const std::string report = env("KORV_FIT_REPORT");
    writeReport(report.empty() ? "" : fs::path(report).replace_filename("fit-pseudo.txt").string(),
                "pseudo", englishOfPseudo, found);
    std::map<std::string, int> cut; // English text: pixels short across
    for (const Found& f : found) {
        EXPECT_TRUE(englishOfPseudo.count(f.misfit.text.substr(0, f.misfit.text.find('\t'))))
            << f.misfit.text << " was not given by the pseudo-translation";
        if (f.misfit.overlaps.empty()) {
            cut[englishFor(f.misfit.text, englishOfPseudo)] = f.misfit.shortAcross;
        }
    }
    EXPECT_FALSE(cut.empty());
    // The details list's label is as wide as its English text.
    EXPECT_GT(cut["Process Info :"], 0);
}

// A panel of its own with controls whose sizes are known, for the measure.
class Harness : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTheEnglishRun()) {
            GTEST_SKIP() << "run in fit.en";
        }
        uitest::init();
        frame_ =
            std::make_unique<IFrameWindow>(IResourceId(9999), IWindow::desktopWindow(), nullptr,
                                           IRectangle(0, 0, 600, 300), IFrameWindow::titleBar);
        panel_ =
            std::make_unique<ICanvas>(1, frame_.get(), frame_.get(), IRectangle(0, 0, 600, 300));
        frame_->setClient(panel_.get());
        frame_->show();
        uitest::processEvents();
    }
    // The misfits of the control with this id.
    std::vector<uitest::TextMisfit> of(unsigned long id) {
        std::vector<uitest::TextMisfit> out;
        for (const uitest::TextMisfit& m : uitest::misfitTexts(*frame_)) {
            if (m.control.ends_with(" " + std::to_string(id))) {
                out.push_back(m);
            }
        }
        return out;
    }
    // The least width at which a button with this text shows it whole.
    long leastButtonWidth(const char* text) {
        for (long w = 10; w < 600; ++w) {
            IPushButton b(7, panel_.get(), panel_.get(), IRectangle(0, 200, w, 240));
            b.setText(text);
            if (of(7).empty()) {
                return w;
            }
        }
        return -1;
    }

    std::unique_ptr<IFrameWindow> frame_;
    std::unique_ptr<ICanvas> panel_;
};

TEST_F(Harness, AButtonNarrowerThanItsTextIsShortByTheDifference) {
    const long least = leastButtonWidth("~Refresh");
    ASSERT_GT(least, 10);
    for (const long less : {1L, 7L, 30L}) {
        SCOPED_TRACE(less);
        IPushButton b(7, panel_.get(), panel_.get(), IRectangle(0, 200, least - less, 240));
        b.setText("~Refresh");
        const auto misfits = of(7);
        ASSERT_EQ(misfits.size(), 1u);
        EXPECT_EQ(misfits[0].control, "push button 7");
        EXPECT_EQ(misfits[0].text, "~Refresh");
        EXPECT_EQ(misfits[0].shortAcross, less);
        EXPECT_EQ(misfits[0].shortUp, 0);
        EXPECT_TRUE(misfits[0].overlaps.empty());
    }
}

TEST_F(Harness, LabelsAreMeasuredAsTheyWrapOrDoNot) {
    const char* text = "Ended as administrator after the retry";
    const struct {
        const char* what;
        IWindow::Style style;
        IRectangle rect;
        bool across, up; // short across, short up and down
    } cases[] = {
        {"one line, wide enough", 0, {0, 100, 590, 140}, false, false},
        {"one line, too narrow", 0, {0, 100, 60, 140}, true, false},
        {"wrapped, room for its lines", IStaticText::wordBreak, {0, 0, 120, 200}, false, false},
        {"wrapped, one line high", IStaticText::wordBreak, {0, 180, 120, 200}, false, true},
        {"wrapped, a word wider than the label",
         IStaticText::wordBreak,
         {0, 0, 30, 200},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IStaticText label(8, panel_.get(), panel_.get(), c.rect, IWindow::visible | c.style);
        label.setText(text);
        const auto misfits = of(8);
        EXPECT_EQ(!misfits.empty() && misfits[0].shortAcross > 0, c.across);
        EXPECT_EQ(!misfits.empty() && misfits[0].shortUp > 0, c.up);
    }
}

TEST_F(Harness, ControlsThatCoverEachOtherAreNamed) {
    IPushButton a(7, panel_.get(), panel_.get(), IRectangle(0, 200, 100, 240));
    a.setText("Ok");
    IPushButton b(9, panel_.get(), panel_.get(), IRectangle(95, 210, 195, 250));
    b.setText("Cancel");
    const auto misfits = of(7);
    ASSERT_EQ(misfits.size(), 1u);
    EXPECT_EQ(misfits[0].overlaps, "push button 9");
    EXPECT_EQ(misfits[0].shortAcross, 5);
    EXPECT_EQ(misfits[0].shortUp, 30);
}

TEST(PoCatalog, ReadsEachTranslationBackToItsEnglish) {
    if (!inTheEnglishRun()) {
        GTEST_SKIP() << "run in fit.en";
    }
    const std::vector<PoEntry> entries = parsePo(R"(# comment
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

#: src/resources/korvelin.rc
msgid "Ki~ll"
msgstr "~Beenden"

msgctxt "priority"
msgid "unknown"
msgstr "unbekannt"

msgid "two "
"lines\n"
msgstr "zwei "
"Zeilen\n"

msgid "%1 process"
msgid_plural "%1 processes"
msgstr[0] "%1 Prozess"
msgstr[1] "%1 Prozesse"

msgid "untranslated"
msgstr ""

#~ msgid "old"
#~ msgstr "alt"
)");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].context, "priority");
    EXPECT_EQ(entries[2].english, "two lines\n");
    const auto back = englishOf(entries);
    const std::map<std::string, std::string> want = {{"~Beenden", "Ki~ll"},
                                                     {"unbekannt", "unknown"},
                                                     {"zwei Zeilen\n", "two lines\n"},
                                                     {"%1 Prozess", "%1 process"},
                                                     {"%1 Prozesse", "%1 process"}};
    EXPECT_EQ(back, want);
}

} // namespace
