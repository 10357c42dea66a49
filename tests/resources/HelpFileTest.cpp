// The help file reader: well-formed files, malformed ones, and the program's
// own KORVELIN.HLP.
#include "res/HelpFile.hpp"
#include "ui/help/HelpLoad.hpp"

#include "../common/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

using namespace korv::help;

namespace {

// The program's help files, as it names them to the reader.
const HelpFileKind kKorvelin{"KORVELIN", ".korvhelp"};

// The error text is streamed into the message only when the check fails, so the error is read only
// when there is one. A failed parse is recorded without stopping the test and gives back an empty
// document, so a caller has to check the number of panels with ASSERT before it indexes them.
HelpDocument parseOk(const std::string& text) {
    HelpParseResult r = parseHelp(text, "t.hlp", kKorvelin);
    EXPECT_FALSE(r.error) << r.error->text();
    return r.document ? *r.document : HelpDocument{};
}

// Joins the words of all spans and drops their kinds and link targets, so a test can compare the
// wording first and look at the marks separately.
std::string plain(const Text& text) {
    std::string out;
    for (const Span& s : text) {
        out += s.text;
    }
    return out;
}

} // namespace

TEST(HelpFile, ReadsPanelsParagraphsListsLinksAndMarks) {
    const HelpDocument d = parseOk("# leading comment\n"
                                   "\n"
                                   ".korvhelp 1\r\n"
                                   ".panel 7 Seven\n"
                                   ".index zebra\n"
                                   "First line of a paragraph\n"
                                   "  joined with the second.  \n"
                                   "\n"
                                   "..dot {b|strong} {8|to eight} {{braces}}.\n"
                                   ".list\n"
                                   ".item one\n"
                                   "continued\n"
                                   ".item\n"
                                   "two\n"
                                   ".end\n"
                                   ".panel 8 Eight\n"
                                   "Back to {7|seven}.\n");
    ASSERT_EQ(d.panels.size(), 2u);
    const Panel& p = d.panels[0];
    EXPECT_EQ(p.id, 7u);
    EXPECT_EQ(p.title, "Seven");
    EXPECT_EQ(p.line, 4u);
    // The blank line ends the first paragraph, while .list ends the second without one. The .index
    // line makes no block; its term shows up only in the index.
    ASSERT_EQ(p.blocks.size(), 3u);
    // The blanks at both ends of a source line are dropped and lines are joined with a single
    // space, so indenting or trailing spaces in the file do not reach the text.
    EXPECT_EQ(plain(p.blocks[0].items[0]), "First line of a paragraph joined with the second.");
    const Text& marked = p.blocks[1].items[0];
    // A doubled dot at the start of a line stands for one literal dot, which keeps the line from
    // being read as a directive. Doubled braces likewise come out single.
    EXPECT_EQ(plain(marked), ".dot strong to eight {braces}.");
    // The line splits into ".dot ", "strong", " ", "to eight" and " {braces}.". The single space
    // between the two marks is a span of its own, which puts the link at index 3, and escaped
    // braces stay inside the plain text around them.
    ASSERT_EQ(marked.size(), 5u);
    EXPECT_EQ(marked[1].kind, Span::Kind::strong);
    EXPECT_EQ(marked[3].kind, Span::Kind::link);
    // Panel 8 is defined further down than this link. Forward links are allowed, so a target can
    // be judged missing only once the whole file has been read.
    EXPECT_EQ(marked[3].target, 8u);
    ASSERT_EQ(p.blocks[2].kind, Block::Kind::list);
    ASSERT_EQ(p.blocks[2].items.size(), 2u);
    // A text line after .item continues that item, and an .item with nothing behind it takes its
    // words from the next line.
    EXPECT_EQ(plain(p.blocks[2].items[0]), "one continued");
    EXPECT_EQ(plain(p.blocks[2].items[1]), "two");

    // Titles and index terms, without regard to case.
    const std::vector<IndexEntry> index = d.index();
    // Two titles and one .index term make three entries. A title needs no .index line of its own.
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0].term, "Eight");
    EXPECT_EQ(index[1].term, "Seven");
    EXPECT_EQ(index[2].term, "zebra");
    EXPECT_EQ(index[2].panel, 7u);
}

