// qvxdump: prints a database through the engine, reached exactly as a host reaches it
// (CoInitialize, CoGetClassObject of CLSID_DBEngine from libqvxengine.so beside this program,
// DBEngine -> Workspaces(0) -> OpenDatabase -> TableDefs / Fields / OpenRecordset).
//
//   qvxdump [--password PW] FILE                the TableDefs, one name a line
//   qvxdump [--password PW] --schema FILE TABLE one line a field: name|DAO type|DAO size
//   qvxdump [--password PW] --exact FILE TABLE  one line a row, in physical order
//   qvxdump [--password PW] --exact --index NAME FILE TABLE      the rows in that index's order
//   qvxdump [--password PW] --seek NAME OP FILE TABLE KEY [KEY...]
//                                               the row a table-type recordset's Seek OP (one
//                                               of = >= > <= <) finds on index NAME; nothing
//                                               and exit status 3 when it finds none
//
// The database password comes from --password-file FILE, else QVXDUMP_PASSWORD, or from
// --password PW (with a warning: every user of the machine sees it); it is never printed.
// Options are read by getopt_long ("--" ends them; a negative number is a key, not an option). --exact writes values separated by "|", "\N" for a null,
// integers in decimal, Single with 9 and Double and Date (the automation date's double) with
// 17 significant digits, Currency as its count of ten-thousandths, Boolean as 1 or 0, text as
// UTF-8 with "\", "|", newline and carriage return escaped as "\\", "\|", "\n", "\r", and
// binary values as lowercase hex. Text reaches it in the process ANSI code page (QVX_ACP); a
// text that code page cannot hold is taken from the engine in Unicode, so every character the
// file holds is printed. Errors go to standard error with the
// engine's error number; the exit status is then 1 (2 for a wrong command line). Seek keys are
// text, converted to their key fields' types by the engine (dates and Booleans here first).
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "qvx/dao.h"
#include "qvx/dao_client.h"
#include "qvxwin/codepage.h"
#include "qvxwin/comptr.h"
#include "qvxwin/oleauto.h"
#include "qvxwin/qvxext.h"
#include "tools/value_text.h"

namespace {

// ---- text ---------------------------------------------------------------------------------

std::u16string Wide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::u16string out(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, reinterpret_cast<LPWSTR>(out.data()),
                        length);
    return out;
}

std::string Narrow(UINT codePage, std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto* wide = reinterpret_cast<LPCWSTR>(text.data());
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(codePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide, size, out.data(), length, nullptr, nullptr);
    return out;
}

// Command-line text (UTF-8) as the engine takes it (the ANSI code page), and back.
std::string AnsiFromUtf8(std::string_view text) {
    return Narrow(CP_ACP, Wide(CP_UTF8, text));
}
std::string Utf8FromAnsi(std::string_view text) {
    return Narrow(CP_UTF8, Wide(CP_ACP, text));
}

using Bstr = qvx::dao::OwnedText;
using qvx::dao::BoolArgument;
using qvx::dao::TextArgument;

VARIANT IndexArgument(short position) { return qvx::dao::PositionArgument(position); }
VARIANT Omitted() { return qvx::dao::OmittedArgument(); }

using Variant = qvx::dao::OwnedVariant;

// Text the engine hands out, as UTF-8 with every character the file holds: the engine gives
// 8-bit text in the ANSI code page, and keeps the originals of the texts that lost characters
// to it (TextConversion), which are asked for by the copy.
class EngineText {
  public:
    explicit EngineText(DBEngine* engine) {
        if (engine == nullptr ||
            FAILED(engine->QueryInterface(IID_TextConversion, conversion_.PutVoid()))) {
            conversion_.Reset();
        }
    }

