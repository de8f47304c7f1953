// The XML model, the parser's rules and the serialiser.
#include <gtest/gtest.h>

#include "soap_elements.h"
#include "xml_node.h"
#include "xml_parser.h"
#include "xml_writer.h"

namespace {

using namespace zep::agent;

// The tree as a compact text: element(attr=value;...){children}, "text", #comment, ?pi:data.
std::string Shape(const XmlNode* node) {
    // Siblings are parted by one space and a comment keeps its own spaces, so a comment holding "
    // c " before an element a reads "# c  a", with two spaces before the a.
    std::string out;
    for (const XmlNode* n = node->FirstChild(); n; n = n->Next()) {
        if (!out.empty()) out += ' ';
        switch (n->Type()) {
            case XML_ELEMENT: {
                out += n->Name();
                // Brackets appear only round something, so <a/> and <a></a> both give a bare "a".
                if (n->FirstAttribute()) {
                    out += '(';
                    for (const XmlNode* a = n->FirstAttribute(); a; a = a->Next())
                        out += a->Name() + "=" + a->Value() + (a->Next() ? ";" : "");
                    out += ')';
                }
                if (n->FirstChild()) out += "{" + Shape(n) + "}";
                break;
            }
            case XML_TEXT: out += "\"" + n->Value() + "\""; break;
            case XML_COMMENT: out += "#" + n->Value(); break;
            case XML_PI: out += "?" + n->Name() + ":" + n->Value(); break;
            default: out += "?"; break;
        }
    }
    return out;
}

// One row of the rule table. The error is a plain number, so renumbering the parser's codes fails
// the table even where the rules stay the same.
struct ParseCase {
    const char* text;
    int error;          // 0: parses
    const char* shape;  // the document's tree when it parses
};

// Accepted and rejected inputs, one rule per row. A reference ends the text before it and adds no
// node, so "1 &amp; 2" gives two texts. Input where no element starts, such as "" or a DOCTYPE,
// parses to an empty tree. After the root, the first thing that is not a comment, PI or white
// space ends the parse without an error.
TEST(XmlParserTest, Rules) {
    const ParseCase cases[] = {
        {"<a x='1' y=\"2\"/>", 0, "a(x=1;y=2)"},
        {"<a x = '1'/>", 2, ""},
        {"<a x ='1'/>", 2, ""},
        {"<a />", 0, "a"},
        {"<a>1 &amp; 2</a>", 0, "a{\"1 \" \" 2\"}"},
        {"<a>&#38;</a>", 6, ""},
        {"<a x='&#38;'/>", 6, ""},
        {"<a>&amp</a>", 11, ""},
        {"<a>%p;</a>", 0, "a{\"%p;\"}"},
        {"<a x='&lt;b'/>", 0, "a(x=b)"},
        {"<a x='<'/>", 3, ""},
        {"<a x='\x01'/>", 3, ""},
        {"<a x=1/>", 10, ""},
        {"<a></c>", 12, ""},
        {"<a>", 12, ""},
        {"<a></a", 10, ""},
        {"<a><![CDATA[x]]></a>", 12, ""},
        {"<a>x^y</a>", 0, "a{\"x^y\"}"},
        {"<a x='^'/>", 0, "a(x=^)"},
        {"<a>\xC3\xA4</a>", 0, "a{\"\xC3\xA4\"}"},
        {"<a>x\x01</a>", 12, ""},
        {"<?xml version='1.0' encoding='UTF-8'?><a/>", 0, "a"},
        {"<?xml encoding='UTF-8'?><a/>", 5, ""},
        {"<?xml version '1.0'?><a/>", 2, ""},
        {"<?xml version=1.0?><a/>", 4, ""},
        {"<?xml version='1.0'><a/>", 9, ""},
        {"<!-- c --><a/>", 0, "# c  a"},
        {"<!-- a -- b --><a/>", 7, ""},
        {"<!-- open", 7, ""},
        {"<?pi some data?><a><?t d?></a>", 0, "?pi:some data a{?t:d}"},
        {"<?pi data", 8, ""},
        {"<?pi?><a/>", 0, ""},
        {"<!DOCTYPE a><a/>", 0, ""},
        {"", 0, ""},
        {"<a/>trailing <<< garbage", 0, "a"},
        {"<a/> <!-- after -->", 0, "a # after "},
        {"<a> <b>t</b> </a>", 0, "a{\" \" b{\"t\"} \" \"}"},
        {"<1a/>", 0, ""},
        {"<a:b-c.d_e/>", 0, "a:b-c.d_e"},
        {"<a></a >", 0, "a"},
        {"<a></ a>", 6, ""},
    };
    for (const auto& c : cases) {
        // Without the trace a failure would point at the loop but not at the row.
        SCOPED_TRACE(c.text);
        XmlParser parser;
        XmlRef document;
        bool ok = parseXmlDocument(parser, c.text, &document);
        // The document exists even when the parse fails. This has to be an ASSERT, because the
        // next lines dereference it.
        ASSERT_TRUE(document);
        EXPECT_EQ(document->Type(), XML_DOCUMENT);
        EXPECT_EQ(ok, c.error == 0);
        EXPECT_EQ(parser.Error(), c.error);
        // A failed parse can leave behind nodes that were attached before the error, so the tree
        // is compared only on success.
        if (c.error == 0) {
            EXPECT_EQ(Shape(document.get()), c.shape);
        }
    }
}

// Either quote character works, the quotes are not part of the value, and white space is accepted
// before the closing ?>.
TEST(XmlParserTest, DeclarationValuesAreKept) {
    XmlParser parser;
    XmlRef document;
    ASSERT_TRUE(parseXmlDocument(parser, "<?xml version='1.0' encoding=\"UTF-8\" standalone='yes' ?><a/>", &document));
    EXPECT_EQ(parser.Version(), "1.0");
    EXPECT_EQ(parser.Encoding(), "UTF-8");
    EXPECT_EQ(parser.Standalone(), "yes");
}

// Each open element holds one position on the parser's stack while its content is read, so 200
// levels fit and 300 do not. At 100000 levels the parser must stop at its own limit, well before
// the call stack runs out.
TEST(XmlParserTest, NestingDeeperThanThePositionStackFails) {
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<e>";
        for (int i = 0; i < depth; ++i) text += "</e>";
        return text;
    };
    XmlParser parser;
    XmlRef document;
    EXPECT_TRUE(parseXmlDocument(parser, nested(200), &document));
    EXPECT_FALSE(parseXmlDocument(parser, nested(300), &document));
    EXPECT_EQ(parser.Error(), XML_TOO_DEEP);
    EXPECT_FALSE(parseXmlDocument(parser, nested(100000), &document));
    EXPECT_EQ(parser.Error(), XML_TOO_DEEP);
    // The parser is usable again afterwards.
    EXPECT_TRUE(parseXmlDocument(parser, "<a/>", &document));
}