TEST(HelpFile, IndexListsEachTermOncePerPanel) {
    // The title repeated as an index line, an index line given twice in two
    // cases: one entry each. The same term on another panel is its own entry.
    const HelpDocument d = parseOk(".korvhelp 1\n"
                                   ".panel 1000 Keys\n.index keys\n.index shortcuts\n"
                                   ".index Shortcuts\nText.\n"
                                   ".panel 5 Other\n.index KEYS\nText.\n");
    std::vector<std::pair<std::string, unsigned>> got;
    // Reduced to pairs, so that one comparison covers the spelling, the panel and the order.
    for (const IndexEntry& e : d.index()) {
        got.emplace_back(e.term, e.panel);
    }
    // The spelling met first is kept: the title "Keys" over the index line "keys", and "shortcuts"
    // over "Shortcuts". "Keys" and "KEYS" tie when case is ignored, and panel 1000 then comes
    // before panel 5. Neither the panel number nor byte order would give that, but the order in
    // the file does.
    const std::vector<std::pair<std::string, unsigned>> want = {
        {"Keys", 1000}, {"KEYS", 5}, {"Other", 5}, {"shortcuts", 1000}};
    EXPECT_EQ(got, want);
    const std::string html = indexHtml(d);
    // The search minds case, so the entries "Keys" and "KEYS" do not match it; only the dropped
    // duplicate spelling would.
    EXPECT_EQ(html.find(">keys<"), std::string::npos) << html;
}

TEST(HelpFile, HtmlEscapesTextAndLinksPanels) {
    const HelpDocument d = parseOk(".korvhelp 1\n.panel 1 A <b> & \"c\"\n"
                                   "x < y {b|&} {2|go}\n.panel 2 B\n.list\n.item i\n.end\n");
    // Titles are escaped as well as body text, and a quote is escaped even outside an attribute.
    // Escaping works on the text within a mark, so the tags made from {b|&} and {2|go} remain
    // tags.
    EXPECT_EQ(panelHtml(d.panels[0]), "<h2>A &lt;b&gt; &amp; &quot;c&quot;</h2>\n"
                                      "<p>x &lt; y <b>&amp;</b> <a href=\"panel:2\">go</a></p>\n");
    EXPECT_EQ(panelHtml(d.panels[1]), "<h2>B</h2>\n<ul>\n<li>i</li>\n</ul>\n");
    // The inverse of the link address panelHtml writes: panel 2 becomes panel:2 there and is read
    // back as 2 here.
    EXPECT_EQ(panelFromLink("panel:2"), 2u);
    EXPECT_FALSE(panelFromLink("http://example.org/"));
    // Zero is outside the range 1 to 65535 that .panel accepts, so a link to it is refused in the
    // same way as a foreign address.
    EXPECT_FALSE(panelFromLink("panel:0"));
}

// One malformed file and the message it must give. The name becomes part of the test's name, so it
// has to stay unique after the conversion at the end of the table.
struct BadHelp {
    const char* name;
    // A string with its own length, since the NUL row carries a zero byte that would cut a plain C
    // string short.
    std::string text;
    // The complete message, compared for equality. A fault tied to a line starts with file:line:,
    // while one of the whole file, such as no panels or too many bytes, has the file name alone.
    std::string expected;
};

// GoogleTest calls this to print a parameter. It shows just the name, which keeps the text, over 4
// MiB in the last row, out of the test output.
[[maybe_unused]] static void PrintTo(const BadHelp& row, std::ostream* os) {
    *os << row.name;
}

class HelpFileErrors : public testing::TestWithParam<BadHelp> {};

TEST_P(HelpFileErrors, NameFileAndLine) {
    const HelpParseResult r = parseHelp(GetParam().text, "KORVELIN.HLP", kKorvelin);
    // Has to be an ASSERT, because the error is dereferenced below. A failed parse must also leave
    // no document, so a caller never gets a partly read one.
    ASSERT_TRUE(r.error) << GetParam().name;
    EXPECT_FALSE(r.document);
    EXPECT_EQ(r.error->text(), GetParam().expected) << GetParam().name;
}

