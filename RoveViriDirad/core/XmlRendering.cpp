// The XML text of a device's subtree. Device texts come from hardware and from other hosts, so
// the rendering keeps the document well-formed XML 1.0 in UTF-8 whatever they hold: characters
// XML cannot carry are left out, markup and the line-end and tab characters of values are
// written as references, and element and attribute names keep only name characters.
#include "core/Device.h"

#include "core/TextCharacters.h"
#include "core/TextFormat.h"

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

// Calls each with every character of the text, surrogate halves paired; lone halves come as
// themselves.
template <class Each>
void ForEachCharacter(const std::string& text, Each each) {
    for (std::size_t i = 0; i < text.size();) {
        TextCharacter c = ReadCharacter(text, i);
        i += c.length;
        if (IsHighSurrogate(c.code) && i < text.size()) {
            const TextCharacter low = ReadCharacter(text, i);
            if (IsLowSurrogate(low.code)) {
                c.code = 0x10000 + ((c.code - 0xD800) << 10) + (low.code - 0xDC00);
                i += low.length;
            }
        }
        each(c.code);
    }
}

// An attribute value's text: what XML can carry, markup and white space other than the blank
// as references (a parser would fold a literal tab or line end into a blank).
std::string ValueText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&out](uint32_t c) {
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
    });
    return out;
}

// A name: every other character becomes '_'; a name that would start with a digit, '-' or '.'
// gets a leading '_', and an empty one is "_".
std::string NameText(const std::string& text) {
    std::string out;
    ForEachCharacter(text, [&out](uint32_t c) {
        if (out.empty() && !IsNameStart(c) && IsNameCharacter(c)) out += '_';
        if (IsNameCharacter(c))
            AppendUtf8(out, c);
        else
            out += '_';
    });
    return out.empty() ? std::string("_") : out;
}

void Indent(std::ostream& out, int depth) {
    for (int i = 0; i < depth; ++i) out << "    ";
}

}  // namespace

void Device::WriteXml(std::ostream& out, int depth) const {
    // One reading of "Type" for both tags, so a change meanwhile cannot mismatch them.
    const std::string element = NameText(getValueFor("Type"));
    Indent(out, depth);
    out << "<" << element << ">\n";
    for (const auto& attribute : Attributes()) {
        Indent(out, depth + 1);
        out << "<Attribute " << NameText(attribute.first) << "=\"" << ValueText(attribute.second) << "\" />\n";
    }
    for (const OperationPtr& operation : Operations()) {
        Indent(out, depth + 1);
        out << "<Operation name=\"" << ValueText(operation->Name()) << "\" />\n";
    }
    for (const DevicePtr& child : Children()) child->WriteXml(out, depth + 1);
    Indent(out, depth);
    out << "</" << element << ">\n";
}

std::string Device::toXML() const {
    OperationLock lock(*this);
    AutoMelt text;
    WriteXml(text, 0);
    return text.str();
}

}  // namespace Core
