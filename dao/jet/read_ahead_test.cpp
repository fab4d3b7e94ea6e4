// Pages decrypted ahead on the database's worker thread: what is read is what an on-demand
// read gives, on every scheme and on the shared RC4 file; a page is decrypted twice at most; a
// reader never waits for the worker; a close in the middle of a read-ahead joins the worker;
// cursors interleaved and on two threads read right; a page the worker cannot read gives the reader
// the error it gets without read-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "jet/database.h"
#include "jet/format/header.h"
#include "jet/image_builder.h"
#include "jet/page_file.h"
#include "jet/test_files.h"

namespace qvx::jet {
namespace {

using format::OfficeScheme;

constexpr uint32_t kKey = 0x1234ABCD;

// Forwards to a real page cipher, counting the decryptions of each page and the threads
// that made them; the first decryption of `gatePage` can be held until Release().
class CountingCipher final : public format::PageCipher {
  public:
    explicit CountingCipher(std::shared_ptr<const format::PageCipher> inner, uint32_t gatePage = 0)
        : inner_(std::move(inner)), gatePage_(gatePage), open_(gatePage == 0) {}

    void Decrypt(uint32_t page, std::span<uint8_t> bytes) const override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++decrypts_[page];
        threads_.insert(std::this_thread::get_id());
        if (page == gatePage_ && !entered_) {
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        lock.unlock();
        inner_->Decrypt(page, bytes);
        lock.lock();
        done_.insert(page);
        changed_.notify_all();
    }
    void Encrypt(uint32_t page, std::span<uint8_t> bytes) const override {
        inner_->Encrypt(page, bytes);
    }

    // Whether `page`'s decryption was entered (and is held, with a gate) within a few seconds.
    bool WaitEntered() const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
    }
    bool WaitDone(uint32_t page) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return done_.count(page) != 0; });
    }
    void Release() const {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::map<uint32_t, int> decrypts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return decrypts_;
    }
    bool Done(uint32_t page) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_.count(page) != 0;
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

  private:
    std::shared_ptr<const format::PageCipher> inner_;
    uint32_t gatePage_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::map<uint32_t, int> decrypts_;
    mutable std::set<std::thread::id> threads_;
    mutable std::set<uint32_t> done_;
    mutable bool entered_ = false;
    mutable bool open_;
};

struct SchemeCase {
    const char* name;
    format::OfficeEncryptionParams params;
};

const SchemeCase kSchemes[] = {
    {"rc4-128", {OfficeScheme::kRc4CryptoApi, 128}},
    {"rc4-40", {OfficeScheme::kRc4CryptoApi, 40}},
    {"standard-128", {OfficeScheme::kStandard, 128}},
    {"agile-sha512", {OfficeScheme::kAgile, 256, format::HashAlgorithm::kSha512, 10}},
    {"agile-cfb",
     {OfficeScheme::kAgile, 128, format::HashAlgorithm::kSha1, 3, format::Chaining::kCfb8, false}},
};

std::shared_ptr<const format::PageCipher> SchemeCipher(const format::OfficeEncryptionParams& p) {
    uint8_t next = 1;
    std::vector<uint8_t> descriptor;
    std::unique_ptr<format::PageCipher> cipher;
    const format::CryptResult r = format::BuildOfficeEncryption(
        p, u"secret", kKey,
        [&](std::span<uint8_t> out) {
            for (auto& b : out) b = next++;
        },
        &descriptor, &cipher);
    EXPECT_TRUE(r.ok()) << r.detail;
    return cipher;
}

// Page n (n > 0) of `count` holds bytes of its own; `cipher` encrypts all but page 0.
std::vector<uint8_t> Plain(uint32_t count) {
    std::vector<uint8_t> image(static_cast<size_t>(count) * format::kJet4PageSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + i / format::kJet4PageSize);
    return image;
}

std::vector<uint8_t> Encrypted(const format::PageCipher& cipher, std::vector<uint8_t> image) {
    for (uint32_t n = 1; n < image.size() / format::kJet4PageSize; ++n)
        cipher.Encrypt(n, std::span<uint8_t>(image).subspan(size_t{n} * format::kJet4PageSize,
                                                            format::kJet4PageSize));
    return image;
}

