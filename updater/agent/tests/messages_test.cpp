// Typed element readers, payloads, parameter lists and the settings keys, and the reading of
// answers.
#include <gtest/gtest.h>

#include <cstring>

#include "cmd_data.h"
#include "settings_keys.h"
#include "soap_elements.h"
#include "soap_messages.h"
#include "xml_parser.h"
#include "xml_writer.h"
#include "zep/text.h"

namespace {

using namespace zep::agent;

// A parse failure is a non-fatal EXPECT, because a function that returns a value cannot use
// ASSERT; the test runs on with whatever the document then holds. The parser is a local and is
// gone once this returns, so the tree has to stand without it.
XmlRef Parse(const std::string& text) {
    XmlParser parser;
    XmlRef document;
    EXPECT_TRUE(parseXmlDocument(parser, text, &document)) << text;
    return document;
}

// The pointer is borrowed from the document, which is why each test keeps the XmlRef in a named
// variable for as long as it looks at nodes. The texts start directly with their element, since a
// comment in front would be the first child instead.
const XmlNode* Root(const XmlRef& document) { return document->FirstChild(); }

// Each value is preset to a mark no case yields by reading, 99 for numbers and 7 for booleans, so
// a refused read can be seen to leave the caller's variable untouched.
TEST(SoapElementsTest, TypedReaders) {
    struct Case {
        const char* xml;
        bool read;
        // Overflow wraps to 32 bits instead of failing: 99999999999 less 23 times 4294967296 is
        // 1215752191, and 4294967295 becomes -1. Digits are gathered from the element's own text
        // pieces only, so 1, 2 and 4 join to 124 across the comment, while the 3 inside the nested
        // element is left out.
        int32_t value;
    } ints[] = {
        {"<v>12ab</v>", true, 12}, {"<v>ab</v>", true, 0},        {"<v>-7</v>", true, -7},
        {"<v>+8</v>", true, 8},    {"<v></v>", false, 99},        {"<v>1<!--c-->2<x>3</x>4</v>", true, 124},
        {"<w>5</w>", false, 99},   {"<v>4294967295</v>", true, -1}, {"<v>99999999999</v>", true, 1215752191},
    };
    // An element with text but no leading digits reads as 0 and counts as read; only an empty
    // element or one of another name gives false.
    for (const auto& c : ints) {
        XmlRef doc = Parse(c.xml);
        int32_t value = 99;
        EXPECT_EQ(readIntElement(Root(doc), "v", &value), c.read) << c.xml;
        EXPECT_EQ(value, c.value) << c.xml;
    }
    struct BoolCase {
        const char* xml;
        bool read;
        // A boolean is the exact word true or a nonzero number. That makes 2 read as 1, while
        // "yes" and "TRUE" have neither and read as 0, still with success.
        uint8_t value;
    } bools[] = {
        {"<v>true</v>", true, 1}, {"<v>false</v>", true, 0}, {"<v>2</v>", true, 1}, {"<v>0</v>", true, 0},
        {"<v>yes</v>", true, 0},  {"<v>TRUE</v>", true, 0},  {"<v/>", false, 7},
    };
    for (const auto& c : bools) {
        XmlRef doc = Parse(c.xml);
        uint8_t value = 7;
        EXPECT_EQ(readBoolElement(Root(doc), "v", &value), c.read) << c.xml;
        EXPECT_EQ(value, c.value) << c.xml;
    }
    // Text differs from numbers here: an empty element is a valid empty string, so the read
    // succeeds and the old content is replaced.
    XmlRef doc = Parse("<v></v>");
    std::string text = "old";
    EXPECT_TRUE(readTextElement(Root(doc), "v", &text));
    EXPECT_EQ(text, "");
}

// Times are unsigned seconds since 1970, so 0xFFFFFFFF falls in 2106 and not before 1970. Zero
// means no time and gives an empty string, which makes 1 the earliest time that can be written.
TEST(SoapElementsTest, WritersAndTimes) {
    XmlRef parent = createElement();
    parent->SetName("p");
    // An empty text adds no element at all, which the null result reports; the serialized parent
    // below therefore starts with i and has no t.
    EXPECT_EQ(writeTextElement(parent.get(), "t", ""), nullptr);
    writeIntElement(parent.get(), "i", -5);
    // Any nonzero byte is written as true, so the 2 itself is lost on the way.
    writeBoolElement(parent.get(), "b", 2);
    writeBoolElement(parent.get(), "f", 0);
    std::string out;
    writeXmlElement(parent.get(), out);
    EXPECT_EQ(out, "<p><i>-5</i><b>true</b><f>false</f></p>");
    EXPECT_EQ(formatDateTime(0), "");
    EXPECT_EQ(formatDateTime(1), "1970-01-01T00:00:01Z");
    EXPECT_EQ(formatDateTime(1700000000), "2023-11-14T22:13:20Z");
    EXPECT_EQ(formatDateTime(0xFFFFFFFFu), "2106-02-07T06:28:15Z");
}

// Attributes hang in the same child list as elements, so the name x alone is ambiguous here and
// the kind decides which of the two is found. Text and comment nodes cannot be fetched with an
// empty name, and case counts in names.
TEST(SoapElementsTest, FindChildElementByKind) {
    XmlRef doc = Parse("<a x='1'><!--c--><b/>t<x/></a>");
    const XmlNode* a = Root(doc);
    EXPECT_EQ(findChildElement(a, "x", XML_ELEMENT)->Type(), XML_ELEMENT);
    EXPECT_EQ(findChildElement(a, "x", XML_ATTRIBUTE)->Value(), "1");
    EXPECT_EQ(findChildElement(a, "", XML_TEXT), nullptr);
    EXPECT_EQ(findChildElement(a, "", XML_COMMENT), nullptr);
    EXPECT_EQ(findChildElement(a, "B", XML_ELEMENT), nullptr);
}

// The whole struct is cleared first, padding included, because the tests compare settings with
// memcmp. The samples are edge values: a DWORD with its top bit set, and a boolean byte that is
// neither 0 nor 1.
AgentSettings SampleSettings() {
    AgentSettings s;
    std::memset(&s, 0, sizeof s);
    s.dwScanRTSMode = 0xFFFFFFFFu;
    s.dwScanExe = 2;
    s.ScanScheduler = {1, 2, 3};
    return s;
}

// The list is written under a throwaway parent and only that parent's first child is serialized,
// so the text begins with the parameters element and can be parsed again as a document root.
std::string ParamsText(const AgentParamList& list) {
    XmlRef holder = createElement();
    writeParamList(holder.get(), "parameters", list);
    std::string out;
    writeXmlElement(holder->FirstChild(), out);
    return out;
}

TEST(SettingsKeysTest, ListOfTheTwelveKeysRoundTrips) {
    AgentSettings s = SampleSettings();
    auto list = settingsToParams(s);
    ASSERT_EQ(list->params.size(), 12u);
    std::string text = ParamsText(*list);
    // A DWORD travels as a signed xsd:int, so 0xFFFFFFFF appears as -1 and must come back as the
    // same 32 bits.
    EXPECT_NE(text.find("<item><name>dwScanRTSMode</name><value><data xsi:type=\"xsd:int\">-1</data></value></item>"),
              std::string::npos);
    // An empty text keeps its item and its value element but has no data element in it, so the key
    // is still named in the list.
    EXPECT_NE(text.find("<item><name>UpdaterSource</name><value></value></item>"), std::string::npos);
    EXPECT_NE(text.find("</node><checksum>0</checksum></parameters>"), std::string::npos);

    // Read back and applied to zeroed settings, the list gives the same bytes and every bit.
    XmlRef doc = Parse(text);
    auto read = AgentParamList::Create();
    readParamList(Root(doc), *read);
    AgentSettings applied;
    std::memset(&applied, 0, sizeof applied);
    // 0x1FFF has thirteen bits and 0x80 is taken out, which leaves twelve, as many as the list has
    // keys. The empty UpdaterSource counts too, because naming a key is enough to set its bit.
    EXPECT_EQ(applySettingsParams(*read, applied), 0x1FFFu & ~0x80u);
    applied.dwScanExe = s.dwScanExe;  // a boolean travels as 0 or 1
    EXPECT_EQ(std::memcmp(&applied, &s, sizeof s), 0);
}

// The returned mask and the stored values are separate results: a known name sets its bit even
// when the type of its value does not fit and the setting keeps what it had.
TEST(SettingsKeysTest, ApplyingMatchesNamesAndTypes) {
    auto list = AgentParamList::Create();
    // Number and boolean are both filled from the same argument, so in a parameter of the wrong
    // type the value is there to be taken; only the type check keeps it out of the settings.
    auto add = [&](const char* name, int32_t type, int32_t number, const std::string& text = "") {
        AgentParam p;
        p.name = name;
        p.type = type;
        p.number = number;
        p.boolean = static_cast<uint8_t>(number);
        p.text = text;
        list->Add(p);
    };
    add("dwScanExe", PARAM_INT, 1);                       // wrong type: bit only
    add("DWSCANARCHIVES", PARAM_BOOL, 1);                 // no such key
    add("UpdaterSource", PARAM_WSTRING, 0, std::string(1500, 'u'));  // cut to the field
    AgentParam inner;
    inner.name = "ScanScheduler";
    inner.type = PARAM_LIST;
    inner.list = AgentParamList::Create();
    AgentParam deeper;
    deeper.name = "dwDayOfWeek";
    deeper.type = PARAM_LIST;  // named, but a list is no int
    deeper.list = AgentParamList::Create();
    inner.list->Add(deeper);
    list->Add(inner);
    AgentSettings s = SampleSettings();
    s.UpdaterSource[1023] = 0;
    // Three of the four names are known and give 0x2, 0x20 and 0x10, together 0x32. The upper-case
    // name matches no key and adds nothing.
    EXPECT_EQ(applySettingsParams(*list, s), 0x2u | 0x20u | 0x10u);
    EXPECT_EQ(s.dwScanExe, 2);
    EXPECT_EQ(s.dwScanArchives, 0);
    // The field has 1024 units and the last is kept for the terminator, so 1023 of the 1500
    // characters remain.
    EXPECT_EQ(zep::WideLengthBounded(s.UpdaterSource, 1024), 1023u);
    // The scheduler's own bit is set by its name, yet the sample's day of week, 2, survives
    // because the nested value is a list and not an int.
    EXPECT_EQ(s.ScanScheduler.dwDayOfWeek, 2u);
    EXPECT_EQ(applySettingsParams(*AgentParamList::Create(), s), 0u);
}

// The round trip is not exact for lists of names: the empty entry between a and b is not written,
// so three entries go out and two come back. Lists without entries are still written, as empty
// elements.
TEST(PayloadTest, WriteAndReadBack) {
    auto sub = CmdSubscriptions::Create();
    sub->hash = "AAAAAA==";
    sub->typesInfo = {"a", "", "b"};
    XmlRef holder = createElement();
    sub->Write(holder.get(), "data");
    std::string out;
    writeXmlElement(holder->FirstChild(), out);
    EXPECT_EQ(out,
              "<data xsi:type=\"trelnix:CmdSubscriptions\"><hash xsi:type=\"xsd:base64Binary\">AAAAAA==</hash>"
              "<typesInfo><item>a</item><item>b</item></typesInfo><typesWarning></typesWarning>"
              "<typesError></typesError><typesCritical></typesCritical></data>");
    auto back = CmdSubscriptions::Create();
    XmlRef doc = Parse(out);
    // Read checks the element's name and reports a mismatch with false; the reads that follow use
    // the same object.
    EXPECT_FALSE(back->Read(Root(doc), "other"));
    EXPECT_TRUE(back->Read(Root(doc), "data"));
    EXPECT_EQ(back->typesInfo, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(back->hash, "AAAAAA==");

    auto state = CmdAppState::Create();
    state->hash = "h";
    // A fresh holder is needed because only the first child is serialized; under the old one that
    // would still be the subscriptions payload.
    holder = createElement();
    state->Write(holder.get(), "data");
    out.clear();
    writeXmlElement(holder->FirstChild(), out);
    // The counters are written even when 0, while the time of the last full scan is left out when
    // there is none.
    EXPECT_EQ(out, "<data xsi:type=\"trelnix:CmdAppState\"><hash xsi:type=\"xsd:base64Binary\">h</hash>"
                   "<stateApp>0</stateApp><stateRTP>0</stateRTP><basesRecords>0</basesRecords></data>");

    // The element carries neither a type attribute nor a hash and many fields are absent, yet Read
    // succeeds. Distinct values show that product-version and prodVersion end in different fields.
    auto info = CmdAppInfo::Create();
    doc = Parse("<data><prodInfo><product-name>P</product-name><product-version>V</product-version>"
                "<installTime>T</installTime><dn>D</dn><prodVersion>PV</prodVersion></prodInfo>"
                "<devInfo><memory>12</memory><os-ver-major>-2</os-ver-major><system-type>S</system-type>"
                "</devInfo></data>");
    EXPECT_TRUE(info->Read(Root(doc), "data"));
    EXPECT_EQ(info->prodInfo.productName, "P");
    EXPECT_EQ(info->prodInfo.productVersion, "V");
    EXPECT_EQ(info->prodInfo.installTime, "T");
    EXPECT_EQ(info->prodInfo.dn, "D");
    EXPECT_EQ(info->prodInfo.prodVersion, "PV");
    EXPECT_EQ(info->devInfo.memory, 12);
    EXPECT_EQ(info->devInfo.osVerMajor, -2);
    EXPECT_EQ(info->devInfo.systemType, "S");
}

// The xsi:type of the data element selects which field of the parameter is filled. An unknown type
// such as xsd:float leaves PARAM_NONE, and param:params starts a nested list with its own
// checksum, here 3 inside and 9 outside.
TEST(PayloadTest, ParamValuesByTheirType) {
    XmlRef doc = Parse(
        "<parameters><node>"
        "<item><name>s</name><value><data xsi:type='xsd:string'>t</data></value></item>"
        "<item><name>b</name><value><data xsi:type='xsd:boolean'>2</data></value></item>"
        "<item><name>u</name><value><data xsi:type='xsd:float'>1</data></value></item>"
        "<item><name>n</name><value><data xsi:type='param:params'><node><item><name>i</name><value>"
        "<data xsi:type='xsd:int'>4</data></value></item></node><checksum>3</checksum></data></value></item>"
        "<notitem><name>z</name></notitem>"
        "</node><checksum>9</checksum><binfmt>f</binfmt><other/></parameters>");
    auto list = AgentParamList::Create();
    readParamList(Root(doc), *list);
    // Four items and the stray notitem make five, since each child element of node adds a
    // parameter whatever its name.
    ASSERT_EQ(list->params.size(), 5u);
    EXPECT_EQ(list->checksum, 9);
    EXPECT_EQ(list->binfmt, "f");
    EXPECT_EQ(list->params[0].type, PARAM_STRING);
    EXPECT_EQ(list->params[0].text, "t");
    EXPECT_EQ(list->params[1].boolean, 1);
    EXPECT_EQ(list->params[2].type, PARAM_NONE);
    // Fatal on a mismatch, because the next lines follow the list pointer, which only a parameter
    // of type PARAM_LIST is expected to have.
    ASSERT_EQ(list->params[3].type, PARAM_LIST);
    EXPECT_EQ(list->params[3].list->checksum, 3);
    EXPECT_EQ(list->params[3].list->params[0].number, 4);
    EXPECT_EQ(list->params[4].name, "");  // not an item: an empty parameter
}

// The code selects the type of payload, so children are taken in document order and data is only
// interpreted with the code known by then. When the code is repeated the last one counts, and when
// it is missing it stays 0.
TEST(SoapMessagesTest, CommandsAndErrors) {
    struct Case {
        const char* xml;
        int32_t code;
        bool data;
    } cases[] = {
        {"<c><code>2</code><data><parameters/></data></c>", 2, true},
        {"<c><data/><code>4</code></c>", 4, true},
        {"<c><code>3</code><code>1</code></c>", 1, false},
        {"<c><other>5</other></c>", 0, false},
        {"<c/>", 0, false},
    };
    for (const auto& c : cases) {
        XmlRef doc = Parse(c.xml);
        AgentCommand command;
        readCommand(Root(doc), command);
        EXPECT_EQ(command.code, c.code) << c.xml;
        EXPECT_EQ(static_cast<bool>(command.data), c.data) << c.xml;
    }
    // A data element before the code is not read.
    XmlRef doc = Parse("<c><data><parameters><node><item><name>x</name></item></node></parameters></data>"
                       "<code>2</code></c>");
    AgentCommand command;
    readCommand(Root(doc), command);
    // The cast below relies on code 2 having produced a CmdPar, and a null payload would be
    // dereferenced, hence the fatal check.
    ASSERT_TRUE(command.data);
    EXPECT_TRUE(static_cast<CmdPar*>(command.data.get())->parameters->params.empty());

    doc = Parse("<e><code>5</code><module>m</module><file>f</file><line>9</line><message>x</message>"
                "<locdata><format_id>2</format_id><args><item>a</item><b/></args></locdata></e>");
    AgentError error;
    readError(Root(doc), error);
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.line, 9);
    EXPECT_EQ(error.module, "m");
    EXPECT_EQ(error.locdata.format_id, 2);
    // Each child element of args becomes an argument whatever its name, so the empty b yields an
    // empty string and keeps the positions of the arguments.
    EXPECT_EQ(error.locdata.args, (std::vector<std::string>{"a", ""}));
}

TEST(SoapMessagesTest, EnvelopeNumbersRestartWithEachTransport) {
    // The object lives on the stack and its count starts at 1 for the test's own reference, so
    // Release only counts down and never deletes. Post fails with 1, a code that can be told apart
    // from the -1 for no transport.
    struct CNull : ISoapTransport {
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        int Post(const std::string&, std::string& response) override {
            response.clear();
            return 1;
        }
        ULONG refs = 1;
    } transport;
    // Setting a transport takes one reference and starts message numbers again at 1; each
    // wrapEnvelope call then uses up a number, even with an empty body.
    setSoapTransport(&transport);
    EXPECT_EQ(transport.refs, 2u);
    EXPECT_NE(wrapEnvelope("").find("<MessageId xsi:type=\"xsd:int\">1</MessageId>"), std::string::npos);
    EXPECT_NE(wrapEnvelope("<b/>").find("<MessageId xsi:type=\"xsd:int\">2</MessageId></messDesc>"
                                        "</SOAP-ENV:Header><SOAP-ENV:Body><b/></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
              std::string::npos);
    ErrorResponse out;
    EXPECT_EQ(sendSessionEnd("s", &out), 1);  // the transport's failure code
    // Setting the same object again must balance the reference it already held: the count is 1
    // again after the single release below, not 2.
    setSoapTransport(&transport);
    EXPECT_NE(wrapEnvelope("").find(">1</MessageId>"), std::string::npos);
    EXPECT_EQ(releaseSoapTransport(), 1);
    EXPECT_EQ(transport.refs, 1u);
    // Releasing with nothing set reports success as well, so a caller may clean up twice.
    EXPECT_EQ(releaseSoapTransport(), 1);
    EXPECT_EQ(sendSessionEnd("s", &out), -1);  // no transport
}

// Element names are compared as literal text, prefix and case included, so R for r or body for
// Body gives no answer. An envelope that is never closed or an empty text does not parse and gives
// null too.
TEST(SoapMessagesTest, AnswersAreFoundByTheirExactNames) {
    XmlRef doc;
    EXPECT_NE(parseSoapResponse("<SOAP-ENV:Envelope><SOAP-ENV:Body><r/></SOAP-ENV:Body></SOAP-ENV:Envelope>", "r", &doc),
              nullptr);
    EXPECT_EQ(parseSoapResponse("<SOAP-ENV:Envelope><SOAP-ENV:Body><R/></SOAP-ENV:Body></SOAP-ENV:Envelope>", "r", &doc),
              nullptr);
    EXPECT_EQ(parseSoapResponse("<SOAP-ENV:Envelope><SOAP-ENV:body><r/></SOAP-ENV:body></SOAP-ENV:Envelope>", "r", &doc),
              nullptr);
    EXPECT_EQ(parseSoapResponse("<SOAP-ENV:Envelope><SOAP-ENV:Body><r/></SOAP-ENV:Body>", "r", &doc), nullptr);
    EXPECT_EQ(parseSoapResponse("", "r", &doc), nullptr);
}

}  // namespace
