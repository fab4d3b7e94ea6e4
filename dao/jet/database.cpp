#include "jet/database.h"

#include <algorithm>
#include <unordered_map>

#include "backend/unicode.h"
#include "base/wipe.h"
#include "jet/format/bytes.h"
#include "jet/format/crypto.h"
#include "jet/text.h"
#include "jet/usage_map.h"
#include "qvxwin/kernel.h"

namespace qvx::jet {

namespace {

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// Reads column `index` as text, empty when null or absent.
Status TextAt(Cursor& c, int index, std::u16string* out) {
    out->clear();
    if (index < 0)
        return Status::Ok();
    Value v;
    QVX_RETURN_IF_ERROR(c.Read(static_cast<size_t>(index), &v));
    if (auto* s = std::get_if<std::u16string>(&v))
        *out = std::move(*s);
    return Status::Ok();
}

// Reads an integer column as int64, 0 when null or absent.
Status IntAt(Cursor& c, int index, int64_t* out) {
    *out = 0;
    if (index < 0)
        return Status::Ok();
    Value v;
    QVX_RETURN_IF_ERROR(c.Read(static_cast<size_t>(index), &v));
    if (auto* i = std::get_if<int32_t>(&v))
        *out = *i;
    else if (auto* s = std::get_if<int16_t>(&v))
        *out = *s;
    else if (auto* b = std::get_if<uint8_t>(&v))
        *out = *b;
    return Status::Ok();
}

struct ComplexTemplate {
    const char16_t* name;
    int16_t daoType;
    int32_t daoSize;
};

constexpr ComplexTemplate kComplexTemplates[] = {
    {u"MSysComplexType_Attachment", dbAttachment, 0},
    {u"MSysComplexType_UnsignedByte", dbComplexByte, 1},
    {u"MSysComplexType_Short", dbComplexInteger, 2},
    {u"MSysComplexType_Long", dbComplexLong, 4},
    {u"MSysComplexType_IEEESingle", dbComplexSingle, 4},
    {u"MSysComplexType_IEEEDouble", dbComplexDouble, 8},
    {u"MSysComplexType_GUID", dbComplexGUID, 16},
    {u"MSysComplexType_Decimal", dbComplexDecimal, 16},
    {u"MSysComplexType_Text", dbComplexText, 0},
};

constexpr char kWrongPassword[] = "Not a valid password for this database.";

// The database password a Jet 3, Jet 4 or unencrypted ACE header keeps, against the one given.
Status CheckPassword(const format::Layout& layout, uint16_t codePage,
                     const std::vector<uint8_t>& storedBytes,
                     const std::optional<std::u16string>& given) {
    if (storedBytes.empty())
        return Status::Ok();
    std::u16string stored;
    if (layout.jet3) {
        QVX_RETURN_IF_ERROR(DecodeCodePageText(codePage, storedBytes, &stored));
    } else {
        for (size_t i = 0; i + 1 < storedBytes.size(); i += 2)
            stored.push_back(static_cast<char16_t>(storedBytes[i] | (storedBytes[i + 1] << 8)));
    }
    const bool match = given && *given == stored;
    format::Wipe(std::span<uint8_t>(reinterpret_cast<uint8_t*>(stored.data()),
                                    stored.size() * sizeof(char16_t)));
    if (!match)
        return Status::Error(kErrPasswordInvalid, kWrongPassword);
    return Status::Ok();
}

// The page cipher of an ACE file with an Office encryption descriptor. No password is
// taken as the empty one, which no encrypted file has: 3031, as for a Jet 4 file.
Status OpenOfficeEncryption(std::span<const uint8_t> page0, uint32_t databaseKey,
                            const OpenOptions& options,
                            std::unique_ptr<format::PageCipher>* cipher,
                            std::optional<format::OfficeScheme>* scheme) {
    format::OfficeEncryption encryption;
    format::CryptResult r = format::ReadOfficeEncryption(page0, &encryption);
    if (r.ok())
        r = format::OpenOfficeCipher(encryption,
                                     options.password ? std::u16string_view(*options.password)
                                                      : std::u16string_view(),
                                     databaseKey, options.maxSpinCount, cipher);
    switch (r.status) {
        case format::CryptStatus::kOk:
            *scheme = encryption.scheme;
            return Status::Ok();
        case format::CryptStatus::kWrongPassword:
            return Status::Error(kErrPasswordInvalid, kWrongPassword);
        case format::CryptStatus::kUnsupported:
            return Status::Error(kErrNotSupported, r.detail);
        case format::CryptStatus::kDamaged:
            break;
    }
    return Status::Damaged(r.detail);
}

// The lock file Access keeps beside a database it has open: the name with the extension
// ".ldb" (".laccdb" for an ACE file) in place of the database's own.
std::string LockFilePath(const std::string& path, bool ace) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + (ace ? ".laccdb" : ".ldb");
}

}  // namespace

