// qvxdump: prints a database through the engine, reached exactly as a host reaches it
// (CoInitialize, CoGetClassObject of CLSID_DBEngine from libqvxengine.so beside this program,
// DBEngine -> Workspaces(0) -> OpenDatabase -> TableDefs / Fields / OpenRecordset).
//
//   qvxdump [--password PW] FILE                the TableDefs, one name a line
//   qvxdump [--password PW] --schema FILE TABLE one line a field: name|DAO type|DAO size
//   qvxdump [--password PW] --exact FILE TABLE  one line a row, in physical order
//   qvxdump [--password PW] --exact --index NAME FILE TABLE      the rows in that index's order
//   qvxdump [--password PW] --sql FILE QUERY    a saved query's SQL text, its lines ended by LF
//   qvxdump [--password PW] --seek NAME OP FILE TABLE KEY [KEY...]
//                                               the row a table-type recordset's Seek OP (one
//                                               of = >= > <= <) finds on index NAME; nothing
//                                               and exit status 3 when it finds none
//
// The database password may also come from the environment variable QVXDUMP_PASSWORD (the
// option wins); it is never printed. --exact writes values separated by "|", "\N" for a null,
// integers in decimal, Single with 9 and Double and Date (the automation date's double) with
// 17 significant digits, Currency as its count of ten-thousandths, Boolean as 1 or 0, text as
// UTF-8 with "\", "|", newline and carriage return escaped as "\\", "\|", "\n", "\r", and
// binary values as lowercase hex. Text reaches it in the process ANSI code page (QVX_ACP), so
// a character that code page cannot hold prints as "?". Errors go to standard error with the
// engine's error number; the exit status is then 1 (2 for a wrong command line). Seek keys are
// text, converted to their key fields' types by the engine (dates and Booleans here first).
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

