// Pages by number: bounds, the cache's size limit, pages kept by their
// holders through eviction, and pages encoded with the database key.
#include "jet/page_file.h"

#include <gtest/gtest.h>

#include "jet/format/rc4.h"

namespace qvx::jet {
namespace {

// `count` Jet 4 pages, each filled with its own number; the last one cut short.
std::vector<uint8_t> Pages(uint32_t count, uint32_t key = 0) {
    std::vector<uint8_t> image;
    for (uint32_t n = 0; n < count; ++n) {
        std::vector<uint8_t> p(format::kJet4PageSize, static_cast<uint8_t>(n));
        if (key != 0 && n != 0)
            format::Rc4WithKey32(key ^ n, p);
        image.insert(image.end(), p.begin(), p.end());
    }
    image.resize(image.size() + 100, 0xEE);
    return image;
}

TEST(PageFileTest, PagesPastTheEndAreDamage) {
    PageFile f(std::make_unique<MemorySource>(Pages(3)), format::kJet4Layout, 0);
    EXPECT_EQ(f.pageCount(), 3u);  // the partial page does not count
    PageRef p;
    EXPECT_TRUE(f.Read(2, &p).ok());
    EXPECT_EQ(f.Read(3, &p).number(), kErrUnrecognizedFormat);
    EXPECT_EQ(f.Read(0xFFFFFFFF, &p).number(), kErrUnrecognizedFormat);
}

TEST(PageFileTest, TheCacheStaysWithinItsCapacityAndHeldPagesStayValid) {
    PageFile f(std::make_unique<MemorySource>(Pages(40)), format::kJet4Layout, 0, 4);
    PageRef held;
    ASSERT_TRUE(f.Read(7, &held).ok());
    for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t n = 0; n < 40; ++n) {
            PageRef p;
            ASSERT_TRUE(f.Read(n, &p).ok());
            EXPECT_EQ((*p)[100], static_cast<uint8_t>(n));
            EXPECT_LE(f.cachedPages(), 4u);
        }
    }
    EXPECT_EQ((*held)[0], 7);
    EXPECT_EQ((*held)[format::kJet4PageSize - 1], 7);
}

TEST(PageFileTest, PagesEncodedWithTheDatabaseKeyAreDecoded) {
    const uint32_t key = 0xA5A5F00D;
    PageFile f(std::make_unique<MemorySource>(Pages(5, key)), format::kJet4Layout, key);
    for (uint32_t n = 0; n < 5; ++n) {
        PageRef p;
        ASSERT_TRUE(f.Read(n, &p).ok());
        EXPECT_EQ(*p, Page(format::kJet4PageSize, static_cast<uint8_t>(n))) << n;
    }
}

}  // namespace
}  // namespace qvx::jet