const TableEntry* Catalog::FindTable(const std::u16string& name) const {
    for (const TableEntry& t : tables)
        if (SameName(t.name, name))
            return &t;
    return nullptr;
}

const QueryEntry* Catalog::FindQuery(const std::u16string& name) const {
    for (const QueryEntry& q : queries)
        if (SameName(q.name, name))
            return &q;
    return nullptr;
}

int Table::FindColumn(const std::u16string& name) const {
    const auto& cols = def_->schema.columns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (SameName(cols[i].name, name))
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<Cursor> Table::OpenCursor() const {
    return std::make_unique<Cursor>(core_, def_, pages_, name_);
}

bool Table::HasIndexTree(size_t index) const {
    return index < def_->schema.indexes.size() && def_->schema.indexes[index].rootPage != 0;
}

Status Table::OpenIndex(size_t index, std::unique_ptr<IndexCursor>* out) const {
    if (index >= def_->schema.indexes.size())
        return Status::Error(kErrItemNotFound, "The table has no index of that number.");
    if (!HasIndexTree(index))
        return Status::Error(kErrNotSupported, "The index has no stored tree to walk.");
    if (def_->schema.indexes[index].rootPage >= core_->file.pageCount())
        return Status::Damaged("An index's root page lies past the end of the file.");
    *out = std::make_unique<IndexCursor>(core_, def_, pages_, index, name_);
    return Status::Ok();
}

OpenOptions::~OpenOptions() {
    if (password)
        WipeString(*password);
}

Status Database::Open(const std::string& path, const OpenOptions& options,
                      std::unique_ptr<Database>* out) {
    std::unique_ptr<Source> source;
    Env& env = options.env != nullptr ? *options.env : DefaultEnv();
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &source));
    QVX_RETURN_IF_ERROR(OpenSource(std::move(source), options, out));
    std::unique_ptr<Source> lock;
    (*out)->core_->countsExact = !env.OpenFile(LockFilePath(path, (*out)->header().ace), &lock).ok();
    return Status::Ok();
}

Status Database::OpenImage(std::vector<uint8_t> image, const OpenOptions& options,
                           std::unique_ptr<Database>* out) {
    return OpenSource(std::make_unique<MemorySource>(std::move(image)), options, out);
}