namespace {

// ---- text ---------------------------------------------------------------------------------

std::u16string Wide(UINT codePage, std::string_view bytes) {
    // An empty string returns early because MultiByteToWideChar treats a source length of 0 as an
    // error.
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    // The first call has no output buffer and returns the count of UTF-16 units needed; the second
    // fills a string of that size. The source length is given explicitly, so no terminator is
    // counted and zero bytes inside the text are kept.
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::u16string out(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, reinterpret_cast<LPWSTR>(out.data()),
                        length);
    return out;
}

// The reverse of Wide, with the same measure-then-fill pair of calls. The last two arguments stay
// null because WideCharToMultiByte requires that for CP_UTF8, and for an ANSI page null selects
// the page's own default character.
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
    // There is no direct call between two byte encodings, so the text goes through UTF-16. An
    // empty result stands for empty input and for a failed conversion alike.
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

// ---- values -------------------------------------------------------------------------------

void AppendEscaped(std::string* out, std::string_view utf8) {
    // Going byte by byte is sound because the input is already UTF-8, where bytes of a multi-byte
    // character are 0x80 or above. In a double-byte ANSI page such as 932 a trail byte can equal
    // "\", so the conversion has to come before the escaping.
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
    // 64 bytes leave ample room: with 17 digits the longest result is a sign, the digits, a point
    // and an exponent such as e-308, about 24 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    out->append(buffer);
}

// The 96-bit magnitude over 10^scale, exactly.
void AppendDecimal(std::string* out, const DECIMAL& value) {
    // The words run from most to least significant, the order long division needs.
    uint32_t words[3] = {value.Hi32, value.Mid32, value.Lo32};
    std::string digits;
    // Each pass divides the whole 96-bit number by 10 and puts the remainder in front of the
    // digits, so the lowest digit is found first. A magnitude of 1234 gives "4", "34", "234",
    // "1234"; zero skips the loop and leaves digits empty.
    while (words[0] != 0 || words[1] != 0 || words[2] != 0) {
        uint64_t remainder = 0;
        for (uint32_t& word : words) {
            // The remainder carried from the higher word is at most 9, so current is below 10 *
            // 2^32 and the quotient fits back into 32 bits.
            const uint64_t current = (remainder << 32) | word;
            word = static_cast<uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    const size_t scale = value.scale;
    // Zeros are added until at least one digit stands before the point. Magnitude 5 with scale 2
    // becomes "005" and prints as 0.05; magnitude 0 with scale 0 becomes "0".
    if (digits.size() <= scale) {
        digits.insert(0, scale + 1 - digits.size(), '0');
    }
    if (value.sign & DECIMAL_NEG) {
        out->push_back('-');
    }
    out->append(digits, 0, digits.size() - scale);
    // The last scale digits are the fraction, and trailing zeros stay: magnitude 1250 with scale 2
    // prints as 12.50.
    if (scale > 0) {
        out->push_back('.');
        out->append(digits, digits.size() - scale, std::string::npos);
    }
}

// Appends the array's bytes as hex, two characters a byte. It returns false, with nothing
// appended, when the array is null or its bounds or data can't be had.
bool AppendBytes(std::string* out, SAFEARRAY* array) {
    LONG lower = 0;
    LONG upper = -1;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return false;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bounds are inclusive and data points at the element with index lower, so i counts from
    // 0. An empty array has upper = lower - 1 and appends nothing, which keeps an empty binary
    // value distinct from the "\N" of a null.
    for (LONG i = 0; i <= upper - lower; ++i) {
        // The high half of the byte goes first: 0x4F gives "4f".
        out->push_back(kHex[bytes[i] >> 4]);
        out->push_back(kHex[bytes[i] & 0xF]);
    }
    // SafeArrayAccessData locked the array; without this matching call it would stay locked and
    // could not be destroyed.
    SafeArrayUnaccessData(array);
    return true;
}

// False for a kind of value this format has no spelling for.
bool AppendValue(std::string* out, const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            // Written without AppendEscaped on purpose of the format: a text value holding the
            // same two characters comes out as "\\N", so a null can be told from it.
            out->append("\\N");
            return true;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so the value is compared with VARIANT_FALSE and not printed as a
            // number.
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
            // The raw integer is printed and no rounding can occur: an amount of 1.5 prints as
            // 15000.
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
            AppendDecimal(out, value.decVal);
            return true;
        case VT_BSTR:
            // The BSTR carries ANSI bytes, not UTF-16, hence the cast and the length in bytes.
            // Taking the length from the BSTR also keeps text that contains zero bytes whole.
            AppendEscaped(out, Utf8FromAnsi({reinterpret_cast<const char*>(value.bstrVal),
                                             SysStringByteLen(value.bstrVal)}));
            return true;
        case VT_ARRAY | VT_UI1:
            return AppendBytes(out, value.parray);
        default:
            return false;
    }
}

// ---- the engine ---------------------------------------------------------------------------

// Reports a failed engine call on standard error: the engine's first error, else the HRESULT.
class Reporter {
  public:
    // The engine may be null, as when its creation failed; Fail then reports the bare HRESULT.
    explicit Reporter(DBEngine* engine) : engine_(engine) {}

    // DAO error n reaches the caller as HRESULT 0x800A0000 + n, for example 3265 as 0x800A0CC1.
    // The engine's description is used when its first error matches hr in this way, so an entry
    // left by some other call is not shown for this failure. The return value is 1, so callers can
    // pass it straight on as the exit status.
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
        // The tests short-circuit, so errors is used after get_Errors has succeeded and item 0 is
        // requested when there is at least one. A failure in here is not reported itself; Fail
        // falls back to the HRESULT.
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

    // A plain pointer that holds no reference: the engine must outlive the Reporter. Run ensures
    // this by declaring its ComPtr first.
    DBEngine* engine_;
};

// CoInitialize for the program's run.
class ComScope {
  public:
    // S_FALSE, meaning COM was already initialised on this thread, counts as success and also
    // needs its own CoUninitialize. A failed CoInitialize must not be balanced by one, which is
    // why the result is kept.
    ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    // A copy would call CoUninitialize a second time for one CoInitialize.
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

// The parsed command line, its strings still as the user typed them; conversion to the ANSI code
// page happens where they are handed to the engine.
struct Command {
    enum class Mode { kTables, kSchema, kExact, kSeek, kSql } mode = Mode::kTables;
    std::string file;
    // Holds the query's name in kSql mode.
    std::string table;
    std::string index;  // --exact --index, --seek
    std::string comparison;
    std::vector<std::string> keys;
    std::string password;
    // Kept apart from the text so that an empty password can be told from none: given as an
    // option, it still keeps the environment variable from being read.
    bool hasPassword = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: qvxdump [--password PW] FILE\n"
                 "       qvxdump [--password PW] --schema FILE TABLE\n"
                 "       qvxdump [--password PW] --exact FILE TABLE\n"
                 "       qvxdump [--password PW] --exact --index NAME FILE TABLE\n"
                 "       qvxdump [--password PW] --sql FILE QUERY\n"
                 "       qvxdump [--password PW] --seek NAME OP FILE TABLE KEY [KEY...]\n"
                 "OP is one of = >= > <= <; a Seek that finds nothing prints nothing and exits\n"
                 "with status 3.\n"
                 "The password may also be given in QVXDUMP_PASSWORD.\n"
                 "Text comes from the engine in the process ANSI code page and is printed as\n"
                 "UTF-8: a character that code page cannot hold prints as \"?\". Choose the code\n"
                 "page of the data's language with QVX_ACP: 1252 Western (the default), 1250\n"
                 "Central European, 1251 Cyrillic, 1253 Greek, 1254 Turkish, 1255 Hebrew, 1256\n"
                 "Arabic, 1257 Baltic, 1258 Vietnamese, 874 Thai, 932 Japanese, 936 Simplified\n"
                 "Chinese, 949 Korean, 950 Traditional Chinese; e.g. QVX_ACP=1251 qvxdump ...\n");
    return 2;
}

// Fills command and returns false for a command line that calls for the usage text. Options and
// operands may be mixed in any order, so checks that depend on the mode wait until the loop is
// done; of several mode options the last one counts.
bool ParseCommand(int argc, char** argv, Command* command) {
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--password") {
            if (i + 1 >= argc) {
                return false;
            }
            // The next argument is taken as it stands, even if it begins with "-".
            command->password = argv[++i];
            command->hasPassword = true;
        } else if (arg == "--schema") {
            command->mode = Command::Mode::kSchema;
        } else if (arg == "--exact") {
            command->mode = Command::Mode::kExact;
        } else if (arg == "--sql") {
            command->mode = Command::Mode::kSql;
        } else if (arg == "--index") {
            if (i + 1 >= argc) {
                return false;
            }
            command->index = argv[++i];
        } else if (arg == "--seek") {
            if (i + 2 >= argc) {
                return false;
            }
            command->mode = Command::Mode::kSeek;
            command->index = argv[++i];
            command->comparison = argv[++i];
            const std::string_view op = command->comparison;
            // Checked here so that a wrong operator ends as a usage error before the engine is
            // loaded.
            if (op != "=" && op != ">=" && op != ">" && op != "<=" && op != "<") {
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // An unknown option. A lone "-" does not get here and counts as an operand.
            return false;
        } else {
            operands.emplace_back(arg);
        }
    }
    if (!command->hasPassword) {
        if (const char* password = std::getenv("QVXDUMP_PASSWORD")) {
            command->password = password;
            command->hasPassword = true;
        }
    }
    // An index name makes sense for --exact and --seek alone. The test comes after the loop
    // because --index may stand before --exact.
    if (!command->index.empty() && command->mode != Command::Mode::kExact &&
        command->mode != Command::Mode::kSeek) {
        return false;
    }
    if (command->mode == Command::Mode::kSeek) {
        // FILE TABLE and 1 to 13 keys.
        if (operands.size() < 3 || operands.size() > 15) {
            return false;
        }
        // The keys are moved out of operands, leaving FILE and TABLE, so the count check below
        // holds for this mode too. With "db T 5 7" the keys are "5" and "7".
        command->keys.assign(operands.begin() + 2, operands.end());
        operands.resize(2);
    }
    const size_t wanted = command->mode == Command::Mode::kTables ? 1 : 2;
    if (operands.size() != wanted) {
        return false;
    }
    command->file = operands[0];
    if (wanted == 2) {
        command->table = operands[1];
    }
    return true;
}

// The connect string of the open: the password as a PWD item, in braces when it holds ";".
std::string ConnectFor(const Command& command) {
    // Without a password the connect string is empty; with one that is empty it is ";PWD=".
    if (!command.hasPassword) {
        return "";
    }
    const std::string password = AnsiFromUtf8(command.password);
    // A ";" would otherwise end the PWD item early: the password a;b gives ";PWD={a;b}".
    if (password.find(';') != std::string::npos) {
        return ";PWD={" + password + "}";
    }
    return ";PWD=" + password;
}

// Gets the class object, has it create an instance, then asks that for the DBEngine interface. On
// failure the result is null and *hr tells why, so the caller tests the pointer and reports *hr.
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

int PrintTables(::Database* database, const Reporter& report) {
    ComPtr<TableDefs> tableDefs;
    short count = 0;
    HRESULT hr = database->get_TableDefs(tableDefs.Put());
    // The pattern used throughout: a step runs if the one before it succeeded, so hr ends up
    // holding the first failure and one test covers the chain.
    if (SUCCEEDED(hr)) {
        hr = tableDefs->get_Count(&count);
    }
    if (FAILED(hr)) {
        return report.Fail("TableDefs", hr);
    }
    for (short i = 0; i < count; ++i) {
        // Declared inside the loop so that the references and the name of one table are released
        // before the next is fetched.
        ComPtr<TableDef> tableDef;
        Bstr name;
        hr = tableDefs->get_Item(IndexArgument(i), tableDef.Put());
        if (SUCCEEDED(hr)) {
            hr = tableDef->get_Name(name.Put());
        }
        if (FAILED(hr)) {
            return report.Fail("TableDefs", hr);
        }
        std::printf("%s\n", Utf8FromAnsi(name.bytes()).c_str());
    }
    return 0;
}

int PrintSchema(TableDef* tableDef, const Reporter& report) {
    ComPtr<Fields> fields;
    short count = 0;
    HRESULT hr = tableDef->get_Fields(fields.Put());
    if (SUCCEEDED(hr)) {
        hr = fields->get_Count(&count);
    }
    if (FAILED(hr)) {
        return report.Fail("Fields", hr);
    }
    // A failure part way ends the listing with status 1; lines printed for earlier fields remain
    // in the output.
    for (short i = 0; i < count; ++i) {
        ComPtr<Field> field;
        Bstr name;
        short type = 0;
        long size = 0;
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
        std::printf("%s|%d|%ld\n", Utf8FromAnsi(name.bytes()).c_str(), type, size);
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
    // The vector gets its full size before the loop because Put writes into its elements. If the
    // count could not be had, it becomes empty.
    out->resize(SUCCEEDED(hr) ? static_cast<size_t>(count) : 0);
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        hr = fieldsCollection->get_Item(IndexArgument(i), (*out)[static_cast<size_t>(i)].Put());
    }
    return hr;
}

// The current record as a line of --exact.
int PrintRecord(const std::vector<ComPtr<Field>>& fields, const Reporter& report) {
    // The line is built completely before it is written, so a field that fails leaves no partial
    // row in the output.
    std::string line;
    Variant value;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line.push_back('|');
        }
        // The Field objects are fetched once per recordset and give the value of its current
        // record, so the same vector serves after each MoveNext.
        const HRESULT hr = fields[i]->get_Value(value.Put());
        if (FAILED(hr)) {
            return report.Fail("Value", hr);
        }
        if (!AppendValue(&line, value.get())) {
            std::fprintf(stderr, "qvxdump: a value of field %u has VARIANT type %u\n",
                         static_cast<unsigned>(i), static_cast<unsigned>(value.get().vt));
            return 1;
        }
    }
    line.push_back('\n');
    // Written by length, since text values may contain zero bytes that would cut a "%s" short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