// A missing .end is reported where the list began, a duplicate panel at its second definition. The
// binary row splits its literal because E is a hex digit and would be drawn into the escape before
// it. Among the UTF-8 rows, E0 80 AF spells the slash, 2F, in three bytes, ED A0 80 is the
// surrogate D800 and F4 90 80 80 is 110000, just past the last code point. The last row exceeds
// the limit by the 12 bytes of its header line, and the size is reported rather than the text
// before a panel.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpFileErrors,
    testing::Values(
        BadHelp{"empty", "",
                "KORVELIN.HLP: the file is empty; a help file begins with \".korvhelp 1\""},
        BadHelp{"no header", "\n.panel 1 A\n",
                "KORVELIN.HLP:2: not a KORVELIN help file: it must begin with \".korvhelp 1\""},
        BadHelp{"binary file",
                std::string("\x7f"
                            "ELF\x02\x01",
                            6),
                "KORVELIN.HLP:1: control character (byte 127) in the text"},
        BadHelp{"other version", ".korvhelp 2\n",
                "KORVELIN.HLP:1: help file format version '2' is not supported (this program reads "
                "version 1)"},
        BadHelp{"no panels", ".korvhelp 1\n# nothing\n",
                "KORVELIN.HLP: the file defines no panels"},
        BadHelp{"text before panel", ".korvhelp 1\nhello\n",
                "KORVELIN.HLP:2: text before the first .panel"},
        BadHelp{"unknown directive", ".korvhelp 1\n.panel 1 A\n.para\n",
                "KORVELIN.HLP:3: unknown directive \".para\""},
        BadHelp{"panel number zero", ".korvhelp 1\n.panel 0 A\n",
                "KORVELIN.HLP:2: \".panel\" needs a panel number from 1 to 65535, then its title"},
        BadHelp{"panel number too big", ".korvhelp 1\n.panel 65536 A\n",
                "KORVELIN.HLP:2: \".panel\" needs a panel number from 1 to 65535, then its title"},
        BadHelp{"panel without title", ".korvhelp 1\n.panel 5   \n",
                "KORVELIN.HLP:2: panel 5 has no title"},
        BadHelp{"duplicate panel", ".korvhelp 1\n.panel 5 A\n.panel 6 B\n.panel 5 C\n",
                "KORVELIN.HLP:4: panel 5 is defined twice (first at line 2)"},
        BadHelp{"list without end", ".korvhelp 1\n.panel 1 A\n.list\n.item a\n.panel 2 B\n",
                "KORVELIN.HLP:3: the list begun here has no .end"},
        BadHelp{"list without end at end of file", ".korvhelp 1\n.panel 1 A\n\n.list\n.item a\n",
                "KORVELIN.HLP:4: the list begun here has no .end"},
        BadHelp{
            "nested list", ".korvhelp 1\n.panel 1 A\n.list\n.list\n",
            "KORVELIN.HLP:4: lists cannot be nested (the list begun at line 3 has no .end yet)"},
        BadHelp{"empty list", ".korvhelp 1\n.panel 1 A\n.list\n.end\n",
                "KORVELIN.HLP:4: the list begun at line 3 has no items"},
        BadHelp{"item outside list", ".korvhelp 1\n.panel 1 A\n.item x\n",
                "KORVELIN.HLP:3: \".item\" outside a list"},
        BadHelp{"text in list before item", ".korvhelp 1\n.panel 1 A\n.list\ntext\n",
                "KORVELIN.HLP:4: text in a list must follow an .item"},
        BadHelp{"end without list", ".korvhelp 1\n.panel 1 A\n.end\n",
                "KORVELIN.HLP:3: \".end\" without a list to end"},
        BadHelp{"unclosed brace", ".korvhelp 1\n.panel 1 A\nsee { there\n",
                "KORVELIN.HLP:3: '{' is not closed on this line (write '{{' for a brace)"},
        // A link wrapped onto the next line, as an editor that fills
        // paragraphs leaves it: the mark is named, at the line it begins on.
        BadHelp{"link split over two lines",
                ".korvhelp 1\n.panel 1 A\n.panel 2 B\nsee {1|the first\npanel} here\n",
                "KORVELIN.HLP:4: the mark '{1|' is not closed on this line: a mark must end on "
                "the line it begins on"},
        BadHelp{"strong text split over two lines",
                ".korvhelp 1\n.panel 1 A\n.list\n.item {b|Alt\n+R}\n",
                "KORVELIN.HLP:4: the mark '{b|' is not closed on this line: a mark must end on "
                "the line it begins on"},
        BadHelp{"mark without bar", ".korvhelp 1\n.panel 1 A\n{b}\n",
                "KORVELIN.HLP:3: '{' must begin {b|text} or {N|text}"},
        BadHelp{
            "unknown mark", ".korvhelp 1\n.panel 1 A\n{i|x}\n",
            "KORVELIN.HLP:3: unknown mark '{i|': use {b|text} or a panel number from 1 to 65535"},
        BadHelp{"empty mark", ".korvhelp 1\n.panel 1 A\n{b| }\n",
                "KORVELIN.HLP:3: {b|...} has no text"},
        BadHelp{"link to missing panel", ".korvhelp 1\n.panel 1 A\nok\n.panel 2 B\nsee {3|three}\n",
                "KORVELIN.HLP:5: link to panel 3, which the file does not define"},
        BadHelp{"invalid UTF-8", ".korvhelp 1\n.panel 1 A\ncaf\xe9\n",
                "KORVELIN.HLP:3: the line is not valid UTF-8"},
        BadHelp{"overlong UTF-8", ".korvhelp 1\n.panel 1 A\n\xe0\x80\xaf\n",
                "KORVELIN.HLP:3: the line is not valid UTF-8"},
        BadHelp{"surrogate in UTF-8", ".korvhelp 1\n.panel 1 A\nx\xed\xa0\x80\n",
                "KORVELIN.HLP:3: the line is not valid UTF-8"},
        BadHelp{"UTF-8 above U+10FFFF", ".korvhelp 1\n.panel 1 A\n\xf4\x90\x80\x80\n",
                "KORVELIN.HLP:3: the line is not valid UTF-8"},
        BadHelp{"UTF-8 cut at the end of the line", ".korvhelp 1\n.panel 1 A\ncaf\xc3\nx\n",
                "KORVELIN.HLP:3: the line is not valid UTF-8"},
        BadHelp{"lone continuation byte", ".korvhelp 1\n.panel 1 A\n\x80x\n",
                "KORVELIN.HLP:3: the line is not valid UTF-8"},
        // Blanks other than space and tab are control characters here, even
        // at the ends of a line (only a CR before the newline is dropped).
        BadHelp{"form feed", ".korvhelp 1\n.panel 1 A\nx\f\n",
                "KORVELIN.HLP:3: control character (byte 12) in the text"},
        BadHelp{"carriage return inside a line", ".korvhelp 1\n.panel 1 A\n\rx\r\n",
                "KORVELIN.HLP:3: control character (byte 13) in the text"},
        BadHelp{"NUL byte", std::string(".korvhelp 1\n.panel 1 A\nx") + '\0' + "y\n",
                "KORVELIN.HLP:3: control character (byte 0) in the text"},
        BadHelp{"too large", ".korvhelp 1\n" + std::string(kMaxHelpFileBytes, 'x'),
                "KORVELIN.HLP: the file is larger than 4 MiB"}),
    [](const testing::TestParamInfo<BadHelp>& row) {
        // GoogleTest allows only letters, digits and underscores in a parameter name, so "UTF-8
        // above U+10FFFF" becomes UTF_8_above_U_10FFFF. Two rows whose names differ only in
        // punctuation would collide.
        std::string n;
        for (const char* p = row.param.name; *p; ++p) {
            // The cast is needed because isalnum is undefined for a negative char.
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return n;
    });

