#include "TestTree.h"

#include "core/GenericDevice.h"
#include "module/Registration.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kilntest;

namespace {
struct Xml {};
}

TEST(Xml, RendersLinesIndentationAttributesOperationsAndChildren) {
    Core::InitializeModule();
    auto top = Node<Xml>("t");
    auto child = Node<Xml>("c");
    top->AddChild(child);
    child->RebuildOperations();
    child->SetAttribute("Type", "array");
    const std::string expected =
        "<testnode>\n"
        "    <Attribute Type=\"testnode\" />\n"
        "    <array>\n"
        "        <Attribute Type=\"array\" />\n"
        "        <Attribute UniqueID=\"t-c\" />\n"
        "        <Operation name=\"OperationReenumerateDevice\" />\n"
        "        <Operation name=\"OperationRefreshDevice\" />\n"
        "        <Operation name=\"OperationDiscoverChildren\" />\n"
        "    </array>\n"
        "</testnode>\n";
    EXPECT_EQ(top->toXML(), expected);
}

TEST(Xml, EdgeCasesAndEscaping) {
    Schema::GenericDevice bare("");
    EXPECT_EQ(bare.toXML(), "<_>\n</_>\n");
    Schema::GenericDevice hostile("logicaldrive");
    hostile.SetAttribute("BoxName", "x\" /><Operation name=\"OperationDeleteArray");
    hostile.SetAttribute("A&B", "<'>");
    EXPECT_EQ(hostile.toXML(),
              "<logicaldrive>\n"
              "    <Attribute A_B=\"&lt;&apos;&gt;\" />\n"
              "    <Attribute BoxName=\"x&quot; /&gt;&lt;Operation name=&quot;OperationDeleteArray\" />\n"
              "    <Attribute Type=\"logicaldrive\" />\n"
              "</logicaldrive>\n");
}

namespace {
// What an XML 1.0 parser makes of a rendering: the element names in document order and each
// attribute of the <Attribute> lines; ok is false when the text is not well-formed.
struct Parsed {
    bool ok = false;
    std::string error;
    int depth = 0;
    std::vector<std::string> devices;  // the names of the elements one level below the top
    std::vector<std::pair<std::string, std::string>> attributes;
};

Parsed Parse(const std::string& text) {
    Parsed parsed;
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');  // names must also be namespace-well-formed
    XML_SetUserData(parser, &parsed);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* p = static_cast<Parsed*>(data);
        const std::string element = name;
        if (++p->depth == 2 && element != "Attribute" && element != "Operation") p->devices.push_back(element);
        if (element == "Attribute")
            for (; attributes[0]; attributes += 2) p->attributes.emplace_back(attributes[0], attributes[1]);
    });
    XML_SetEndElementHandler(parser, [](void* data, const XML_Char*) { --static_cast<Parsed*>(data)->depth; });
    parsed.ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (!parsed.ok) parsed.error = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    return parsed;
}
}  // namespace

TEST(Xml, AlwaysWellFormedWhateverTheTextsHold) {
    struct Case {
        std::string text;   // used as the value, as the attribute name and as the "Type"
        std::string value;  // the value a parser reads back
        std::string name;   // the element and attribute name written
    };
    const Case cases[] = {
        {"Ok", "Ok", "Ok"},
        {std::string(4, '\0'), "", "____"},                                 // a firmware text of zeros
        {std::string("a\0\x01\x08\x0B\x0C\x1F" "b", 8), "ab", "a______b"},  // C0 controls
        {"a\tb\nc\rd", "a\tb\nc\rd", "a_b_c_d"},                           // kept through references
        {"x\x7Fy", "x\x7Fy", "x_y"},
        {"<&>\"' /", "<&>\"' /", "_______"},
        {"bad type<>", "bad type<>", "bad_type__"},
        {"8port", "8port", "_8port"},
        {"-x.y", "-x.y", "_-x.y"},
        {"a:b", "a:b", "a_b"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // Latin-1
        {"Z\xC3\xBCrich", "Z\xC3\xBCrich", "Z\xC3\xBCrich"},                     // UTF-8
        {"\xE2\x82\xAC", "\xE2\x82\xAC", "_"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "_"},
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80", "_"},                  // a surrogate pair
        {"a\xED\xA0\xBD" "b", "ab", "a_b"},                                     // a lone high half
        {"a\xED\xB8\x80" "b", "ab", "a_b"},                                     // a lone low half
        {"\xED\xB8\x80\xED\xA0\xBD", "", "__"},                                 // halves in the wrong order
        {"\xC0\x80", "", "_"},                                                  // Java's NUL
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "", "__"},                                 // U+FFFE, U+FFFF
        {"", "", "_"},
    };
    for (const Case& c : cases) {
        Schema::GenericDevice top("top");
        top.SetAttribute("Value", c.text);
        auto child = boost::make_shared<Schema::GenericDevice>("child");
        child->SetAttribute("Type", c.text);
        if (!c.text.empty()) child->SetAttribute(c.text, "v");
        top.AddChild(child);
        const Parsed parsed = Parse(top.toXML());
        ASSERT_TRUE(parsed.ok) << parsed.error << " in " << top.toXML();
        EXPECT_EQ(parsed.devices, std::vector<std::string>{c.name}) << c.text;
        bool valueSeen = false;
        bool nameSeen = c.text.empty();
        for (const auto& a : parsed.attributes) {
            if (a.first == "Value") {
                EXPECT_EQ(a.second, c.value) << c.text;
                valueSeen = true;
            }
            if (a.first == c.name && a.second == "v") nameSeen = true;
        }
        EXPECT_TRUE(valueSeen && nameSeen) << c.text;
    }
    // Every single byte, in every place, still gives a well-formed document.
    for (int b = 0; b < 256; ++b) {
        const std::string text(1, static_cast<char>(b));
        Schema::GenericDevice device(text);
        device.SetAttribute(text, text);
        EXPECT_TRUE(Parse(device.toXML()).ok) << b;
    }
}