std::span<const uint8_t> PageOf(const std::vector<uint8_t>& image, uint32_t n) {
    return std::span<const uint8_t>(image).subspan(size_t{n} * format::kJet4PageSize,
                                                   format::kJet4PageSize);
}

// What a cursor does: before each page, the pages after it as the hint.
void WalkLikeACursor(PageFile& file, const std::vector<uint32_t>& order,
                     const std::vector<uint8_t>& plain) {
    for (size_t i = 0; i < order.size(); ++i) {
        file.Prefetch(std::span<const uint32_t>(order).subspan(i + 1));
        PageRef p;
        ASSERT_TRUE(file.Read(order[i], &p).ok());
        const std::span<const uint8_t> want = PageOf(plain, order[i]);
        ASSERT_TRUE(std::equal(p->begin(), p->end(), want.begin(), want.end())) << order[i];
    }
}

TEST(ReadAheadTest, PagesAreTheOnDemandPages) {
    constexpr uint32_t kPages = 80;
    const std::vector<uint8_t> plain = Plain(kPages);
    std::vector<uint32_t> order;
    for (uint32_t n = 1; n < kPages; ++n) order.push_back(n);
    std::swap(order[10], order[40]);  // not only in page order
    for (const SchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.name);
        auto inner = SchemeCipher(c.params);
        const std::vector<uint8_t> image = Encrypted(*inner, plain);
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(ahead);
            auto counting = std::make_unique<CountingCipher>(inner);
            const CountingCipher& counts = *counting;
            PageFile file(std::make_unique<MemorySource>(image), format::kJet4Layout,
                          std::move(counting), PageFile::kDefaultCachePages, ahead);
            EXPECT_EQ(file.readsAhead(), ahead);
            file.Prefetch(std::span<const uint32_t>(order).subspan(1));
            // The worker is under way before the walk, so its share cannot be nothing.
            if (ahead) {
                ASSERT_TRUE(counts.WaitDone(order[1]));
            }
            WalkLikeACursor(file, order, plain);
            // Twice at most: a reader that reaches a page the worker is on decrypts its own.
            for (const auto& [page, times] : counts.decrypts()) {
                EXPECT_GE(times, 1) << page;
                EXPECT_LE(times, ahead ? 2 : 1) << page;
            }
            EXPECT_EQ(counts.decrypts().size(), kPages - 1);
            const std::set<std::thread::id> threads = counts.threads();
            if (ahead) {
                EXPECT_TRUE(std::any_of(threads.begin(), threads.end(), [](std::thread::id t) {
                    return t != std::this_thread::get_id();
                }));
            } else {
                EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
            }
            EXPECT_LE(file.cachedPages(), PageFile::kDefaultCachePages);
        }
    }
}

TEST(ReadAheadTest, AReaderNeverWaitsForTheWorkerAndTheCloseJoinsIt) {
    const std::vector<uint8_t> plain = Plain(40);
    auto inner = SchemeCipher({OfficeScheme::kRc4CryptoApi, 128});
    const std::vector<uint8_t> image = Encrypted(*inner, plain);
    const std::vector<uint32_t> next = {3, 4, 5, 6, 7, 8};
    {
        // The worker is held in the middle of page 5: a reader does not wait for it, and the
        // copy that lands first is the one the cache keeps.
        auto counting = std::make_shared<CountingCipher>(inner, 5);
        PageFile file(std::make_unique<MemorySource>(image), format::kJet4Layout,
                      std::make_unique<CountingCipher>(counting), 256, true);
        file.Prefetch(next);
        ASSERT_TRUE(counting->WaitEntered());
        PageRef got;
        ASSERT_TRUE(file.Read(5, &got).ok());
        const std::span<const uint8_t> want = PageOf(plain, 5);
        EXPECT_TRUE(std::equal(got->begin(), got->end(), want.begin(), want.end()));
        EXPECT_EQ(counting->decrypts().at(5), 2);  // the worker's, held, and the reader's
        counting->Release();
        ASSERT_TRUE(counting->WaitDone(8));
        PageRef again;
        ASSERT_TRUE(file.Read(5, &again).ok());
        EXPECT_EQ(again, got);
    }
    {
        // Closed while the worker is in the middle of page 5: the close waits for it and the
        // worker takes on nothing more.
        auto counting = std::make_shared<CountingCipher>(inner, 5);
        auto file =
            std::make_unique<PageFile>(std::make_unique<MemorySource>(image), format::kJet4Layout,
                                       std::make_unique<CountingCipher>(counting), 256, true);
        file->Prefetch(next);
        ASSERT_TRUE(counting->WaitEntered());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            counting->Release();
        });
        file.reset();
        EXPECT_TRUE(counting->Done(5));
        release.join();
        EXPECT_EQ(counting->decrypts().count(6), 0u);
    }
}