// The header and the messages about it are the ones the program names: the
// reader takes no program's files for granted.
TEST(HelpFile, TheHeaderIsTheOneTheProgramNames) {
    // With this signature .korvhelp has no special standing: on the first line it is a wrong
    // header, and further down it is just an unknown directive. The program's own .acmehelp on a
    // later line gets a message of its own instead.
    const HelpFileKind acme{"ACME", ".acmehelp"};
    const struct {
        const char* what;
        std::string text;
        std::string error; // empty: parses
    } cases[] = {
        {"its own header", ".acmehelp 1\n.panel 1 A\nText.\n", ""},
        {"another program's header", ".korvhelp 1\n.panel 1 A\n",
         "a.hlp:1: not a ACME help file: it must begin with \".acmehelp 1\""},
        {"its header again later", ".acmehelp 1\n.panel 1 A\n.acmehelp 1\n",
         "a.hlp:3: \".acmehelp\" may only stand on the first line"},
        {"another program's directive later", ".acmehelp 1\n.panel 1 A\n.korvhelp 1\n",
         "a.hlp:3: unknown directive \".korvhelp\""},
        {"nothing at all", "\n# only a comment\n",
         "a.hlp: the file is empty; a help file begins with \".acmehelp 1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HelpParseResult r = parseHelp(c.text, "a.hlp", acme);
        EXPECT_EQ(r.error ? r.error->text() : "", c.error);
        // Exactly one of document and error is set, whichever way the row goes.
        EXPECT_EQ(r.document.has_value(), c.error.empty());
    }
    // A program that names no signature has no help files.
    EXPECT_TRUE(parseHelp(".korvhelp 1\n.panel 1 A\n", "a.hlp", {"ACME", ""}).error);
}

TEST(HelpFile, MissingFileIsReportedByName) {
    // A file that cannot be opened comes back through the same error as a parse fault, with the
    // path as it was passed and no line number.
    const HelpParseResult r = loadHelpFile("/nonexistent/KORVELIN.HLP", kKorvelin);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "/nonexistent/KORVELIN.HLP: cannot be opened");
}

