// The result of a reader operation: success, or a Jet error number with a
// message in the engine's own words. Messages never contain a password.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace qvx::jet {

// Jet error numbers this reader produces. The engine turns them into
// 0x800A0000 + number.
enum JetError : int32_t {
    kJetOk = 0,
    kJetFileNotFound = 3024,      // the path names nothing
    kJetNotValidPassword = 3031,  // database password missing or wrong
    kJetIoError = 3043,           // the file could not be read
    kJetNotValidPath = 3044,      // the path names something that is not a file
    kJetFileInUse = 3051,         // the file exists but cannot be opened
    kJetNotValidBookmark = 3159,
    kJetRecordDeleted = 3167,
    kJetNotSupported = 3251,  // e.g. ACCDB encrypted with an Office scheme
    kJetItemNotFound = 3265,
    kJetUnrecognizedFormat = 3343,  // not an Access file, or damaged
    kJetNoCurrentRecord = 3021,
};

// OK is a null pointer and costs nothing to pass around; only errors carry
// their message.
class Status {
  public:
    Status() = default;
    Status(const Status& other)
        : code_(other.code_),
          message_(other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr) {}
    Status& operator=(const Status& other) {
        if (this != &other)
            *this = Status(other);
        return *this;
    }
    Status(Status&&) noexcept = default;
    Status& operator=(Status&&) noexcept = default;

    static Status Ok() { return Status(); }
    static Status Error(int32_t jetError, std::string message) {
        return Status(jetError, std::move(message));
    }
    // A damaged or unrecognised file (3343).
    static Status Damaged(std::string message) {
        return Status(kJetUnrecognizedFormat, std::move(message));
    }

    bool ok() const { return code_ == kJetOk; }
    int32_t code() const { return code_; }
    const std::string& message() const {
        static const std::string kNone;
        return message_ ? *message_ : kNone;
    }

  private:
    Status(int32_t code, std::string message)
        : code_(code), message_(std::make_unique<std::string>(std::move(message))) {}
    int32_t code_ = kJetOk;
    std::unique_ptr<std::string> message_;
};

#define QVX_JET_RETURN_IF_ERROR(expr)    \
    do {                                 \
        ::qvx::jet::Status _st = (expr); \
        if (!_st.ok())                   \
            return _st;                  \
    } while (0)

}  // namespace qvx::jet