    // How many texts have lost characters so far; asked before the call whose text is shown.
    long Mark() const {
        long count = 0;
        return conversion_ && SUCCEEDED(conversion_->get_LostCount(&count)) ? count : 0;
    }
    // The UTF-8 of ANSI text handed out since `mark`.
    std::string Utf8(std::string_view ansi, long mark) const {
        if (conversion_ && ansi.find('?') != std::string_view::npos && Mark() != mark) {
            const Bstr copy(ansi);
            Bstr original;
            if (conversion_->TakeOriginal(mark, copy.get(), original.Put()) == S_OK) {
                const auto* units = reinterpret_cast<const char16_t*>(original.get());
                return Narrow(CP_UTF8, {units, SysStringLen(original.get())});
            }
        }
        return Utf8FromAnsi(ansi);
    }

  private:
    ComPtr<TextConversion> conversion_;
};

// ---- values -------------------------------------------------------------------------------

void AppendEscaped(std::string* out, std::string_view utf8) {
    for (const char c : utf8) {
        switch (c) {
            case '\\':
                out->append("\\\\");
                break;
            case '|':
                out->append("\\|");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            default:
                out->push_back(c);
        }
    }
}

void AppendDouble(std::string* out, double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    out->append(buffer);
}

// False for a kind of value this format has no spelling for. Text was handed out after `mark`.
bool AppendValue(std::string* out, const VARIANT& value, const EngineText& text, long mark) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            out->append("\\N");
            return true;
        case VT_BOOL:
            out->push_back(value.boolVal != VARIANT_FALSE ? '1' : '0');
            return true;
        case VT_UI1:
            out->append(std::to_string(value.bVal));
            return true;
        case VT_I2:
            out->append(std::to_string(value.iVal));
            return true;
        case VT_I4:
            out->append(std::to_string(value.lVal));
            return true;
        case VT_I8:
            out->append(std::to_string(value.llVal));
            return true;
        case VT_CY:
            out->append(std::to_string(value.cyVal.int64));
            return true;
        case VT_R4:
            AppendDouble(out, value.fltVal, 9);
            return true;
        case VT_R8:
            AppendDouble(out, value.dblVal, 17);
            return true;
        case VT_DATE:
            AppendDouble(out, value.date, 17);
            return true;
        case VT_DECIMAL:
            qvx::tools::AppendDecimalText(out, value.decVal);
            return true;
        case VT_BSTR:
            AppendEscaped(out, text.Utf8({reinterpret_cast<const char*>(value.bstrVal),
                                          SysStringByteLen(value.bstrVal)},
                                         mark));
            return true;
        case VT_ARRAY | VT_UI1: {
            std::string bytes;
            if (!qvx::tools::ArrayBytes(value.parray, &bytes)) {
                return false;
            }
            qvx::tools::AppendHex(out, bytes);
            return true;
        }
        default:
            return false;
    }
}

// ---- the engine ---------------------------------------------------------------------------

// Reports a failed engine call on standard error: the engine's first error, else the HRESULT.
class Reporter {
  public:
    explicit Reporter(DBEngine* engine) : engine_(engine) {}

    int Fail(const char* what, HRESULT hr) const {
        long number = 0;
        std::string description;
        if (engine_ != nullptr && FirstError(&number, &description) &&
            static_cast<uint32_t>(hr) == 0x800A0000u + static_cast<uint32_t>(number)) {
            std::fprintf(stderr, "qvxdump: %s: error %ld: %s\n", what, number, description.c_str());
        } else {
            std::fprintf(stderr, "qvxdump: %s: failed with 0x%08lx\n", what,
                         static_cast<unsigned long>(static_cast<uint32_t>(hr)));
        }
        return 1;
    }

  private:
    bool FirstError(long* number, std::string* description) const {
        ComPtr<Errors> errors;
        short count = 0;
        if (FAILED(engine_->get_Errors(errors.Put())) || FAILED(errors->get_Count(&count)) ||
            count < 1) {
            return false;
        }
        ComPtr<Error> error;
        Bstr text;
        if (FAILED(errors->get_Item(IndexArgument(0), error.Put())) ||
            FAILED(error->get_Number(number)) || FAILED(error->get_Description(text.Put()))) {
            return false;
        }
        *description = Utf8FromAnsi(text.bytes());
        return true;
    }

