/*
 * Writes two kinds of Access file through Writer: a small sample with four tables related by id
 * and two queries, and a single-table benchmark with a chosen row count. Both follow the same
 * order: Create, AddTable for a handle, AddRow with that handle and the values in column order,
 * then Finish. An error returns at once, before Finish is reached. Row contents are fixed or
 * computed from a running number.
 */
#include "sample_database.h"

#include <string>

namespace qvx::mdbwriter {

namespace {

using T = jet::format::ColumnType;

// Widens each byte to one UTF-16 unit, which is right for ASCII only; a UTF-8 character beyond
// ASCII would come out as several wrong ones.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Appends the low `n` bytes of `v`, lowest first: 246 in 4 bytes gives F6 00 00 00. `n` may not
// exceed 4, since a 32-bit value cannot be shifted by 32.
void PutLe(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// The calls follow the BMP layout byte for byte, with 14 bytes of file header, 40 of info header
// and 192 of pixels, so neither their order nor a width can change. The size field therefore holds
// 246.
qvx::Binary SampleBitmap() {
    // An 8x8, 24-bit bottom-up BMP: a red square with a blue diagonal.
    constexpr uint32_t kSide = 8;
    constexpr uint32_t kRowBytes = kSide * 3;  // already a multiple of 4
    constexpr uint32_t kPixels = kRowBytes * kSide;
    std::vector<uint8_t> b{'B', 'M'};
    PutLe(b, 14 + 40 + kPixels, 4);
    PutLe(b, 0, 4);
    // Offset of the pixels, 54, as no palette lies between them and the headers.
    PutLe(b, 14 + 40, 4);
    PutLe(b, 40, 4);
    PutLe(b, kSide, 4);
    // A positive height means that the rows are stored from the bottom up.
    PutLe(b, kSide, 4);
    PutLe(b, 1, 2);
    PutLe(b, 24, 2);
    PutLe(b, 0, 4);
    PutLe(b, kPixels, 4);
    PutLe(b, 2835, 4);
    PutLe(b, 2835, 4);
    PutLe(b, 0, 4);
    PutLe(b, 0, 4);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            // Row 0 is the bottom one, so the diagonal rises from lower left to upper right.
            const bool diagonal = x == y;
            b.push_back(diagonal ? 0xFF : 0x00);  // blue
            b.push_back(0x00);                    // green
            b.push_back(diagonal ? 0x00 : 0xFF);  // red
        }
    return qvx::Binary{b};
}

Status WriteSampleDatabase(const std::string& path) {
    std::unique_ptr<Writer> w;
    QVX_RETURN_IF_ERROR(Writer::Create(path, DatabaseOptions{}, &w));

    TableHandle customers = 0, products = 0, orders = 0, lines = 0;
    QVX_RETURN_IF_ERROR(w->AddTable({u"Customers",
                                         {{u"CustomerID", T::kLong, 0, true},
                                          {u"Name", T::kText, 50, true},
                                          {u"City", T::kText, 40},
                                          {u"Country", T::kText, 40},
                                          {u"Since", T::kDateTime},
                                          {u"Active", T::kBoolean},
                                          {u"Notes", T::kMemo}},
                                         {{u"PrimaryKey", {{u"CustomerID"}}, true},
                                          {u"CountryCity", {{u"Country"}, {u"City"}}},
                                          {u"Name", {{u"Name"}}}}},
                                        &customers));
    struct Customer {
        int32_t id;
        const char* name;
        const char* city;
        const char* country;
        // Days in Access's date count, with the time as the fraction: 38000.25 is 06:00 on day
        // 38000.
        double since;
        bool active;
        // nullptr is stored as a default Value rather than as a text.
        const char* notes;
    };
    const Customer cs[] = {
        {1, "Alfreds Futterkiste", "Berlin", "Germany", 36526.0, true,
         "Prefers delivery on Mondays. Invoices go to the head office in Berlin, not to the "
         "shop; the accounts department asked for two copies of each."},
        {2, "Bottom-Dollar Markets", "Tsawassen", "Canada", 37257.5, true, nullptr},
        {3, "Comercio Mineiro", "Sao Paulo", "Brazil", 38000.25, false, "Closed for renovation."},
        {4, "Du monde entier", "Nantes", "France", 36892.0, true, ""},
        {5, "Ernst Handel", "Graz", "Austria", 39448.75, true, nullptr},
        {6, "Folk och fa HB", "Bracke", "Sweden", 40179.0, false, nullptr},
    };
    for (const Customer& c : cs) {
        QVX_RETURN_IF_ERROR(
            w->AddRow(customers, {c.id, U(c.name), U(c.city), U(c.country), qvx::Date{c.since},
                                  c.active, c.notes ? Value{U(c.notes)} : Value{}}));
    }

    QVX_RETURN_IF_ERROR(w->AddTable({u"Products",
                                         {{u"ProductID", T::kLong, 0, true},
                                          {u"ProductName", T::kText, 40, true},
                                          {u"UnitPrice", T::kCurrency},
                                          {u"UnitsInStock", T::kInteger},
                                          {u"Discontinued", T::kBoolean},
                                          {u"Picture", T::kOle}},
                                         {{u"PrimaryKey", {{u"ProductID"}}, true},
                                          {u"ByPriceDesc", {{u"UnitPrice", true}}},
                                          {u"ProductName", {{u"ProductName"}}, false, true}}},
                                        &products));
    struct Product {
        int32_t id;
        const char* name;
        int64_t price;  // ten-thousandths
        int16_t stock;
        bool discontinued;
        bool picture;
    };
    // A price of 213500 is 21.35.
    const Product ps[] = {
        {1, "Chai", 180000, 39, false, true},
        {2, "Chang", 190000, 17, false, false},
        {3, "Aniseed Syrup", 100000, 13, false, false},
        {4, "Chef Anton's Gumbo Mix", 213500, 0, true, true},
        {5, "Grandma's Boysenberry Spread", 250000, 120, false, false},
    };
    for (const Product& p : ps) {
        QVX_RETURN_IF_ERROR(
            w->AddRow(products, {p.id, U(p.name), qvx::Currency{p.price}, p.stock, p.discontinued,
                                 p.picture ? Value{SampleBitmap()} : Value{}}));
    }

    QVX_RETURN_IF_ERROR(w->AddTable({u"Orders",
                                         {{u"OrderID", T::kLong, 0, true},
                                          {u"CustomerID", T::kLong, 0, true},
                                          {u"OrderDate", T::kDateTime},
                                          {u"ShippedDate", T::kDateTime},
                                          {u"Freight", T::kCurrency}},
                                         {{u"PrimaryKey", {{u"OrderID"}}, true},
                                          {u"CustomerID", {{u"CustomerID"}}},
                                          {u"OrderDateDesc", {{u"OrderDate", true}}}}},
                                        &orders));
    QVX_RETURN_IF_ERROR(w->AddTable(
        {u"OrderLines",
         {{u"OrderID", T::kLong, 0, true},
          {u"LineNo", T::kInteger, 0, true},
          {u"ProductID", T::kLong, 0, true},
          {u"Quantity", T::kInteger},
          {u"UnitPrice", T::kCurrency},
          {u"Discount", T::kSingle}},
         {{u"PrimaryKey", {{u"OrderID"}, {u"LineNo"}}, true}, {u"ProductID", {{u"ProductID"}}}}},
        &lines));
    for (int32_t o = 1; o <= 12; ++o) {
        // Runs through customers 6, 5, 4, 3, 2, 1 and then again, so each id exists in Customers
        // and gets two of the twelve orders.
        const int32_t customer = 1 + (o * 5) % 6;
        const double date = 45000.0 + o * 3.5;
        // Orders 4, 8 and 12 have no shipped date; the others ship two days and six hours after
        // the order date. Freight grows by 1.2345 per order.
        QVX_RETURN_IF_ERROR(
            w->AddRow(orders, {10000 + o, customer, qvx::Date{date},
                               o % 4 == 0 ? Value{} : Value{qvx::Date{date + 2.25}},
                               qvx::Currency{static_cast<int64_t>(o) * 12345}}));
        // One to three lines: order 1 has two, order 2 three, order 3 one. LineNo restarts at 1 in
        // each order, which is why the primary key needs OrderID as well.
        for (int16_t l = 1; l <= 1 + o % 3; ++l) {
            const Product& p = ps[static_cast<size_t>(o + l) % 5];
            QVX_RETURN_IF_ERROR(
                w->AddRow(lines, {10000 + o, l, p.id, static_cast<int16_t>(l * 4 + o),
                                  qvx::Currency{p.price}, (o + l) % 3 == 0 ? 0.05f : 0.0f}));
        }
    }

    QueryDefinition customerOrders;
    customerOrders.name = u"CustomerOrders";
    customerOrders.tables = {u"Customers", u"Orders"};
    customerOrders.columns = {
        {u"Customers.Name", u""}, {u"Orders.OrderID", u""}, {u"Orders.OrderDate", u""}};
    // This condition joins the two tables; without it each customer would be paired with every
    // order.
    customerOrders.where = u"Customers.CustomerID = Orders.CustomerID";
    customerOrders.orderBy = {{u"Orders.OrderDate", true}};
    QVX_RETURN_IF_ERROR(w->AddQuery(customerOrders));
    QueryDefinition activeNotes;
    activeNotes.name = u"ActiveCustomerNotes";
    activeNotes.tables = {u"Customers"};
    activeNotes.columns = {{u"Customers.Name", u""}, {u"Customers.Notes", u""}};
    activeNotes.where = u"Customers.Active = True";
    activeNotes.orderBy = {{u"Customers.Name", true}};
    QVX_RETURN_IF_ERROR(w->AddQuery(activeNotes));
    return w->Finish();
}

// Depends on `i` alone, so a row can be computed again and compared with what a file holds,
// whatever the file's row count or version. The values stand in the column order of the Bench
// table.
std::vector<Value> BenchmarkRow(uint64_t i) {
    // Ids start at 1 and stay unique and positive up to i = 2147483646, where the signed 32-bit
    // range ends.
    const int32_t id = static_cast<int32_t>(i + 1);
    // Rows 6, 13, 20 and so on have neither Name nor Amount.
    const bool nulls = i % 7 == 6;
    std::u16string name = u"Item " + U(std::to_string(i));
    std::u16string memo;
    if (i % 10 == 0) {
        memo = u"Note for row " + U(std::to_string(i)) + u": ";
        // The filler grows by one x per memo and starts over after 200 memos: row 10 has 1, row
        // 1990 has 199, row 2000 none.
        memo.append((i / 10) % 200, u'x');
    }
    // The remainder by 30000 keeps Small within the 16-bit limit of 32767. Amount moves in
    // quarters, which a double holds exactly, and Price rises by 0.0099 per row. Stamp falls at
    // noon and repeats after 10000 rows.
    return {id,
            nulls ? Value{} : Value{name},
            static_cast<int16_t>(i % 30000),
            nulls ? Value{} : Value{static_cast<double>(i) * 0.25},
            qvx::Currency{static_cast<int64_t>(i) * 99},
            qvx::Date{36526.0 + static_cast<double>(i % 10000) + 0.5},
            i % 2 == 0,
            i % 10 == 0 ? Value{memo} : Value{}};
}

Status WriteBenchmarkDatabase(const std::string& path, uint64_t rows,
                              jet::format::Version version) {
    DatabaseOptions options;
    options.version = version;
    std::unique_ptr<Writer> w;
    QVX_RETURN_IF_ERROR(Writer::Create(path, options, &w));
    TableHandle bench = 0;
    QVX_RETURN_IF_ERROR(w->AddTable({u"Bench",
                                         {{u"Id", T::kLong, 0, true},
                                          {u"Name", T::kText, 50},
                                          {u"Small", T::kInteger},
                                          {u"Amount", T::kDouble},
                                          {u"Price", T::kCurrency},
                                          {u"Stamp", T::kDateTime},
                                          {u"Flag", T::kBoolean},
                                          {u"Note", T::kMemo}},
                                         {{u"PrimaryKey", {{u"Id"}}, true}}},
                                        &bench));
    // Each row is built just before it is added, so this loop never holds them all, and they
    // arrive in ascending Id order. With zero rows the table is still created.
    for (uint64_t i = 0; i < rows; ++i) QVX_RETURN_IF_ERROR(w->AddRow(bench, BenchmarkRow(i)));
    return w->Finish();
}

}  // namespace qvx::mdbwriter
