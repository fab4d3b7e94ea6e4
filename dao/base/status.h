// The result of an operation of the Access reader, a backend or the engine: success, or one or
// more engine errors (a Jet error number of qvx/jet_errors.h and a description in our own
// words, most specific first).
//
// Descriptions are UTF-8 and never hold a password: whoever builds one from a connect string
// strips its PWD item first (ConnectString::WithoutPassword). A status may also carry an
// HRESULT of its own for failures that are not engine errors (E_POINTER, E_OUTOFMEMORY);
// otherwise the HRESULT is 0x800A0000 + the first error's number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvx/jet_errors.h"

namespace qvx {

struct ErrorRecord {
    int32_t number = 0;
    std::string description;  // UTF-8, our own words, no password
};

// Success is a null pointer: every call of every row passes statuses up through several layers,
// so an ok one costs a store to make and a compare to test, and its destruction a compare that
// is inlined. Only failures allocate, and only their copies and destruction make calls.
class Status {
  public:
    Status() = default;
    ~Status() {
        if (failure_ != nullptr) [[unlikely]] {
            Destroy(failure_);
        }
    }
    Status(const Status& other) : failure_(other.failure_ ? Copy(*other.failure_) : nullptr) {}
    Status& operator=(const Status& other) {
        if (this != &other) {
            Status copy(other);
            std::swap(failure_, copy.failure_);
        }
        return *this;
    }
    Status(Status&& other) noexcept : failure_(std::exchange(other.failure_, nullptr)) {}
    Status& operator=(Status&& other) noexcept {
        if (this != &other) {
            Failure* old = std::exchange(failure_, std::exchange(other.failure_, nullptr));
            if (old != nullptr) {
                Destroy(old);
            }
        }
        return *this;
    }

    static Status Ok() { return Status(); }
    static Status Error(int32_t number, std::string description) {
        Status status;
        status.Fail().errors.push_back({number, std::move(description)});
        return status;
    }
    // A damaged or unrecognised file (3343).
    static Status Damaged(std::string description) {
        return Error(kErrUnrecognizedFormat, std::move(description));
    }
    // A failure with an HRESULT of its own and no engine error (or the errors added with Also).
    static Status Hresult(int32_t hresult) {
        Status status;
        status.Fail().hresult = hresult;
        return status;
    }

    // Adds a further, less specific error behind the ones already there.
    Status& Also(int32_t number, std::string description) & {
        Fail().errors.push_back({number, std::move(description)});
        return *this;
    }
    Status&& Also(int32_t number, std::string description) && {
        Fail().errors.push_back({number, std::move(description)});
        return std::move(*this);
    }

    bool ok() const { return failure_ == nullptr; }
    // The first (most specific) error's number; 0 when there is none.
    int32_t number() const {
        return failure_ && !failure_->errors.empty() ? failure_->errors.front().number : 0;
    }
    // The first error's description; empty when there is none.
    const std::string& message() const {
        static const std::string kNone;
        return failure_ && !failure_->errors.empty() ? failure_->errors.front().description
                                                     : kNone;
    }
    const std::vector<ErrorRecord>& errors() const {
        static const std::vector<ErrorRecord> kNone;
        return failure_ ? failure_->errors : kNone;
    }
    // The HRESULT a COM method returns for this status (0 when ok).
    int32_t hresult() const {
        if (!failure_) {
            return 0;
        }
        if (failure_->hresult != 0) {
            return failure_->hresult;
        }
        if (failure_->errors.empty()) {
            return 0;
        }
        return static_cast<int32_t>(0x800A0000u +
                                    static_cast<uint32_t>(failure_->errors.front().number));
    }

  private:
    struct Failure {
        std::vector<ErrorRecord> errors;
        int32_t hresult = 0;
    };
    Failure& Fail() {
        if (!failure_) {
            failure_ = new Failure();
        }
        return *failure_;
    }
    // Out of line and cold: the ok path of every status only tests the pointer.
    [[gnu::noinline, gnu::cold]] static Failure* Copy(const Failure& failure) {
        return new Failure(failure);
    }
    [[gnu::noinline, gnu::cold]] static void Destroy(Failure* failure) noexcept { delete failure; }

    Failure* failure_ = nullptr;  // owned; null when ok
};

#define QVX_RETURN_IF_ERROR(expr)       \
    do {                                \
        ::qvx::Status _status = (expr); \
        if (!_status.ok())              \
            return _status;             \
    } while (0)

}  // namespace qvx
