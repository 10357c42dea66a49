// The windows in the language the environment chooses, through the build
// tree's catalogs: the menus, the panel's buttons, the details and the Kill
// box. Each ctest entry runs this program under one locale (LANG, with
// LOCPATH at the locales the build made) and names the catalog it expects in
// KORV_TEST_LANGUAGE; "C" expects exactly the English texts, even with
// LANGUAGE naming another language, which the C locale ignores.
#include "../src/WindowFixture.hpp"

#include "Words.hpp"

#include <clocale>

namespace {

using namespace korv::test;
using korv::words::fill;
using korv::words::tr;

std::string language() {
    const char* l = std::getenv("KORV_TEST_LANGUAGE");
    return l != nullptr ? l : "C";
}

std::string withoutMnemonic(std::string text) {
    std::erase(text, '~');
    return text;
}

// The menus as the resource script gives them, in English.
const std::vector<std::string> kMenus = {"~Process",
                                         "End ~tree...",
                                         "~Find...",
                                         "Find ~next",
                                         "~Busiest",
                                         "~Largest",
                                         "~Pause",
                                         "C~ontinue",
                                         "Lo~wer priority",
                                         "Refresh ~every 2 seconds",
                                         "~Connect to...",
                                         "-",
                                         "E~xit",
                                         "~Help",
                                         "~General help...",
                                         "~Keys help...",
                                         "Help ~index...",
                                         "-",
                                         "~Product information..."};

class LanguageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        english_ = language() == "C";
        if (!english_) {
            const fs::path catalog =
                fs::path(KORV_BUILD_LOCALE_DIR) / language() / "LC_MESSAGES" / "korvelin.mo";
            if (!fs::exists(catalog)) {
                GTEST_SKIP() << "no catalog " << catalog << " (po/" << language() << ".po)";
            }
            const char* locpath = std::getenv("LOCPATH");
            const char* lang = std::getenv("LANG");
            if (locpath == nullptr || lang == nullptr ||
                !fs::is_directory(fs::path(locpath) / lang)) {
                GTEST_SKIP() << "the locale " << (lang ? lang : "") << " was not made (localedef, "
                             << "package locales)";
            }
        }
        korv::words::useCatalogs(KORV_BUILD_LOCALE_DIR);
        // The locale must have taken: else every text would be English and
        // the test would prove nothing.
        const std::string chosen = std::setlocale(LC_MESSAGES, nullptr);
        ASSERT_EQ(chosen, english_ ? "C" : std::getenv("LANG"));
    }

    // The text as this language shows it; in another language than English
    // the ones that every catalog has had since the first template (menus,
    // buttons, titles) must be translated. That every other text is too is
    // i18n.catalogs' to say.
    std::string shown(const char* english, bool surelyTranslated = true) {
        const std::string text = tr(english);
        if (!english_ && surelyTranslated) {
            EXPECT_NE(text, english) << "not translated into " << language();
        }
        return text;
    }

    bool english_ = true;
};

TEST_F(LanguageTest, MenusAndButtons) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    std::vector<std::string> expected;
    for (const std::string& text : kMenus) {
        expected.push_back(text == "-" ? "-" : withoutMnemonic(shown(text.c_str())));
    }
    if (english_) {
        EXPECT_EQ(expected.front(), "Process");
    }
    std::vector<std::string> names;
    for (const uitest::AccessibleInfo& item : uitest::accessibleMenuItems(win)) {
        names.push_back(item.role == "separator" ? "-" : item.name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(child<IPushButton>(*win.panel(), PB_KILL).text(), shown("Ki~ll"));
    EXPECT_EQ(child<IPushButton>(*win.panel(), PB_REFRESH).text(), shown("~Refresh"));
    EXPECT_EQ(child<IStaticText>(*win.panel(), ST_PROCESSES).text(), shown("Processes :"));
}

TEST_F(LanguageTest, DetailsAndTheKillBox) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    ASSERT_EQ(uitest::listItems(list).at(3), "/usr/bin/sleep");
    uitest::clickItem(list, 3);
    const Lines details = uitest::listItems(child<IListBox>(*win.panel(), LB_PROCINFO));
    const std::string idLine = fill(shown("Process ID : %1", false), {"400000"});
    EXPECT_NE(std::find(details.begin(), details.end(), idLine), details.end()) << idLine;

    boxes_.answer(IMessageBox::cancel);
    uitest::sendKey(win, 'l', uitest::alt);
    ASSERT_FALSE(boxes_.shown().empty());
    const uitest::MessageBoxRecord& box = boxes_.shown().back();
    EXPECT_EQ(box.title, shown("KORVELIN - Kill"));
    EXPECT_EQ(box.text,
              fill(shown("Your really want to kill the process with ID %1 ?", false), {"400000"}));
    if (english_) {
        EXPECT_EQ(box.title, "KORVELIN - Kill");
        EXPECT_EQ(box.text, "Your really want to kill the process with ID 400000 ?");
        EXPECT_EQ(idLine, "Process ID : 400000");
    }
    EXPECT_TRUE(fake().kills.empty());
}

} // namespace