    DBEngine* engine_;
};

// CoInitialize for the program's run.
class ComScope {
  public:
    ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (ok_) {
            CoUninitialize();
        }
    }
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

struct Command {
    enum class Mode { kTables, kSchema, kExact, kSql, kSeek } mode = Mode::kTables;
    std::string file;
    std::string table;
    std::string index;  // --exact --index, --seek
    std::string comparison;
    std::vector<std::string> keys;
    std::string password;
    bool hasPassword = false;
};

constexpr const char* kHelp =
    "usage: qvxdump [options] FILE                 the tables, one name a line\n"
    "       qvxdump [options] --schema FILE TABLE  the fields: name|DAO type|DAO size\n"
    "       qvxdump [options] --exact FILE TABLE   the rows, values separated by |\n"
    "       qvxdump [options] --exact --index NAME FILE TABLE   the rows in index order\n"
    "       qvxdump [options] --sql FILE QUERY     a saved query's SQL as the engine rebuilds it\n"
    "       qvxdump [options] --seek NAME OP FILE TABLE KEY [KEY...]\n"
    "                                              the row a Seek OP on index NAME finds\n"
    "OP is one of = >= > <= <; a Seek that finds nothing prints nothing and exits with\n"
    "status 3. -- ends the options, so that a key may start with \"-\" (a key that is a\n"
    "negative number needs no --).\n"
    "Options:\n"
    "  --password-file FILE  the database password on the file's first line\n"
    "  --password PW         the database password (seen by every user of the machine:\n"
    "                        prefer QVXDUMP_PASSWORD or --password-file)\n"
    "  --help                this help\n"
    "  --version             the program's version\n"
    "Without an option, the password comes from QVXDUMP_PASSWORD.\n"
    "Text is printed as UTF-8. The engine hands it out in the process ANSI code page\n"
    "(QVX_ACP, default 1252); a text that code page cannot hold is taken from the engine\n"
    "in Unicode, so every character the file holds is printed.\n"
    "Exit status: 0 done, 1 an error (the engine's error number is shown), 2 a wrong\n"
    "command line, 3 a Seek found nothing.\n";

int Usage(const std::string& complaint) {
    std::fprintf(stderr, "qvxdump: %s (try qvxdump --help)\n", complaint.c_str());
    return 2;
}

// A negative number is an operand (a key), never a cluster of options.
bool IsNegativeNumber(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           ((arg[1] >= '0' && arg[1] <= '9') || (arg[1] == '.' && arg.size() > 2));
}

// The first line of a password file, without its line end.
bool ReadPasswordFile(const std::string& path, std::string* password) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    password->clear();
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
        password->push_back(static_cast<char>(c));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!password->empty() && password->back() == '\r') {
        password->pop_back();
    }
    return !failed;
}

enum class Parsed { kRun, kDone, kWrong };

