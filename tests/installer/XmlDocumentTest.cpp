/*
 * Feeds small XML texts to the document class and checks the node tree, decoded text and load
 * status that come out. Most tests go through Load, which parses a buffer and hands back the
 * outermost element, and then inspect the tree with ChildNames and TextOf. Others call the
 * Shift_JIS conversion functions directly, load from temporary files, or link nodes by hand. Nodes
 * belong to their document, so each document is kept alive while its nodes are examined.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TestSupport.h"
#include "package/XmlDocument.h"

namespace {

// The outermost element is the first child of the "#DOCROOT" node, so that is what callers
// receive. A status other than Loaded is reported together with the XML.
XmlNode* Load(XmlDocument& doc, const std::string& xml) {
    EXPECT_EQ(XmlDocument::Loaded, doc.LoadBuffer(xml.data(), xml.size())) << xml;
    return doc.GetRoot()->FirstChild();
}

std::vector<std::wstring> ChildNames(const XmlNode* node) {
    std::vector<std::wstring> names;
    for (const XmlNode* c = node->FirstChild(); c; c = c->NextSibling()) names.push_back(c->GetName());
    return names;
}

// Accepts null so that a lookup's result can be passed straight in. "(none)" keeps a missing text
// node distinct from any text the cases expect.
std::wstring TextOf(const XmlNode* element) {
    const XmlNode* t = element ? element->FirstChildNamed(L"#TEXT") : nullptr;
    return t && t->GetText() ? t->GetText() : L"(none)";
}

TEST(XmlDocument, ChildrenStandFirstThenLastToSecond) {
    XmlDocument doc;
    XmlNode* top = Load(doc, "<r><a/><b/><c/><d/></r>");
    ASSERT_NE(nullptr, top);
    EXPECT_STREQ(L"#DOCROOT", doc.GetRoot()->GetName());
    EXPECT_STREQ(L"r", top->GetName());
    EXPECT_EQ(top, doc.GetRoot()->FirstChild());
    EXPECT_EQ(nullptr, top->NextSibling());
    // Each later child goes in directly behind the first: a, then a b, then a c b, then a d c b.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"d", L"c", L"b"}), ChildNames(top));
    EXPECT_EQ(top, top->FirstChild()->NextSibling()->GetParent());
    EXPECT_EQ(XmlNode::Element, top->GetType());
}

TEST(XmlDocument, FindChildWalksChildOrderAndStopsAtAMissingAttribute) {
    XmlDocument doc;
    XmlNode* top = Load(doc, "<r><x lang='en' n='1'/><x n='2'/><x lang='DE' n='3'/></r>");
    // The walk visits n='1', then n='3', and matches 'DE' to "de" without regard to case before it
    // reaches n='2', which has no lang.
    XmlNode* found = doc.FindChild(top, L"x", L"lang", L"de");
    ASSERT_NE(nullptr, found);
    EXPECT_STREQ(L"3", found->GetAttribute(L"n"));

    XmlDocument other;
    top = Load(other, "<r><x lang='en'/><x lang='de'/><x/></r>");
    // Here the walk order is en, the x without lang, then de. The search ends at the missing
    // attribute, so the matching element behind it is not found.
    EXPECT_EQ(nullptr, other.FindChild(top, L"x", L"lang", L"de"));
    EXPECT_STREQ(L"en", other.FindChild(top, L"x")->GetAttribute(L"lang"));
    EXPECT_EQ(nullptr, other.FindChild(top, L"y"));
    EXPECT_EQ(top, other.FindChild(nullptr, L"r"));  // none: from the root
    // A null value sets no condition on the attribute's content, so the first x is the answer.
    EXPECT_STREQ(L"en", other.FindChild(top, L"x", L"lang", nullptr)->GetAttribute(L"lang"));
}

TEST(XmlDocument, ElementTextFollowsTheCollectingRules) {
    struct Case { const char* xml; const wchar_t* text; };
    // The expected texts follow from pieces: one that begins with white space is dropped and the
    // others are joined. "ab", a line break and "  cd" leave "ab", while "ab", "&" and "cd" become
    // "ab&cd".
    const Case cases[] = {
        {"<e>ab&amp;cd</e>", L"ab&cd"},
        {"<e>ab\n  cd</e>", L"ab"},
        // The line break is a piece of its own and is dropped; an unindented next line is not.
        {"<e>ab\ncd</e>", L"abcd"},
        {"<e>ab\r\n\tcd</e>", L"ab"},
        {"<e> ab</e>", L"(none)"},
        {"<e>\n  ab</e>", L"(none)"},
        {"<e>a&lt;b&gt;c</e>", L"a<b>c"},
        {"<e>caf\xC3\xA9 \xE6\x97\xA5</e>", L"caf\u00E9 \u65E5"},
        {"<e></e>", L"(none)"},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        EXPECT_EQ(c.text, TextOf(Load(doc, c.xml))) << c.xml;
    }
}

TEST(XmlDocument, TextAfterAChildsEndTagGoesToTheChild) {
    XmlDocument doc;
    XmlNode* top = Load(doc, "<r><a>x</a>y</r>");
    // The "y" is appended to the text node that a already has, which leaves r without text of its
    // own.
    EXPECT_EQ(L"xy", TextOf(top->FirstChildNamed(L"a")));
    EXPECT_EQ(nullptr, top->FirstChildNamed(L"#TEXT"));

    // First text of an element whose first child is taken: not attached, and not kept.
    XmlDocument late;
    top = Load(late, "<r><a/>zz<b/>qq</r>");
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), ChildNames(top));
    EXPECT_EQ(L"(none)", TextOf(top->FirstChildNamed(L"a")));
}

TEST(XmlDocument, UnattachedTextIsReleased) {
    std::string xml = "<r>";
    for (int i = 0; i < 50; ++i) xml += "<a/>text that finds the first child taken<b>t</b>";
    xml += "</r>";
    // Counted after the XML string is built, so that its memory is in both counts. The inner scope
    // destroys the document before the second count, and the second load also covers the release
    // of the first tree.
    long before = LiveAllocations();
    {
        XmlDocument doc;
        ASSERT_EQ(XmlDocument::Loaded, doc.LoadBuffer(xml.data(), xml.size()));
        ASSERT_EQ(XmlDocument::Loaded, doc.LoadBuffer(xml.data(), xml.size()));
    }
    EXPECT_EQ(before, LiveAllocations());
}

TEST(XmlDocument, LongTextStaysWhole) {
    std::string run(20000, 'k');
    XmlDocument doc;
    EXPECT_EQ(std::wstring(20000, L'k'), TextOf(Load(doc, "<e>" + run + "</e>")));
}

TEST(XmlDocument, CdataKeepsEveryCharacter) {
    XmlDocument doc;
    // The same line break, indentation and entity would be dropped or decoded in ordinary element
    // text.
    XmlNode* top = Load(doc, "<e><![CDATA[line one\n  line <two> &amp;]]></e>");
    XmlNode* cdata = top->FirstChild();
    ASSERT_NE(nullptr, cdata);
    EXPECT_STREQ(L"#CDATA", cdata->GetName());
    EXPECT_EQ(XmlNode::Text, cdata->GetType());
    EXPECT_STREQ(L"line one\n  line <two> &amp;", cdata->GetText());
    EXPECT_EQ(top, cdata->GetParent());
}

TEST(XmlDocument, AttributesAreExactByName) {
    XmlDocument doc;
    XmlNode* top = Load(doc, "<e Name='v1' name='v2'><none/></e>");
    // Names that differ only in case are two attributes, unlike attribute values, which FindChild
    // compares without case.
    EXPECT_EQ(2u, top->AttributeCount());
    EXPECT_STREQ(L"v1", top->GetAttribute(L"Name"));
    EXPECT_STREQ(L"v2", top->GetAttribute(L"name"));
    EXPECT_EQ(nullptr, top->GetAttribute(L"NAME"));
    EXPECT_EQ(0u, top->FirstChild()->AttributeCount());
    EXPECT_EQ(nullptr, top->FirstChild()->GetAttribute(L"name"));
}

TEST(XmlDocument, EncodingsByDeclarationAndByteOrderMark) {
    // "日本" in Shift_JIS, a half-width katakana byte and ASCII.
    const std::string sjis = "<?xml version='1.0' encoding='Shift_JIS'?><e>\x93\xfa\x96\x7b\xb1z</e>";
    XmlDocument doc;
    // The bytes 93 FA give U+65E5, 96 7B give U+672C, and the single byte B1 gives U+FF71.
    EXPECT_EQ(L"\u65E5\u672C\uFF71z", TextOf(Load(doc, sjis)));
    XmlDocument lower;
    EXPECT_EQ(L"\u65E5\u672C\uFF71z",
              TextOf(Load(lower, "<?xml version='1.0' encoding='shift_jis'?><e>\x93\xfa\x96\x7b\xb1z</e>")));

    // The content is plain ASCII, so the failure can only come from the encoding's name.
    const std::string euc = "<?xml version='1.0' encoding='EUC-JP'?><e>x</e>";
    XmlDocument unknown;
    EXPECT_EQ(XmlDocument::ParseFailed, unknown.LoadBuffer(euc.data(), euc.size()));
    EXPECT_FALSE(unknown.IsLoaded());

    const wchar_t utf16[] = L"\uFEFF<e>w\u00E9</e>";
    XmlDocument wide;
    // The length leaves out the two bytes of the literal's terminator, which would otherwise be a
    // stray character after the root element. The byte order mark alone selects UTF-16.
    ASSERT_EQ(XmlDocument::Loaded, wide.LoadBuffer(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2));
    EXPECT_EQ(L"w\u00E9", TextOf(wide.GetRoot()->FirstChild()));
}

TEST(XmlDocument, EveryLoadReadsTheDocumentsOwnEncoding) {
    XmlDocument doc;
    doc.SetEncoding(L"ISO-8859-1");  // dropped by the reset that starts the load
    const std::string latin1 = "<e>\xE9</e>";
    // A lone E9 is not valid UTF-8, the default without a declaration. Had the encoding set above
    // survived, this load would have succeeded.
    EXPECT_EQ(XmlDocument::ParseFailed, doc.LoadBuffer(latin1.data(), latin1.size()));
    const std::string declared = "<?xml version='1.0' encoding='ISO-8859-1'?><e>\xE9</e>";
    EXPECT_EQ(L"\u00E9", TextOf(Load(doc, declared)));
}

TEST(XmlDocument, InvalidShiftJisSequenceFailsTheDocument) {
    // 0x81 leads a two-byte sequence; 0x20 cannot follow it.
    const std::string bad = "<?xml version='1.0' encoding='Shift_JIS'?><e>\x81\x20</e>";
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::ParseFailed, doc.LoadBuffer(bad.data(), bad.size()));
    const char sequence[] = "\x81\x20";
    // The converter reports an invalid pair as -1, and that is what makes the parser reject the
    // document.
    EXPECT_EQ(-1, ShiftJisConvert(nullptr, sequence));
    EXPECT_EQ(0x65E5, ShiftJisConvert(nullptr, "\x93\xfa"));
}

TEST(XmlDocument, ShiftJisByteMap) {
    XML_Encoding info{};
    EXPECT_EQ(0, ShiftJisEncodingHandler(nullptr, L"EUC-JP", &info));
    // The handler returns 1 for an encoding it accepts and 0 for one it refuses, and it matches
    // the name without case.
    ASSERT_EQ(1, ShiftJisEncodingHandler(nullptr, L"SHIFT_JIS", &info));
    struct Case { int byte; int value; };
    // In expat's map a value of 0 or more is the character itself, -1 marks an invalid byte and -2
    // the lead of a two-byte sequence. Half-width katakana lie at a fixed distance: B1 + FEC0 =
    // FF71.
    const Case cases[] = {
        {0x00, -1}, {0x08, -1}, {0x09, 0x09}, {0x0A, 0x0A}, {0x0F, 0x0F}, {0x10, -1}, {0x1F, -1},
        {0x20, 0x20}, {0x41, 0x41}, {0x7F, 0x7F}, {0x80, -2}, {0x9F, -2}, {0xA0, 0xFF60},
        {0xB1, 0xFF71}, {0xDF, 0xFF9F}, {0xE0, -2}, {0xFE, -2}, {0xFF, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, info.map[c.byte]) << c.byte;
    EXPECT_EQ(&ShiftJisConvert, info.convert);
}

TEST(XmlDocument, ParsingLeavesTheProcessLocaleAlone) {
    // A null locale only queries. The answer is copied into a string because a later setlocale
    // call may overwrite the returned text.
    std::string before = setlocale(LC_ALL, nullptr);
    XmlDocument doc;
    const std::string sjis = "<?xml version='1.0' encoding='Shift_JIS'?><e>\x93\xfa</e>";
    Load(doc, sjis);
    doc.Reset();
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

TEST(XmlDocument, FailuresLeaveTheDocumentUnloaded) {
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::ParseFailed, doc.LoadBuffer("", 0));
    // The mismatched end tag comes after r and a have been opened, so part of a tree has been
    // parsed when the load fails.
    const std::string broken = "<r><a></r>";
    EXPECT_EQ(XmlDocument::ParseFailed, doc.LoadBuffer(broken.data(), broken.size()));
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_EQ(nullptr, doc.FindChild(nullptr, L"r"));  // the partial tree is ignored

    std::wstring dir = ksvra_test::ProgramDirectory();
    EXPECT_EQ(XmlDocument::FileNotOpened, doc.LoadFile((dir + L"\\no-such.xml").c_str()));
    // Files of this run's own: the Xml tests run in two groups at once.
    std::wstring empty = ksvra_test::OwnTempFile(L"XML");
    ASSERT_FALSE(empty.empty());
    ASSERT_TRUE(ksvra_test::WriteFileBytes(empty, "", 0));
    EXPECT_EQ(XmlDocument::ParseFailed, doc.LoadFile(empty.c_str()));
    std::wstring good = ksvra_test::OwnTempFile(L"XML");
    ASSERT_FALSE(good.empty());
    const std::string xml = "<package><name lang='en'>Provider</name></package>";
    ASSERT_TRUE(ksvra_test::WriteFileBytes(good, xml.data(), xml.size()));
    // The same document object loads properly after four failed loads, so a failure leaves nothing
    // behind that blocks the next one.
    EXPECT_EQ(XmlDocument::Loaded, doc.LoadFile(good.c_str()));
    EXPECT_TRUE(doc.IsLoaded());
    XmlNode* package = doc.FindChild(nullptr, L"package");
    EXPECT_EQ(L"Provider", TextOf(doc.FindChild(package, L"name", L"lang", L"EN")));
    DeleteFileW(empty.c_str());
    DeleteFileW(good.c_str());

    doc.Clear();
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_EQ(nullptr, doc.GetRoot());
}

TEST(XmlDocument, DeepAndWideTreesAreReleased) {
    // At this depth a destructor that called itself once per level or per sibling could exhaust
    // the stack. The first text tests child links, the second sibling links.
    const int n = 100000;
    std::string deep, wide = "<r>";
    for (int i = 0; i < n; ++i) deep += "<d>";
    for (int i = 0; i < n; ++i) deep += "</d>";
    for (int i = 0; i < n; ++i) wide += "<w/>";
    wide += "</r>";
    {
        XmlDocument doc;
        Load(doc, deep);
        XmlDocument other;
        Load(other, wide);
    }  // destroyed here without recursion through every node
    SUCCEED();
}

TEST(XmlNode, LinksChildrenAndSiblings) {
    XmlNode parent(XmlNode::Element, L"p");
    EXPECT_EQ(nullptr, parent.SetFirstChild(std::make_unique<XmlNode>(XmlNode::Element, L"a")));
    // Null means the parent took the node; otherwise ownership comes back to the caller, who can
    // place the node elsewhere.
    std::unique_ptr<XmlNode> refused = parent.SetFirstChild(std::make_unique<XmlNode>(XmlNode::Element, L"b"));
    ASSERT_NE(nullptr, refused);  // handed back, nothing changed
    EXPECT_STREQ(L"a", parent.FirstChild()->GetName());

    XmlNode* a = parent.FirstChild();
    // Without the insert flag this works only because a has no next sibling yet.
    EXPECT_EQ(nullptr, a->InsertSibling(std::move(refused), false));
    std::unique_ptr<XmlNode> c = std::make_unique<XmlNode>(XmlNode::Element, L"c");
    // The result is assigned back to c, so a refused node is still owned here and can be offered
    // again with the flag set.
    c = a->InsertSibling(std::move(c), false);
    ASSERT_NE(nullptr, c);  // a has a next sibling and no insert flag
    EXPECT_EQ(nullptr, a->InsertSibling(std::move(c), true));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"c", L"b"}), ChildNames(&parent));
    EXPECT_EQ(&parent, a->NextSibling()->GetParent());
    EXPECT_STREQ(L"b", parent.FirstChildNamed(L"b")->GetName());
    // The search begins behind the node it is called on, so a does not find itself.
    EXPECT_EQ(nullptr, a->NextSiblingNamed(L"a"));

    EXPECT_EQ(nullptr, a->GetText());
    // Only the given three characters are taken, and the return value is the number stored.
    EXPECT_EQ(3u, a->SetText(L"xyz!", 3));
    EXPECT_STREQ(L"xyz", a->GetText());
}

}  // namespace