// A counted, encrypted ACE table T of the numbers 0..rows-1 over many data pages.
std::vector<uint8_t> EncryptedTable(const format::OfficeEncryptionParams& params, int32_t rows) {
    using format::ColumnType;
    testing::ImageBuilder b(format::Version::kAce14);
    const std::vector<testing::ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                                   {u"name", ColumnType::kText}};
    const uint32_t tdef = b.AddTable(cols, {}, static_cast<uint32_t>(rows));
    for (int32_t i = 0; i < rows; ++i) {
        std::vector<uint8_t> id(4);
        for (size_t k = 0; k < 4; ++k) id[k] = static_cast<uint8_t>(uint32_t(i) >> (8 * k));
        std::vector<uint8_t> name;
        for (const char ch : "row " + std::to_string(i)) {
            name.push_back(static_cast<uint8_t>(ch));
            name.push_back(0);
        }
        b.AppendRow(tdef, b.EncodeRow(cols, {id, name}));
    }
    b.AddCatalogTable(u"T", tdef);
    b.SetOfficeEncryption(params, u"secret");
    return b.Finish();
}

// Everything a walk of table T gives: per Next, its status and the row's values.
struct Step {
    int32_t status;
    std::string message;
    std::vector<Value> values;
    bool operator==(const Step&) const = default;
};