// The command line through getopt_long; prints the help or version itself (kDone), or a
// complaint (kWrong, *status 2).
Parsed ParseCommand(int argc, char** argv, Command* command, int* status) {
    enum : int { kPassword = 256, kPasswordFile, kSchema, kExact, kSql, kIndex, kSeek,
                 kHelpOption, kVersion };
    static const option kOptions[] = {
        {"password", required_argument, nullptr, kPassword},
        {"password-file", required_argument, nullptr, kPasswordFile},
        {"schema", no_argument, nullptr, kSchema},
        {"exact", no_argument, nullptr, kExact},
        {"sql", no_argument, nullptr, kSql},
        {"index", required_argument, nullptr, kIndex},
        {"seek", required_argument, nullptr, kSeek},
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long takes "-5" for an option: negative numbers go after a "--" of their own,
    // in their order among the operands. An option's value is never moved.
    std::vector<char*> options = {argv[0]};
    std::vector<char*> operands;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (ended || IsNegativeNumber(arg) || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            ended = true;
            continue;
        }
        options.push_back(argv[i]);
        // The values of the options that take one, and the OP of --seek.
        const bool takesValue = arg == "--password" || arg == "--password-file" ||
                                arg == "--index" || arg == "--seek";
        if (takesValue && i + 1 >= argc) {
            *status = Usage(std::string(arg) + " needs a value");
            return Parsed::kWrong;
        }
        for (int v = arg == "--seek" ? 2 : (takesValue ? 1 : 0); v > 0 && i + 1 < argc; --v) {
            options.push_back(argv[++i]);
        }
    }
    std::vector<char*> args = options;
    static char kEnd[] = "--";
    args.push_back(kEnd);
    args.insert(args.end(), operands.begin(), operands.end());
    args.push_back(nullptr);
    const int count = static_cast<int>(args.size() - 1);

    std::string passwordFile;
    bool passwordOption = false;
    opterr = 0;
    optind = 1;
    for (;;) {
        int index = 0;
        const int c = getopt_long(count, args.data(), ":", kOptions, &index);
        if (c == -1) {
            break;
        }
        switch (c) {
            case kPassword:
                command->password = optarg;
                command->hasPassword = true;
                passwordOption = true;
                break;
            case kPasswordFile:
                passwordFile = optarg;
                break;
            case kSchema:
                command->mode = Command::Mode::kSchema;
                break;
            case kExact:
                command->mode = Command::Mode::kExact;
                break;
            case kSql:
                command->mode = Command::Mode::kSql;
                break;
            case kIndex:
                command->index = optarg;
                break;
            case kSeek: {
                command->mode = Command::Mode::kSeek;
                command->index = optarg;
                if (optind >= count || std::string_view(args[optind]) == "--") {
                    *status = Usage("--seek needs NAME and OP");
                    return Parsed::kWrong;
                }
                command->comparison = args[optind++];
                const std::string_view op = command->comparison;
                if (op != "=" && op != ">=" && op != ">" && op != "<=" && op != "<") {
                    *status = Usage("OP is one of = >= > <= <, not \"" + command->comparison + "\"");
                    return Parsed::kWrong;
                }
                break;
            }
            case kHelpOption:
                std::fputs(kHelp, stdout);
                *status = std::fflush(stdout) == 0 ? 0 : 1;
                return Parsed::kDone;
            case kVersion:
                std::printf("qvxdump %s\n", QVX_PROGRAM_VERSION);
                *status = std::fflush(stdout) == 0 ? 0 : 1;
                return Parsed::kDone;
            case ':':
                *status = Usage(std::string(args[optind - 1]) + " needs a value");
                return Parsed::kWrong;
            default:
                *status = Usage("unknown option " + std::string(args[optind - 1]));
                return Parsed::kWrong;
        }
    }
    const std::vector<std::string> rest(args.begin() + optind, args.begin() + count);
    if (passwordOption) {
        std::fputs("qvxdump: warning: --password shows the password to every user of this "
                   "machine; use QVXDUMP_PASSWORD or --password-file\n",
                   stderr);
    }
    if (!passwordFile.empty()) {
        if (passwordOption) {
            *status = Usage("--password and --password-file exclude each other");
            return Parsed::kWrong;
        }
        if (!ReadPasswordFile(passwordFile, &command->password)) {
            std::fprintf(stderr, "qvxdump: cannot read the password file %s\n",
                         passwordFile.c_str());
            *status = 1;
            return Parsed::kWrong;
        }
        command->hasPassword = true;
    }
    if (!command->hasPassword) {
        if (const char* password = std::getenv("QVXDUMP_PASSWORD")) {
            command->password = password;
            command->hasPassword = true;
        }
    }
    if (!command->index.empty() && command->mode != Command::Mode::kExact &&
        command->mode != Command::Mode::kSeek) {
        *status = Usage("--index goes with --exact");
        return Parsed::kWrong;
    }
    std::vector<std::string> operandsLeft = rest;
    if (command->mode == Command::Mode::kSeek) {
        // FILE TABLE and 1 to 13 keys.
        if (operandsLeft.size() < 3 || operandsLeft.size() > 15) {
            *status = Usage("--seek takes FILE TABLE and 1 to 13 keys");
            return Parsed::kWrong;
        }
        command->keys.assign(operandsLeft.begin() + 2, operandsLeft.end());
        operandsLeft.resize(2);
    }
    const size_t wanted = command->mode == Command::Mode::kTables ? 1 : 2;
    if (operandsLeft.size() != wanted) {
        *status = Usage(wanted == 1 ? "give one FILE" : "give FILE and TABLE");
        return Parsed::kWrong;
    }
    command->file = operandsLeft[0];
    if (wanted == 2) {
        command->table = operandsLeft[1];
    }
    return Parsed::kRun;
}

