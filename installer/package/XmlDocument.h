#pragma once

#include <expat.h>

#include <memory>
#include <vector>

#include "system/WideString.h"

// One node of a parsed document: an element (type 0, also the root "#DOCROOT"), a text
// ("#TEXT") or a CDATA section ("#CDATA", both type 1). A node owns its first child and its
// next sibling, so deleting it deletes its subtree and every sibling after it.
class XmlNode {
public:
    enum Type { Empty = -1, Element = 0, Text = 1 };
    XmlNode(int type, const wchar_t* name);
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    virtual ~XmlNode();

    int GetType() const { return type_; }
    const wchar_t* GetName() const { return name_.c_str(); }
    // None until a text was set.
    const wchar_t* GetText() const { return text_ ? text_->c_str() : nullptr; }
    XmlNode* FirstChild() const { return firstChild_.get(); }
    XmlNode* NextSibling() const { return nextSibling_.get(); }
    XmlNode* GetParent() const { return parent_; }
    XmlNode* FirstChildNamed(const wchar_t* name) const;
    XmlNode* NextSiblingNamed(const wchar_t* name) const;

    // The value of the attribute of exactly that name, or none.
    const wchar_t* GetAttribute(const wchar_t* name) const;
    size_t AttributeCount() const { return attributes_.size() / 2; }
    // Name and value alternating, as the parser hands them over; none for no attributes.
    void SetAttributes(const wchar_t** pairs);

    // Takes the node as first child; fails, and hands the node back, when there is one.
    std::unique_ptr<XmlNode> SetFirstChild(std::unique_ptr<XmlNode> node);
    // Makes the node this node's next sibling; an existing next sibling follows it with
    // `insert`, and otherwise the call fails and hands the node back.
    std::unique_ptr<XmlNode> InsertSibling(std::unique_ptr<XmlNode> node, bool insert);
    size_t SetText(const wchar_t* chars, size_t count);
    void AppendText(const wchar_t* chars, size_t count);

private:
    int type_;
    WideString name_;
    std::vector<WideString> attributes_;
    std::unique_ptr<WideString> text_;
    std::unique_ptr<XmlNode> nextSibling_;
    std::unique_ptr<XmlNode> firstChild_;
    XmlNode* parent_ = nullptr;
};

// A package or install description read into a tree of XmlNode below "#DOCROOT".
class XmlDocument {
public:
    enum LoadResult { Loaded = 0, NoRoot = 1, FileNotOpened = 3, ReadFailed = 4, ParseFailed = 5 };

    XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    virtual ~XmlDocument();

    // A new empty tree; drops the encoding name too.
    void Reset();
    void Clear();
    // Kept until the next reset, which every load begins with: documents are read in the
    // encoding their byte-order mark or declaration gives.
    void SetEncoding(const wchar_t* name);
    bool IsLoaded() const { return loaded_; }
    XmlNode* GetRoot() const { return root_.get(); }

    int LoadFile(const wchar_t* path);
    int LoadBuffer(const char* bytes, size_t length);

    // The first child of `node` (none: the root) named `name`, optionally with an attribute
    // of that value (ignoring case); a child of that name without the attribute ends the
    // search. None while the document is not loaded.
    XmlNode* FindChild(XmlNode* node, const wchar_t* name, const wchar_t* attribute = nullptr,
                       const wchar_t* value = nullptr) const;

private:
    bool Parse(const char* bytes, size_t length);

    std::unique_ptr<XmlNode> root_;
    bool loaded_ = false;
    std::unique_ptr<WideString> encoding_;
};

// Lets expat read documents declared as Shift_JIS; any other unknown encoding fails.
int XMLCALL ShiftJisEncodingHandler(void* data, const XML_Char* name, XML_Encoding* info);
int XMLCALL ShiftJisConvert(void* data, const char* bytes);
