// The board page readers on tables of small pages and one realistic topic page.
#include "import/scrape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/fakes.h"

namespace {

using importer::EXTRACTPRGCODE;
using importer::GETUSERNAME;
using importer::PAGECOUNT;
using importer::TEXTBETWEEN;

// One call of TEXTBETWEEN with its expected result and out-parameters. An occur without a value
// asks for the last occurrence.
struct BetweenCase {
  const char* name;
  std::string text, start, end;
  std::optional<int> occur;
  std::string result, before, after;
};

// The text ahead of the chosen start marker goes to before, the text behind the next end marker to
// after. If the first occurrence is missing, the whole text counts as before; if a later one is
// missing, or 0 is asked for, everything is empty. A missing end marker leaves before filled and
// the rest empty.
TEST(TextBetween, Table) {
  // In "xaaay" the marker "aa" is found at offset 1 and the search goes on at offset 3, where "ay"
  // holds no other. The first is therefore also the last, giving before "x" and result "a".
  const BetweenCase cases[] = {
      {"no start marker: whole text before", "abc", "<b>", "</b>", 1, "", "abc", ""},
      {"empty text", "", "<b>", "</b>", 1, "", "", ""},
      {"first occurrence", "p<b>one</b>q<b>two</b>r", "<b>", "</b>", 1, "one", "p", "q<b>two</b>r"},
      {"second occurrence", "p<b>one</b>q<b>two</b>r", "<b>", "</b>", 2, "two", "p<b>one</b>q",
       "r"},
      {"last occurrence when not given", "p<b>one</b>q<b>two</b>r", "<b>", "</b>", std::nullopt,
       "two", "p<b>one</b>q", "r"},
      {"third of two occurrences", "p<b>one</b>q<b>two</b>r", "<b>", "</b>", 3, "", "", ""},
      {"occurrence 0 is none", "p<b>one</b>q", "<b>", "</b>", 0, "", "", ""},
      {"end marker right after start", "x<b></b>y", "<b>", "</b>", 1, "", "x", "y"},
      {"start marker ends the text", "abc<b>", "<b>", "</b>", 1, "", "abc", ""},
      {"no end marker after start", "a</b>c<b>d", "<b>", "</b>", 1, "", "a</b>c", ""},
      {"end marker ends the text", "a<b>c</b>", "<b>", "</b>", 1, "c", "a", ""},
      {"next end marker only", "<b>1</b>2</b>", "<b>", "</b>", 1, "1", "", "2</b>"},
      {"end marker searched after the start only", "</b>x<b>y</b>", "<b>", "</b>", 1, "y", "</b>x",
       ""},
      // Occurrences are counted from the left without overlap.
      {"overlapping start: last", "xaaay", "aa", "y", std::nullopt, "a", "x", ""},
      {"overlapping start: second is missing", "aaa|", "aa", "|", 2, "", "", ""},
      {"case-sensitive markers", "<B>x</B>", "<b>", "</b>", 1, "", "<B>x</B>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The preset value exposes an out-parameter that is not written, even where the expected text
    // is empty.
    std::string before = "unset", after = "unset";
    EXPECT_EQ(TEXTBETWEEN(c.text, c.start, c.end, c.occur, &before, &after), c.result);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
    // Without out-parameters the result is the same.
    EXPECT_EQ(TEXTBETWEEN(c.text, c.start, c.end, c.occur), c.result);
  }
}

TEST(TextBetween, OutParameterMayBeTheTextItself) {
  std::string s = "a<b>c</b>d";
  // The same string is input and output here, so the result has to be taken before the string is
  // overwritten; writing "a" first would lose the "c".
  EXPECT_EQ(TEXTBETWEEN(s, "<b>", "</b>", 1, &s, nullptr), "c");
  EXPECT_EQ(s, "a");
  // A second string is needed because the first has been overwritten. The null pointer shows that
  // either out-parameter may be left out.
  std::string t = "a<b>c</b>d";
  EXPECT_EQ(TEXTBETWEEN(t, "<b>", "</b>", 1, nullptr, &t), "c");
  EXPECT_EQ(t, "d");
}

// Without a pagination marker a topic has one page. With a marker but no readable total the answer
// is 0, so a caller can tell a short topic from a page it could not read. Larger totals are capped
// at 1000, including numbers that would overflow an integer.
TEST(PageCount, Table) {
  // 50 characters are searched from the second character after the marker.
  const std::string skip = "Page <strong>1";
  // The window cases count from the character after skip. With 41 dots and the 8 characters of
  // "<strong>" the digit is number 50, the last one searched; with 42 dots it is number 51 and is
  // missed. For the same reason "25" is read as 2.
  struct Case {
    const char* name;
    std::string page;
    int count;
  } cases[] = {
      {"empty page", "", 1},
      {"no pagination", "<p>one page only</p>", 1},
      {"three pages", "5 posts &bull; Page <strong>1</strong> of <strong>3</strong>", 3},
      {"twelve pages", "Page <strong>1</strong> of <strong>12</strong>", 12},
      {"leading zeros", "Page <strong>1</strong> of <strong>007</strong>", 7},
      {"first pagination counts",
       "Page <strong>1</strong> of <strong>3</strong> .. "
       "Page <strong>1</strong> of <strong>9</strong>",
       3},
      {"no second strong", "Page <strong>1</strong> of 3", 0},
      {"no digit after strong", "Page <strong>1</strong> of <strong>x</strong>", 0},
      {"marker ends the page", "text Page <strong>", 0},
      {"one character after the marker", "Page <strong>1", 0},
      {"total just inside the window", skip + std::string(41, '.') + "<strong>5</strong>", 5},
      {"total just outside the window", skip + std::string(42, '.') + "<strong>5</strong>", 0},
      {"second strong beyond the window", skip + std::string(60, ' ') + "<strong>3</strong>", 0},
      {"digits cut by the window end", skip + std::string(41, '.') + "<strong>25", 2},
      {"lower-case marker is no marker", "page <strong>1</strong> of <strong>3</strong>", 1},
      {"999 pages", "Page <strong>1</strong> of <strong>999</strong>", 999},
      {"capped at 1000", "Page <strong>1</strong> of <strong>1000</strong>", 1000},
      {"above the cap", "Page <strong>1</strong> of <strong>1001</strong>", 1000},
      {"number too long for any integer",
       "Page <strong>1</strong> of <strong>99999999999999999999999</strong>", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PAGECOUNT(c.page), c.count);
  }
}

// A post header as the board writes it in front of a post's text.
std::string PostHeader(const std::string& authorLink, const std::string& dateText) {
  // The date stands between "&raquo;" and "</p>", and an author link of the usual kind comes
  // before it. The link to the post itself comes earlier still and must not be taken for the
  // author's. Joining two headers imitates a page with several posts.
  return "<div class=\"postbody\"><h3><a href=\"#p1\">Re: grid</a></h3>"
         "<p class=\"author\"><a href=\"./viewtopic.php?p=1#p1\"><img src=\"icon.gif\" "
         "alt=\"Post\" /></a>by <strong>" +
         authorLink + "</strong> &raquo; " + dateText + " </p><div class=\"content\">";
}

// The extra text goes inside the tag, between the address and the ">" that precedes the name, so a
// reader cannot expect the name directly after the address.
std::string ProfileLink(const std::string& name, const std::string& extra = "") {
  return "<a href=\"./memberlist.php?mode=viewprofile&amp;u=52\"" + extra + ">" + name + "</a>";
}

dbf::Date Ymd(int y, int m, int d) {
  return dbf::Date::FromYmd(y, m, d);
}

// The last author marker in the text decides, as that is the post nearest to the code block. A
// window of 200 characters limits the search for the name's end and the date, so a distant date is
// not credited to this author.
TEST(GetUserName, Table) {
  // Differs from every expected date, the empty one included, so a date that is not written fails
  // the case.
  const dbf::Date untouched = Ymd(1999, 9, 9);
  // The first word of the date text is dropped as the weekday and a date must follow directly:
  // "Mon Jan 05, 2015" works, "Mon 10:23 am Jan 05, 2015" and "Today" give the empty date. If the
  // window holds two "&raquo;", the last one counts.
  struct Case {
    const char* name;
    std::string before;
    std::string author;
    dbf::Date date;
  } cases[] = {
      {"profile link", PostHeader(ProfileLink("Marta Quell"), "Mon Jan 05, 2015 10:23 am"),
       "Marta Quell", Ymd(2015, 1, 5)},
      {"coloured author: the class marker is later",
       PostHeader(ProfileLink("Otto", " style=\"color: #AA0000;\" class=\"username-coloured\""),
                  "Tue Feb 10, 2015 9:01 pm"),
       "Otto", Ymd(2015, 2, 10)},
      {"guest", PostHeader("<span class=\"username\">guest.one</span>", "Sat Mar 07, 2015 1:00 am"),
       "guest.one", Ymd(2015, 3, 7)},
      {"last post's author wins",
       PostHeader(ProfileLink("First"), "Mon Jan 05, 2015 10:23 am") + "<code>x</code>" +
           PostHeader(ProfileLink("Second"), "Wed Jul 01, 2015 8:00 am"),
       "Second", Ymd(2015, 7, 1)},
      {"name kept as it stands", PostHeader(ProfileLink(" R&amp;D "), "Mon Jan 05, 2015 1:00 am"),
       " R&amp;D ", Ymd(2015, 1, 5)},
      {"empty name", PostHeader(ProfileLink(""), "Mon Jan 05, 2015 1:00 am"), "", Ymd(2015, 1, 5)},
      {"no date marker: empty date",
       "<a href=\"./memberlist.php?mode=viewprofile&amp;u=3\">Kim</a>", "Kim", dbf::Date()},
      {"date beyond the 200-character window",
       "<a href=\"./memberlist.php?mode=viewprofile&amp;u=3\">Kim</a>" + std::string(200, ' ') +
           "&raquo; Mon Jan 05, 2015 </p>",
       "Kim", dbf::Date()},
      {"last raquo of the window", PostHeader(ProfileLink("Ana"), "x &raquo; Fri Dec 25, 2015"),
       "Ana", Ymd(2015, 12, 25)},
      {"date text with line breaks",
       "\"username\">Ana</span> &raquo;\r\n  Fri Dec 25, 2015 10:00 pm   </p>", "Ana",
       Ymd(2015, 12, 25)},
      {"one word only: empty date", PostHeader(ProfileLink("Ana"), "Today"), "Ana", dbf::Date()},
      {"time before the date: empty date",
       PostHeader(ProfileLink("Ana"), "Mon 10:23 am Jan 05, 2015"), "Ana", dbf::Date()},
      {"no name end in the window", "\"username\">" + std::string(300, 'x'), "", dbf::Date()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeClock clock;
    dbf::Date date = untouched;
    // The name comes back as the page has it, with blanks and entities such as "R&amp;D" left
    // undecoded.
    EXPECT_EQ(GETUSERNAME(c.before, &date, clock), c.author);
    EXPECT_EQ(date, c.date) << date.julian() << " vs " << c.date.julian();
  }
}

// Without an author marker the date keeps the caller's value, unlike the table's cases, where a
// marker without a readable date empties it.
TEST(GetUserName, NoMarkerLeavesTheDateAlone) {
  testsupport::FakeClock clock;
  const dbf::Date untouched = Ymd(1999, 9, 9);
  // The last two come close to a marker: one has a plain "&" where the board writes "&amp;", the
  // other lacks the quote before username.
  for (std::string before :
       {std::string(), std::string("<p>no author &raquo; Mon Jan 05, 2015</p>"),
        std::string("memberlist.php?mode=viewprofile&u=1\">Bob<"),
        std::string("username\">Bob<")}) {
    SCOPED_TRACE(before);
    dbf::Date date = untouched;
    EXPECT_EQ(GETUSERNAME(before, &date, clock), "");
    EXPECT_EQ(date, untouched);
    // A null date pointer is allowed when just the name is wanted.
    EXPECT_EQ(GETUSERNAME(before, nullptr, clock), "");
  }
}

// Line breaks become CR LF and tags are removed before entities are decoded. In the reverse order
// "&lt;b&gt;" would turn into a tag and vanish from the code. Decoding happens once, so "&amp;lt;"
// becomes "&lt;" and not "<".
TEST(ExtractPrgCode, Table) {
  // A tag runs from "<" to the first ">": in "a < b <i>c" the part "< b <i>" goes and "a c"
  // remains. An empty or blank tag ends the stripping, so the tags after it stay in the text while
  // those before it are gone.
  struct Case {
    const char* name;
    // The byte 255 case splits its literal because a hexadecimal escape takes in every hex digit
    // that follows, and "\xFFb" would be read as one character.
    std::string html, code;
  } cases[] = {
      {"escaped less-than", "a &lt; b", "a < b"},
      {"escaped greater-than", "a &gt; b", "a > b"},
      {"ampersand decoded", "x &amp; y", "x & y"},
      {"references for 39 and 40", "&#39;a&#39; f&#40;x&#41;", "'a' f(x)"},
      {"tag around a word", "<b>bold</b> word", "bold word"},
      {"empty tag stops stripping", "a <> b <i>c</i>", "a <> b <i>c</i>"},
      {"blank tag stops stripping", "<span>a</span>< \t>b<i>c</i>", "a< \t>b<i>c</i>"},
      {"line breaks", "one<br />two<br /><br />", "one\r\ntwo\r\n\r\n"},
      {"non-breaking spaces", "&nbsp;&nbsp;x", "  x"},
      {"byte 255",
       "a\xFF"
       "b",
       "a b"},
      {"quotes", "&quot;hi&quot;", "\"hi\""},
      {"escaped tag stays text", "&lt;br /&gt;", "<br />"},
      {"escaped tags survive stripping", "&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
      {"unclosed less-than", "a < b", "a < b"},
      {"tag swallows up to the first >", "a < b <i>c", "a c"},
      {"escaped entity", "&amp;lt;", "&lt;"},
      {"escaped reference", "&amp;#39;", "&#39;"},
      {"twice escaped ampersand", "&amp;amp;", "&amp;"},
      {"other named entities stay", "&copy; &hellip;", "&copy; &hellip;"},
      {"hexadecimal references", "&#x41;&#X42;&#x6a;", "ABj"},
      {"euro sign", "&#8364;&#x20AC;", "\x80\x80"},
      {"Latin-1 letter", "caf&#233;", "caf\xE9"},
      {"no Windows-1252 form", "&#12354;", "?"},
      {"reference 0", "&#0;", "?"},
      {"surrogate", "&#55296;", "?"},
      {"beyond Unicode", "&#1114112;&#99999999999999999999;", "??"},
      {"references may follow a malformed one", "&#;&#39;", "&#;'"},
      {"not a number", "&#abc; &#x; &#-1;", "&#abc; &#x; &#-1;"},
      {"no semicolon", "&#39 x", "&#39 x"},
      {"reference giving a tag character", "&#60;b&#62;", "<b>"},
      {"highlighted code",
       "<span style=\"color: #0000BF;\">FUNCTION</span> Main<span>&#40;</span><span>&#41;</span>"
       "<br />&nbsp; &nbsp;? &quot;R&amp;D&quot;<br />RETURN NIL",
       "FUNCTION Main()\r\n   ? \"R&D\"\r\nRETURN NIL"},
  };
  // Numeric references become Windows-1252 bytes, for example 8364 the euro byte 0x80. Zero,
  // surrogates, values beyond Unicode and characters without such a byte give "?". References
  // without digits or semicolon stay as they are, and decoding continues behind them: "&#;&#39;"
  // gives "&#;'".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EXTRACTPRGCODE(c.html), c.code);
  }
}

// The input has 400,000 tags in 5.8 million characters. Moving the rest of the text at each
// removal, or recursing once per tag, would make this test crawl or exhaust the stack.
TEST(ExtractPrgCode, ManyTagsInOneBlock) {
  std::string html, code;
  for (int i = 0; i < 200000; ++i) {
    html += "<span class=\"k\">x</span>&#40;";
    code += "x(";
  }
  EXPECT_EQ(EXTRACTPRGCODE(html), code);
}

// A topic's first page as the board serves it, three posts with code.
const char* const kTopicPage = R"(<html><head><title>Board - View topic</title></head><body>
<div id="page-body"><h2><a href="./viewtopic.php?f=23&amp;t=4711">Grid with &quot;colours&quot;</a></h2>
<div class="topic-actions"><div class="pagination">9 posts &bull; <a href="#">Page <strong>1</strong> of <strong>3</strong></a></div></div>
<div class="post bg2"><div class="postbody"><h3 class="first"><a href="#p1">Grid</a></h3>
<p class="author"><a href="./viewtopic.php?p=1#p1"><img src="./icon_post.gif" alt="Post" /></a>by <strong><a href="./memberlist.php?mode=viewprofile&amp;u=52">Marta Quell</a></strong> &raquo; Mon Jan 05, 2015 10:23 am </p>
<div class="content">Try this:<dl class="codebox"><dt>Code:</dt><dd><code>oBrw:nColor := 0<br />? &quot;a &lt; b&quot;</code></dd></dl></div></div></div>
<div class="post bg1"><div class="postbody"><h3><a href="#p2">Re: Grid</a></h3>
<p class="author"><a href="./viewtopic.php?p=2#p2"><img src="./icon_post.gif" alt="Post" /></a>by <strong><a href="./memberlist.php?mode=viewprofile&amp;u=7" style="color: #AA0000;" class="username-coloured">Otto</a></strong> &raquo; Tue Feb 10, 2015 9:01 pm </p>
<div class="content"><blockquote><cite>Marta Quell wrote:</cite>Try this</blockquote><dl class="codebox"><dt>Code:</dt><dd><code>f&#40;1&#41;</code></dd></dl>and<dl class="codebox"><dt>Code:</dt><dd><code>g&#40;2&#41;</code></dd></dl></div></div></div>
<div class="post bg2"><div class="postbody"><p class="author">by <span class="username">guest.one</span> &raquo; Sat Mar 07, 2015 1:00 am </p>
<div class="content"><dl class="codebox"><dt>Code:</dt><dd><code>&#x3C;done&#x3E;</code></dd></dl></div></div></div>
</div></body></html>)";

TEST(TopicPage, EveryItemOfARealisticPage) {
  const std::string page = kTopicPage;
  EXPECT_EQ(PAGECOUNT(page), 3);
  // Two calls are nested because "</a>" and ">" occur all over the page: the inner one narrows the
  // text to the heading, the outer one takes the link's text from it.
  EXPECT_EQ(TEXTBETWEEN(TEXTBETWEEN(page, "<h2>", "</h2>", 1), ">", "</a>", 1),
            "Grid with &quot;colours&quot;");
  // The end marker "&amp" stops before the topic number, leaving the forum number alone.
  EXPECT_EQ(TEXTBETWEEN(page, "viewtopic.php?f=", "&amp", 1), "23");

  struct Block {
    std::string author;
    dbf::Date date;
    std::string code;
  };
  // Otto appears twice because his post holds two code blocks, and for both his header is the
  // nearest one before them. The name quoted in his post is no author marker and must not win.
  const std::vector<Block> expected = {
      {"Marta Quell", Ymd(2015, 1, 5), "oBrw:nColor := 0\r\n? \"a < b\""},
      {"Otto", Ymd(2015, 2, 10), "f(1)"},
      {"Otto", Ymd(2015, 2, 10), "g(2)"},
      {"guest.one", Ymd(2015, 3, 7), "<done>"},
  };
  testsupport::FakeClock clock;
  std::vector<Block> found;
  // Asks for block 1, 2 and so on until the result is empty. An empty code block would end the
  // loop too, so the sample page must not contain one.
  for (int n = 1;; ++n) {
    std::string before;
    // Here before receives the whole page up to this block, not just the current post, so
    // GETUSERNAME has to search for the last author in it.
    std::string block = TEXTBETWEEN(page, "<code>", "</code>", n, &before);
    if (block.empty()) break;
    Block b;
    b.author = GETUSERNAME(before, &b.date, clock);
    b.code = EXTRACTPRGCODE(block);
    found.push_back(b);
  }
  // Stops the test on a wrong count, since the loop below uses the same index in both lists.
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].author, expected[i].author);
    EXPECT_EQ(found[i].date, expected[i].date);
    EXPECT_EQ(found[i].code, expected[i].code);
  }
}

}  // namespace