// The connect string of the open: the password as a PWD item, in braces when it holds ";".
std::string ConnectFor(const Command& command) {
    if (!command.hasPassword) {
        return "";
    }
    const std::string password = AnsiFromUtf8(command.password);
    if (password.find(';') != std::string::npos) {
        return ";PWD={" + password + "}";
    }
    return ";PWD=" + password;
}

ComPtr<DBEngine> CreateEngine(HRESULT* hr) {
    ComPtr<IClassFactory> factory;
    *hr = CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                           factory.PutVoid());
    if (FAILED(*hr)) {
        return nullptr;
    }
    ComPtr<IUnknown> instance;
    *hr = factory->CreateInstance(nullptr, IID_IUnknown, instance.PutVoid());
    if (FAILED(*hr)) {
        return nullptr;
    }
    ComPtr<DBEngine> engine;
    *hr = instance.QueryInto(IID_DBEngine, &engine);
    return engine;
}

// A saved query's SQL as the engine rebuilds it, CR LF printed as LF.
int PrintQuerySql(::Database* database, const std::string& query, const EngineText& text,
                  const Reporter& report) {
    ComPtr<QueryDefs> queryDefs;
    ComPtr<QueryDef> queryDef;
    Bstr sql;
    const Bstr name(AnsiFromUtf8(query));
    HRESULT hr = database->get_QueryDefs(queryDefs.Put());
    if (SUCCEEDED(hr)) {
        hr = queryDefs->get_Item(TextArgument(name), queryDef.Put());
    }
    const long mark = text.Mark();
    if (SUCCEEDED(hr)) {
        hr = queryDef->get_SQL(sql.Put());
    }
    if (FAILED(hr)) {
        return report.Fail(query.c_str(), hr);
    }
    std::string out = text.Utf8(sql.bytes(), mark);
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) {
        out.erase(at, 1);
    }
    std::printf("%s\n", out.c_str());
    return 0;
}

int PrintTables(::Database* database, const EngineText& text, const Reporter& report) {
    ComPtr<TableDefs> tableDefs;
    short count = 0;
    HRESULT hr = database->get_TableDefs(tableDefs.Put());
    if (SUCCEEDED(hr)) {
        hr = tableDefs->get_Count(&count);
    }
    if (FAILED(hr)) {
        return report.Fail("TableDefs", hr);
    }
    for (short i = 0; i < count; ++i) {
        ComPtr<TableDef> tableDef;
        Bstr name;
        const long mark = text.Mark();
        hr = tableDefs->get_Item(IndexArgument(i), tableDef.Put());
        if (SUCCEEDED(hr)) {
            hr = tableDef->get_Name(name.Put());
        }
        if (FAILED(hr)) {
            return report.Fail("TableDefs", hr);
        }
        std::printf("%s\n", text.Utf8(name.bytes(), mark).c_str());
    }
    return 0;
}

