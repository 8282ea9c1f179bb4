#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/XmlDocument.h"

// A broken property is a finding: the fuzzer keeps the input that showed it.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Length of a text that must end within `size` units.
inline size_t BoundedLength(const wchar_t* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n]) ++n;
    FUZZ_CHECK(n < size);
    return n;
}

// Walks every node of a loaded tree without recursion, reading each name, text and
// attribute count; each child names its element as parent. Returns the number of nodes and,
// with `shape`, appends every node's type, name, attribute count and text in tree order.
inline size_t WalkTree(const XmlDocument& doc, std::wstring* shape = nullptr) {
    size_t nodes = 0;
    std::vector<const XmlNode*> pending{doc.GetRoot()};
    while (!pending.empty()) {
        const XmlNode* node = pending.back();
        pending.pop_back();
        ++nodes;
        FUZZ_CHECK(node->GetName() != nullptr);
        FUZZ_CHECK(node->GetType() == XmlNode::Element || node->GetType() == XmlNode::Text);
        const wchar_t* text = node->GetText();
        if (text) BoundedLength(text, static_cast<size_t>(-1));
        if (node->GetType() == XmlNode::Text) FUZZ_CHECK(node->AttributeCount() == 0);
        if (shape) {
            shape->push_back(static_cast<wchar_t>(L'0' + node->GetType()));
            *shape += node->GetName();
            shape->push_back(static_cast<wchar_t>(node->AttributeCount()));
            if (text) *shape += text;
            shape->push_back(L'\0');
        }
        std::vector<const XmlNode*> children;
        for (const XmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            FUZZ_CHECK(child->GetParent() == node);
            children.push_back(child);
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nodes;
}
