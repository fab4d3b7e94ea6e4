/*
 * Turns a memo's block number into the bytes of that memo. Opening settles the block size once,
 * from the header or a default, and hands back a reader only if the header passes its checks. A
 * read multiplies block number by block size to find the start, then takes the length from the
 * block's own header or, where none was stored, scans for a terminator. No position is kept
 * between reads, so they may come in any order.
 */
#include "xbase/memo_file.h"

#include <algorithm>

#include "jet/format/bytes.h"
#include "xbase/format/format.h"

namespace qvx::xbase {
namespace {

Status Damaged(const std::string& what) {
    return Status::Damaged("The memo file is damaged: " + what + ".");
}

}  // namespace

Status MemoFile::Open(jet::Env& env, const std::string& path, Kind kind,
                      std::unique_ptr<MemoFile>* out) {
    out->reset();
    std::unique_ptr<jet::Source> source;
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &source));
    uint32_t blockSize = format::kDbtDefaultBlockSize;
    if (kind == Kind::kFpt) {
        uint8_t header[format::kFptBlockSizeOffset + 2];
        QVX_RETURN_IF_ERROR(source->ReadAt(0, header));
        // Stored high byte first: bytes 0x01 0x00 give 256.
        blockSize = static_cast<uint32_t>(header[format::kFptBlockSizeOffset] << 8 |
                                          header[format::kFptBlockSizeOffset + 1]);
        // FoxPro writes block sizes from 1 (packed memos) upward.
        if (blockSize == 0) {
            return Damaged("its block size is 0");
        }
    } else if (kind == Kind::kDbt4) {
        uint8_t header[format::kDbtBlockLengthOffset + 2];
        QVX_RETURN_IF_ERROR(source->ReadAt(0, header));
        const uint32_t stated = jet::format::U16(header + format::kDbtBlockLengthOffset);
        // dBASE IV writes multiples of 512; 0 means the default.
        if (stated != 0) {
            if (stated % 512 != 0) {
                return Damaged("its block length is no multiple of 512");
            }
            blockSize = stated;
        }
    } else if (source->Size() < format::kDbtHeaderSize) {
        // This kind states no block size, so the default stays and only the file's length can be
        // checked.
        return Damaged("it is shorter than its header");
    }
    out->reset(new MemoFile(std::move(source), kind, blockSize));
    return Status::Ok();
}

Status MemoFile::Read(uint32_t block, std::vector<uint8_t>* out) {
    out->clear();
    const uint64_t size = source_->Size();
    // Widened before multiplying: block 0x01000000 of 512 bytes starts at 2^33, which would wrap
    // to 0 in 32 bits.
    const uint64_t start = static_cast<uint64_t>(block) * blockSize_;
    const uint64_t headerEnd = kind_ == Kind::kFpt ? format::kFptHeaderSize : blockSize_;
    // Testing for block 0 is not enough: with a FoxPro block size of 1, block 5 starts at byte 5,
    // still inside the header.
    if (block == 0 || start < headerEnd || start >= size) {
        return Damaged("a memo's block " + std::to_string(block) + " lies outside the file");
    }
    if (kind_ == Kind::kFpt || kind_ == Kind::kDbt4) {
        uint8_t header[format::kFptBlockHeaderSize];
        // start < size holds from the check above, so the subtraction cannot wrap.
        if (size - start < sizeof header) {
            return Damaged("a memo's block header is cut short");
        }
        QVX_RETURN_IF_ERROR(source_->ReadAt(start, header));
        uint64_t length = 0;
        uint64_t dataStart = start + sizeof header;
        if (kind_ == Kind::kFpt) {
            length = format::BigEndian32(header + format::kFptBlockLengthOffset);
        } else if (std::equal(header, header + 4, format::kDbt4BlockSignature)) {
            const uint32_t total = jet::format::U32(header + 4);
            // The stored total includes the block header; without this test the subtraction below
            // would wrap to a huge length.
            if (total < format::kDbt4BlockHeaderSize) {
                return Damaged("a memo's length is shorter than its header");
            }
            length = total - format::kDbt4BlockHeaderSize;
        } else {
            // dBASE IV files keep memos of dBASE III that were never rewritten.
            dataStart = start;
            // Stands for "no length known" and leads to the scan below; a stored 32-bit length
            // cannot reach it.
            length = UINT64_MAX;
        }
        if (length != UINT64_MAX) {
            // Checked before the buffer is sized, so a damaged length cannot cause a huge
            // allocation.
            if (length > size - dataStart) {
                return Damaged("a memo runs past the file's end");
            }
            out->resize(static_cast<size_t>(length));
            return source_->ReadAt(dataStart, *out);
        }
    }
    // Up to the terminator, or the file's end: dBASE III wrote no length.
    constexpr size_t kChunk = 512;
    uint64_t at = start;
    while (at < size) {
        // With 700 bytes left, the passes take 512 and then 188.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
        const size_t old = out->size();
        out->resize(old + take);
        QVX_RETURN_IF_ERROR(source_->ReadAt(at, std::span<uint8_t>(out->data() + old, take)));
        // Only the new chunk is searched; the earlier ones held no terminator.
        const auto end = std::find(out->begin() + static_cast<std::ptrdiff_t>(old), out->end(),
                                   format::kDbtTerminator);
        if (end != out->end()) {
            out->erase(end, out->end());
            return Status::Ok();
        }
        at += take;
    }
    return Status::Ok();
}

}  // namespace qvx::xbase