int PrintSchema(TableDef* tableDef, const EngineText& text, const Reporter& report) {
    ComPtr<Fields> fields;
    short count = 0;
    HRESULT hr = tableDef->get_Fields(fields.Put());
    if (SUCCEEDED(hr)) {
        hr = fields->get_Count(&count);
    }
    if (FAILED(hr)) {
        return report.Fail("Fields", hr);
    }
    for (short i = 0; i < count; ++i) {
        ComPtr<Field> field;
        Bstr name;
        short type = 0;
        long size = 0;
        const long mark = text.Mark();
        hr = fields->get_Item(IndexArgument(i), field.Put());
        if (SUCCEEDED(hr)) {
            hr = field->get_Name(name.Put());
        }
        if (SUCCEEDED(hr)) {
            hr = field->get_Type(&type);
        }
        if (SUCCEEDED(hr)) {
            hr = field->get_Size(&size);
        }
        if (FAILED(hr)) {
            return report.Fail("Field", hr);
        }
        std::printf("%s|%d|%ld\n", text.Utf8(name.bytes(), mark).c_str(), type, size);
    }
    return 0;
}

// The recordset's Fields, in order.
HRESULT FieldsOf(Recordset* recordset, std::vector<ComPtr<Field>>* out) {
    ComPtr<Fields> fieldsCollection;
    short count = 0;
    HRESULT hr = recordset->get_Fields(fieldsCollection.Put());
    if (SUCCEEDED(hr)) {
        hr = fieldsCollection->get_Count(&count);
    }
    out->resize(SUCCEEDED(hr) ? static_cast<size_t>(count) : 0);
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        hr = fieldsCollection->get_Item(IndexArgument(i), (*out)[static_cast<size_t>(i)].Put());
    }
    return hr;
}

// The current record as a line of --exact.
int PrintRecord(const std::vector<ComPtr<Field>>& fields, const EngineText& text,
                const Reporter& report) {
    std::string line;
    Variant value;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line.push_back('|');
        }
        const long mark = text.Mark();
        const HRESULT hr = fields[i]->get_Value(value.Put());
        if (FAILED(hr)) {
            return report.Fail("Value", hr);
        }
        if (!AppendValue(&line, value.get(), text, mark)) {
            std::fprintf(stderr, "qvxdump: a value of field %u has VARIANT type %u\n",
                         static_cast<unsigned>(i), static_cast<unsigned>(value.get().vt));
            return 1;
        }
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

// A recordset on the table: table-type with `index` as its current index when one is named.
int OpenRows(TableDef* tableDef, const std::string& index, const Reporter& report,
             ComPtr<Recordset>* recordset, std::vector<ComPtr<Field>>* fields) {
    VARIANT type = Omitted();
    if (!index.empty()) {
        type = IndexArgument(dbOpenTable);
    }
    HRESULT hr = tableDef->OpenRecordset(type, Omitted(), recordset->Put());
    if (FAILED(hr)) {
        return report.Fail("OpenRecordset", hr);
    }
    if (!index.empty()) {
        const Bstr name(AnsiFromUtf8(index));
        hr = (*recordset)->put_Index(name.get());
        if (FAILED(hr)) {
            return report.Fail(index.c_str(), hr);
        }
    }
    hr = FieldsOf(recordset->Get(), fields);
    if (FAILED(hr)) {
        return report.Fail("Fields", hr);
    }
    return 0;
}

int PrintRows(TableDef* tableDef, const std::string& index, const EngineText& text,
              const Reporter& report) {
    ComPtr<Recordset> recordset;
    std::vector<ComPtr<Field>> fields;
    if (const int status = OpenRows(tableDef, index, report, &recordset, &fields); status != 0) {
        return status;
    }
    for (;;) {
        VARIANT_BOOL eof = VARIANT_FALSE;
        HRESULT hr = recordset->get_EOF(&eof);
        if (FAILED(hr)) {
            return report.Fail("EOF", hr);
        }
        if (eof != VARIANT_FALSE) {
            break;
        }
        if (const int status = PrintRecord(fields, text, report); status != 0) {
            return status;
        }
        hr = recordset->MoveNext();
        if (FAILED(hr)) {
            return report.Fail("MoveNext", hr);
        }
    }
    recordset->Close();
    return 0;
}