Status Database::OpenSource(std::unique_ptr<Source> source, const OpenOptions& options,
                            std::unique_ptr<Database>* out) {
    // Every file needs RC4 (the header mask), and encrypted ones more.
    if (!format::CryptoAvailable())
        return Status::Error(kErrNotSupported,
                             "The engine's cryptographic library (OpenSSL's libcrypto with its "
                             "legacy provider) cannot be loaded.");
    const uint64_t size = source->Size();
    if (size < format::kJet3PageSize)
        return Status::Damaged("The file is too small to be an Access database.");
    std::vector<uint8_t> page0(
        static_cast<size_t>(std::min<uint64_t>(size, format::kJet4PageSize)));
    QVX_RETURN_IF_ERROR(source->ReadAt(0, page0));
    format::HeaderFacts facts;
    switch (format::ReadHeader(page0, &facts)) {
        case format::HeaderStatus::kOk:
            break;
        case format::HeaderStatus::kNotAccess:
            return Status::Damaged("The file is not an Access database.");
        case format::HeaderStatus::kUnknownVersion:
            return Status::Damaged(
                "The file is an Access database of a version this engine does not know.");
        case format::HeaderStatus::kTooShort:
            return Status::Damaged("The file is too small to be an Access database.");
    }
    const format::Layout& layout = format::LayoutFor(facts.version);
    const uint16_t codePage =
        layout.jet3 ? Jet3TextCodePage(facts.codePage, facts.sortOrder) : facts.codePage;
    std::shared_ptr<DatabaseCore> core;
    std::optional<format::OfficeScheme> scheme;
    if (facts.officeEncrypted) {
        // The scheme's verifier is the password check; the header keeps none of its own.
        std::unique_ptr<format::PageCipher> cipher;
        QVX_RETURN_IF_ERROR(OpenOfficeEncryption(page0, facts.databaseKey, options, &cipher,
                                                 &scheme));
        core = std::make_shared<DatabaseCore>(
            std::move(source), layout, std::move(cipher), options.cachePages,
            options.readAhead && scheme == format::OfficeScheme::kRc4CryptoApi);
    } else {
        if (Status checked = CheckPassword(layout, codePage, facts.password, options.password);
            !checked.ok()) {
            format::Wipe(facts.password);
            return checked;
        }
        core = std::make_shared<DatabaseCore>(std::move(source), layout, facts.databaseKey,
                                              options.cachePages);
    }
    HeaderInfo& h = core->header;
    h.version = facts.version;
    h.ace = facts.ace;
    h.pageSize = facts.pageSize;
    h.pageCount = core->file.pageCount();
    h.codePage = codePage;
    h.sortOrder = facts.sortOrder;
    h.sortOrderVersion = facts.sortOrderVersion;
    h.creationDate = facts.creationDate;
    h.hasPassword = !facts.password.empty() || scheme.has_value();
    h.pagesEncoded = facts.databaseKey != 0 && !scheme;
    h.officeEncryption = scheme;
    format::Wipe(facts.password);
    if (h.pageCount <= format::kCatalogTableDefPage)
        return Status::Damaged("The database file is cut short before its catalog.");

    std::unique_ptr<Database> db(new Database(std::move(core)));
    QVX_RETURN_IF_ERROR(db->ReadCatalog());
    *out = std::move(db);
    return Status::Ok();
}

