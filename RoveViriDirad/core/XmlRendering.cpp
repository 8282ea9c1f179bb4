// The XML text of a device's subtree. Device texts come from hardware and from other hosts, so
// the rendering keeps the document well-formed XML 1.0 in UTF-8 whatever they hold: characters
// XML cannot carry are left out, markup and the line-end and tab characters of values are
// written as references, and element and attribute names keep only name characters.
#include "core/Device.h"

#include "core/TextCharacters.h"

#include <mutex>
#include <ostream>

namespace Core {

namespace {

bool IsXmlCharacter(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Name characters that every edition of XML 1.0 and of its namespaces accepts: ASCII letters,
// '_' and the Latin-1 letters to start; digits, '-', '.' and the middle dot after them. (':' is
// left out: it would read as a namespace prefix.)
bool IsNameStart(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}
bool IsNameCharacter(uint32_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7; }

// The character at text[i] (i < size), surrogate halves paired, lone halves as themselves; `i`
// moves past it.
uint32_t NextCharacter(const std::string& text, std::size_t& i) {
    TextCharacter c = ReadCharacter(text, i);
    i += c.length;
    if (IsHighSurrogate(c.code) && i < text.size()) {
        const TextCharacter low = ReadCharacter(text, i);
        if (IsLowSurrogate(low.code)) {
            c.code = 0x10000 + ((c.code - 0xD800) << 10) + (low.code - 0xDC00);
            i += low.length;
        }
    }
    return c.code;
}

// ASCII that stands for itself in an attribute value: the bulk of every device text.
bool IsPlainValueByte(unsigned char b) {
    return b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"' && b != '\'';
}

// An attribute value's text: what XML can carry, markup and white space other than the blank
// as references (a parser would fold a literal tab or line end into a blank). Runs of plain
// ASCII go in whole.
void AppendValueText(std::string& out, const std::string& text) {
    std::size_t run = 0;  // the start of the plain run not yet written
    for (std::size_t i = 0; i < text.size();) {
        if (IsPlainValueByte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        out.append(text, run, i - run);
        const uint32_t c = NextCharacter(text, i);
        run = i;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default:
                if (IsXmlCharacter(c)) AppendUtf8(out, c);
        }
    }
    out.append(text, run, text.size() - run);
}

// A name: every other character becomes '_'; a name that would start with a digit, '-' or '.'
// gets a leading '_', and an empty one is "_".
void AppendNameText(std::string& out, const std::string& text) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const uint32_t c = b < 0x80 ? b : NextCharacter(text, i);
        if (b < 0x80) ++i;
        if (out.size() == start && !IsNameStart(c) && IsNameCharacter(c)) out += '_';
        if (IsNameCharacter(c))
            AppendUtf8(out, c);
        else
            out += '_';
    }
    if (out.size() == start) out += '_';
}

void Indent(std::string& out, int depth) { out.append(4 * static_cast<std::size_t>(depth), ' '); }

}  // namespace

void Device::AppendXml(std::string& out, int depth) const {
    // The element name and the attribute lines from one reading under the link lock, so a
    // change meanwhile can neither mismatch the tags nor tear the attributes.
    std::string element, attributes;
    {
        LinksGuard guard(links_);
        const AttributeMap& values = AttributesLocked();
        auto type = values.find("Type");
        AppendNameText(element, type == values.end() ? std::string() : type->second);
        for (const auto& attribute : values) {
            Indent(attributes, depth + 1);
            attributes += "<Attribute ";
            AppendNameText(attributes, attribute.first);
            attributes += "=\"";
            AppendValueText(attributes, attribute.second);
            attributes += "\" />\n";
        }
    }
    Indent(out, depth);
    out += '<';
    out += element;
    out += ">\n";
    out += attributes;
    if (const std::shared_ptr<const OperationList> operations = OperationsShared()) {
        for (const OperationPtr& operation : *operations) {
            Indent(out, depth + 1);
            out += "<Operation name=\"";
            AppendValueText(out, operation->Name());
            out += "\" />\n";
        }
    }
    for (const DevicePtr& child : Children()) child->AppendXml(out, depth + 1);
    Indent(out, depth);
    out += "</";
    out += element;
    out += ">\n";
}

void Device::WriteXml(std::ostream& out, int depth) const {
    std::string text;
    AppendXml(text, depth);
    out << text;
}

std::string Device::toXML() const {
    OperationLock lock(*this);
    std::string text;
    AppendXml(text, 0);
    return text;
}

}  // namespace Core
