#include "TestTree.h"

#include "core/GenericDevice.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(bare.toXML(), "<>\n</>\n");
    Schema::GenericDevice hostile("logicaldrive");
    hostile.SetAttribute("BoxName", "x\" /><Operation name=\"OperationDeleteArray");
    hostile.SetAttribute("A&B", "<'>");
    EXPECT_EQ(hostile.toXML(),
              "<logicaldrive>\n"
              "    <Attribute A&amp;B=\"&lt;&apos;&gt;\" />\n"
              "    <Attribute BoxName=\"x&quot; /&gt;&lt;Operation name=&quot;OperationDeleteArray\" />\n"
              "    <Attribute Type=\"logicaldrive\" />\n"
              "</logicaldrive>\n");
}