Status Database::ReadCatalog() {
    QVX_RETURN_IF_ERROR(OpenTableAt(format::kCatalogTableDefPage, u"MSysObjects", &objects_));
    const std::shared_ptr<Table>& objects = objects_;
    propertyColumn_ = objects->FindColumn(u"LvProp");
    const int cId = objects->FindColumn(u"Id");
    const int cParent = objects->FindColumn(u"ParentId");
    const int cName = objects->FindColumn(u"Name");
    const int cType = objects->FindColumn(u"Type");
    const int cFlags = objects->FindColumn(u"Flags");
    const int cConnect = objects->FindColumn(u"Connect");
    const int cDatabase = objects->FindColumn(u"Database");
    const int cForeign = objects->FindColumn(u"ForeignName");
    if (cId < 0 || cParent < 0 || cName < 0 || cType < 0)
        return Status::Damaged("The database catalog lacks the columns every catalog has.");

    struct Row {
        int64_t id, parent, type, flags;
        std::u16string name, connect, database, foreign;
        Bookmark at;
    };
    std::vector<Row> rows;
    auto cursor = objects->OpenCursor();
    for (;;) {
        bool on = false;
        QVX_RETURN_IF_ERROR(cursor->Next(&on));
        if (!on)
            break;
        Row r{};
        r.at = cursor->bookmark();
        QVX_RETURN_IF_ERROR(IntAt(*cursor, cId, &r.id));
        QVX_RETURN_IF_ERROR(IntAt(*cursor, cParent, &r.parent));
        QVX_RETURN_IF_ERROR(IntAt(*cursor, cType, &r.type));
        QVX_RETURN_IF_ERROR(IntAt(*cursor, cFlags, &r.flags));
        QVX_RETURN_IF_ERROR(TextAt(*cursor, cName, &r.name));
        if (r.type == format::kObjectTypeLinked || r.type == format::kObjectTypeLinkedOdbc) {
            QVX_RETURN_IF_ERROR(TextAt(*cursor, cConnect, &r.connect));
            QVX_RETURN_IF_ERROR(TextAt(*cursor, cDatabase, &r.database));
            QVX_RETURN_IF_ERROR(TextAt(*cursor, cForeign, &r.foreign));
        }
        rows.push_back(std::move(r));
    }
    int64_t tablesId = 0;
    bool found = false;
    for (const Row& r : rows) {
        if (r.parent == format::kCatalogRootId && r.name == u"Tables") {
            tablesId = r.id;
            found = true;
            break;
        }
    }
    if (!found)
        return Status::Damaged("The database catalog has no Tables container.");

    for (Row& r : rows) {
        if (r.parent != tablesId)
            continue;
        const uint32_t flags = static_cast<uint32_t>(r.flags);
        if (r.type == format::kObjectTypeQuery) {
            catalog_.queries.push_back(
                QueryEntry{std::move(r.name), static_cast<int32_t>(r.id), flags});
            continue;
        }
        TableEntry t;
        switch (r.type) {
            case format::kObjectTypeTable:
                t.kind = (flags & (format::kObjectFlagSystem | format::kObjectFlagSystemAlt)) != 0
                             ? TableKind::kSystem
                             : TableKind::kUser;
                t.definitionPage = static_cast<uint32_t>(r.id) & format::kObjectIdPageMask;
                break;
            case format::kObjectTypeLinked:
                t.kind = TableKind::kLinked;
                break;
            case format::kObjectTypeLinkedOdbc:
                t.kind = TableKind::kLinkedOdbc;
                break;
            default:
                continue;
        }
        t.name = std::move(r.name);
        t.objectId = static_cast<int32_t>(r.id);
        t.flags = flags;
        t.storedConnect = std::move(r.connect);
        t.linkedDatabase = std::move(r.database);
        t.foreignName = std::move(r.foreign);
        t.catalogRow = r.at;
        t.connect = t.storedConnect;
        if (!t.linkedDatabase.empty()) {
            if (t.connect.empty() || t.connect.back() != u';')
                t.connect += u';';
            t.connect += u"DATABASE=" + t.linkedDatabase;
        }
        catalog_.tables.push_back(std::move(t));
    }
    return Status::Ok();
}

Status Database::OpenTable(const std::u16string& name, std::shared_ptr<Table>* out) const {
    const TableEntry* t = catalog_.FindTable(name);
    if (!t)
        return Status::Error(kErrItemNotFound, "The database has no table of that name.");
    if (t->kind == TableKind::kLinked || t->kind == TableKind::kLinkedOdbc)
        return Status::Error(kErrNotSupported,
                             "The table is linked; its rows are in the database it links to.");
    return LoadTable(t->definitionPage, t->name, t, true, out);
}

Status Database::DecodeProperty(const Property& property, Value* out) const {
    return DecodePropertyValue(property, core_->file.layout().jet3, core_->header.codePage, out);
}

Status Database::ReadProperties(const std::u16string& name, std::vector<PropertyBlock>* out) const {
    out->clear();
    const TableEntry* t = catalog_.FindTable(name);
    if (!t)
        return Status::Error(kErrItemNotFound, "The database has no table of that name.");
    if (propertyColumn_ < 0)
        return Status::Ok();
    auto cursor = objects_->OpenCursor();
    QVX_RETURN_IF_ERROR(cursor->Seek(t->catalogRow));
    Value v;
    QVX_RETURN_IF_ERROR(cursor->Read(static_cast<size_t>(propertyColumn_), &v));
    const Binary* blob = std::get_if<Binary>(&v);
    if (!blob || blob->bytes.empty())
        return Status::Ok();
    return ParseProperties(blob->bytes, core_->file.layout().jet3, core_->header.codePage, out);
}