TEST(XmlModelTest, ChainsKeepTheOrderOfAppending) {
    XmlRef element = createElement();
    XmlRef a = createText(), b = createElement(), c = createComment();
    appendChild(element.get(), a.get());
    appendChild(element.get(), b.get());
    appendChild(element.get(), c.get());
    EXPECT_EQ(element->FirstChild(), a.get());
    EXPECT_EQ(a->Next(), b.get());
    EXPECT_EQ(element->LastChild(), c.get());
    // Each call returns the current node and moves walk to the next one; past the last sibling
    // walk is null and the loop ends. The raw pointers stay valid because a, b and c still hold
    // the nodes.
    XmlRef walk = firstChild(element.get());
    std::vector<XmlNode*> seen;
    while (walk) seen.push_back(nextSibling(walk).get());
    EXPECT_EQ(seen, (std::vector<XmlNode*>{a.get(), b.get(), c.get()}));
    XmlRef last(c.get());
    EXPECT_EQ(nextSibling(last).get(), c.get());
    EXPECT_FALSE(last);
}

TEST(XmlModelTest, ReleasingTheDocumentDestroysTheWholeTree) {
    // Counted through a node that outlives the tree: its count falls back when the tree goes.
    XmlRef kept = createText();
    {
        // Locals go in reverse order, so the document's reference is the last to be dropped and
        // takes the element and the attribute with it.
        XmlRef document = createDocument();
        XmlRef element = createElement();
        XmlRef attribute = createAttribute();
        appendChild(document.get(), element.get());
        appendAttribute(element.get(), attribute.get());
        appendChild(element.get(), kept.get());
        // AddRef returns the node itself, and the Release after it restores the count.
        EXPECT_EQ(kept->AddRef(), kept.get());
        kept->Release();
    }
    // The only child never got a sibling; reading the link shows that kept still holds a live
    // node.
    EXPECT_EQ(kept->Next(), nullptr);
}

// There is nothing to compare: the test passes if both releases return. One nested call per node
// would need hundreds of thousands of stack frames.
TEST(XmlModelTest, LongChainsAndDeepTreesAreReleasedWithoutRecursion) {
    XmlRef document = createDocument();
    // The temporary reference ends with the statement; from then on the chain alone keeps the text
    // alive.
    for (int i = 0; i < 300000; ++i) appendChild(document.get(), createText().get());
    document.reset();

    XmlRef root = createElement();
    XmlNode* at = root.get();
    for (int i = 0; i < 200000; ++i) {
        XmlRef child = createElement();
        appendChild(at, child.get());
        appendAttribute(at, createAttribute().get());
        // The raw pointer outlives child, since the parent appended to above now holds the node.
        at = child.get();
    }
    root.reset();
}

TEST(XmlWriterTest, WritesElementsTextsAndAttributes) {
    auto element = [](const char* name) {
        XmlRef e = createElement();
        e->SetName(name);
        return e;
    };
    XmlRef a = element("a");
    std::string out;
    writeXmlElement(a.get(), out);
    // An element without children is still written as a start and an end tag, not as <a/>.
    EXPECT_EQ(out, "<a></a>");

    // Holds each character that an attribute value must escape here; in the text below, the quote
    // stays as it is.
    setXsiType(a.get(), "x\"<&>");
    XmlRef pi = createPI();
    appendAttribute(a.get(), pi.get());  // not an attribute: skipped
    XmlRef hi = createText();
    hi->SetValue("hi <&> \"q\" \xC3\xA4");
    appendChild(a.get(), hi.get());
    // Comment and PI children must leave no trace in the output.
    XmlRef comment = createComment();
    comment->SetValue("no");
    appendChild(a.get(), comment.get());
    appendChild(a.get(), createPI().get());
    XmlRef b = element("b");
    XmlRef c = element("c");
    writeTextElement(c.get(), "d", "deep");
    appendChild(b.get(), c.get());
    appendChild(a.get(), b.get());
    // The writer appends to the string, so what was there before has to survive.
    out = "prefix";
    writeXmlElement(a.get(), out);
    EXPECT_EQ(out, "prefix<a xsi:type=\"x&quot;&lt;&amp;&gt;\">hi &lt;&amp;&gt; \"q\" \xC3\xA4<b><c><d>deep</d></c></b></a>");
}

}  // namespace