std::vector<Step> Walk(Cursor& c, size_t limit = SIZE_MAX) {
    std::vector<Step> out;
    while (out.size() < limit) {
        bool on = false;
        Status st = c.Next(&on);
        Step s{st.number(), st.message(), {}};
        if (st.ok() && !on)
            break;
        for (size_t col = 0; on && col < c.schema().columns.size(); ++col) {
            Value v;
            Status read = c.Read(col, &v);
            s.values.push_back(read.ok() ? v : Value(std::u16string(u"error")));
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::unique_ptr<Database> OpenT(std::unique_ptr<Source> source, bool ahead, size_t cache = 256) {
    OpenOptions o;
    o.password = u"secret";
    o.readAhead = ahead;
    o.cachePages = cache;
    std::unique_ptr<Database> db;
    Status st = Database::OpenSource(std::move(source), o, &db);
    EXPECT_TRUE(st.ok()) << st.message();
    return db;
}

std::shared_ptr<Table> TableT(const Database& db) {
    std::shared_ptr<Table> t;
    EXPECT_TRUE(db.OpenTable(u"T", &t).ok());
    return t;
}

TEST(ReadAheadTest, ValuesAreTheSameOnEverySchemeInterleavedAndOnTwoThreads) {
    constexpr int32_t kRows = 12000;
    for (const SchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = EncryptedTable(c.params, kRows);
        auto plainDb = OpenT(std::make_unique<MemorySource>(image), false);
        ASSERT_TRUE(plainDb);
        const std::vector<Step> expected = Walk(*TableT(*plainDb)->OpenCursor());
        ASSERT_EQ(expected.size(), size_t{kRows});
        EXPECT_EQ(expected.back().values[0], Value(int32_t{kRows - 1}));
        // A cache smaller than the read-ahead's window drops pages before they are asked for.
        for (const size_t cache : {size_t{256}, size_t{4}}) {
            SCOPED_TRACE(cache);
            auto db = OpenT(std::make_unique<MemorySource>(image), true, cache);
            ASSERT_TRUE(db);
            auto t = TableT(*db);
            EXPECT_EQ(Walk(*t->OpenCursor()), expected);

            // Two recordsets of one database, stepped in turn at different paces.
            auto a = t->OpenCursor();
            auto b = TableT(*db)->OpenCursor();
            std::vector<Step> fromA, fromB;
            for (bool more = true; more;) {
                std::vector<Step> one = Walk(*a, 1), three = Walk(*b, 3);
                more = !one.empty() || !three.empty();
                fromA.insert(fromA.end(), one.begin(), one.end());
                fromB.insert(fromB.end(), three.begin(), three.end());
            }
            EXPECT_EQ(fromA, expected);
            EXPECT_EQ(fromB, expected);

            // The host calling from two threads, each with its own recordset.
            auto c1 = t->OpenCursor();
            auto c2 = TableT(*db)->OpenCursor();
            std::vector<Step> on1, on2;
            std::thread other([&] { on2 = Walk(*c2); });
            on1 = Walk(*c1);
            other.join();
            EXPECT_EQ(on1, expected);
            EXPECT_EQ(on2, expected);
        }
    }
}

TEST(ReadAheadTest, ADatabaseClosedInTheMiddleOfAWalkStopsItsWorker) {
    const std::vector<uint8_t> image = EncryptedTable({OfficeScheme::kRc4CryptoApi, 128}, 12000);
    for (size_t rows = 1; rows < 4000; rows += 397) {
        auto db = OpenT(std::make_unique<MemorySource>(image), true);
        ASSERT_TRUE(db);
        auto cursor = TableT(*db)->OpenCursor();
        const std::vector<Step> some = Walk(*cursor, rows);
        ASSERT_EQ(some.size(), rows);
        EXPECT_EQ(some.back().values[0], Value(static_cast<int32_t>(rows - 1)));
        // The cursor keeps the pages alive past the database; the last of the two closes it.
        if (rows % 2 != 0) {
            db.reset();
            cursor.reset();
        } else {
            cursor.reset();
            db.reset();
        }
    }
}

// A memory image whose page `bad` cannot be read: a read error, or damage, every time.
class FaultyPageSource final : public Source {
  public:
    FaultyPageSource(std::vector<uint8_t> bytes, uint32_t bad, int32_t error)
        : inner_(std::move(bytes)), bad_(bad), error_(error) {}
    uint64_t Size() const override { return inner_.Size(); }
    Status ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (offset / format::kJet4PageSize == bad_)
            return Status::Error(error_, "The page cannot be read.");
        return inner_.ReadAt(offset, out);
    }

  private:
    MemorySource inner_;
    uint32_t bad_;
    int32_t error_;
};

TEST(ReadAheadTest, APageTheWorkerCannotReadGivesTheReaderTheSameError) {
    const std::vector<uint8_t> image = EncryptedTable({OfficeScheme::kRc4CryptoApi, 128}, 12000);
    // A data page in the middle of the walk.
    std::vector<uint32_t> pages;
    {
        auto db = OpenT(std::make_unique<MemorySource>(image), false);
        ASSERT_TRUE(db);
        auto c = TableT(*db)->OpenCursor();
        for (bool on; c->Next(&on).ok() && on;)
            if (pages.empty() || pages.back() != c->bookmark().page)
                pages.push_back(c->bookmark().page);
    }
    ASSERT_GT(pages.size(), 20u);
    const uint32_t bad = pages[pages.size() / 2];
    std::vector<uint8_t> garbled = image;
    // A stream cipher: the page's type byte and table pointer come out garbled too.
    for (size_t i = 0; i < 64; ++i) garbled[size_t{bad} * format::kJet4PageSize + i] ^= 0x5A;

    struct Case {
        const char* name;
        std::function<std::unique_ptr<Source>()> source;
        int32_t error;
    } cases[] = {
        {"read error", [&] { return std::make_unique<FaultyPageSource>(image, bad, kErrIoError); },
         kErrIoError},
        {"cut short",
         [&] { return std::make_unique<FaultyPageSource>(image, bad, kErrUnrecognizedFormat); },
         kErrUnrecognizedFormat},
        {"garbled", [&] { return std::make_unique<MemorySource>(garbled); },
         kErrUnrecognizedFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A read error is tried again by every Next: the walk is cut off after a few.
        const size_t limit = 12000 + 5;
        auto plainDb = OpenT(c.source(), false);
        auto aheadDb = OpenT(c.source(), true);
        ASSERT_TRUE(plainDb && aheadDb);
        const std::vector<Step> expected = Walk(*TableT(*plainDb)->OpenCursor(), limit);
        EXPECT_EQ(Walk(*TableT(*aheadDb)->OpenCursor(), limit), expected);
        const auto failed = std::find_if(expected.begin(), expected.end(),
                                         [](const Step& s) { return s.status != 0; });
        ASSERT_NE(failed, expected.end());
        EXPECT_EQ(failed->status, c.error);
        if (c.error == kErrUnrecognizedFormat) {
            EXPECT_NE(failed->message.find("page " + std::to_string(bad)), std::string::npos)
                << failed->message;
        }
    }
}

// The shared RC4 file: every page, and every value of every table, as read on demand.
TEST(ReadAheadTest, TheSharedRc4FileReadsTheSame) {
    if (testing::AccessDataDir().empty())
        GTEST_SKIP() << "no shared Access files: set QVX_SHARED_DIR";
    const std::string path = (testing::AccessDataDir() / "encryptedAgileV2010.accdb").string();
    std::vector<std::unique_ptr<Database>> dbs;
    for (const bool ahead : {false, true}) {
        OpenOptions o;
        o.password = u"password";
        o.readAhead = ahead;
        std::unique_ptr<Database> db;
        Status st = Database::Open(path, o, &db);
        ASSERT_TRUE(st.ok()) << st.message();
        ASSERT_EQ(db->header().officeEncryption, OfficeScheme::kRc4CryptoApi);
        dbs.push_back(std::move(db));
    }
    size_t tables = 0;
    for (const TableEntry& e : dbs[0]->catalog().tables) {
        std::shared_ptr<Table> a, b;
        if (!dbs[0]->OpenTable(e.name, &a).ok())
            continue;
        ASSERT_TRUE(dbs[1]->OpenTable(e.name, &b).ok());
        EXPECT_EQ(Walk(*b->OpenCursor()), Walk(*a->OpenCursor()));
        ++tables;
    }
    EXPECT_GT(tables, 0u);

    // The pages, through page files of the file's own cipher.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    format::HeaderFacts facts;
    ASSERT_EQ(
        format::ReadHeader(std::span<const uint8_t>(bytes).first(format::kJet4PageSize), &facts),
        format::HeaderStatus::kOk);
    format::OfficeEncryption encryption;
    ASSERT_TRUE(format::ReadOfficeEncryption(
                    std::span<const uint8_t>(bytes).first(format::kJet4PageSize), &encryption)
                    .ok());
    std::vector<std::unique_ptr<PageFile>> files;
    for (const bool ahead : {false, true}) {
        std::unique_ptr<format::PageCipher> cipher;
        ASSERT_TRUE(format::OpenOfficeCipher(encryption, u"password", facts.databaseKey,
                                             format::kMaxSpinCount, &cipher)
                        .ok());
        files.push_back(std::make_unique<PageFile>(std::make_unique<MemorySource>(bytes),
                                                   format::kJet4Layout, std::move(cipher), 256,
                                                   ahead));
    }
    std::vector<uint32_t> order;
    for (uint32_t n = 1; n < files[0]->pageCount(); ++n) order.push_back(n);
    for (size_t i = 0; i < order.size(); ++i) {
        files[1]->Prefetch(std::span<const uint32_t>(order).subspan(i + 1));
        PageRef p, q;
        ASSERT_TRUE(files[0]->Read(order[i], &p).ok());
        ASSERT_TRUE(files[1]->Read(order[i], &q).ok());
        ASSERT_EQ(*p, *q) << order[i];
    }
}

}  // namespace
}  // namespace qvx::jet