Status Database::RefineComplexColumns(TableDef* def) const {
    const bool any = std::any_of(def->schema.columns.begin(), def->schema.columns.end(),
                                 [](const ColumnInfo& c) { return c.complex; });
    if (!any)
        return Status::Ok();
    // MSysComplexColumns ties each complex column to its template table, whose
    // name says what the column holds. A catalog without it (damage) leaves the
    // columns of an unknown kind, as a template of a name we do not know does.
    std::unordered_map<int64_t, int64_t> typeOf;
    const TableEntry* entry = catalog_.FindTable(u"MSysComplexColumns");
    if (entry && entry->kind != TableKind::kLinked && entry->kind != TableKind::kLinkedOdbc) {
        // Read as stored: refining a complex column of its own (damage) would
        // come back here without end.
        std::shared_ptr<Table> cc;
        QVX_RETURN_IF_ERROR(LoadTable(entry->definitionPage, entry->name, nullptr, false, &cc));
        const int cId = cc->FindColumn(u"ComplexID");
        const int cType = cc->FindColumn(u"ComplexTypeObjectID");
        if (cId < 0 || cType < 0)
            return Status::Damaged("MSysComplexColumns lacks its key columns.");
        auto cursor = cc->OpenCursor();
        for (;;) {
            bool on = false;
            QVX_RETURN_IF_ERROR(cursor->Next(&on));
            if (!on)
                break;
            int64_t id = 0, type = 0;
            QVX_RETURN_IF_ERROR(IntAt(*cursor, cId, &id));
            QVX_RETURN_IF_ERROR(IntAt(*cursor, cType, &type));
            typeOf[id] = type;
        }
    }
    for (ColumnInfo& c : def->schema.columns) {
        if (!c.complex)
            continue;
        c.daoType = 0;
        c.daoSize = 4;
        auto it = typeOf.find(c.complexId);
        if (it == typeOf.end())
            continue;
        for (const TableEntry& t : catalog_.tables) {
            if (t.objectId != it->second)
                continue;
            for (const ComplexTemplate& k : kComplexTemplates) {
                if (t.name == k.name) {
                    c.daoType = k.daoType;
                    c.daoSize = k.daoSize;
                }
            }
        }
    }
    return Status::Ok();
}

Status Database::OpenTableAt(uint32_t page, const std::u16string& name,
                             std::shared_ptr<Table>* out) const {
    return LoadTable(page, name, nullptr, true, out);
}

Status Database::LoadTable(uint32_t page, const std::u16string& name, const TableEntry* entry,
                           bool refineComplex, std::shared_ptr<Table>* out) const {
    std::shared_ptr<const TableDef> def;
    QVX_RETURN_IF_ERROR(ReadTableDef(core_->file, page, core_->header.codePage, &def));
    const bool complex =
        refineComplex && std::any_of(def->schema.columns.begin(), def->schema.columns.end(),
                                     [](const ColumnInfo& c) { return c.complex; });
    if (complex || entry) {
        auto refined = std::make_shared<TableDef>(*def);
        if (complex)
            QVX_RETURN_IF_ERROR(RefineComplexColumns(refined.get()));
        if (entry) {
            std::vector<PropertyBlock> blocks;
            QVX_RETURN_IF_ERROR(ReadProperties(entry->name, &blocks));
            for (const PropertyBlock& b : blocks) {
                const Property* req = b.Find(u"Required");
                const Property* result = b.Find(u"ResultType");
                for (size_t i = 0; i < refined->schema.columns.size(); ++i) {
                    ColumnInfo& c = refined->schema.columns[i];
                    if (!SameName(c.name, b.target))
                        continue;
                    if (req)
                        c.required = PropertyIsTrue(*req);
                    if (result && result->value.size() == 1)
                        ApplyResultType(core_->file.layout(), i, result->value[0], refined.get());
                }
            }
        }
        def = std::move(refined);
    }
    auto pages = std::make_shared<std::vector<uint32_t>>();
    QVX_RETURN_IF_ERROR(ReadUsageMap(core_->file, def->usageMap, pages.get()));
    *out = std::make_shared<Table>(core_, std::move(def), std::move(pages), name);
    return Status::Ok();
}

}  // namespace qvx::jet
