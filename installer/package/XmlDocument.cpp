/*
 * Turns an XML file or buffer into a tree of XmlNode objects and answers lookups in it. LoadFile
 * and LoadBuffer reset the document and hand the bytes to Parse, where Expat calls the handlers in
 * the order of the text; they share one Builder, whose `current` moves down at a start tag and up
 * at an end tag. A node owns its first child and its next sibling. FindChild gives results only
 * after a load has succeeded.
 */
#include "package/XmlDocument.h"

#include <windows.h>

#include <climits>
#include <cwchar>

namespace {

bool IsWhite(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

// The parse in progress: where the next node goes and where text is collected.
struct Builder {
    // The open element or CDATA section, at first the document root. This and currentText only
    // refer to nodes; the tree or unattachedText owns them.
    XmlNode* current = nullptr;
    XmlNode* currentText = nullptr;
    // A text node that found its element's first child taken: it still collects the
    // following pieces, which are dropped with it.
    std::unique_ptr<XmlNode> unattachedText;
    // False once an element's text starts with white space or a CDATA section ends; character data
    // is then ignored up to the next start tag or CDATA section.
    bool collecting = true;
    bool firstChunk = false;
    bool inCdata = false;
};

// First child, or right after the first child.
XmlNode* Attach(XmlNode* parent, std::unique_ptr<XmlNode> node) {
    XmlNode* raw = node.get();
    if (!parent->FirstChild()) {
        parent->SetFirstChild(std::move(node));
    } else {
        // Later children go in right behind the first, so a, b, c are linked as a, c, b. Lookups
        // that take the first match see them in that order.
        parent->FirstChild()->InsertSibling(std::move(node), true);
    }
    return raw;
}

void XMLCALL OnStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* b = static_cast<Builder*>(data);
    b->collecting = true;
    b->firstChunk = true;
    auto node = std::make_unique<XmlNode>(XmlNode::Element, name);
    node->SetAttributes(attributes);
    b->current = Attach(b->current, std::move(node));
}

void XMLCALL OnEndElement(void* data, const XML_Char*) {
    auto* b = static_cast<Builder*>(data);
    if (b->current->GetParent()) b->current = b->current->GetParent();
}

void XMLCALL OnCharacterData(void* data, const XML_Char* chars, int count) {
    auto* b = static_cast<Builder*>(data);
    if (count <= 0) return;
    size_t n = static_cast<size_t>(count);
    if (b->inCdata) {
        // CDATA is kept whole, white space included, because none of the tests below apply to it.
        b->current->AppendText(chars, n);
        return;
    }
    if (!b->collecting) return;
    if (b->firstChunk) {
        // Drops the line breaks and indentation between tags, which would otherwise become text
        // nodes and could take the first child's place.
        if (IsWhite(chars[0])) {
            b->collecting = false;
            return;
        }
        auto text = std::make_unique<XmlNode>(XmlNode::Text, L"#TEXT");
        text->SetText(chars, n);
        b->currentText = text.get();
        if (!b->current->FirstChild()) {
            b->current->SetFirstChild(std::move(text));
        } else {
            b->unattachedText = std::move(text);
        }
        b->firstChunk = false;
        return;
    }
    if (!IsWhite(chars[0]) && b->currentText) b->currentText->AppendText(chars, n);
}

void XMLCALL OnStartCdata(void* data) {
    auto* b = static_cast<Builder*>(data);
    b->collecting = true;
    b->inCdata = true;
    // The section becomes `current` so that OnCharacterData appends to it; OnEndCdata has to step
    // back to the parent.
    b->current = Attach(b->current, std::make_unique<XmlNode>(XmlNode::Text, L"#CDATA"));
}

void XMLCALL OnEndCdata(void* data) {
    auto* b = static_cast<Builder*>(data);
    b->collecting = false;
    b->inCdata = false;
    if (b->current->GetParent()) b->current = b->current->GetParent();
}

}  // namespace

XmlNode::XmlNode(int type, const wchar_t* name) : type_(type), name_(name) {}

XmlNode::~XmlNode() {
    // Siblings and children are released one by one: a long or deep document must not
    // take the stack with it.
    std::vector<std::unique_ptr<XmlNode>> pending;
    if (firstChild_) pending.push_back(std::move(firstChild_));
    if (nextSibling_) pending.push_back(std::move(nextSibling_));
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        // With both links moved out, `node` has nothing left to release when it goes at the end of
        // this pass, so destructors do not nest deeper as the document grows.
        if (node->firstChild_) pending.push_back(std::move(node->firstChild_));
        if (node->nextSibling_) pending.push_back(std::move(node->nextSibling_));
    }
}

XmlNode* XmlNode::FirstChildNamed(const wchar_t* name) const {
    if (!firstChild_ || !name) return nullptr;
    if (wcscmp(firstChild_->GetName(), name) == 0) return firstChild_.get();
    return firstChild_->NextSiblingNamed(name);
}

XmlNode* XmlNode::NextSiblingNamed(const wchar_t* name) const {
    if (!name) return nullptr;
    for (XmlNode* n = nextSibling_.get(); n; n = n->NextSibling()) {
        if (wcscmp(n->GetName(), name) == 0) return n;
    }
    return nullptr;
}

const wchar_t* XmlNode::GetAttribute(const wchar_t* name) const {
    if (!name) return nullptr;
    for (size_t i = 0; i + 1 < attributes_.size(); i += 2) {
        if (wcscmp(attributes_[i].c_str(), name) == 0) return attributes_[i + 1].c_str();
    }
    return nullptr;
}

void XmlNode::SetAttributes(const wchar_t** pairs) {
    attributes_.clear();
    if (!pairs) return;
    for (size_t i = 0; pairs[i] && pairs[i + 1]; i += 2) {
        attributes_.emplace_back(pairs[i]);
        attributes_.emplace_back(pairs[i + 1]);
    }
}