TEST(HelpFile, AFifoOrADirectoryIsRefusedWithoutBlocking) {
    const korv::test::TempDir dir{"korv-help-fifo"};
    const std::string fifo = (dir.path() / "KORVELIN.HLP").string();
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever. The
    // loader has to find out what the path is without such an open; if it did not, this test would
    // hang rather than fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both paths exist, so the message must differ from the one for a file that cannot be opened.
    for (const std::string& path : {fifo, dir.path().string()}) {
        SCOPED_TRACE(path);
        const HelpParseResult r = loadHelpFile(path, kKorvelin);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), path + ": is not a regular file");
    }
}

// The program's help: every panel the resources name, and every key.
TEST(ProgramHelp, HasEveryPanelAndExplainsEveryKey) {
    const HelpParseResult r = loadHelpFile(KORV_HELP_SOURCE, kKorvelin);
    // Stops the test on a fault in the help file, since the document read below exists only after
    // a clean parse.
    ASSERT_FALSE(r.error) << r.error->text();
    // A set, because the order of panels in the file does not matter here. It hides no duplicates
    // either: the parser rejects a number defined twice.
    std::set<unsigned> ids;
    for (const Panel& p : r.document->panels) {
        ids.insert(p.id);
    }
    // The comparison is exact, so a panel added to the help file has to be added here too, and one
    // removed from it fails the test.
    EXPECT_EQ(ids, (std::set<unsigned>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                       112, 113, 120, 121, 130, 131, 132, 133, 140, 160, 1000}));

    const std::string keys = panelHtml(*r.document->panel(1000));
    for (const char* key :
         {"Alt+R",  "Alt+L",     "Alt+X",  "Alt+G",  "Alt+H",  "Alt+K",  "Alt+I",  "Alt+P",
          "Ctrl+T", "F1",        "F10",    "Tab",    "Enter",  "Esc",    "Ctrl+F", "F3",
          "Ctrl+C", "Shift+F10", "Ctrl+B", "Ctrl+M", "Ctrl+P", "Ctrl+O", "Ctrl+L"}) {
        // Looks for the key inside its bold tags, so the help file must write it as {b|Alt+R}; a
        // mention in plain text does not count. The tags also make the match whole: F10 does not
        // stand in for F1.
        EXPECT_NE(keys.find(std::string("<b>") + key + "</b>"), std::string::npos) << key;
    }
}