// The DAO type of key field `position` of index `name`; 0 when it cannot be had.
short KeyFieldType(TableDef* tableDef, const std::string& name, short position) {
    ComPtr<Indexes> indexes;
    ComPtr<Index> index;
    const Bstr indexName(AnsiFromUtf8(name));
    Variant fieldsValue;
    Variant item;
    short type = 0;
    if (FAILED(tableDef->get_Indexes(indexes.Put())) ||
        FAILED(indexes->get_Item(TextArgument(indexName), index.Put())) ||
        FAILED(index->get_Fields(fieldsValue.Put())) || fieldsValue.get().vt != VT_DISPATCH) {
        return 0;
    }
    ComPtr<IndexFields> keyFields;
    ComPtr<Field> field;
    if (FAILED(fieldsValue.get().pdispVal->QueryInterface(IID_IndexFields, keyFields.PutVoid())) ||
        FAILED(keyFields->get_Item(IndexArgument(position), item.Put())) ||
        item.get().vt != VT_DISPATCH ||
        FAILED(item.get().pdispVal->QueryInterface(IID_Field, field.PutVoid())) ||
        FAILED(field->get_Type(&type))) {
        return 0;
    }
    return type;
}

int PrintSeek(TableDef* tableDef, const Command& command, const EngineText& text,
              const Reporter& report) {
    ComPtr<Recordset> recordset;
    std::vector<ComPtr<Field>> fields;
    if (const int status = OpenRows(tableDef, command.index, report, &recordset, &fields);
        status != 0) {
        return status;
    }
    // Text keys; the engine takes text for numbers, dates and Booleans go over as such.
    std::deque<Bstr> texts;  // the keys' BSTRs, alive until the Seek
    std::vector<Variant> keys(13);
    for (size_t i = 0; i < 13; ++i) {
        *keys[i].Put() = Omitted();
    }
    for (size_t i = 0; i < command.keys.size(); ++i) {
        texts.emplace_back(AnsiFromUtf8(command.keys[i]));
        VARIANT keyText = TextArgument(texts.back());
        const short type = KeyFieldType(tableDef, command.index, static_cast<short>(i));
        const VARTYPE wanted = type == dbDate ? VT_DATE : type == dbBoolean ? VT_BOOL : VT_BSTR;
        if (wanted == VT_BSTR) {
            VariantCopy(keys[i].Put(), &keyText);
        } else if (FAILED(VariantChangeType(keys[i].Put(), &keyText, 0, wanted))) {
            std::fprintf(stderr, "qvxdump: key %u is no %s\n", static_cast<unsigned>(i + 1),
                         wanted == VT_DATE ? "date" : "Boolean");
            return 2;
        }
    }
    const Bstr comparison(command.comparison);
    HRESULT hr = recordset->Seek(comparison.get(), keys[0].get(), keys[1].get(), keys[2].get(),
                                 keys[3].get(), keys[4].get(), keys[5].get(), keys[6].get(),
                                 keys[7].get(), keys[8].get(), keys[9].get(), keys[10].get(),
                                 keys[11].get(), keys[12].get());
    if (FAILED(hr)) {
        return report.Fail("Seek", hr);
    }
    VARIANT_BOOL noMatch = VARIANT_FALSE;
    hr = recordset->get_NoMatch(&noMatch);
    if (FAILED(hr)) {
        return report.Fail("NoMatch", hr);
    }
    const int status = noMatch != VARIANT_FALSE ? 3 : PrintRecord(fields, text, report);
    recordset->Close();
    return status;
}