// A null result means the node was taken; if there is already a first child, the node comes back
// to the caller.
std::unique_ptr<XmlNode> XmlNode::SetFirstChild(std::unique_ptr<XmlNode> node) {
    if (!node || firstChild_) return node;
    node->parent_ = this;
    firstChild_ = std::move(node);
    return nullptr;
}

std::unique_ptr<XmlNode> XmlNode::InsertSibling(std::unique_ptr<XmlNode> node, bool insert) {
    // A node that already has a next sibling is refused, since linking it in would lose that
    // chain.
    if (!node || (nextSibling_ && !insert) || node->nextSibling_) return node;
    node->parent_ = parent_;
    node->nextSibling_ = std::move(nextSibling_);
    nextSibling_ = std::move(node);
    return nullptr;
}

size_t XmlNode::SetText(const wchar_t* chars, size_t count) {
    text_ = std::make_unique<WideString>(chars, count);
    return count;
}

void XmlNode::AppendText(const wchar_t* chars, size_t count) {
    if (!text_) text_ = std::make_unique<WideString>();
    text_->Append(WideString(chars, count));
}

XmlDocument::XmlDocument() { Reset(); }
XmlDocument::~XmlDocument() = default;

// The process's locale is left alone: Shift_JIS is converted by its code page directly.
void XmlDocument::Reset() {
    root_ = std::make_unique<XmlNode>(XmlNode::Element, L"#DOCROOT");
    encoding_.reset();
    loaded_ = false;
}

// Unlike Reset this leaves no root, and lookups return null until the next load builds one.
void XmlDocument::Clear() {
    root_.reset();
    encoding_.reset();
    loaded_ = false;
}

void XmlDocument::SetEncoding(const wchar_t* name) {
    if (name) {
        encoding_ = std::make_unique<WideString>(name);
    } else {
        encoding_.reset();
    }
}

int XmlDocument::LoadFile(const wchar_t* path) {
    Reset();
    if (!root_) return NoRoot;
    if (!path) return FileNotOpened;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileNotOpened;
    LARGE_INTEGER size{};
    // Parse gives the length to Expat as an int, so a larger file is refused before memory is set
    // aside for it.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > INT_MAX) {
        CloseHandle(file);
        return ReadFailed;
    }
    std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    BOOL ok = bytes.empty() ||
              ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok || read != bytes.size()) return ReadFailed;
    if (!Parse(bytes.data(), bytes.size())) return ParseFailed;
    // Set last: after a failed parse the tree may be partly filled, and FindChild refuses to
    // search it.
    loaded_ = true;
    return Loaded;
}

int XmlDocument::LoadBuffer(const char* bytes, size_t length) {
    Reset();
    if (!root_) return NoRoot;
    if ((!bytes && length) || !Parse(bytes ? bytes : "", length)) return ParseFailed;
    loaded_ = true;
    return Loaded;
}

bool XmlDocument::Parse(const char* bytes, size_t length) {
    if (length > INT_MAX) return false;
    XML_Parser parser = XML_ParserCreate(encoding_ ? encoding_->c_str() : nullptr);
    if (!parser) return false;
    Builder builder;
    builder.current = root_.get();
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacterData);
    XML_SetCdataSectionHandler(parser, OnStartCdata, OnEndCdata);
    XML_SetUnknownEncodingHandler(parser, ShiftJisEncodingHandler, nullptr);
    // The final 1 marks this as the whole document, so an element left open is an error. `builder`
    // can live on the stack because the handlers run only inside this call.
    bool ok = XML_Parse(parser, bytes, static_cast<int>(length), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

XmlNode* XmlDocument::FindChild(XmlNode* node, const wchar_t* name, const wchar_t* attribute,
                                const wchar_t* value) const {
    if (!loaded_ || !name) return nullptr;
    if (!node) node = root_.get();
    if (!node) return nullptr;
    for (XmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (wcscmp(child->GetName(), name) != 0) continue;
        if (!attribute || !value) return child;
        const wchar_t* actual = child->GetAttribute(attribute);
        // A child of the right name without the attribute ends the search, even if a later one
        // would match.
        if (!actual) return nullptr;
        if (WideString(actual).CompareNoCase(value) == 0) return child;
    }
    return nullptr;
}

int XMLCALL ShiftJisEncodingHandler(void*, const XML_Char* name, XML_Encoding* info) {
    // Returning 0 tells Expat that the encoding is not supported, and the parse fails.
    if (!name || !info || WideString(name).CompareNoCase(L"SHIFT_JIS") != 0) return 0;
    for (int b = 0; b < 256; ++b) {
        int value;
        // In the map -1 marks an invalid byte and -2 one that starts a two-byte character, which
        // Expat passes to ShiftJisConvert.
        if (b <= 0x08 || (b >= 0x10 && b <= 0x1F) || b == 0xFF) {
            value = -1;
        } else if (b <= 0x7F) {
            value = b;
        } else if (b <= 0x9F || b >= 0xE0) {
            value = -2;
        } else {
            // For example, 0xB1 is 0x11 past 0xA0 and maps to 0xFF71.
            value = 0xFF60 + (b - 0xA0);  // half-width katakana
        }
        info->map[b] = value;
    }
    info->data = nullptr;
    info->convert = ShiftJisConvert;
    info->release = nullptr;
    return 1;
}

int XMLCALL ShiftJisConvert(void*, const char* bytes) {
    wchar_t out[2] = {};
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, 2, out, 2);
    // Exactly one code unit must come out of the two bytes; anything else is reported as -1, which
    // makes Expat reject the document.
    return n == 1 ? out[0] : -1;
}