// A recordset on the table: table-type with `index` as its current index when one is named.
int OpenRows(TableDef* tableDef, const std::string& index, const Reporter& report,
             ComPtr<Recordset>* recordset, std::vector<ComPtr<Field>>* fields) {
    // With the type omitted the engine picks the recordset type, and the rows come in the order it
    // delivers them.
    VARIANT type = Omitted();
    if (!index.empty()) {
        // The Index property exists on table-type recordsets alone, so that type has to be
        // requested before put_Index below.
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
            // The index name serves as the label of the message, so a misspelt name shows up in
            // it.
            return report.Fail(index.c_str(), hr);
        }
    }
    hr = FieldsOf(recordset->Get(), fields);
    if (FAILED(hr)) {
        return report.Fail("Fields", hr);
    }
    return 0;
}

int PrintRows(TableDef* tableDef, const std::string& index, const Reporter& report) {
    ComPtr<Recordset> recordset;
    std::vector<ComPtr<Field>> fields;
    if (const int status = OpenRows(tableDef, index, report, &recordset, &fields); status != 0) {
        return status;
    }
    for (;;) {
        // EOF is tested before the first record is read, so an empty table prints nothing and
        // returns 0.
        VARIANT_BOOL eof = VARIANT_FALSE;
        HRESULT hr = recordset->get_EOF(&eof);
        if (FAILED(hr)) {
            return report.Fail("EOF", hr);
        }
        if (eof != VARIANT_FALSE) {
            break;
        }
        if (const int status = PrintRecord(fields, report); status != 0) {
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
    // Walks from the table's index to its key field. Any step that fails gives 0, which PrintSeek
    // treats like a text key, leaving the verdict on it to Seek.
    ComPtr<Indexes> indexes;
    ComPtr<Index> index;
    const Bstr indexName(AnsiFromUtf8(name));
    Variant fieldsValue;
    Variant item;
    short type = 0;
    // The index hands out its field collection inside a VARIANT, so the type is checked before
    // pdispVal is used. The same holds for the item fetched below.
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

int PrintSeek(TableDef* tableDef, const Command& command, const Reporter& report) {
    ComPtr<Recordset> recordset;
    std::vector<ComPtr<Field>> fields;
    if (const int status = OpenRows(tableDef, command.index, report, &recordset, &fields);
        status != 0) {
        return status;
    }
    // Text keys; the engine takes text for numbers, dates and Booleans go over as such.
    std::deque<Bstr> texts;  // the keys' BSTRs, alive until the Seek
    // Thirteen is the number of key arguments Seek has, and ParseCommand lets no more through.
    std::vector<Variant> keys(13);
    // Positions without a key stay omitted arguments, which tells Seek how many leading key fields
    // to compare.
    for (size_t i = 0; i < 13; ++i) {
        *keys[i].Put() = Omitted();
    }
    for (size_t i = 0; i < command.keys.size(); ++i) {
        // A deque leaves its elements in place when it grows at the end, so variants made from
        // earlier texts stay valid; a vector could move them.
        texts.emplace_back(AnsiFromUtf8(command.keys[i]));
        VARIANT text = TextArgument(texts.back());
        const short type = KeyFieldType(tableDef, command.index, static_cast<short>(i));
        // Dates and Booleans are converted here by VariantChangeType. Other types, and a type of
        // 0, go to the engine as text.
        const VARTYPE wanted = type == dbDate ? VT_DATE : type == dbBoolean ? VT_BOOL : VT_BSTR;
        if (wanted == VT_BSTR) {
            VariantCopy(keys[i].Put(), &text);
        } else if (FAILED(VariantChangeType(keys[i].Put(), &text, 0, wanted))) {
            std::fprintf(stderr, "qvxdump: key %u is no %s\n", static_cast<unsigned>(i + 1),
                         wanted == VT_DATE ? "date" : "Boolean");
            // A key that can't be converted counts as a wrong command line, hence 2 and not 1.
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
    // A Seek that finds nothing still succeeds, so NoMatch has to be asked. There is then no valid
    // current record, and PrintRecord must not run.
    VARIANT_BOOL noMatch = VARIANT_FALSE;
    hr = recordset->get_NoMatch(&noMatch);
    if (FAILED(hr)) {
        return report.Fail("NoMatch", hr);
    }
    const int status = noMatch != VARIANT_FALSE ? 3 : PrintRecord(fields, report);
    recordset->Close();
    return status;
}

// A saved query's SQL as the engine rebuilds it, CR LF printed as LF.
int PrintQuerySql(::Database* database, const std::string& query, const Reporter& report) {
    ComPtr<QueryDefs> queryDefs;
    ComPtr<QueryDef> queryDef;
    Bstr sql;
    const Bstr name(AnsiFromUtf8(query));
    HRESULT hr = database->get_QueryDefs(queryDefs.Put());
    if (SUCCEEDED(hr)) {
        hr = queryDefs->get_Item(TextArgument(name), queryDef.Put());
    }
    if (SUCCEEDED(hr)) {
        hr = queryDef->get_SQL(sql.Put());
    }
    if (FAILED(hr)) {
        return report.Fail(query.c_str(), hr);
    }
    std::string text = Utf8FromAnsi(sql.bytes());
    // Removing the CR leaves the LF at position at, where the search goes on: "a\r\nb" becomes
    // "a\nb". A CR without an LF after it stays.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    std::printf("%s\n", text.c_str());
    return 0;
}

int Run(const Command& command) {
    // Declared first so that it is destroyed last: the interface pointers below must be released
    // before CoUninitialize runs.
    ComScope com;
    if (!com.ok()) {
        std::fprintf(stderr, "qvxdump: COM could not be initialised\n");
        return 1;
    }
    HRESULT hr = S_OK;
    ComPtr<DBEngine> engine = CreateEngine(&hr);
    // Built before the engine is tested, so that a failed creation can be reported through it too.
    const Reporter report(engine.Get());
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
    // The two flags ask for shared, not exclusive, access and for a read-only open, so a dump does
    // not write to the database.
    hr = workspace->OpenDatabase(name.get(), BoolArgument(false), BoolArgument(true),
                                 TextArgument(connect), database.Put());
    if (FAILED(hr)) {
        return report.Fail(command.file.c_str(), hr);
    }
    // From here on failures are kept in status instead of returned, so that the database is closed
    // and the output flushed on each of these paths.
    int status = 0;
    if (command.mode == Command::Mode::kTables) {
        status = PrintTables(database.Get(), report);
    } else if (command.mode == Command::Mode::kSql) {
        status = PrintQuerySql(database.Get(), command.table, report);
    } else {
        ComPtr<TableDefs> tableDefs;
        ComPtr<TableDef> tableDef;
        const Bstr table(AnsiFromUtf8(command.table));
        hr = database->get_TableDefs(tableDefs.Put());
        if (SUCCEEDED(hr)) {
            hr = tableDefs->get_Item(TextArgument(table), tableDef.Put());
        }
        if (FAILED(hr)) {
            status = report.Fail(command.table.c_str(), hr);
        } else if (command.mode == Command::Mode::kSchema) {
            status = PrintSchema(tableDef.Get(), report);
        } else if (command.mode == Command::Mode::kSeek) {
            status = PrintSeek(tableDef.Get(), command, report);
        } else {
            status = PrintRows(tableDef.Get(), command.index, report);
        }
    }
    database->Close();
    // Output is buffered, so a full disk or closed pipe may first show at this flush. Such a
    // failure replaces the status, even a 3 from a Seek without a match.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "qvxdump: writing the output failed\n");
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Command command;
    if (!ParseCommand(argc, argv, &command)) {
        return Usage();
    }
    // Catches what the standard library throws, such as std::bad_alloc. By then Run's locals are
    // gone, with the interfaces released and COM closed.
    try {
        return Run(command);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qvxdump: %s\n", error.what());
        return 1;
    }
}