// The table named `name` (UTF-8) as the file holds its name, by its position: a name the ANSI
// code page cannot hold would otherwise reach the engine with "?" and could name another
// table. A name the code page holds goes by name, as the engine matches it.
HRESULT FindTable(TableDefs* tableDefs, const std::string& name, const EngineText& text,
                  ComPtr<TableDef>* found) {
    const std::string ansi = AnsiFromUtf8(name);
    if (Utf8FromAnsi(ansi) == name) {
        const Bstr table(ansi);
        return tableDefs->get_Item(TextArgument(table), found->Put());
    }
    short count = 0;
    HRESULT hr = tableDefs->get_Count(&count);
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<TableDef> candidate;
        Bstr candidateName;
        const long mark = text.Mark();
        hr = tableDefs->get_Item(IndexArgument(i), candidate.Put());
        if (SUCCEEDED(hr)) {
            hr = candidate->get_Name(candidateName.Put());
        }
        if (SUCCEEDED(hr) && text.Utf8(candidateName.bytes(), mark) == name) {
            *found = std::move(candidate);
            return S_OK;
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    // No such table: the engine's own answer, with its error.
    const Bstr table(ansi);
    return tableDefs->get_Item(TextArgument(table), found->Put());
}

int Run(const Command& command) {
    ComScope com;
    if (!com.ok()) {
        std::fprintf(stderr, "qvxdump: COM could not be initialised\n");
        return 1;
    }
    HRESULT hr = S_OK;
    ComPtr<DBEngine> engine = CreateEngine(&hr);
    const Reporter report(engine.Get());
    const EngineText text(engine.Get());
    if (!engine) {
        return report.Fail("the engine (libqvxengine.so beside qvxdump)", hr);
    }
    ComPtr<Workspaces> workspaces;
    ComPtr<Workspace> workspace;
    hr = engine->get_Workspaces(workspaces.Put());
    if (SUCCEEDED(hr)) {
        hr = workspaces->get_Item(IndexArgument(0), workspace.Put());
    }
    if (FAILED(hr)) {
        return report.Fail("Workspaces", hr);
    }
    const Bstr name(AnsiFromUtf8(command.file));
    const Bstr connect(ConnectFor(command));
    ComPtr<::Database> database;
    hr = workspace->OpenDatabase(name.get(), BoolArgument(false), BoolArgument(true),
                                 TextArgument(connect), database.Put());
    if (FAILED(hr)) {
        return report.Fail(command.file.c_str(), hr);
    }
    int status = 0;
    if (command.mode == Command::Mode::kTables) {
        status = PrintTables(database.Get(), text, report);
    } else if (command.mode == Command::Mode::kSql) {
        status = PrintQuerySql(database.Get(), command.table, text, report);
    } else {
        ComPtr<TableDefs> tableDefs;
        ComPtr<TableDef> tableDef;
        hr = database->get_TableDefs(tableDefs.Put());
        if (SUCCEEDED(hr)) {
            hr = FindTable(tableDefs.Get(), command.table, text, &tableDef);
        }
        if (FAILED(hr)) {
            status = report.Fail(command.table.c_str(), hr);
        } else if (command.mode == Command::Mode::kSchema) {
            status = PrintSchema(tableDef.Get(), text, report);
        } else if (command.mode == Command::Mode::kSeek) {
            status = PrintSeek(tableDef.Get(), command, text, report);
        } else {
            status = PrintRows(tableDef.Get(), command.index, text, report);
        }
    }
    database->Close();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "qvxdump: writing the output failed\n");
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Command command;
    int status = 0;
    if (ParseCommand(argc, argv, &command, &status) != Parsed::kRun) {
        return status;
    }
    if (char problem[512]; QvxAnsiCodePageProblem(problem, sizeof problem) != 0) {
        std::fprintf(stderr, "qvxdump: %s\n", problem);
        return 1;
    }
    try {
        return Run(command);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qvxdump: %s\n", error.what());
        return 1;
    }
}
