// jet-dump: prints what the reader sees in an Access file (header, catalog,
// schemas, rows) for developers comparing it with other readers.
// Usage: jet-dump FILE [PASSWORD] [TABLE]
#include <cinttypes>
#include <cstdio>
#include <string>

#include "jet/database.h"
#include "jet/properties.h"

namespace {

using namespace qvx;
using namespace qvx::jet;

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string Show(const Value& v) {
    char buf[96];
    struct V {
        char* b;
        std::string operator()(std::monostate) { return "NULL"; }
        std::string operator()(bool x) { return x ? "true" : "false"; }
        std::string operator()(uint8_t x) { return std::to_string(x); }
        std::string operator()(int16_t x) { return std::to_string(x); }
        std::string operator()(int32_t x) { return std::to_string(x); }
        std::string operator()(BigInt x) { return std::to_string(x.value); }
        std::string operator()(Currency x) { return std::to_string(x.tenThousandths) + "e-4"; }
        std::string operator()(float x) {
            snprintf(b, 96, "%.9g", x);
            return b;
        }
        std::string operator()(double x) {
            snprintf(b, 96, "%.17g", x);
            return b;
        }
        std::string operator()(Date x) {
            snprintf(b, 96, "date(%.17g)", x.oaDate);
            return b;
        }
        std::string operator()(const std::u16string& x) { return "'" + Utf8(x) + "'"; }
        std::string operator()(const Binary& x) {
            return "bin[" + std::to_string(x.bytes.size()) + "]";
        }
        std::string operator()(const Guid& x) {
            std::string s = "{";
            for (uint8_t c : x.bytes) {
                snprintf(b, 96, "%02x", c);
                s += b;
            }
            return s + "}";
        }
        std::string operator()(const Decimal& x) {
            snprintf(b, 96, "dec(%s%" PRIu64 ":%" PRIu64 " p%u s%u)", x.negative ? "-" : "", x.high,
                     x.low, x.precision, x.scale);
            return b;
        }
        std::string operator()(const ExtendedDateTime& x) {
            snprintf(b, 96, "ext(%" PRId64 "d %" PRId64 "s %d)", x.days, x.seconds,
                     x.hundredNanoseconds);
            return b;
        }
        std::string operator()(ComplexKey x) { return "complex(" + std::to_string(x.value) + ")"; }
    };
    return std::visit(V{buf}, v);
}

void DumpTable(Database& db, const std::u16string& name) {
    std::shared_ptr<Table> t;
    Status st = db.OpenTable(name, &t);
    if (!st.ok()) {
        printf("  open %s: %d %s\n", Utf8(name).c_str(), st.number(), st.message().c_str());
        return;
    }
    printf("table %s: %u rows (definition page %u)\n", Utf8(name).c_str(), t->recordCount(),
           t->definitionPage());
    for (const ColumnInfo& c : t->schema().columns)
        printf(
            "  col %s jet=0x%02x dao=%d size=%d num=%u fixed=%d auto=%d calc=%d req=%d p=%u s=%u "
            "cp=%u so=%u\n",
            Utf8(c.name).c_str(), c.jetType, c.daoType, c.daoSize, c.number, c.fixed, c.autoNumber,
            c.calculated, c.required, c.precision, c.scale, c.codePage, c.sortOrder);
    for (const IndexInfo& ix : t->schema().indexes) {
        printf("  index %s unique=%d primary=%d foreign=%d ignorenulls=%d required=%d cols=",
               Utf8(ix.name).c_str(), ix.unique, ix.primary, ix.foreign, ix.ignoreNulls,
               ix.required);
        for (auto& c : ix.columns)
            printf("%s%s ", Utf8(t->schema().columns[c.column].name).c_str(),
                   c.ascending ? "" : " DESC");
        printf("\n");
    }
    std::vector<PropertyBlock> blocks;
    if (db.ReadProperties(name, &blocks).ok()) {
        for (const PropertyBlock& b : blocks) {
            printf("  props of '%s':", Utf8(b.target).c_str());
            for (const Property& p : b.properties) {
                printf(" %s(type 0x%02x)=", Utf8(p.name).c_str(), p.type);
                for (uint8_t byte : p.value)
                    printf("%02x", byte);
            }
            printf("\n");
        }
    }
    auto cur = t->OpenCursor();
    int n = 0;
    for (;;) {
        bool on = false;
        st = cur->Next(&on);
        if (!st.ok()) {
            printf("  row error %d %s\n", st.number(), st.message().c_str());
            // A failed read is tried again by the next step; damage is passed over.
            if (st.number() == kErrIoError)
                break;
            continue;
        }
        if (!on)
            break;
        if (n < 40) {
            printf("  [%u:%u]", cur->bookmark().page, cur->bookmark().row);
            for (size_t i = 0; i < t->schema().columns.size() && i < 12; ++i) {
                Value v;
                st = cur->Read(i, &v);
                std::string s = st.ok() ? Show(v) : "ERR(" + st.message() + ")";
                if (s.size() > 60)
                    s = s.substr(0, 60) + "...";
                printf(" %s", s.c_str());
            }
            printf("\n");
        }
        ++n;
    }
    printf("  walked %d rows\n", n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: jet-dump FILE [PASSWORD] [TABLE]\n");
        return 2;
    }
    OpenOptions opt;
    if (argc > 2 && argv[2][0])
        opt.password = Utf16(argv[2]);
    std::unique_ptr<Database> db;
    Status st = Database::Open(argv[1], opt, &db);
    if (!st.ok()) {
        printf("open: %d %s\n", st.number(), st.message().c_str());
        return 1;
    }
    const HeaderInfo& h = db->header();
    printf("version %d page %u pages %u cp %u sort %u/%u date %.10g password %d\n",
           static_cast<int>(h.version), h.pageSize, h.pageCount, h.codePage, h.sortOrder,
           h.sortOrderVersion, h.creationDate.value_or(0), h.hasPassword);
    for (const TableEntry& t : db->catalog().tables)
        printf("entry %s kind %d id %d flags %08x connect '%s' foreign '%s'\n",
               Utf8(t.name).c_str(), static_cast<int>(t.kind), t.objectId, t.flags,
               Utf8(t.connect).c_str(), Utf8(t.foreignName).c_str());
    for (const QueryEntry& q : db->catalog().queries)
        printf("query %s id %d flags %08x\n", Utf8(q.name).c_str(), q.objectId, q.flags);
    for (const TableEntry& t : db->catalog().tables) {
        if (argc > 3 && Utf8(t.name) != argv[3])
            continue;
        if (argc <= 3 && t.kind == TableKind::kSystem && Utf8(t.name) != "MSysQueries")
            continue;
        DumpTable(*db, t.name);
    }
    return 0;
}
