#include "cpp_writer.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace qvx::rcgen {

namespace {

std::string Hex(uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

std::string OptionalLiteral(const std::optional<std::u16string>& text) {
    return text ? U16Literal(*text) : std::string("nullptr");
}

}  // namespace

std::string U16Literal(const std::u16string& text) {
    std::string out = "u\"";
    bool afterHexEscape = false;
    for (char16_t c : text) {
        const bool printable = c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\';
        if (printable) {
            // A hex escape takes every hex digit after it: end the literal first.
            if (afterHexEscape && std::isxdigit(static_cast<int>(c)) != 0) {
                out += "\" u\"";
            }
            out += static_cast<char>(c);
            afterHexEscape = false;
            continue;
        }
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%04X", static_cast<unsigned>(c));
        out += buffer;
        afterHexEscape = true;
    }
    out += '"';
    return out;
}

std::string WriteResourceSource(const ResourceScript& script, const std::string& scriptName) {
    std::ostringstream o;
    o << "// Resources of " << scriptName << ", written by rcgen. Do not edit: change the "
      << "script.\n"
      << "#include \"qvxwin/qvxext.h\"\n"
      << "#include \"qvxwin/user.h\"\n\n"
      << "namespace {\n\n";

    if (!script.strings.empty()) {
        o << "const QvxStringResource kStrings[] = {\n";
        for (const StringEntry& s : script.strings) {
            o << "    {" << s.id << ", " << Hex(s.language, 4) << ", " << s.text.size() << ", "
              << U16Literal(s.text) << "},\n";
        }
        o << "};\n\n";
    }

    for (size_t d = 0; d < script.dialogs.size(); ++d) {
        const Dialog& dialog = script.dialogs[d];
        if (dialog.items.empty()) {
            continue;
        }
        o << "const QvxDialogItemResource kDialog" << d << "Items[] = {\n";
        for (const DialogItem& item : dialog.items) {
            o << "    {" << Hex(item.style, 8) << ", " << Hex(item.exStyle, 8) << ", "
              << item.helpId << ", " << item.id << ", " << item.x << ", " << item.y << ", "
              << item.cx << ", " << item.cy << ", " << U16Literal(item.windowClass) << ", "
              << U16Literal(item.text) << "},\n";
        }
        o << "};\n\n";
    }

    if (!script.dialogs.empty()) {
        o << "const QvxDialogResource kDialogs[] = {\n";
        for (size_t d = 0; d < script.dialogs.size(); ++d) {
            const Dialog& g = script.dialogs[d];
            o << "    {" << OptionalLiteral(g.name) << ", " << g.numericId << ", "
              << Hex(g.language, 4) << ", " << (g.extended ? "TRUE" : "FALSE") << ",\n"
              << "     " << Hex(g.style, 8) << ", " << Hex(g.exStyle, 8) << ", " << g.helpId << ", "
              << g.x << ", " << g.y << ", " << g.cx << ", " << g.cy << ",\n"
              << "     " << U16Literal(g.caption) << ", " << OptionalLiteral(g.menu) << ", "
              << OptionalLiteral(g.windowClass) << ",\n"
              << "     " << g.pointSize << ", " << g.weight << ", " << unsigned{g.italic} << ", "
              << unsigned{g.charSet} << ", " << OptionalLiteral(g.typeface) << ", "
              << g.items.size() << ", "
              << (g.items.empty() ? std::string("nullptr")
                                  : "kDialog" + std::to_string(d) + "Items")
              << "},\n";
        }
        o << "};\n\n";
    }

    o << "const QvxResourceTable kResourceTable = {\n"
      << "    QVX_RESOURCE_TABLE_VERSION, " << script.strings.size() << ", "
      << (script.strings.empty() ? "nullptr" : "kStrings") << ", " << script.dialogs.size() << ", "
      << (script.dialogs.empty() ? "nullptr" : "kDialogs") << "};\n\n"
      << "// The table is data of the module that contains this file, so its address names\n"
      << "// the module.\n"
      << "bool gRegistered = false;\n\n"
      << "__attribute__((constructor)) void RegisterModuleResources() {\n"
      << "    gRegistered = QvxRegisterModuleResources(QvxModuleFromAddress(&kResourceTable),\n"
      << "                                             &kResourceTable) != FALSE;\n"
      << "}\n\n"
      << "__attribute__((destructor)) void UnregisterModuleResources() {\n"
      << "    if (gRegistered) {\n"
      << "        QvxUnregisterModuleResources(QvxModuleFromAddress(&kResourceTable));\n"
      << "    }\n"
      << "}\n\n"
      << "}  // namespace\n";
    return o.str();
}

}  // namespace qvx::rcgen
